// The members of a union as an application sees them through the public
// classes, on the 4.3 test driver's value module, whose attribute
// "composite" hands back what was written to it: a member that another
// member's label leaves unselected keeps what the application sets on it
// apart from the union's bytes; the application's switch to its label takes
// that value into the union; a read that brings the member's label back
// shows what the driver returned. The union is the structure's member
// uChoice or element 0 of the sequence sqReadings, which the application
// reaches through the sequence's one element view, or element 0 of the
// array aReadings. Each case runs with the switch of every type a union may
// have (the description files beside testvalues43.dcd re-declare the
// unions), written by its typed setter and as bytes: whichever writes it,
// the union selects the member of the label. A whole value written as bytes
// (the structure, the union, the sequence, the array) selects what the
// label in those bytes says.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "ValueModule43.h"

namespace {

using valuemodule43::Member;

// The labels of both unions.
constexpr int16_t kOff = 0;   // lCount
constexpr int16_t kOn = 1;    // dLevel
constexpr int16_t kAuto = 7;  // tAt, in the sequence's unions only

enum class EPlace { kStructure, kSequence, kArray };

// How the application writes a switch: its class's own setter, or its
// bytes (GDIDATASetValue).
enum class ESetter { kTyped, kBytes };

// The switch type of a description of the value module.
struct TSwitch {
  const char* name;
  const char* dcd;
  GDIDATATYPE type;  // the switch's value class
  bool readings;     // TReading, the sequence's and the array's union, switches on it too
};

const TSwitch kSwitches[] = {
    {"Enum", "testvalues43.dcd", gdidt_Enum, true},
    {"Short", "testvalues43_switch_short.dcd", gdidt_Short, true},
    {"UShort", "testvalues43_switch_ushort.dcd", gdidt_UShort, true},
    {"Long", "testvalues43_switch_long.dcd", gdidt_Long, false},
    {"ULong", "testvalues43_switch_ulong.dcd", gdidt_ULong, false},
    {"Char", "testvalues43_switch_char.dcd", gdidt_Char, false},
    {"Boolean", "testvalues43_switch_boolean.dcd", gdidt_Boolean, false},
};

enum class EAct {
  kSwitch,      // the input's switch := label
  kSet,         // the input's member := value
  kRead,        // the input's member reads value
  kReadOutput,  // the output's member reads value
  kReadCopy,    // the member of the input element's own copy reads value
  kMoveView,    // the sequence's view to element 1 and back to element 0
  kTrip,        // written to the driver and read back
  // The union's label and member set by their setters, the bytes of the
  // case's whole value (GDIDATAGetValue) taken, the label switched back to
  // kOff, then those bytes written whole (GDIDATASetValue).
  kWriteWhole,
};

struct TStep {
  EAct act;
  const char* member = "";
  double value = 0;
  int16_t label = 0;  // kWriteWhole
};

// What kWriteWhole writes: the value that holds the union (the structure,
// the sequence, the array), or the union itself.
enum class EWhole { kContainer, kUnion };

struct TUnionCase {
  std::string what;
  EPlace place;
  std::vector<TStep> steps;
  // The member the last steps set once more after a switch to its label,
  // with the value the driver must see; those steps come after every case.
  const char* member;
  int16_t label;
  double later;
  TSwitch choice = kSwitches[0];
  ESetter setter = ESetter::kTyped;
  EWhole whole = EWhole::kContainer;
};

void PrintTo(const TUnionCase& c, std::ostream* out) {
  *out << c.what;
}

void Set(GDIDataBaseType* member, double value) {
  ASSERT_NE(member, nullptr);
  if (member->GDIDATAGetType() == gdidt_Double) {
    EXPECT_EQ(static_cast<GDIDataDouble*>(member)->GDIDATASetDoubleValue(value), 0);
  } else {
    ASSERT_EQ(member->GDIDATAGetType(), gdidt_Long);
    EXPECT_EQ(static_cast<GDIDataLong*>(member)->GDIDATASetLongValue(static_cast<int32_t>(value)), 0);
  }
}

// The label into the switch, by the switch's class or as its bytes (the
// first bytes of the label in the switch's width).
int16_t WriteSwitch(GDIDataBaseType* choice, ESetter setter, int16_t label) {
  if (setter == ESetter::kBytes) {
    const int32_t wide = label;
    unsigned char bytes[sizeof wide];
    std::memcpy(bytes, &wide, sizeof wide);
    return choice->GDIDATASetValue(bytes);
  }
  switch (choice->GDIDATAGetType()) {
    case gdidt_Enum:
      return static_cast<GDIDataEnum*>(choice)->GDIDATASetShortValue(label);
    case gdidt_Short:
      return static_cast<GDIDataShort*>(choice)->GDIDATASetShortValue(label);
    case gdidt_UShort:
      return static_cast<GDIDataUShort*>(choice)->GDIDATASetUShortValue(static_cast<uint16_t>(label));
    case gdidt_Long:
      return static_cast<GDIDataLong*>(choice)->GDIDATASetLongValue(label);
    case gdidt_ULong:
      return static_cast<GDIDataULong*>(choice)->GDIDATASetULongValue(static_cast<uint32_t>(label));
    case gdidt_Char:
      return static_cast<GDIDataChar*>(choice)->GDIDATASetCharValue(static_cast<char>(label));
    case gdidt_Boolean:
      return static_cast<GDIDataBoolean*>(choice)->GDIDATASetBooleanValue(static_cast<unsigned char>(label));
    default:
      ADD_FAILURE() << "a switch of type " << choice->GDIDATAGetType();
      return -1;
  }
}

double Get(GDIDataBaseType* member) {
  if (member == nullptr) {
    ADD_FAILURE() << "no member";
    return -1;
  }
  if (member->GDIDATAGetType() == gdidt_Double) {
    return static_cast<GDIDataDouble*>(member)->GDIDATAGetDoubleValue();
  }
  EXPECT_EQ(member->GDIDATAGetType(), gdidt_Long);
  return static_cast<GDIDataLong*>(member)->GDIDATAGetLongValue();
}

// A workspace with the test driver's value module connected and one Values
// device function, whose attribute "composite" is the value under test.
class UnionMembersTest : public ::testing::TestWithParam<TUnionCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(valuemodule43::Load(m_coordinator, m_workSpace, GetParam().choice.dcd), 0);
    GDIDeviceFunction* values = valuemodule43::Connect(m_workSpace, "Values", "values");
    ASSERT_NE(values, nullptr);
    GDIERROR error{};
    ASSERT_EQ(values->GDICOCreateComObject("composite", "composite", gdictSYNC, m_composite, &error), 0)
        << error.szText;
    ASSERT_EQ(m_composite->GDICOGetInputParameterData(m_input), 0);
    ASSERT_EQ(m_composite->GDICOGetOutputParameterData(m_output), 0);
    if (GetParam().place == EPlace::kSequence) {
      auto* readings = static_cast<GDIDataSequence*>(Member(m_input, "sqReadings"));
      ASSERT_NE(readings, nullptr);
      ASSERT_EQ(readings->GDIDATASetCurrentSize(2), 0);
    }
  }

  void TearDown() override {
    if (m_workSpace != nullptr) {
      EXPECT_EQ(m_coordinator.GDICODeleteGDIWorkSpace(m_workSpace), 0);
    }
  }

  // The union at the case's place in a value of the attribute; in the
  // sequence and the array the view is moved to element index first.
  GDIDataBaseType* Union(GDIDataBaseType* value, uint32_t index = 0) {
    GDIDataBaseType* element = nullptr;
    switch (GetParam().place) {
      case EPlace::kStructure:
        return Member(value, "uChoice");
      case EPlace::kSequence:
        EXPECT_EQ(static_cast<GDIDataSequence*>(Member(value, "sqReadings"))
                      ->GDIDATAGetSubTypeByIndex(index, element),
                  0);
        return element;
      case EPlace::kArray:
        EXPECT_EQ(
            static_cast<GDIDataArray*>(Member(value, "aReadings"))->GDIDATAGetSubTypeByIndex(index, element),
            0);
        return element;
    }
    return nullptr;
  }

  // Element 0's own copy in the sequence or the array.
  GDIDataBaseType* Copy() {
    GDIDataBaseType* element = nullptr;
    if (GetParam().place == EPlace::kArray) {
      EXPECT_EQ(
          static_cast<GDIDataArray*>(Member(m_input, "aReadings"))->GDIDATAGetCopySubTypeByIndex(0, element),
          0);
    } else {
      EXPECT_EQ(static_cast<GDIDataSequence*>(Member(m_input, "sqReadings"))
                    ->GDIDATAGetCopySubTypeByIndex(0, element),
                0);
    }
    return element;
  }

  // The value that kWriteWhole writes.
  GDIDataBaseType* Whole() {
    if (GetParam().whole == EWhole::kUnion) {
      return Union(m_input);
    }
    switch (GetParam().place) {
      case EPlace::kStructure:
        return m_input;
      case EPlace::kSequence:
        return Member(m_input, "sqReadings");
      case EPlace::kArray:
        return Member(m_input, "aReadings");
    }
    return nullptr;
  }

  void Switch(int16_t label) {
    GDIDataBaseType* choice = nullptr;
    ASSERT_EQ(static_cast<GDIDataUnion*>(Union(m_input))->GDIDATAGetSwitchType(choice), 0);
    ASSERT_EQ(choice->GDIDATAGetType(), GetParam().choice.type);
    EXPECT_EQ(WriteSwitch(choice, GetParam().setter, label), 0);
  }

  void WriteWhole(const TStep& step) {
    ASSERT_NO_FATAL_FAILURE(Switch(step.label));
    Set(Member(Union(m_input), step.member), step.value);
    // Larger than any of the values written whole.
    std::vector<unsigned char> bytes(4096);
    ASSERT_EQ(Whole()->GDIDATAGetValue(bytes.data()), 0);
    ASSERT_NO_FATAL_FAILURE(Switch(kOff));
    EXPECT_EQ(Whole()->GDIDATASetValue(bytes.data()), 0);
  }

  void Run(const TStep& step) {
    SCOPED_TRACE(std::string("member ") + step.member + ", value " + std::to_string(step.value));
    switch (step.act) {
      case EAct::kSwitch:
        Switch(static_cast<int16_t>(step.value));
        break;
      case EAct::kWriteWhole:
        WriteWhole(step);
        break;
      case EAct::kSet:
        Set(Member(Union(m_input), step.member), step.value);
        break;
      case EAct::kRead:
        EXPECT_EQ(Get(Member(Union(m_input), step.member)), step.value) << "the input";
        break;
      case EAct::kReadOutput:
        EXPECT_EQ(Get(Member(Union(m_output), step.member)), step.value) << "the output";
        break;
      case EAct::kReadCopy:
        EXPECT_EQ(Get(Member(Copy(), step.member)), step.value) << "the element's copy";
        break;
      case EAct::kMoveView:
        Union(m_input, 1);
        Union(m_input, 0);
        break;
      case EAct::kTrip: {
        GDIERROR error{};
        ASSERT_EQ(m_composite->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
        ASSERT_EQ(m_composite->GDICORead(gdictSYNC, &error), 0) << error.szText;
        break;
      }
    }
  }

  GDICoordinator m_coordinator;
  GDIWorkSpace* m_workSpace = nullptr;
  GDIComObject* m_composite = nullptr;
  GDIDataBaseType* m_input = nullptr;
  GDIDataBaseType* m_output = nullptr;
};

