// Engine objects and typed data trees: trees built from a parsed DCD, the
// layout of nodes with the driver's alignment, the element operations, the
// driver's member map and the queue of local completions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "COErr.h"
#include "DCD_APIClasses_src/DCD.h"
#include "GDIData.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OutputCapture.h"
#include "SimpleNodes.h"

namespace {

using DCDParser::CAttParam;
using DCDParser::CDataType;
using DCDParser::CInterface;
using DCDParser::CModule;

// A STRING can hand out a null pointer, and building a std::string from null is undefined. Null
// becomes "" here, so a node without a name compares equal to "" either way.
std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

// A driver object without library whose DCD is tests/data/dcd/types.dcd.
class DataTreeTest : public ::testing::Test {
 protected:
  // A fatal assertion here skips the test body, but TearDown still runs, which is why m_driver has
  // a defined initial value. The parse has to succeed before the version is chosen and before
  // TypeOf() can look anything up.
  void SetUp() override {
    m_driver = m_engine.CreateGDIDriver(STRING(""), true);
    ASSERT_NE(m_driver, nullptr);
    gditest::COutputCapture quiet(STDOUT_FILENO);  // the parse prints its progress
    DCDParser::CParseStatus* status = m_driver->GetDCDParser()->Parse(TYPES_DCD, 1);
    // The capture ends before the assertions, because gtest prints its failure messages to the
    // same standard output.
    quiet.Finish();
    ASSERT_NE(status, nullptr);
    // Levels 0 and 1 pass; from 2 on the fixture stops and shows the parser's text.
    ASSERT_LE(status->GetStatusLevel(), 1) << status->GetStatusText();
    // With -1 the function references build as dt_DevFuncRef44, which the test over every type
    // relies on. Index 2 gives the same type, index 1 the older one.
    ASSERT_TRUE(m_driver->SetGDIVersion(-1));
  }
  void TearDown() override { m_engine.DeleteGDIDriver(m_driver); }

  // Each lookup fills the pointer the next one uses, and the || chain stops at the first failure,
  // so no null pointer is followed. ADD_FAILURE is used because gtest's fatal assertions cannot
  // appear in a function that returns a value. Callers get null after a failure and never delete
  // the type.
  CDataType* TypeOf(const char* interfaceName, const char* attribute) {
    CModule* module = nullptr;
    CInterface* interface = nullptr;
    CAttParam* member = nullptr;
    CDataType* type = nullptr;
    if (!m_driver->GetDCDParser()->GetModuleByID(module, 6000) ||
        !module->GetInterfaceByName(interface, interfaceName) ||
        !interface->GetAttParamByName(member, attribute) || !member->GetDataType(type)) {
      ADD_FAILURE() << interfaceName << "." << attribute;
      return nullptr;
    }
    return type;
  }

  // A tree of the attribute's type, built under the attribute's name.
  GDIDATA* Build(const char* interfaceName, const char* attribute) {
    // The new root is entered in the driver's member map, for a named struct under its type name:
    // Trees.pair is found as "TPair". Tests give the root back with DeleteMember. A failed
    // creation is only noted here, so callers check for null themselves.
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataType(TypeOf(interfaceName, attribute), node), 0) << attribute;
    return node;
  }

  // The member returned still belongs to its parent's tree, so callers delete only the root.
  GDIDATA* Member(GDIDATA* node, uint32_t index) {
    GDIDATA* member = nullptr;
    EXPECT_EQ(node->GetStructMember(index, member), 0);
    return member;
  }

  GDIENGINE m_engine;
  GDIDRIVER* m_driver = nullptr;
};

