// Flat data blocks of typed data trees: the layout of bound blocks byte for
// byte, sequence buffers and their growth, union selections, re-mapping
// over memory that cannot be read, the import of a block a driver filled,
// the driver result record of engine objects, and the data monitor's lines.
// Buffers are counted through the platform adapter's live-block count.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "COErr.h"
#include "DataBlockFixture.h"
#include "EngineProtocol.h"
#include "GDIData.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "PABinding.h"
#include "PaTestControl.h"
#include "SimpleNodes.h"
#include "TestFiles.h"

namespace {

// Checks no further than the given count, so a caller must pass the exact size of the block or
// buffer; a count of 0 gives true.
bool AllZero(const uint8_t* at, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    if (at[i] != 0) {
      return false;
    }
  }
  return true;
}

// A std::string must not be built from a null pointer, so a STRING without characters becomes the
// empty text here.
std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

class DataBlockTest : public DataBlockFixture {};

// ------------------------------------------------------------ layout

// Each leaf is found in the block by writing a marker through its data
// pointer: the marker must land at the leaf's offset of the layout rules.
TEST_F(DataBlockTest, BoundBlocksFollowTheLayoutByteForByte) {
  struct TCase {
    const char* shape;
    uint16_t alignment;
    std::vector<uint32_t> offsets;  // of the leaves in the order they are visited
    uint32_t size;
  };
  // Worked for the struct {char, double, short}: packed, the leaves stand at 0, 1 and 9 and end at
  // 11. With alignment 4 the double moves to 4 and the short to 12, and the end at 14 is rounded
  // up to 16. With alignment 8 they stand at 8 and 16, and 18 becomes 24. In the array the short
  // needs only 2, so alignments 4 and 8 both give elements of 4 bytes.
  const TCase cases[] = {
      {"struct", 1, {0, 1, 9}, 11},
      {"struct", 4, {0, 4, 12}, 16},
      {"struct", 8, {0, 8, 16}, 24},
      {"union", 1, {0, 2}, 10},  // switch, selected member
      {"union", 4, {0, 4}, 12},
      {"union", 8, {0, 8}, 16},
      {"sequence", 1, {0, 1}, 17},  // char, sequence record
      {"sequence", 4, {0, 4}, 20},
      {"sequence", 8, {0, 8}, 24},
      {"array", 1, {0, 1, 3, 4, 6, 7}, 9},  // three {char, short}
      {"array", 4, {0, 2, 4, 6, 8, 10}, 12},
      {"array", 8, {0, 2, 4, 6, 8, 10}, 12},
  };
  for (const TCase& c : cases) {
    const std::string shape = c.shape;
    SCOPED_TRACE(shape + " with alignment " + std::to_string(c.alignment));
    // Set before the tree is built and measured, so that its size and offsets follow this case and
    // not the one before.
    m_driver->SetDriverAlignment(c.alignment);
    GDIDATA* root = nullptr;
    // Filled for the struct and sequence shapes alone. A union member has no place until the
    // switch selects it, and array elements are reached through views, so those two shapes find
    // their places further down.
    std::vector<std::pair<GDIDATA*, uint32_t>> leaves;  // node, element index for array views
    if (shape == "struct") {
      root = Struct("s", {Simple(dt_Char, "c"), Simple(dt_Double, "d"), Simple(dt_Short, "h")});
      for (uint32_t i = 0; i < 3; ++i) leaves.emplace_back(Member(root, i), 0);
    } else if (shape == "union") {
      // The double under label 2 is the largest member and sets the union's size: with alignment 1
      // that is 2 bytes of switch and 8 of double, 10 in all.
      root = Union({{1, Simple(dt_Long, "l")}, {2, Simple(dt_Double, "d")}});
    } else if (shape == "sequence") {
      root = Struct("s", {Simple(dt_Char, "c"), Sequence("q", 2, Simple(dt_Long, ""))});
      // Sequence, unlike Simple, does not take its node out of the driver's member map. The
      // structure holds the node now, so it is taken out here and goes with the root.
      m_driver->RemoveMember(Member(root, 1));
      for (uint32_t i = 0; i < 2; ++i) leaves.emplace_back(Member(root, i), 0);
    } else {
      GDIDATA* element = Struct("e", {Simple(dt_Char, "c"), Simple(dt_Short, "h")});
      m_driver->RemoveMember(element);
      ASSERT_EQ(m_driver->CreateDataTypeArray(STRING("A"), STRING("a"), 3, element, root), 0);
    }
    ASSERT_NE(root, nullptr);
    // The size is known before any block exists; it comes from the types and the alignment alone.
    ASSERT_EQ(root->GetSize(), c.size);
    ASSERT_EQ(root->AllocateData(), 0);
    uint8_t* block = root->GetDataPtr();
    ASSERT_NE(block, nullptr);
    // A sequence record is 16 bytes: the capacity at 0, the length at 4 and the buffer pointer at
    // 8. Allocation fills in the capacity and the pointer, so this shape cannot pass the zero
    // check that the others get.
    if (shape == "sequence") {
      EXPECT_EQ(Word(block + c.offsets[1]), 2u) << "capacity";
      EXPECT_NE(Pointer(block + c.offsets[1] + 8), nullptr) << "buffer";
    } else {
      EXPECT_TRUE(AllZero(block, c.size)) << "a fresh block is zero";
    }

    std::vector<uint8_t*> places;
    if (shape == "union") {
      GDIDATA* switchNode = nullptr;
      ASSERT_EQ(root->GetSwitchObj(switchNode), 0);
      // A fresh block has switch 0, which matches neither label 1 nor label 2 and leaves both
      // members without a place. Label 2 selects the double, the member with index 1.
      const int16_t two = 2;
      ASSERT_EQ(root->SetSwitchValue(&two), 0);
      places = {switchNode->GetBoundDataPtr(), UnionMember(root, 1)->GetBoundDataPtr()};
      EXPECT_EQ(UnionMember(root, 0)->GetBoundDataPtr(), nullptr) << "the member of another label";
    } else if (shape == "array") {
      // Each view stands for one {char, short}, so three views give six places, in the order of
      // the offsets in the table.
      for (uint32_t i = 0; i < 3; ++i) {
        GDIDATA* view = nullptr;
        ASSERT_EQ(root->GetElementView(i, view), 0);
        places.push_back(Member(view, 0)->GetBoundDataPtr());
        places.push_back(Member(view, 1)->GetBoundDataPtr());
      }
    } else {
      for (auto [leaf, index] : leaves) places.push_back(leaf->GetBoundDataPtr());
    }
    ASSERT_EQ(places.size(), c.offsets.size());
    for (size_t i = 0; i < places.size(); ++i) {
      ASSERT_NE(places[i], nullptr) << "leaf " << i;
      // The marker differs per leaf, so a byte left by an earlier leaf cannot pass for this one:
      // in the packed array leaf 4 writes 0xA4, which must show at offset 6. One byte is written,
      // which in the sequence case hits the capacity and leaves the buffer pointer intact for the
      // deletion below.
      const uint8_t marker = static_cast<uint8_t>(0xA0 + i);
      *places[i] = marker;
      EXPECT_EQ(block[c.offsets[i]], marker) << "leaf " << i;
    }
    EXPECT_EQ(m_driver->DeleteMember(root), 0);
  }
}

