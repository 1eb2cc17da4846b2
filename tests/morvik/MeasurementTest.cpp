// Measurement cycles: the packets a channel keeps until they are reported,
// and the virtual device's measurement with its channels and parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "Measurement.h"
#include "TestFiles.h"

namespace {

// A scope-data packet of `words` words with the sequence number and value
// count in their places.
std::vector<uint16_t> Packet(uint16_t words, uint16_t seqLow, uint16_t seqHigh, uint16_t values) {
  std::vector<uint16_t> packet(words, 0);
  packet[0] = words;
  packet[7] = seqLow;
  packet[8] = seqHigh;
  packet[15] = values;
  for (uint16_t i = 16; i < words; ++i) packet[i] = i;
  return packet;
}

class TestChannel : public CMeasChannel {
 public:
  explicit TestChannel(const char* name) : m_Name(name) {}
  const char* getChannelName() const override { return m_Name.c_str(); }

 private:
  std::string m_Name;
};

class MorvikCycleTest : public ::testing::Test {
 protected:
  std::vector<std::string> LogLines() { return gditest::ReadLines(m_Dir.File("morvik_cycles.log")); }
  bool LogHas(const std::string& text) {
    for (const std::string& line : LogLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  gditest::CTempDir m_Dir{"gdi_morvik_cycle_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  CGdiLog m_Log{"morvik_cycles", XM_LOG_FULL};
  CMeasurement m_Measurement{nullptr};
};

TEST_F(MorvikCycleTest, ACycleKeepsACopyOfItsPacket) {
  std::vector<uint16_t> packet = Packet(20, 0x0002, 0x0001, 4);
  CCycle cycle(&m_Measurement, packet.data());
  packet[16] = 0xFFFF;  // the cycle's copy stays
  EXPECT_EQ(cycle.getSequenceNumber(), 65538u);
  EXPECT_EQ(cycle.getValueCount(), 4u);
  ASSERT_EQ(cycle.getWordCount(), 20u);
  EXPECT_EQ(cycle.getData()[16], 16);
  const std::vector<uint16_t> next = Packet(18, 7, 0, 2);
  cycle.update(next.data());
  EXPECT_EQ(cycle.getSequenceNumber(), 7u);
  EXPECT_EQ(cycle.getWordCount(), 18u);
  cycle.freeData();
  EXPECT_EQ(cycle.getSequenceNumber(), 0u);
  EXPECT_EQ(cycle.getValueCount(), 0u);
  EXPECT_EQ(cycle.getData(), nullptr);
}

TEST_F(MorvikCycleTest, TheQueueHandsOutItsCyclesFirstInFirstOut) {
  CCycleQueue queue(&m_Log);
  EXPECT_EQ(queue.pop(), nullptr);
  EXPECT_TRUE(LogHas("[WARN ]") && LogHas("Cycle queue is empty : ignore and continue"));
  EXPECT_EQ(queue.getFirstSeqNo(), 0u);
  EXPECT_EQ(queue.push(nullptr), 0);
  EXPECT_TRUE(LogHas("Pushing of NULL cycles not useful : ignore and continue"));
  EXPECT_EQ(queue.getCycleCount(), 0u);

  const std::vector<uint16_t> first = Packet(20, 5, 0, 3), second = Packet(20, 6, 0, 4);
  ASSERT_EQ(queue.push(new CCycle(&m_Measurement, first.data())), 0);
  ASSERT_EQ(queue.push(new CCycle(&m_Measurement, second.data())), 0);
  EXPECT_EQ(queue.getCycleCount(), 2u);
  EXPECT_EQ(queue.getValueCount(), 7u);
  EXPECT_EQ(queue.getFirstSeqNo(), 5u);
  std::unique_ptr<CCycle> taken(queue.pop());
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->getSequenceNumber(), 5u);
  EXPECT_EQ(queue.getFirstSeqNo(), 6u);
  EXPECT_EQ(queue.getValueCount(), 4u);
  // What stays is deleted with the queue (the sanitizer build sees leaks).
  ASSERT_EQ(queue.push(new CCycle(&m_Measurement, first.data())), 0);
  EXPECT_EQ(queue.deleteAll(), 0);
  EXPECT_EQ(queue.getCycleCount(), 0u);
  ASSERT_EQ(queue.push(new CCycle(&m_Measurement, first.data())), 0);
}

// As the stream uses it: the listen pass fills (a kept cycle when there is
// one), the report server drains and gives the cycles back. Packets of
// changing length, each read whole.
TEST_F(MorvikCycleTest, TheQueueServesAFillingAndADrainingThread) {
  CCycleQueue queue(&m_Log);
  constexpr uint32_t kCycles = 500;
  const auto packetOf = [](uint32_t i) {
    return Packet(static_cast<uint16_t>(16 + (i * 37) % 200), static_cast<uint16_t>(i), 0, 1);
  };
  std::thread filler([&] {
    for (uint32_t i = 1; i <= kCycles; ++i) {
      const std::vector<uint16_t> packet = packetOf(i);
      CCycle* cycle = queue.takeSpare();
      if (cycle != nullptr) {
        cycle->reuse(&m_Measurement, packet.data());
      } else {
        cycle = new CCycle(&m_Measurement, packet.data());
      }
      // The filler holds the mutex around its check and its push.
      CGDIMutexLock lock(queue.getMutex());
      EXPECT_TRUE(lock.IsTaken());
      EXPECT_EQ(queue.push(cycle), 0);
    }
  });
  uint32_t expected = 1;
  while (expected <= kCycles) {
    if (queue.getCycleCount() == 0) continue;
    CCycle* cycle = queue.pop();
    ASSERT_NE(cycle, nullptr);
    const std::vector<uint16_t> packet = packetOf(expected);
    ASSERT_EQ(cycle->getWordCount(), packet.size());
    EXPECT_EQ(std::memcmp(cycle->getData(), packet.data(), packet.size() * 2), 0) << expected;
    queue.recycle(cycle);
    ++expected;
  }
  filler.join();
}

TEST_F(MorvikCycleTest, DeliveredCyclesAreKeptForTheNextPackets) {
  CCycleQueue queue(&m_Log);
  EXPECT_EQ(queue.takeSpare(), nullptr);
  queue.recycle(nullptr);
  EXPECT_EQ(queue.takeSpare(), nullptr);
  // kSpareCycles are kept, one more goes (the sanitizer build sees it freed).
  const std::vector<uint16_t> small = Packet(20, 1, 0, 4), large = Packet(300, 2, 0, 284);
  for (size_t i = 0; i <= CCycleQueue::kSpareCycles; ++i) queue.recycle(new CCycle(&m_Measurement, small.data()));
  std::vector<std::unique_ptr<CCycle>> kept;
  for (size_t i = 0; i < CCycleQueue::kSpareCycles; ++i) {
    kept.emplace_back(queue.takeSpare());
    ASSERT_NE(kept.back(), nullptr);
  }
  EXPECT_EQ(queue.takeSpare(), nullptr);
  CCycle* first = kept.front().get();
  // A kept cycle takes the next packet, longer or shorter than its last.
  const struct {
    const std::vector<uint16_t>* packet;
    uint32_t sequence;
  } kCases[] = {{&large, 2}, {&small, 1}, {&large, 2}};
  for (const auto& c : kCases) {
    first->reuse(&m_Measurement, c.packet->data());
    ASSERT_EQ(first->getWordCount(), c.packet->size());
    EXPECT_EQ(std::memcmp(first->getData(), c.packet->data(), c.packet->size() * 2), 0);
    EXPECT_EQ(first->getSequenceNumber(), c.sequence);
    EXPECT_EQ(first->getMeasurement(), &m_Measurement);
  }
  // A packet of no words leaves the cycle without data.
  const uint16_t empty[1] = {0};
  first->reuse(&m_Measurement, empty);
  EXPECT_EQ(first->getData(), nullptr);
  EXPECT_EQ(first->getSequenceNumber(), 0u);
  first->reuse(&m_Measurement, small.data());
  EXPECT_EQ(first->getValueCount(), 4u);
}

// First in, first out, with the queue's counts following each step; a
// cycle taken out may be queued again.
TEST_F(MorvikCycleTest, TheQueueGivesCyclesBackInTheirOrderWithItsCounts) {
  CCycleQueue queue(&m_Log);
  EXPECT_EQ(queue.pop(), nullptr);
  const struct {
    uint16_t sequence, values;
  } kPackets[] = {{1, 4}, {2, 10}, {3, 0}, {4, 7}};
  uint32_t values = 0;
  for (const auto& p : kPackets) {
    const std::vector<uint16_t> packet = Packet(40, p.sequence, 0, p.values);
    ASSERT_EQ(queue.push(new CCycle(&m_Measurement, packet.data())), 0);
    values += p.values;
  }
  EXPECT_EQ(queue.getCycleCount(), 4u);
  EXPECT_EQ(queue.getValueCount(), values);
  for (const auto& p : kPackets) {
    EXPECT_EQ(queue.getFirstSeqNo(), p.sequence);
    std::unique_ptr<CCycle> cycle(queue.pop());
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(cycle->getSequenceNumber(), p.sequence);
    values -= p.values;
    EXPECT_EQ(queue.getValueCount(), values);
    if (p.sequence == 2) {
      // Queued again, it comes last.
      ASSERT_EQ(queue.push(cycle.release()), 0);
      values += p.values;
    }
  }
  EXPECT_EQ(queue.getCycleCount(), 1u);
  EXPECT_EQ(queue.getFirstSeqNo(), 2u);
  std::unique_ptr<CCycle> last(queue.pop());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->getSequenceNumber(), 2u);
  EXPECT_EQ(queue.pop(), nullptr);
  EXPECT_EQ(queue.getCycleCount(), 0u);
  EXPECT_EQ(queue.getValueCount(), 0u);
  EXPECT_EQ(queue.getFirstSeqNo(), 0u);
  // What is queued at the end goes with the queue (the sanitizer build sees
  // it freed).
  const std::vector<uint16_t> packet = Packet(40, 9, 0, 3);
  ASSERT_EQ(queue.push(new CCycle(&m_Measurement, packet.data())), 0);
  ASSERT_EQ(queue.push(new CCycle(&m_Measurement, packet.data())), 0);
}

TEST_F(MorvikCycleTest, AChannelIsListedOncePerName) {
  TestChannel one("ch1"), again("ch1"), other("CH1");
  m_Measurement.addChannel(&one);
  m_Measurement.addChannel(&again);
  m_Measurement.addChannel(&other);
  ASSERT_EQ(m_Measurement.getChannels().size(), 2u);
  EXPECT_EQ(m_Measurement.findChannel("ch1"), &one);
  EXPECT_EQ(m_Measurement.findChannel("CH1"), &other);
  EXPECT_EQ(m_Measurement.findChannel("ch"), nullptr);
  m_Measurement.m_pTriggerChannel = &other;
  m_Measurement.removeChannel(&other);
  EXPECT_EQ(m_Measurement.m_pTriggerChannel, nullptr);
  EXPECT_EQ(m_Measurement.getChannels().size(), 1u);
  m_Measurement.m_pTriggerChannel = &one;
  m_Measurement.reset();
  EXPECT_EQ(m_Measurement.m_pTriggerChannel, nullptr);
  EXPECT_TRUE(m_Measurement.getChannels().empty());
}

TEST_F(MorvikCycleTest, TheParametersAreCopiedWithTheirOwnHookedChannels) {
  tMeasParam source{};
  std::memset(&source, 0x5A, offsetof(tMeasParam, hookedChannels));
  source.streamKind = 2;
  std::strcpy(XmSeqAt(source.hookedChannels, 0).text, "ch2");
  std::strcpy(XmSeqAt(source.hookedChannels, 1).text, "ch3");
  ASSERT_EQ(m_Measurement.setMeasParam(&source), 0);
  const tMeasParam* copy = m_Measurement.getMeasParam();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, &source, offsetof(tMeasParam, hookedChannels)), 0);
  ASSERT_EQ(uint32_t{copy->hookedChannels.current}, 2u);
  const tXmChannelName43* copied = copy->hookedChannels.elements;
  const tXmChannelName43* given = source.hookedChannels.elements;
  EXPECT_NE(copied, given);
  EXPECT_STREQ(copied[1].text, "ch3");
  // Fewer hooked channels the second time.
  tMeasParam fewer = source;
  fewer.hookedChannels = {};
  std::strcpy(XmSeqAt(fewer.hookedChannels, 0).text, "ch9");
  ASSERT_EQ(m_Measurement.setMeasParam(&fewer), 0);
  EXPECT_EQ(uint32_t{copy->hookedChannels.current}, 1u);
  copied = copy->hookedChannels.elements;
  EXPECT_STREQ(copied[0].text, "ch9");
  // After a reset the record is made anew.
  m_Measurement.reset();
  EXPECT_EQ(m_Measurement.getMeasParam(), nullptr);
  ASSERT_EQ(m_Measurement.setMeasParam(&source), 0);
  EXPECT_NE(m_Measurement.getMeasParam(), nullptr);
  XmSeqFree(source.hookedChannels);
  XmSeqFree(fewer.hookedChannels);
}

}  // namespace
