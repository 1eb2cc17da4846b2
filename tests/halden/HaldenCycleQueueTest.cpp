// A channel's scope blocks: the cycle taken from the virtual device's scope
// result and measurement list, and the queue of cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CycleQueue.h"
#include "HaldenVDFixture.h"

namespace haldentest {
namespace {

// The blocks of both scope channels (ranges 12 and 14, no trigger
// occurred) in the virtual device's result, as sequence number 5 from value
// 400, with a valid trigger value of 1.5.
void SetTriggeredBlocks(CRecordingXmVD& vd, std::vector<uint16_t>& dso1, std::vector<uint16_t>& dso2) {
  ZEB_SCOPE_RESULT& result = vd.getScopeResult();
  result.status0 = 0x20;
  result.meaRange1 = 12;
  result.meaRange2 = 14;
  result.nVal1 = static_cast<int32_t>(dso1.size());
  result.nVal2 = static_cast<int32_t>(dso2.size());
  result.curve1 = dso1.data();
  result.curve2 = dso2.data();
  vd.getMeasurementList().m_SeqNo = 5;
  vd.getMeasurementList().m_PrevIndex = 400;
  vd.setTriggerValue(1.5, true);
}

TEST_F(HaldenVDTest, ACycleCopiesTheBlockOfItsScopeChannel) {
  CRecordingXmVD vd(m_Recorder);
  std::vector<uint16_t> dso1 = {1, 2, 3};
  std::vector<uint16_t> dso2 = {7, 8};
  SetTriggeredBlocks(vd, dso1, dso2);
  ZEB_SCOPE_RESULT& result = vd.getScopeResult();
  result.sample = ZEB_S_1_KHZ;
  CCycle first(vd, 0);
  dso1[0] = 99;  // the cycle holds a copy
  EXPECT_EQ(first.values(), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(first.status(), 0x20u);
  EXPECT_EQ(first.rangeCode(), 12);
  EXPECT_EQ(first.sampleCode(), ZEB_S_1_KHZ);
  EXPECT_EQ(first.sequenceNumber(), 5u);
  EXPECT_EQ(first.firstIndex(), 400u);
  EXPECT_TRUE(first.triggered());
  EXPECT_EQ(first.triggerValue(), 1.5);
  CCycle second(vd, 1);
  EXPECT_EQ(second.values(), (std::vector<uint16_t>{7, 8}));
  EXPECT_EQ(second.rangeCode(), 14);
  EXPECT_EQ(CCycle(vd, 2).valueCount(), 0u);
  result.curve1 = nullptr;
  EXPECT_EQ(CCycle(vd, 0).valueCount(), 0u);
  EXPECT_EQ(CountLogContaining("cycle built with sequence number = 5, first value index = 400"), 4u);
}

TEST_F(HaldenVDTest, TheCycleQueueKeepsArrivalOrder) {
  CRecordingXmVD vd(m_Recorder);
  std::vector<uint16_t> samples(10, 512);
  vd.getScopeResult().curve1 = samples.data();
  CCycleQueue queue;
  EXPECT_EQ(queue.firstSequenceNumber(), 0u);
  EXPECT_EQ(queue.pop(), nullptr);
  EXPECT_EQ(CountLogContaining("Cycle queue is empty : ignore and continue"), 1u);
  EXPECT_EQ(queue.push(nullptr), 0);
  EXPECT_EQ(CountLogContaining("Pushing of NULL cycles not useful"), 1u);
  for (uint32_t s = 1; s <= 3; ++s) {
    vd.getMeasurementList().m_SeqNo = s;
    vd.getMeasurementList().m_PrevIndex = (s - 1) * 10;
    vd.getScopeResult().nVal1 = static_cast<int32_t>(s + 2);
    ASSERT_EQ(queue.push(std::make_unique<CCycle>(vd, 0)), 0);
  }
  EXPECT_EQ(queue.count(), 3u);
  EXPECT_EQ(queue.valueCount(), 3u + 4u + 5u);
  EXPECT_EQ(queue.firstSequenceNumber(), 1u);
  std::unique_ptr<CCycle> head = queue.pop();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->sequenceNumber(), 1u);
  EXPECT_EQ(queue.firstSequenceNumber(), 2u);
  EXPECT_EQ(queue.deleteAll(), 0);
  EXPECT_EQ(CountLogContaining("delete 2 cycles from sequence number = 2, first value index = 10"), 1u);
  EXPECT_EQ(queue.count(), 0u);
  EXPECT_EQ(queue.valueCount(), 0u);
  // Nothing queued: nothing to log.
  EXPECT_EQ(queue.deleteAll(), 0);
  EXPECT_EQ(CountLogContaining("cycles from sequence number"), 1u);
}

TEST_F(HaldenVDTest, AKeptCycleCarriesNothingOfItsEarlierBlock) {
  CRecordingXmVD vd(m_Recorder);
  std::vector<uint16_t> dso1 = {1, 2, 3, 4};
  std::vector<uint16_t> dso2 = {9};
  SetTriggeredBlocks(vd, dso1, dso2);
  CCycleQueue queue;
  ASSERT_EQ(queue.push(queue.make(vd, 0)), 0);
  std::unique_ptr<CCycle> reported = queue.pop();
  ASSERT_NE(reported, nullptr);
  const CCycle* kept = reported.get();
  queue.recycle(std::move(reported));
  // The next block, shorter, of the other scope channel, without trigger.
  vd.getScopeResult().status0 = 0;
  vd.getMeasurementList().m_SeqNo = 6;
  vd.getMeasurementList().m_PrevIndex = 404;
  vd.setTriggerValue(0.0, false);
  std::unique_ptr<CCycle> next = queue.make(vd, 1);
  ASSERT_EQ(next.get(), kept);
  EXPECT_EQ(next->values(), (std::vector<uint16_t>{9}));
  EXPECT_EQ(next->status(), 0u);
  EXPECT_EQ(next->rangeCode(), 14);
  EXPECT_EQ(next->sequenceNumber(), 6u);
  EXPECT_EQ(next->firstIndex(), 404u);
  EXPECT_FALSE(next->triggered());
  EXPECT_EQ(next->triggerValue(), 0.0);
  ASSERT_EQ(queue.push(std::move(next)), 0);
  EXPECT_EQ(queue.valueCount(), 1u);
  // A block of no scope channel leaves a kept cycle empty.
  queue.recycle(queue.pop());
  next = queue.make(vd, 2);
  ASSERT_EQ(next.get(), kept);
  EXPECT_EQ(next->valueCount(), 0u);
  EXPECT_EQ(next->rangeCode(), 0);
  EXPECT_EQ(CountLogContaining("cycle built with sequence number = 6, first value index = 404"), 2u);
}

// Spares are kept up to a number of cycles and up to a room of values; a
// cycle made without a spare has only the room of its own block.
TEST_F(HaldenVDTest, SparesAreKeptUpToTheirCountAndTheirRoom) {
  CRecordingXmVD vd(m_Recorder);
  std::vector<uint16_t> small(2, 7);
  std::vector<uint16_t> large(CCycleQueue::kSpareValues / 2 + 1, 7);
  std::vector<uint16_t> single(1, 7);
  auto roomsOfMade = [&](CCycleQueue& queue, size_t count) {
    SetTriggeredBlocks(vd, single, single);
    std::vector<size_t> rooms;
    for (size_t i = 0; i < count; ++i) rooms.push_back(queue.make(vd, 0)->valueRoom());
    return rooms;
  };
  {
    // Two large blocks: the second would pass the room.
    CCycleQueue queue;
    SetTriggeredBlocks(vd, large, single);
    std::unique_ptr<CCycle> first = queue.make(vd, 0);
    std::unique_ptr<CCycle> second = queue.make(vd, 0);
    queue.recycle(std::move(first));
    queue.recycle(std::move(second));
    EXPECT_EQ(roomsOfMade(queue, 2), (std::vector<size_t>{large.size(), 1}));
  }
  {
    // One small block more than the count.
    CCycleQueue queue;
    SetTriggeredBlocks(vd, small, single);
    std::vector<std::unique_ptr<CCycle>> handed;
    for (size_t i = 0; i <= CCycleQueue::kSpareCycles; ++i) handed.push_back(queue.make(vd, 0));
    for (std::unique_ptr<CCycle>& cycle : handed) queue.recycle(std::move(cycle));
    const std::vector<size_t> rooms = roomsOfMade(queue, CCycleQueue::kSpareCycles + 1);
    EXPECT_EQ(static_cast<size_t>(std::count(rooms.begin(), rooms.end(), small.size())), CCycleQueue::kSpareCycles);
    EXPECT_EQ(rooms.back(), 1u);
  }
}

}  // namespace
}  // namespace haldentest
