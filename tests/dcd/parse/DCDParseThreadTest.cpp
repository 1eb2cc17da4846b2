// Parses from several threads run one after the other under the parse
// lock, and the generated large DCDs that the benchmark uses parse cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "DCDGenerator.h"
#include "ParseTestSupport.h"

namespace dcdparse_test {
namespace {

// The memory functions of the parses write down which thread called them;
// the parse of one DCD calls them all along (sequence values).
std::mutex g_logMutex;
// Guarded by g_logMutex and filled in call order, so two neighbouring entries with different ids
// mark the point where one thread took over from the other.
std::vector<std::thread::id> g_log;

void Note() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.push_back(std::this_thread::get_id());
}

void* NotingAllocate(uint32_t size) {
  Note();
  return std::malloc(size);
}

int32_t NotingRelease(void* block) {
  Note();
  // A null block is already logged at this point and answers -90, while std::free would accept it
  // silently.
  if (block == nullptr) return -90;
  std::free(block);
  return 0;
}

void* NotingReallocate(void* block, uint32_t size) {
  Note();
  return std::realloc(block, size);
}

TEST_F(DCDParseTest, GeneratedDCDParsesWithoutErrors) {
  const std::string path = (m_input / "generated.dcd").string();
  const dcdgen::DCDGeneratorResult generated = dcdgen::GenerateDCD(path, 96 * 1024);
  ASSERT_TRUE(generated.ok) << generated.error;
  // The size passed to the generator is a lower bound: the file must hold at least 96 * 1024 =
  // 98304 bytes.
  EXPECT_GE(generated.bytes, 96u * 1024u);

  CDCD dcd;
  CParseStatus* status = dcd.Parse(path.c_str(), 1);
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->GetStatusLevel(), 0)
      << status->GetStatusText() << " at " << dcd.GetInternal()->GetStatusFile() << ":"
      << dcd.GetInternal()->GetStatusLine();
  uint32_t modules = 0;
  uint32_t interfaces = 0;
  CModule* module = nullptr;
  for (bool found = dcd.GetFirstModule(module); found; found = dcd.GetNextModule(module, nullptr)) {
    ++modules;
    CInterface* interface = nullptr;
    for (bool more = module->GetFirstInterface(interface); more;
         more = module->GetNextInterface(interface, nullptr)) {
      // Interfaces of module 0, the control module, are not in the generator's count, so they are
      // left out before the comparison.
      if (module->GetID() != 0) ++interfaces;
    }
  }
  EXPECT_EQ(modules, generated.modules + 1);  // and the control module
  EXPECT_EQ(interfaces, generated.interfaces);
}

TEST_F(DCDParseTest, ParsesOfTwoThreadsRunOneAfterTheOther) {
  const std::string first = (m_input / "first.dcd").string();
  const std::string second = (m_input / "second.dcd").string();
  ASSERT_TRUE(dcdgen::GenerateDCD(first, 64 * 1024).ok);
  ASSERT_TRUE(dcdgen::GenerateDCD(second, 64 * 1024).ok);
  {
    // Entries left by an earlier run in the same process would otherwise add foreign thread ids to
    // the counts below.
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
  }

  CDCD dcds[2];
  int32_t levels[2] = {-1, -1};
  std::thread::id ids[2];
  // The latch holds each thread until both have arrived, so the parses compete for real and their
  // order does not just follow from one thread starting late.
  std::latch start(2);
  auto parse = [&](int index, const std::string& path) {
    // Each thread writes only its own slot of ids and levels, and the slots are read after both
    // joins, so they need no lock.
    ids[index] = std::this_thread::get_id();
    start.arrive_and_wait();
    CParseStatus* status =
        dcds[index].Parse(path.c_str(), 1, NotingAllocate, NotingRelease, NotingReallocate);
    // -2 tells a null status apart from -1, the initial value that stays if the thread never gets
    // here.
    levels[index] = status != nullptr ? status->GetStatusLevel() : -2;
  };
  std::thread a(parse, 0, first);
  std::thread b(parse, 1, second);
  a.join();
  b.join();
  EXPECT_EQ(levels[0], 0);
  EXPECT_EQ(levels[1], 0);

  std::vector<std::thread::id> log;
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    log = g_log;
  }
  size_t calls[2] = {0, 0};
  size_t changes = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    calls[0] += log[i] == ids[0];
    calls[1] += log[i] == ids[1];
    // Counts the handovers: a log of A A B B gives 1, while the mixed log A B A B gives 3.
    changes += i > 0 && log[i] != log[i - 1];
  }
  EXPECT_GT(calls[0], 0u);
  EXPECT_GT(calls[1], 0u);
  // A call from any third thread would be in the log but in neither count.
  EXPECT_EQ(calls[0] + calls[1], log.size());
  // One parse ran wholly before the other.
  EXPECT_EQ(changes, 1u);
}

}  // namespace
}  // namespace dcdparse_test