// GetName() carries the DCD's type name and GetInstanceName() the element's name. The root has the
// first, while its simple members have only the second.
TEST_F(DataTreeTest, NamedStructCarriesTheTypeNameAndItsMembersTheElementNames) {
  GDIDATA* pair = Build("Trees", "pair");
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->GetDataType(), dt_Struct);
  EXPECT_EQ(Text(pair->GetName()), "TPair");
  uint32_t count = 0;
  ASSERT_EQ(pair->GetStructMemberCount(count), 0);
  ASSERT_EQ(count, 2u);
  const struct {
    int32_t type;
    const char* instanceName;
  } members[] = {{dt_Short, "sFirst"}, {dt_Long, "lSecond"}};
  for (uint32_t i = 0; i < 2; ++i) {
    GDIDATA* member = Member(pair, i);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->GetDataType(), members[i].type);
    EXPECT_EQ(Text(member->GetName()), "");
    EXPECT_EQ(Text(member->GetInstanceName()), members[i].instanceName);
    EXPECT_EQ(member->GetParent(), pair);
  }
  // Only the root is deleted; its two members go with it.
  EXPECT_EQ(m_driver->DeleteMember(pair), 0);
}

TEST_F(DataTreeTest, InlineStructMemberHasNoNameAndUnionSwitchIsNamedSwitch) {
  GDIDATA* st = Build("AllTypes", "st");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(Text(st->GetName()), "TStruct");
  // Members count from 0, so this is the third one.
  GDIDATA* nested = Member(st, 2);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetDataType(), dt_Struct);
  EXPECT_EQ(Text(nested->GetName()), "");
  EXPECT_EQ(Text(nested->GetInstanceName()), "tNested");

  GDIDATA* un = Build("AllTypes", "un");
  ASSERT_NE(un, nullptr);
  GDIDATA* switchNode = nullptr;
  ASSERT_EQ(un->GetSwitchObj(switchNode), 0);
  ASSERT_NE(switchNode, nullptr);
  EXPECT_EQ(Text(switchNode->GetInstanceName()), "Switch");
  EXPECT_EQ(switchNode->GetDataType(), dt_Enum);
  EXPECT_TRUE(switchNode->IsUnionSwitch());
  uint32_t count = 0;
  ASSERT_EQ(un->GetUnionMemberCount(count), 0);
  ASSERT_EQ(count, 3u);
  GDIDATA* member = nullptr;
  int32_t label = 0;
  uint8_t isDefault = 0;
  // The index is the member's position, not its label: member 1 is selected by label 5.
  ASSERT_EQ(un->GetUnionMember(1, member, label, isDefault), 0);
  EXPECT_EQ(Text(member->GetInstanceName()), "dGreen");
  EXPECT_EQ(label, 5);
  EXPECT_EQ(isDefault, 0);
  ASSERT_EQ(un->GetUnionMember(2, member, label, isDefault), 0);
  EXPECT_EQ(isDefault, 1);
  // With three members the valid indexes are 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(un->GetUnionMember(3, member, label, isDefault), COCODE_INDEX_RANGE);
  // The refused call has to leave a usable node in member, since it is followed here.
  EXPECT_FALSE(member->IsUnionSwitch());

  m_driver->DeleteMember(st);
  m_driver->DeleteMember(un);
}

// Both ways to make a reference, from the DCD type and from the factory, must agree on type and
// size: 16 bytes at version index 2, 8 bytes at index 1. The version is set before either node is
// made, because both results depend on it.
TEST_F(DataTreeTest, DeviceFunctionReferenceFollowsTheDriverVersion) {
  struct TCase {
    int32_t versionIndex;
    int32_t dataType;
    uint32_t size;
  };
  for (const TCase& c : {TCase{2, dt_DevFuncRef44, 16}, TCase{1, dt_DevFuncRef, 8}}) {
    ASSERT_TRUE(m_driver->SetGDIVersion(c.versionIndex));
    GDIDATA* reference = Build("AllTypes", "anyRef");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetDataType(), c.dataType);
    EXPECT_EQ(reference->GetSize(), c.size);
    GDIDATA* made = nullptr;
    ASSERT_EQ(m_driver->CreateDataTypeFuncObjRef(STRING("Ref"), STRING("ref"), made), 0);
    EXPECT_EQ(made->GetDataType(), c.dataType);
    EXPECT_EQ(made->GetSize(), c.size);
    m_driver->DeleteMember(reference);
    m_driver->DeleteMember(made);
  }
}