// The steps of a case, then the member set once more under its own label
// and sent: every later write and read reaches the union's bytes.
TEST_P(UnionMembersTest, AMemberTouchedWhileAnotherIsSelectedStaysInItsUnion) {
  const TUnionCase& c = GetParam();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    Run(c.steps[i]);
    if (HasFatalFailure()) {
      return;
    }
  }
  SCOPED_TRACE("the later write and read");
  for (const TStep& step :
       {TStep{EAct::kSwitch, "", static_cast<double>(c.label)}, TStep{EAct::kSet, c.member, c.later},
        TStep{EAct::kTrip}, TStep{EAct::kReadOutput, c.member, c.later},
        TStep{EAct::kRead, c.member, c.later}}) {
    Run(step);
  }
}

std::vector<TUnionCase> Orders() {
  using A = EAct;
  std::vector<TUnionCase> cases;
  for (EPlace place : {EPlace::kStructure, EPlace::kSequence}) {
    const std::string in = place == EPlace::kStructure ? "Structure" : "Sequence";
    cases.push_back({in + "SwitchThenMember",
                     place,
                     {{A::kRead, "dLevel", 0},
                      {A::kSwitch, "", kOn},
                      {A::kRead, "dLevel", 0},
                      {A::kSet, "dLevel", 5.5},
                      {A::kTrip},
                      {A::kReadOutput, "dLevel", 5.5}},
                     "dLevel",
                     kOn,
                     6.25});
    // An earlier write under the member's label left its value in the
    // union's bytes; the member set under another label goes to the driver.
    cases.push_back({in + "MemberThenSwitch",
                     place,
                     {{A::kSwitch, "", kOn},
                      {A::kSet, "dLevel", 4.5},
                      {A::kTrip},
                      {A::kReadOutput, "dLevel", 4.5},
                      {A::kSwitch, "", kOff},
                      {A::kSet, "lCount", 7},
                      {A::kSet, "dLevel", 5.5},
                      {A::kRead, "dLevel", 5.5},
                      {A::kRead, "lCount", 7},
                      {A::kSwitch, "", kOn},
                      {A::kRead, "dLevel", 5.5},
                      {A::kTrip},
                      {A::kReadOutput, "dLevel", 5.5}},
                     "dLevel",
                     kOn,
                     6.25});
    cases.push_back({in + "OutputMemberLookedAtBeforeTheCall",
                     place,
                     {{A::kReadOutput, "dLevel", 0},
                      {A::kSwitch, "", kOn},
                      {A::kSet, "dLevel", 4.5},
                      {A::kTrip},
                      {A::kReadOutput, "dLevel", 4.5}},
                     "dLevel",
                     kOn,
                     6.25});
  }
  // A structure among the members: what is set on its member travels with
  // it into the union.
  cases.push_back({"SequenceStructureMemberThenSwitch",
                   EPlace::kSequence,
                   {{A::kSet, "tAt.lY", 77},
                    {A::kRead, "tAt.lY", 77},
                    {A::kRead, "lCount", 0},
                    {A::kSwitch, "", kAuto},
                    {A::kRead, "tAt.lY", 77},
                    {A::kTrip},
                    {A::kReadOutput, "tAt.lY", 77}},
                   "tAt.lY",
                   kAuto,
                   625});
  // The element view is shared: a value kept apart through it belongs to
  // no element and goes when the view moves.
  cases.push_back({"SequenceMemberThenViewMoves",
                   EPlace::kSequence,
                   {{A::kSet, "lCount", 7},
                    {A::kSet, "dLevel", 5.5},
                    {A::kRead, "dLevel", 5.5},
                    {A::kMoveView},
                    {A::kRead, "dLevel", 0},
                    {A::kRead, "lCount", 7},
                    {A::kSwitch, "", kOn},
                    {A::kRead, "dLevel", 0},
                    {A::kTrip},
                    {A::kReadOutput, "dLevel", 0}},
                   "dLevel",
                   kOn,
                   6.25});
  // An element's own copy shows the element, not what the view keeps apart.
  cases.push_back({"SequenceCopyOfAnElementWhoseViewKeepsAMember",
                   EPlace::kSequence,
                   {{A::kSet, "dLevel", 5.5},
                    {A::kReadCopy, "dLevel", 0},
                    {A::kMoveView},
                    {A::kReadCopy, "dLevel", 0},
                    {A::kRead, "dLevel", 0}},
                   "dLevel",
                   kOn,
                   6.25});
  // A whole value whose bytes carry a new label and the member it selects:
  // the member's view reads what was written, the member's own setter
  // reaches the driver after it, and an element's own copy made before a
  // write of its container shows it too.
  struct TWhole {
    const char* what;
    EPlace place;
    EWhole whole;
  };
  for (const TWhole& w : {TWhole{"WholeStructure", EPlace::kStructure, EWhole::kContainer},
                          TWhole{"WholeUnion", EPlace::kStructure, EWhole::kUnion},
                          TWhole{"WholeSequence", EPlace::kSequence, EWhole::kContainer},
                          TWhole{"WholeArray", EPlace::kArray, EWhole::kContainer},
                          TWhole{"WholeArrayElement", EPlace::kArray, EWhole::kUnion}}) {
    const bool copied = w.place != EPlace::kStructure && w.whole == EWhole::kContainer;
    std::vector<TStep> steps;
    if (copied) {
      steps.push_back({A::kReadCopy, "lCount", 0});
    }
    steps.push_back({A::kWriteWhole, "dLevel", 5.5, kOn});
    steps.push_back({A::kRead, "dLevel", 5.5});
    if (copied) {
      steps.push_back({A::kReadCopy, "dLevel", 5.5});
    }
    steps.push_back({A::kSet, "dLevel", 7.25});
    steps.push_back({A::kRead, "dLevel", 7.25});
    steps.push_back({A::kTrip});
    steps.push_back({A::kReadOutput, "dLevel", 7.25});
    TUnionCase c{w.what, w.place, steps, "dLevel", kOn, 6.25};
    c.whole = w.whole;
    cases.push_back(std::move(c));
  }
  return cases;
}

// Every order with every switch and way to write it; the sequence's and
// the array's unions where the switch type switches them.
std::vector<TUnionCase> Cases() {
  std::vector<TUnionCase> cases;
  for (const TSwitch& choice : kSwitches) {
    for (ESetter setter : {ESetter::kTyped, ESetter::kBytes}) {
      for (TUnionCase c : Orders()) {
        if (c.place != EPlace::kStructure && !choice.readings) {
          continue;
        }
        c.what = std::string(choice.name) + (setter == ESetter::kTyped ? "Setter" : "Bytes") + c.what;
        c.choice = choice;
        c.setter = setter;
        cases.push_back(std::move(c));
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Switches, UnionMembersTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TUnionCase>& info) { return info.param.what; });

}  // namespace
