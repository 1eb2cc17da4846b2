// The xm sequence routines on adapter memory, and the xm records that
// embed sequences.
#include <gtest/gtest.h>

#include <cstring>

#include "XmTypes.h"

namespace {

bool AllZero(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Growth is by position: index 5 on an empty sequence makes both counts 6, that is index + 1, and
// the elements passed over are zeroed too.
TEST(XmSequence, ElementAccessGrowsToTheIndex) {
  tXmSequence<tConnectedSocket> seq{};
  tConnectedSocket& fifth = XmSeqAt(seq, 5);
  // The unary plus turns a field into a plain value. The EXPECT macros take their arguments by
  // reference, and a reference must not bind to a field that may lie unaligned in a record.
  EXPECT_EQ(+seq.current, 6u);
  EXPECT_EQ(+seq.allocated, 6u);
  ASSERT_NE(+seq.elements, nullptr);
  EXPECT_EQ(&fifth, &seq.elements[5]);
  EXPECT_TRUE(AllZero(seq.elements, 6 * sizeof(tConnectedSocket)));

  // A lower index changes no count; a higher one grows by what it needs.
  std::strcpy(XmSeqAt(seq, 2).socket, "DSO1");
  EXPECT_EQ(+seq.current, 6u);
  XmSeqAt(seq, 6).x = 7;
  EXPECT_EQ(+seq.current, 7u);
  EXPECT_EQ(+seq.allocated, 7u);
  // Read through seq.elements again, because a growth may move the buffer and leave earlier
  // element references behind.
  EXPECT_STREQ(seq.elements[2].socket, "DSO1");
  EXPECT_EQ(+seq.elements[6].x, 7);
  EXPECT_TRUE(XmSeqFree(seq));
  EXPECT_EQ(+seq.elements, nullptr);
  EXPECT_EQ(+seq.allocated, 0u);
  EXPECT_EQ(+seq.current, 0u);
}

TEST(XmSequence, ReserveGrowsOnlyAboveTheAllocatedCount) {
  tXmSequence<double> seq{};
  // Nothing to reserve and no buffer: empty and false.
  EXPECT_FALSE(XmSeqReserve(seq, 0));
  EXPECT_EQ(+seq.elements, nullptr);

  ASSERT_TRUE(XmSeqReserve(seq, 4));
  EXPECT_EQ(+seq.allocated, 4u);
  EXPECT_EQ(+seq.current, 0u);
  // Element 3 is inside the allocated 4 but beyond the current count of 0. The growth to 9 below
  // must still keep it, so what is preserved depends on the allocated count, not the current one.
  seq.elements[3] = 2.5;
  double* buffer = seq.elements;
  for (uint32_t count : {0u, 3u, 4u}) {
    EXPECT_TRUE(XmSeqReserve(seq, count));
    EXPECT_EQ(+seq.elements, buffer);
    EXPECT_EQ(+seq.allocated, 4u);
  }
  ASSERT_TRUE(XmSeqReserve(seq, 9));
  EXPECT_EQ(+seq.allocated, 9u);
  EXPECT_EQ(seq.elements[3], 2.5);
  // Growing from 4 to 9 adds elements 4 to 8, and these five must come zeroed.
  EXPECT_TRUE(AllZero(&seq.elements[4], 5 * sizeof(double)));
  XmSeqFree(seq);
}

TEST(XmSequence, AFailedGrowthEmptiesTheSequenceAndAccessFallsBackToTheSpare) {
  tXmSequence<tLogicalConnector> seq{};
  XmSeqAt(seq, 1);
  // More bytes than the adapter's 32-bit sizes can name.
  EXPECT_FALSE(XmSeqReserve(seq, 0x08000000));
  // The two elements held before the call are gone as well: a growth that fails drops the old
  // buffer instead of keeping it, so a caller must not go on using earlier elements.
  EXPECT_EQ(+seq.elements, nullptr);
  EXPECT_EQ(+seq.allocated, 0u);
  EXPECT_EQ(+seq.current, 0u);

  // XmSeqAt returns a reference and so has no way to answer failure. It gives an element outside
  // the sequence instead, and only the unchanged count shows that nothing was added.
  tLogicalConnector& spare = XmSeqAt(seq, 0x08000000);
  EXPECT_EQ(+seq.elements, nullptr);
  EXPECT_EQ(+seq.current, 0u);
  // Every failing access of this element type gets the same element.
  EXPECT_EQ(&spare, &XmSeqAt(seq, UINT32_MAX));
  tXmSequence<tConnectedSocket> other{};
  // Each element type has a spare of its own, and the casts make the two pointer types comparable.
  // UINT32_MAX is the edge case, since index + 1 wraps to 0 in 32 bits and must not pass for a
  // request of no elements.
  EXPECT_NE(static_cast<void*>(&XmSeqAt(other, UINT32_MAX)), static_cast<void*>(&spare));
}

tLogicalConnector Connector(const char* name, std::initializer_list<const char*> sockets) {
  tLogicalConnector c{};
  std::strcpy(c.name, name);
  uint32_t i = 0;
  for (const char* socket : sockets) {
    tConnectedSocket& s = XmSeqAt(c.sockets, i);
    std::strcpy(s.socket, socket);
    // Coordinates follow the position, (1, -1) for the first socket and (2, -2) for the second, so
    // that a copy which mixes up fields or elements shows.
    s.x = static_cast<int16_t>(i + 1);
    s.y = static_cast<int16_t>(-static_cast<int>(i) - 1);
    ++i;
  }
  return c;
}

TEST(XmSequence, CopiesLogicalConnectorsDeeply) {
  tXmSequence<tLogicalConnector> source{};
  XmSeqAt(source, 0) = Connector("probe", {"DSO1", "DSO2"});
  XmSeqAt(source, 1) = Connector("clamp", {"SZ"});

  tXmSequence<tLogicalConnector> target{};
  // The target starts with 4 elements, more than the source's 2, so the copy must also lower the
  // count.
  XmSeqAt(target, 3) = Connector("old", {"KV"});  // given back by the copy
  ASSERT_TRUE(XmSeqCopy(target, source));
  EXPECT_EQ(+target.current, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const tLogicalConnector& s = source.elements[i];
    const tLogicalConnector& t = target.elements[i];
    EXPECT_STREQ(t.name, s.name);
    // Asserted, since the inner loop indexes the target's sockets by the source's count.
    ASSERT_EQ(+t.sockets.current, +s.sockets.current);
    // Equal pointers would mean that only the outer elements were copied and both connectors share
    // one socket buffer.
    EXPECT_NE(+t.sockets.elements, +s.sockets.elements);
    for (uint32_t k = 0; k < s.sockets.current; ++k) {
      EXPECT_STREQ(t.sockets.elements[k].socket, s.sockets.elements[k].socket);
      EXPECT_EQ(+t.sockets.elements[k].x, +s.sockets.elements[k].x);
      EXPECT_EQ(+t.sockets.elements[k].y, +s.sockets.elements[k].y);
    }
  }
  // The copy is its own: changing and freeing the source leaves it whole.
  std::strcpy(source.elements[0].sockets.elements[1].socket, "URDI");
  EXPECT_TRUE(XmSeqFree(source));
  EXPECT_STREQ(target.elements[0].sockets.elements[1].socket, "DSO2");
  EXPECT_STREQ(target.elements[1].sockets.elements[0].socket, "SZ");

  // Copying an empty sequence empties the target's current count.
  EXPECT_TRUE(XmSeqCopy(target, source));
  EXPECT_EQ(+target.current, 0u);
  EXPECT_TRUE(XmSeqFree(target));
}

TEST(XmSequence, CopiesConnectorDefinitionsAndPlainElements) {
  tXmSequence<tConnectorDefinition> defs{};
  tConnectorDefinition& d = XmSeqAt(defs, 0);
  std::strcpy(d.logicalName, "probe");
  std::strcpy(XmSeqAt(d.socketNames, 0).text, "DSO1");
  tXmSequence<tConnectorDefinition> copy{};
  ASSERT_TRUE(XmSeqCopy(copy, defs));
  EXPECT_NE(+copy.elements[0].socketNames.elements, +d.socketNames.elements);
  EXPECT_STREQ(copy.elements[0].socketNames.elements[0].text, "DSO1");
  XmSeqFree(defs);
  XmSeqFree(copy);

  tXmSequence<int16_t> words{};
  XmSeqAt(words, 2) = 9;
  tXmSequence<int16_t> wordsCopy{};
  ASSERT_TRUE(XmSeqCopy(wordsCopy, words));
  EXPECT_EQ(+wordsCopy.current, 3u);
  EXPECT_EQ(+wordsCopy.elements[2], 9);
  // Copying onto itself must change nothing; emptying the target first would lose the elements
  // still to be copied.
  EXPECT_TRUE(XmSeqCopy(wordsCopy, wordsCopy));
  EXPECT_EQ(+wordsCopy.current, 3u);
  XmSeqFree(words);
  XmSeqFree(wordsCopy);
}

TEST(XmRecords, MeasurementCycleSequencesLieAtTheirOffsets) {
  // A cycle laid over raw bytes, as the coordinator's block holds it.
  alignas(8) uint8_t block[sizeof(tMeasurementCycle) + 1] = {};
  // The block is aligned to 8, so one byte further the record starts at an odd address and its
  // fields are reached unaligned.
  auto* cycle = reinterpret_cast<tMeasurementCycle*>(block + 1);
  XmSeqAt(cycle->values2, 1) = 3.25;
  XmSeqAt(cycle->values3, 0) = -2;
  // 65538 is 0x10002, so a field of only 16 bits would read back as 2.
  cycle->sequenceNumber = 65538;
  uint32_t count;
  // values2 starts at offset 50 of the record, with a count 4 bytes into it. memcpy is used
  // because block + 55 is not aligned for a uint32_t.
  std::memcpy(&count, block + 1 + 50 + 4, sizeof(count));
  EXPECT_EQ(count, 2u);
  std::memcpy(&count, block + 1 + 100 + 4, sizeof(count));
  EXPECT_EQ(count, 1u);
  std::memcpy(&count, block + 1 + 142, sizeof(count));
  EXPECT_EQ(count, 65538u);
  EXPECT_EQ(cycle->values2.elements[1], 3.25);
  XmSeqFree(cycle->values2);
  XmSeqFree(cycle->values3);
}

}  // namespace