TEST_F(DataTreeTest, EveryTypeOfTheDcdBuildsAndItsTreeIsFreedWhole) {
  // The two arrays are parallel and the loop runs over the length of this one, so a new attribute
  // needs its type at the same position, or types is read past its end. For example, index 10
  // pairs "en" with dt_Enum.
  const char* attributes[] = {"f",  "d",  "c",  "b",      "l",  "s",  "ul",     "us",       "o",
                              "st", "en", "sq", "sqFree", "un", "ar", "anyRef", "sampleRef"};
  const int32_t types[] = {dt_Float,    dt_Double, dt_Char,  dt_Boolean,      dt_Long,        dt_Short,
                           dt_ULong,    dt_UShort, dt_Octet, dt_Struct,       dt_Enum,        dt_Sequence,
                           dt_Sequence, dt_Union,  dt_Array, dt_DevFuncRef44, dt_DevFuncRef44};
  for (size_t i = 0; i < std::size(attributes); ++i) {
    GDIDATA* node = Build("AllTypes", attributes[i]);
    ASSERT_NE(node, nullptr) << attributes[i];
    EXPECT_EQ(node->GetDataType(), types[i]) << attributes[i];
    // Packed as the front end lays the type out.
    EXPECT_EQ(node->GetSize(), TypeOf("AllTypes", attributes[i])->GetSize()) << attributes[i];
    EXPECT_EQ(m_driver->DeleteMember(node), 0);
  }
}

// ------------------------------------------------------------ layout

// Nodes made with the factories, laid out with the alignment the driver
// agreed: member offsets and sizes.
class LayoutTest : public DataTreeTest {
 protected:
  // A failure is only recorded, and the node is returned as it is. Nodes that become struct or
  // union members are first taken out of the member map.
  GDIDATA* Simple(int32_t type, const char* instanceName) {
    GDIDATA* node = MakeSimpleNode(*m_driver, type, instanceName);
    EXPECT_NE(node, nullptr);
    return node;
  }

  GDIDATA* Struct(const std::vector<GDIDATA*>& members) {
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataTypeStruct(STRING("S"), STRING("s"), node), 0);
    for (GDIDATA* member : members) {
      // The node leaves the member map before the struct takes it over, so that it has one owner.
      // Left in the map, it would belong both to the driver and to the tree that DeleteMember
      // frees.
      m_driver->RemoveMember(member);
      EXPECT_EQ(node->AddStructMember(member), 0);
    }
    return node;
  }

  // The bound of 10 does not enter the size: after a char with alignment 1 the struct takes 17
  // bytes, 1 for the char and 16 for the sequence itself, not 40 for ten longs.
  GDIDATA* Sequence() {
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataTypeSequence(STRING("Q"), STRING("q"), 10, Simple(dt_Long, ""), node), 0);
    return node;
  }

  // The switch is a short of 2 bytes and the largest member a double of 8. The members share one
  // offset, so with alignment 1 the size is 2 + 8 = 10.
  GDIDATA* Union() {
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataTypeUnion(STRING("U"), STRING("u"), Simple(dt_Short, "sw"), nullptr, node),
              0);
    for (auto [type, label] : {std::pair{dt_Long, 1}, std::pair{dt_Double, 2}}) {
      GDIDATA* member = Simple(type, "m");
      m_driver->RemoveMember(member);
      EXPECT_EQ(node->AddUnionMember(member, label), 0);
    }
    return node;
  }

  // The offset of the last struct member, or of the union's members.
  uint32_t LastOffset(GDIDATA* node) {
    // Union members overlap, so one offset stands for all of them. The struct branch needs at
    // least one member, since count - 1 would wrap around at 0.
    if (node->GetDataType() == dt_Union) {
      return node->GetUnionMemberOffset();
    }
    uint32_t count = 0;
    node->GetStructMemberCount(count);
    uint32_t offset = 0;
    EXPECT_EQ(node->GetStructMemberOffset(count - 1, offset), 0);
    return offset;
  }
};

