// The simulated instrument without memory: an order or an answer that
// cannot get the memory it needs fails with -32739, and the simulator says
// which simulation failed. The program replaces the global allocation so
// that a test can fail the next allocation of its own thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "zeb_test.h"

namespace {

thread_local bool t_FailNextAllocation = false;

}  // namespace

void* operator new(std::size_t size) {
  if (t_FailNextAllocation) {
    t_FailNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The replacement pairs malloc with free; the compiler sees only the
// delete's free of what it takes for a new's block.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#pragma GCC diagnostic pop

namespace {

// The simulator's lines, kept whole (with memory of their own: a failure
// armed for the simulator stays armed for it).
class CLines : public CZEbTEST::ILog {
 public:
  bool accepts(int32_t) const override { return true; }
  void write(int32_t level, const char*, int32_t, const char* text) override {
    const bool armed = std::exchange(t_FailNextAllocation, false);
    m_Lines.push_back((level == kError ? "ERROR " : "TRACE ") + std::string(text));
    t_FailNextAllocation = armed;
  }
  std::vector<std::string> m_Lines;
};

// A load of 52 words with its code; a multi order carries one block.
std::vector<uint16_t> Load(uint16_t code) {
  std::vector<uint16_t> load(52, 0);
  load[0] = 51;
  load[1] = code;
  if (code == ZEB_ORD_SCOPE_LOAD) {
    load[4] = 0x8006;   // DSO1, 4 V, DC
    load[17] = 0x0002;  // DSO1 on channel 1
    load[39] = 0x1209;  // channel 1, normal samples, buffering on
    load[43] = 10;
  } else {
    load[3] = 0x0050;  // URD, 2 V
  }
  return load;
}
std::vector<uint16_t> Multi(const std::vector<uint16_t>& block) {
  std::vector<uint16_t> order{0, ZEB_ORD_MULTI_LOAD};
  order.insert(order.end(), block.begin(), block.end());
  order[0] = static_cast<uint16_t>(order.size() - 1);
  return order;
}

TEST(HaldenSimMemoryTest, AnOrderWithoutMemoryForItsCopyFails) {
  CLines lines;
  CZEbTEST sim(nullptr, &lines);
  const std::vector<uint16_t> order = Multi(Load(ZEB_ORD_DMM_LOAD));
  t_FailNextAllocation = true;
  EXPECT_EQ(sim.ZEbOrderTEST(order.data()), ZEBERR_NO_MEMORY);
  EXPECT_EQ(lines.m_Lines,
            (std::vector<std::string>{"TRACE -->> Simulation[ZEbOrderTEST]", "ERROR Can't allocate memory",
                                      "TRACE <<-- Simulation[ZEbOrderTEST] (-32739)"}));
}

TEST(HaldenSimMemoryTest, AnAnswerWithoutMemorySaysWhichSimulationFailed) {
  struct TCase {
    std::vector<uint16_t> load;
    uint16_t update;
    const char* simulation;
  } const cases[] = {
      {Load(ZEB_ORD_DMM_LOAD), ZEB_ORD_DMM_UPDATE, "ZEbSimDMM_DEVTEST"},
      {Load(ZEB_ORD_SCOPE_LOAD), ZEB_ORD_SCOPE_UPDATE, "ZEbSimSCOPE_DEVTEST"},
      {Multi(Load(ZEB_ORD_DMM_LOAD)), ZEB_ORD_MULTI_UPDATE, "ZEbSimMULTI_DEVTEST"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.simulation);
    CLines lines;
    CZEbTEST sim(nullptr, &lines);
    const uint16_t update[] = {1, c.update};
    ASSERT_EQ(sim.ZEbOrderTEST(c.load.data()), 0);
    ASSERT_EQ(sim.ZEbOrderTEST(update), 0);
    uint16_t response[64] = {};
    lines.m_Lines.clear();
    t_FailNextAllocation = true;
    EXPECT_EQ(sim.ZEbReadTEST(response, 64), ZEBERR_NO_MEMORY);
    EXPECT_EQ(
        lines.m_Lines,
        (std::vector<std::string>{
            "TRACE -->> Simulation[ZEbReadTEST]", "ERROR " + std::string(c.simulation) + " failed (-32739)",
            "ERROR Can't allocate memory (-32739)", "TRACE <<-- Simulation[ZEbReadTEST] (-32739)"}));
    // With memory again the next answer comes.
    EXPECT_EQ(sim.ZEbReadTEST(response, 64), 0);
    EXPECT_NE(response[0], 0);
  }
}

}  // namespace