// ------------------------------------------------------------ sequences

TEST_F(DataBlockTest, SequenceBufferIsMadeForTheMaximumAndGrowsWithTheLength) {
  GDIDATA* sequence = Sequence("q", 10, Simple(dt_Long, ""));
  // Counted after the nodes are built, so that the difference shows the data blocks alone.
  const uint32_t before = pa_testLiveBlocks();
  // Nothing was allocated explicitly: asking a node without a block for its data pointer makes the
  // record and, for a maximum of 10, a buffer of 10 * 4 bytes.
  uint8_t* record = sequence->GetDataPtr();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(pa_testLiveBlocks(), before + 2) << "the record and its buffer";
  EXPECT_EQ(Word(record), 10u);
  EXPECT_EQ(Word(record + 4), 0u);
  uint8_t* buffer = Pointer(record + 8);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(AllZero(buffer, 10 * 4));

  // A length within the capacity changes the length word and nothing else; the buffer pointer
  // stays valid for whoever holds it.
  ASSERT_EQ(sequence->SetCurrentSize(3), 0);
  uint32_t length = 0;
  ASSERT_EQ(sequence->GetCurrentSize(length), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(Pointer(record + 8), buffer) << "three fit into the buffer";

  // The old buffer is filled so that the zero check after the growth means something: growing does
  // not carry the old elements over, and a caller that needs them must save them first.
  std::memset(buffer, 0x77, 10 * 4);
  // 12 exceeds the capacity of 10, so a new buffer replaces the old one and the capacity becomes
  // exactly 12. The record itself stays where it is, but pointers into the old buffer are dead
  // from here on.
  ASSERT_EQ(sequence->SetCurrentSize(12), 0);
  EXPECT_EQ(Word(record), 12u);
  EXPECT_EQ(Word(record + 4), 12u);
  uint8_t* grown = Pointer(record + 8);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(AllZero(grown, 12 * 4));
  EXPECT_EQ(pa_testLiveBlocks(), before + 2) << "the old buffer went back";

  GDIDATA* view = nullptr;
  // Views are limited by the current length: index 11 is the last of 12 elements, at byte 44, and
  // index 12 is refused.
  ASSERT_EQ(sequence->GetElementView(11, view), 0);
  EXPECT_EQ(view->GetBoundDataPtr(), grown + 11 * 4);
  EXPECT_EQ(sequence->GetElementView(12, view), COCODE_INDEX_RANGE);
  EXPECT_EQ(m_driver->DeleteMember(sequence), 0);
}

// Whether a bounded sequence may grow past its maximum depends on the driver version: the same
// step from 10 to 12 that succeeds under the fixture's kGdi43 is refused under kGdi42.
TEST_F(DataBlockTest, BoundedSequenceOfAnOldDriverCannotGrowAndAnUnboundedOneStartsEmpty) {
  ASSERT_TRUE(m_driver->SetGDIVersion(kGdi42));
  GDIDATA* bounded = Sequence("q", 10, Simple(dt_Long, ""));
  uint8_t* record = bounded->GetDataPtr();
  ASSERT_NE(record, nullptr);
  uint8_t* buffer = Pointer(record + 8);
  // The refusal must leave the record as it was: capacity 10, length 0 and the same buffer, so the
  // sequence can still be used up to its maximum.
  EXPECT_EQ(bounded->SetCurrentSize(12), COERR_MEMORY);
  EXPECT_EQ(Word(record), 10u);
  EXPECT_EQ(Word(record + 4), 0u);
  EXPECT_EQ(Pointer(record + 8), buffer);

  ASSERT_TRUE(m_driver->SetGDIVersion(kGdi43));
  // A maximum of 0 means unbounded. There is no size to allocate for, so the buffer waits for the
  // first length, and the capacity then takes that length, here 5.
  GDIDATA* unbounded = Sequence("free", 0, Simple(dt_Long, ""));
  const uint32_t before = pa_testLiveBlocks();
  record = unbounded->GetDataPtr();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(pa_testLiveBlocks(), before + 1) << "the record only";
  EXPECT_EQ(Word(record), 0u);
  EXPECT_EQ(Word(record + 4), 0u);
  EXPECT_EQ(Pointer(record + 8), nullptr);
  ASSERT_EQ(unbounded->SetCurrentSize(5), 0);
  EXPECT_EQ(Word(record), 5u);
  EXPECT_NE(Pointer(record + 8), nullptr);
  ASSERT_EQ(unbounded->SetCurrentSize(0), 0);
  EXPECT_EQ(Word(record + 4), 0u);
  EXPECT_NE(Pointer(record + 8), nullptr) << "emptying keeps the buffer";

  GDIDATA* notASequence = Simple(dt_Long, "l");
  EXPECT_EQ(notASequence->SetCurrentSize(1), COCODE_WRONG_DATATYPE);
  // Simple has taken this node out of the member map and no container adopted it, so the test
  // deletes it directly and not through DeleteMember.
  delete notASequence;
  EXPECT_EQ(m_driver->DeleteMember(bounded), 0);
  EXPECT_EQ(m_driver->DeleteMember(unbounded), 0);
}

// ------------------------------------------------------------ unions

TEST_F(DataBlockTest, SwitchValueMovesTheSequenceBuffersToTheSelectedMember) {
  m_driver->SetDriverAlignment(4);
  // The first member holds its sequence one level down, inside a structure, so that selecting a
  // member has to reach nested sequences too.
  GDIDATA* first = Struct("first", {Sequence("q4", 4, Simple(dt_Long, ""))});
  m_driver->RemoveMember(Member(first, 0));
  GDIDATA* second = Sequence("q6", 6, Simple(dt_Double, ""));
  GDIDATA* un = Union({{1, first}, {2, second}});
  const uint32_t before = pa_testLiveBlocks();
  ASSERT_NE(un->GetDataPtr(), nullptr);
  EXPECT_EQ(pa_testLiveBlocks(), before + 1) << "switch 0 selects no member";
  EXPECT_EQ(first->GetBoundDataPtr(), nullptr);
  EXPECT_EQ(second->GetBoundDataPtr(), nullptr);
  // The short switch is padded to 4 bytes and either member is one 16-byte sequence record, which
  // makes 20 although nothing is selected.
  EXPECT_EQ(un->GetSize(), 4u + 16u) << "the largest member is covered all the same";

  // Label 7 belongs to no member and must give the buffer back without making another; the
  // following 2 then has to make a new one. The live count is thus before + 2 with a member
  // selected, for the union's block and one buffer, and before + 1 after the 7.
  const struct {
    int16_t value;
    GDIDATA* selected;
    uint32_t buffers;
  } steps[] = {{1, first, 1}, {2, second, 1}, {7, nullptr, 0}, {2, second, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE("switch " + std::to_string(step.value));
    ASSERT_EQ(un->SetSwitchValue(&step.value), 0);
    EXPECT_EQ(pa_testLiveBlocks(), before + 1 + step.buffers);
    for (GDIDATA* member : {first, second}) {
      if (member == step.selected) {
        EXPECT_EQ(member->GetBoundDataPtr(), un->GetBoundDataPtr() + 4);
      } else {
        EXPECT_EQ(member->GetBoundDataPtr(), nullptr);
      }
    }
  }
  // The last step selected the second member again, so its record must hold a buffer once more
  // after the time without one.
  EXPECT_NE(Pointer(second->GetBoundDataPtr() + 8), nullptr);
  GDIDATA* notAUnion = Simple(dt_Short, "s");
  EXPECT_EQ(notAUnion->SetSwitchValue(&steps[0].value), COCODE_WRONG_DATATYPE);
  delete notAUnion;
  EXPECT_EQ(m_driver->DeleteMember(un), 0);
}

// A sequence that another member's label leaves unselected keeps its
// elements in a block and a buffer of its own; the switch to its label
// takes the record with the buffer into the union's bytes, and a block
// written with its label (the driver's) shows instead. The block the member
// leaves (with a buffer it still records) is set aside for a reader that
// may still be in it: the member takes it again when it needs one, and it
// goes with the member.
TEST_F(DataBlockTest, ASequenceKeptApartMovesIntoTheUnionWithItsBuffer) {
  m_driver->SetDriverAlignment(4);
  GDIDATA* sequence = Sequence("q", 0, Simple(dt_Short, ""));
  GDIDATA* un = Union({{1, Simple(dt_Long, "l")}, {2, sequence}});
  const int16_t labels[] = {1, 2};
  ASSERT_EQ(un->SetSwitchValue(&labels[0]), 0);
  // The selected long needs no buffer, so at this point the union's own block is all the data that
  // is live; the later counts are relative to it.
  const uint32_t unionOnly = pa_testLiveBlocks();
  uint8_t* members = un->GetBoundDataPtr() + 4;
  std::memset(members, 0x5A, 4);  // the long's value stays the union's

  // The sequence is not selected, so its length cannot be written into the union's bytes, where
  // the long lives. It gets a record elsewhere, which is why the pattern set above must survive.
  ASSERT_EQ(sequence->SetCurrentSize(3), 0);
  EXPECT_EQ(pa_testLiveBlocks(), unionOnly + 2) << "a block of its own and the buffer";
  uint8_t* record = sequence->GetBoundDataPtr();
  ASSERT_NE(record, members);
  uint8_t* buffer = Pointer(record + 8);
  const int16_t elements[3] = {-7, 8, 900};
  std::memcpy(buffer, elements, sizeof elements);
  EXPECT_EQ(Word(members), 0x5A5A5A5Au);

  // The buffer changes its holder and is not copied: the record in the union carries the same
  // pointer and length 3. Pointers to the elements therefore stay valid across this switch.
  ASSERT_EQ(un->SetSwitchValue(&labels[1]), 0);
  EXPECT_EQ(sequence->GetBoundDataPtr(), members);
  EXPECT_EQ(Word(members + 4), 3u);
  EXPECT_EQ(Pointer(members + 8), buffer);
  EXPECT_EQ(std::memcmp(buffer, elements, sizeof elements), 0);
  EXPECT_EQ(pa_testLiveBlocks(), unionOnly + 2) << "its own block set aside, the buffer went along";
  GDIDATA* view = nullptr;
  ASSERT_EQ(sequence->GetElementView(2, view), 0);
  // Element 2 of a sequence of shorts lies at byte 4 of the buffer.
  EXPECT_EQ(view->GetBoundDataPtr(), buffer + 4);

  ASSERT_EQ(un->SetSwitchValue(&labels[0]), 0);
  EXPECT_EQ(pa_testLiveBlocks(), unionOnly + 1) << "the buffer went back with the selection";
  ASSERT_EQ(sequence->SetCurrentSize(2), 0);
  EXPECT_EQ(pa_testLiveBlocks(), unionOnly + 2) << "the block set aside and a new buffer";
  // The label is written straight into the bytes, as a driver would do it, and RefreshData then
  // follows it. Unlike SetSwitchValue, this does not move the value kept apart into the union,
  // because the block's content counts.
  std::memcpy(un->GetBoundDataPtr(), &labels[1], sizeof labels[1]);
  ASSERT_EQ(un->RefreshData(), 0);
  EXPECT_EQ(sequence->GetBoundDataPtr(), members);
  EXPECT_EQ(pa_testLiveBlocks(), unionOnly + 2) << "what it kept apart is set aside with its buffer";
  EXPECT_EQ(m_driver->DeleteMember(un), 0);
}

TEST_F(DataBlockTest, RemapOverUnreadableMemoryReportsTheFaultOnce) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  // The page is mapped without any access right, so the address is real but the first read of it
  // faults.
  void* page = mmap(nullptr, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  FIFO<TException>* exceptions = m_driver->GetExceptionTablePtr();
  ASSERT_EQ(exceptions->Init(1, 1), 0);
  // The union is what makes the re-map read memory: its switch value has to be fetched to choose
  // the member, whereas the places of plain members follow from offsets.
  GDIDATA* un = Union({{1, Simple(dt_Long, "l")}});
  GDIDATA* tree = Struct("holder", {Simple(dt_Char, "c"), un});

  // The fault comes back as a result code and does not end the process.
  EXPECT_EQ(tree->SetDataPtr(static_cast<uint8_t*>(page)), COCODE_EXCEPTION_FIRST);
  TException entry{};
  ASSERT_EQ(exceptions->Pop(entry), 0);
  // The report names the node on which SetDataPtr was called, not the union inside it where the
  // switch is.
  EXPECT_EQ(entry.object, static_cast<void*>(tree));
  EXPECT_EQ(entry.value, COCODE_EXCEPTION_FIRST);
  // Pop answers -2 once the table is empty, so the fault was not reported a second time for an
  // inner node.
  EXPECT_EQ(exceptions->Pop(entry), -2) << "one report";

  // The tree must let go of the page before it is unmapped; a null pointer unbinds the nodes below
  // it as well.
  EXPECT_EQ(tree->SetDataPtr(nullptr), 0);
  EXPECT_EQ(un->GetBoundDataPtr(), nullptr);
  EXPECT_EQ(m_driver->DeleteMember(tree), 0);
  munmap(page, pageSize);
}

// ------------------------------------------------------------ import

TEST_F(DataBlockTest, ImportOfADriverBlockMakesAnIndependentCopy) {
  // The driver's block: {long; sequence of short} with a buffer of its own.
  auto makeTree = [&](const char* name) {
    GDIDATA* tree = Struct(name, {Simple(dt_Long, "l"), Sequence("q", 0, Simple(dt_Short, ""))});
    m_driver->RemoveMember(Member(tree, 1));
    return tree;
  };
  m_driver->SetDriverAlignment(4);
  GDIDATA* delivered = makeTree("delivered");
  GDIDATA* copy = makeTree("copy");
  ASSERT_EQ(delivered->GetSize(), 4u + 16u);

  void* driverBlock = nullptr;
  void* driverBuffer = nullptr;
  // Taken from the platform adapter, because ReleaseData later gives the buffer back there and the
  // live-block count has to come out even.
  ASSERT_EQ(PaAllocate(delivered->GetSize(), driverBlock), 0);
  ASSERT_EQ(PaAllocate(3 * sizeof(int16_t), driverBuffer), 0);
  const int16_t values[3] = {-1, 2, 300};
  std::memcpy(driverBuffer, values, sizeof values);
  auto* block = static_cast<uint8_t*>(driverBlock);
  const int32_t number = 4711;
  // With capacity 0 and length 3, an import that went by the capacity would copy no elements; the
  // length decides.
  const uint32_t slots[2] = {0, 3};  // no capacity, three elements
  std::memcpy(block, &number, sizeof number);
  std::memcpy(block + 4, slots, sizeof slots);
  // The record starts at 4, after the long, and its buffer pointer lies 8 bytes into it, hence 12.
  std::memcpy(block + 12, &driverBuffer, sizeof driverBuffer);
  // Binding to foreign memory does not take it over: the tree reads and writes the block, but the
  // test stays its owner and frees it below.
  ASSERT_EQ(delivered->SetDataPtr(block), 0);
  EXPECT_FALSE(delivered->OwnsBlock());

  ASSERT_EQ(copy->ImportData(delivered), 0);
  uint8_t* own = copy->GetDataPtr();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, block);
  EXPECT_TRUE(copy->OwnsBlock());
  EXPECT_EQ(std::memcmp(own, &number, sizeof number), 0);
  // The slots are copied as delivered, capacity 0 included; the pointer alone differs, since it
  // must lead to the copy's own buffer.
  EXPECT_EQ(Word(own + 4), 0u);
  EXPECT_EQ(Word(own + 8), 3u);
  uint8_t* ownBuffer = Pointer(own + 12);
  ASSERT_NE(ownBuffer, nullptr);
  EXPECT_NE(ownBuffer, driverBuffer);
  EXPECT_EQ(std::memcmp(ownBuffer, values, sizeof values), 0);
  EXPECT_EQ(Member(copy, 1)->GetBoundDataPtr(), own + 4) << "the copy's nodes view its own block";

  // Each buffer is given back once: the driver's through the delivered
  // tree, the copy's with the copy.
  EXPECT_EQ(delivered->ReleaseData(), 0);
  EXPECT_EQ(Pointer(block + 12), nullptr);
  EXPECT_EQ(copy->ReleaseData(), 0);
  EXPECT_FALSE(copy->OwnsBlock());
  EXPECT_EQ(PaFree(driverBlock), 0);
  EXPECT_EQ(m_driver->DeleteMember(delivered), 0);
  EXPECT_EQ(m_driver->DeleteMember(copy), 0);
}

// ------------------------------------------------------------ result record

// A device function stands for every engine object of kinds 0 to 4.
class CTestObject : public GDIINSTANCE {
 public:
  explicit CTestObject(GDIDRIVER* driver) : GDIINSTANCE(eKindDeviceFunction, driver) {}
  uint32_t GetVDHandle() override { return 0; }
  VDCONNECTION* GetVDObj() override { return nullptr; }
};

TEST_F(DataBlockTest, ResultRecordHasOneLayoutAndItsFourthMemberFollowsTheVersion) {
  struct TCase {
    int32_t version;
    const char* instanceName;
    const char* name;
  };
  // The fourth member is a pointer in every version; its instance name and type name change, its
  // place does not.
  const TCase versions[] = {{kGdi42, "ptr", "APIHND"}, {kGdi43, "pszzInsTxt", "char*"}, {kGdi44, "pvAddInfo", "A_INT8*"}};
  for (const TCase& c : versions) {
    // The members take 2, 2, 4 and 8 bytes and stand at 0, 2, 4 and 8. Each already lies on a
    // multiple of its own size, so no alignment adds padding and the size is 16 in all three
    // cases.
    for (uint16_t alignment : {1, 4, 8}) {
      SCOPED_TRACE(std::string(c.instanceName) + " with alignment " + std::to_string(alignment));
      ASSERT_TRUE(m_driver->SetGDIVersion(c.version));
      m_driver->SetDriverAlignment(alignment);
      CTestObject object(m_driver);
      GDIDATA* tree = object.GetResultTree();
      TGDIResultRef* ref = object.GetResultRef();
      ASSERT_NE(tree, nullptr);
      ASSERT_NE(ref, nullptr);
      EXPECT_EQ(Text(tree->GetName()), "Result");
      // The prefix has 12 characters and a 64-bit address at most 20 decimal digits, which with
      // the terminator makes 33.
      char expected[40];
      std::snprintf(expected, sizeof expected, "GDIResultPtr%" PRIuPTR, reinterpret_cast<uintptr_t>(&object));
      EXPECT_EQ(Text(tree->GetInstanceName()), expected);
      EXPECT_EQ(tree->GetSize(), 16u);
      auto* block = static_cast<uint8_t*>(ref->resultRecord);
      // The tree and the reference are two ways to the same bytes: the nodes describe the record,
      // while the reference gives direct pointers to its members.
      ASSERT_EQ(block, tree->GetBoundDataPtr());
      const char* names[] = {"qual", "grade", "code", c.instanceName};
      const uint32_t offsets[] = {0, 2, 4, 8};
      for (uint32_t i = 0; i < 4; ++i) {
        GDIDATA* member = Member(tree, i);
        EXPECT_EQ(Text(member->GetInstanceName()), names[i]);
        EXPECT_EQ(member->GetBoundDataPtr(), block + offsets[i]);
      }
      EXPECT_EQ(Text(Member(tree, 3)->GetName()), c.name);
      EXPECT_EQ(reinterpret_cast<uint8_t*>(ref->qual), block);
      EXPECT_EQ(reinterpret_cast<uint8_t*>(ref->code), block + 4);
      EXPECT_EQ(reinterpret_cast<uint8_t*>(ref->textList), block + 8);
      // The tree stays out of the driver's member map, so it is not to be deleted through
      // DeleteMember; it goes with its object.
      EXPECT_FALSE(m_driver->IsMember(tree));
    }
  }
  // Both objects must live at the same time, since the names differ by the object's address and an
  // address can be used again.
  CTestObject one(m_driver);
  CTestObject two(m_driver);
  EXPECT_NE(Text(one.GetResultTree()->GetInstanceName()), Text(two.GetResultTree()->GetInstanceName()));
  // The result tree is itself made of GDIDATA nodes, and such a node has no result record of its
  // own.
  GDIDATA data(m_driver, nullptr);
  EXPECT_EQ(data.GetResultTree(), nullptr);
  EXPECT_EQ(data.GetResultRef(), nullptr);
}

// ------------------------------------------------------------ data monitor

TEST_F(DataBlockTest, DataMonitorWritesTheCurrentLengthAndEachCurrentElement) {
  gditest::CTempDir folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string file = folder.File("driver-protocol.log");
  g_DriverProtocol.Open(file.c_str());
  ASSERT_NE(g_DriverProtocol.GetOpenCount(), 0);

  // The maximum of 5 is larger than the length of 2 set below, so that a monitor going by the
  // capacity would show up through extra lines.
  GDIDATA* tree = Struct("rec", {Simple(dt_Long, "count"), Sequence("values", 5, Simple(dt_Long, ""))});
  m_driver->RemoveMember(Member(tree, 1));
  GDIDATA* values = Member(tree, 1);
  ASSERT_NE(tree->GetDataPtr(), nullptr);
  ASSERT_EQ(values->SetCurrentSize(2), 0);
  for (uint32_t i = 0; i < 2; ++i) {
    GDIDATA* view = nullptr;
    ASSERT_EQ(values->GetElementView(i, view), 0);
    const int32_t value = 100 + static_cast<int32_t>(i);
    std::memcpy(view->GetBoundDataPtr(), &value, sizeof value);
  }
  tree->MonitorValues(STRING(""), nullptr);

  std::vector<std::string> monitor;
  // The protocol can hold other lines too, so the monitor's are picked out by their mark.
  for (const std::string& line : gditest::ReadLines(file)) {
    if (line.find("DataMonitor - ") != std::string::npos) monitor.push_back(line);
  }
  // One line for the long, one for the current length and one for each of the two current
  // elements; the three unused places in the buffer give none.
  ASSERT_EQ(monitor.size(), 4u);
  // The line names the structure by its type name S, which the fixture's Struct gives it, and not
  // by the instance name rec.
  EXPECT_NE(monitor[0].find("S.count -> "), std::string::npos) << monitor[0];
  EXPECT_NE(monitor[1].find(" - Current Length -> "), std::string::npos) << monitor[1];
  // The leading space belongs to the comparison: a length of 12 would end in 2 as well, but not in
  // a space and a 2.
  EXPECT_EQ(monitor[1].substr(monitor[1].size() - 2), " 2") << monitor[1];
  EXPECT_EQ(monitor[2].substr(monitor[2].size() - 4), " 100") << monitor[2];
  EXPECT_EQ(monitor[3].substr(monitor[3].size() - 4), " 101") << monitor[3];
  EXPECT_EQ(m_driver->DeleteMember(tree), 0);
}

}  // namespace