TEST_F(LayoutTest, OffsetsAndSizesFollowTheAgreedAlignment) {
  struct TCase {
    const char* shape;
    uint16_t alignment;
    uint32_t offset;  // of the last struct member, or of the union's members
    uint32_t size;
  };
  // A member starts at a multiple of the smaller of its natural alignment and the agreed one, and
  // the total is rounded up to the largest of these. For char, double, short with alignment 4: the
  // double is at 4 and ends at 12, the short is at 12 and ends at 14, and the size becomes 16.
  // Alignment 8 leaves a long at 4, because its own alignment is 4. Alignment 0 gives the same
  // result as 1.
  const TCase cases[] = {
      {"char,long", 1, 1, 5},
      {"char,long", 2, 2, 6},
      {"char,long", 4, 4, 8},
      {"char,long", 8, 4, 8},
      {"char,long", 0, 1, 5},
      {"char,double,short", 1, 9, 11},
      {"char,double,short", 4, 12, 16},
      {"char,double,short", 8, 16, 24},
      {"union", 1, 2, 10},
      {"union", 4, 4, 12},
      {"union", 8, 8, 16},
      {"char,sequence", 1, 1, 17},
      {"char,sequence", 4, 4, 20},
      {"char,sequence", 8, 8, 24},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " with alignment " + std::to_string(c.alignment));
    // The alignment is set before the nodes of the case are made, so each tree is built and
    // measured under one value.
    m_driver->SetDriverAlignment(c.alignment);
    // A std::string makes the comparisons below compare text instead of pointers.
    const std::string shape = c.shape;
    GDIDATA* node = nullptr;
    if (shape == "char,long") {
      node = Struct({Simple(dt_Char, "c"), Simple(dt_Long, "l")});
    } else if (shape == "char,double,short") {
      node = Struct({Simple(dt_Char, "c"), Simple(dt_Double, "d"), Simple(dt_Short, "s")});
    } else if (shape == "union") {
      node = Union();
    } else {
      GDIDATA* sequence = Sequence();
      // Struct() removes the node once more. That is harmless, since RemoveMember accepts a node
      // that is not in the map.
      m_driver->RemoveMember(sequence);
      node = Struct({Simple(dt_Char, "c"), sequence});
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(LastOffset(node), c.offset);
    EXPECT_EQ(node->GetSize(), c.size);
    EXPECT_EQ(m_driver->DeleteMember(node), 0);
  }
}

// The element has its char at 0 and its short at 2, 4 bytes in all, so no padding is needed
// between elements. The array takes its natural alignment from the element, 2 from the short,
// although the driver agreed 8.
TEST_F(LayoutTest, ArrayIsItsElementsBackToBack) {
  m_driver->SetDriverAlignment(8);
  GDIDATA* array = nullptr;
  ASSERT_EQ(m_driver->CreateDataTypeArray(STRING("A"), STRING("a"), 3,
                                          Struct({Simple(dt_Char, "c"), Simple(dt_Short, "s")}), array),
            0);
  EXPECT_EQ(array->GetSize(), 12u);  // three elements of 4 bytes each
  EXPECT_EQ(array->GetNaturalAlignment(), 2u);
  EXPECT_EQ(m_driver->DeleteMember(array), 0);
}

// ------------------------------------------------------------ elements

TEST_F(LayoutTest, ElementsOfArraysAndSequences) {
  GDIDATA* array = nullptr;
  ASSERT_EQ(m_driver->CreateDataTypeArray(STRING("A"), STRING("arr"), 5, Simple(dt_Long, ""), array), 0);
  // Five elements have the indexes 0 to 4, so 5 is just past the end.
  EXPECT_EQ(array->InsertElement(Simple(dt_Long, ""), 5), COCODE_INDEX_RANGE);
  GDIDATA* second = Simple(dt_Long, "");
  // Inserting hands the node over: it is renamed after its slot and leaves the member map, without
  // the RemoveMember that struct members need.
  ASSERT_EQ(array->InsertElement(second, 2), 0);
  EXPECT_EQ(Text(second->GetInstanceName()), "arr[2]");
  EXPECT_FALSE(m_driver->IsMember(second));
  GDIDATA* other = Simple(dt_Long, "named");
  // An occupied slot is not overwritten. The refused node stays with the caller, who deletes it at
  // the end.
  EXPECT_EQ(array->InsertElement(other, 2), COERR_INVALIDOBJECT);
  // The count of an array is its declared size, however many slots are filled; an empty slot reads
  // as null.
  EXPECT_EQ(array->GetElementCount(), 5u);
  EXPECT_EQ(array->GetElementByIndex(2), second);
  EXPECT_EQ(array->GetElementByIndex(1), nullptr);

  GDIDATA* sequence = nullptr;
  ASSERT_EQ(m_driver->CreateDataTypeSequence(STRING("Q"), STRING("seq"), 10, Simple(dt_Long, ""), sequence),
            0);
  GDIDATA* fourth = Simple(dt_Long, "");
  // A sequence grows to the inserted index plus one: index 3 gives a length of 4, with the slots 0
  // to 2 empty. The bound of 10 makes 9 the last index allowed.
  ASSERT_EQ(sequence->InsertElement(fourth, 3), 0);
  ASSERT_EQ(sequence->GetElementCount(), 4u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sequence->GetElementByIndex(i), nullptr) << i;
  }
  EXPECT_EQ(sequence->GetElementByIndex(3), fourth);
  EXPECT_EQ(Text(fourth->GetInstanceName()), "seq[3]");
  EXPECT_EQ(sequence->InsertElement(Simple(dt_Long, "x"), 10), COCODE_INDEX_RANGE);

  GDIDATA* view = nullptr;
  GDIDATA* small = nullptr;
  ASSERT_EQ(m_driver->CreateDataTypeArray(STRING("B"), STRING("four"), 4, Simple(dt_Short, ""), small), 0);
  GDIDATA* elementType = nullptr;
  ASSERT_EQ(small->GetElementTypeObj(elementType), 0);
  EXPECT_EQ(Text(elementType->GetInstanceName()), "four[]");
  // A view is no node of its own: it is the array's one element type node, renamed from "four[]"
  // to "four[2]" for the index asked for. A view kept from an earlier call is therefore the same
  // object.
  ASSERT_EQ(small->GetElementView(2, view), 0);
  EXPECT_EQ(view, elementType);
  EXPECT_EQ(Text(view->GetInstanceName()), "four[2]");
  EXPECT_EQ(small->GetElementView(4, view), COCODE_INDEX_RANGE);

  EXPECT_EQ(m_driver->DeleteMember(array), 0);
  EXPECT_EQ(m_driver->DeleteMember(sequence), 0);
  EXPECT_EQ(m_driver->DeleteMember(small), 0);
  EXPECT_EQ(m_driver->DeleteMember(other), 0);
}

// Enumeration members are read by position, and the value is separate: position 1 is eGreen with
// value 5. The position after the last answers with the end of the iteration rather than an index
// error, so a caller can loop until that code.
TEST_F(DataTreeTest, EnumerationMembersEndWithEndOfIteration) {
  GDIDATA* colour = Build("AllTypes", "en");
  ASSERT_NE(colour, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(colour->GetEnumMemberCount(count), 0);
  ASSERT_EQ(count, 3u);
  STRING name;
  int16_t value = 0;
  ASSERT_EQ(colour->GetEnumMember(1, name, value), 0);
  EXPECT_EQ(Text(name), "eGreen");
  EXPECT_EQ(value, 5);
  EXPECT_EQ(colour->GetEnumMember(count, name, value), COCODE_END_OF_ITERATION);
  GDIDATA* none = nullptr;
  // Asking an enumeration for a struct member is answered by a code for the wrong type, not by an
  // index error.
  EXPECT_EQ(colour->GetStructMember(0, none), COCODE_WRONG_DATATYPE);
  m_driver->DeleteMember(colour);
}

// ------------------------------------------------------------ member map

TEST_F(DataTreeTest, MemberMapFindsCopiesAndDeletesByName) {
  GDIINSTANCE* found = nullptr;
  GDIDATA* copy = nullptr;
  EXPECT_EQ(m_driver->FindMemberByName(STRING("TPair"), found), COCODE_MEMBER_UNKNOWN);
  EXPECT_EQ(m_driver->CopyDataByName(STRING("TPair"), STRING("second"), copy), COCODE_MEMBER_UNKNOWN);
  EXPECT_EQ(copy, nullptr);
  // This node lives on the stack and was never entered in the map. DeleteMember must refuse it,
  // since freeing a stack object would corrupt memory.
  GDIDATA outsider(m_driver, nullptr);
  m_driver->RemoveMember(&outsider);
  EXPECT_EQ(m_driver->DeleteMember(&outsider), COCODE_MEMBER_UNKNOWN);

  GDIDATA* pair = Build("Trees", "pair");
  ASSERT_EQ(m_driver->FindMemberByName(STRING("TPair"), found), 0);
  EXPECT_EQ(found, pair);
  // The copy is looked up by type name and gets the second argument as its instance name. It is a
  // root in the map with member nodes of its own and no bound data, so original and copy are
  // deleted separately.
  ASSERT_EQ(m_driver->CopyDataByName(STRING("TPair"), STRING("second"), copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, pair);
  EXPECT_EQ(Text(copy->GetInstanceName()), "second");
  EXPECT_EQ(copy->GetSize(), pair->GetSize());
  EXPECT_EQ(copy->GetBoundDataPtr(), nullptr);
  GDIDATA* copiedMember = Member(copy, 1);
  ASSERT_NE(copiedMember, nullptr);
  EXPECT_NE(copiedMember, Member(pair, 1));
  EXPECT_EQ(Text(copiedMember->GetInstanceName()), "lSecond");
  EXPECT_TRUE(m_driver->IsMember(copy));
  EXPECT_EQ(m_driver->DeleteMember(pair), 0);
  EXPECT_EQ(m_driver->DeleteMember(copy), 0);
  EXPECT_FALSE(m_driver->IsMember(copy));
}

TEST_F(DataTreeTest, ConnectingDataOfModules) {
  // The pointer starts as a non-null dummy that is never followed, so the null seen afterwards
  // proves that the call itself cleared it.
  GDIDATA* data = reinterpret_cast<GDIDATA*>(&m_engine);
  // A known module without connecting data is a success with a null result; only an unknown module
  // number is an error. Callers have to check the pointer as well as the code.
  EXPECT_EQ(m_driver->CreateConnectingData(6000, data), 0);  // the module has no connecting data
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(m_driver->CreateConnectingData(4711, data), COERR_MODULNOTFOUND);
  EXPECT_EQ(data, nullptr);
  ASSERT_EQ(m_driver->CreateConnectingData(6300, data), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetDataType(), dt_Struct);
  EXPECT_TRUE(m_driver->IsMember(data));
  EXPECT_EQ(m_driver->DeleteMember(data), 0);
}

TEST_F(DataTreeTest, NodeInsertedIntoASequenceLeavesTheMemberMap) {
  GDIDATA* sequence = Build("AllTypes", "sq");
  GDIDATA* element = nullptr;
  ASSERT_EQ(m_driver->CreateDataTypeLong(STRING(""), STRING(""), element), 0);
  EXPECT_TRUE(m_driver->IsMember(element));
  ASSERT_EQ(sequence->InsertElement(element, 0), 0);
  EXPECT_FALSE(m_driver->IsMember(element));
  // Once the sequence owns the element, deleting it through the driver is refused, which keeps it
  // from being freed twice.
  EXPECT_EQ(m_driver->DeleteMember(element), COCODE_MEMBER_UNKNOWN);
  EXPECT_EQ(m_driver->DeleteMember(sequence), 0);  // and the element with it
}

// ------------------------------------------------------------ local completions

class CRecordingHandler : public GDIDATA {
 public:
  explicit CRecordingHandler(GDIDRIVER* driver) : GDIDATA(driver, nullptr) {}
  // Stores what it was called with, so that a test can tell whether and how it ran. The 77 marks
  // the record as written by this handler, and the result 1 is what CallLocalComplete passes on.
  uint8_t Complete(GDIINSTANCE* target, const TLocalComplete& context, GDIERROR* record) override {
    m_target = target;
    m_callKind = context.callKind;
    record->iCode = 77;
    return 1;
  }
  GDIINSTANCE* m_target = nullptr;
  int16_t m_callKind = 0;
};

TEST_F(DataTreeTest, LocalCompletionsComeOutInOrderAndOnlyWhileValid) {
  GDIDATA object(m_driver, nullptr);
  CRecordingHandler handler(m_driver);
  // Taking from an empty queue gives an entry with a null handler and kind 0 instead of failing.
  TLocalComplete taken = object.TakeLocalComplete();
  EXPECT_EQ(taken.handler, nullptr);
  EXPECT_EQ(taken.callKind, 0);

  ASSERT_EQ(object.QueueLocalComplete(TLocalComplete{&handler, 7, &object}), 0);
  ASSERT_EQ(object.QueueLocalComplete(TLocalComplete{&handler, 8, nullptr}), 0);
  EXPECT_EQ(object.TakeLocalComplete().callKind, 7);
  taken = object.TakeLocalComplete();
  EXPECT_EQ(taken.callKind, 8);
  EXPECT_EQ(object.TakeLocalComplete().handler, nullptr);

  GDIERROR record;
  // The record is filled with a pattern so that a field left unwritten cannot pass for a zero.
  std::memset(&record, 0x5A, sizeof record);
  // The handler is given the kind inside the local completion, 11, and not the 9 or 2 of the job
  // around it.
  TAsyncCom job{&object, 9, 2, TLocalComplete{&handler, 11, &object}};
  EXPECT_EQ(object.CallLocalComplete(job, &record), 1);
  EXPECT_EQ(handler.m_target, &object);
  EXPECT_EQ(handler.m_callKind, 11);
  EXPECT_EQ(record.iCode, 77);
  job.local.handler = nullptr;
  // Without a handler the call still counts as done and answers 1, and the 77 left by the previous
  // call is cleared to 0.
  EXPECT_EQ(object.CallLocalComplete(job, &record), 1);
  EXPECT_EQ(record.iCode, 0);

  // After deactivation the call answers 0, the handler is not run and the whole record is zeroed.
  // The target is reset to null beforehand, because it still holds the value of the earlier call.
  object.Deactivate();
  std::memset(&record, 0x5A, sizeof record);
  job.local.handler = &handler;
  handler.m_target = nullptr;
  EXPECT_EQ(object.CallLocalComplete(job, &record), 0);
  EXPECT_EQ(handler.m_target, nullptr);
  const GDIERROR zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  // An entry queued on a deactivated object is not handed out again.
  object.QueueLocalComplete(TLocalComplete{&handler, 1, nullptr});
  EXPECT_EQ(object.TakeLocalComplete().handler, nullptr);
}

}  // namespace
