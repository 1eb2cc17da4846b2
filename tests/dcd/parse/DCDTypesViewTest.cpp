// The data type views over a DCD with one attribute of every kind: kind,
// name, size and nesting of each, value ranges in the getters of their
// width, and the members of structs, unions, enums, sequences and arrays.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ParseTestSupport.h"

namespace dcdparse_test {
namespace {

// Checks the data type views that are reached from the attributes of one interface, AllTypes in
// module 6000 of types.dcd. SetUp parses the DCD anew for each test and looks the interface up.
// TypeOf goes from an attribute name to its data type, and As adds a check of the kind before it
// casts to the matching view class. The tests then read names, sizes, value ranges and members
// through these views, which they reach through m_dcd and use only while the fixture lives.
class DCDTypesTest : public DCDParseTest {
 protected:
  void SetUp() override {
    DCDParseTest::SetUp();
    CParseStatus* status = m_dcd.Parse(CorpusPath("types.dcd").c_str(), 1);
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can use
    // m_allTypes without a null check.
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
    CModule* module = nullptr;
    ASSERT_TRUE(m_dcd.GetModuleByID(module, 6000));
    ASSERT_TRUE(module->GetInterfaceByName(m_allTypes, "AllTypes"));
  }

  // Answers null after a recorded failure if the attribute is not found. It uses EXPECT because
  // the ASSERT macros return without a value and so do not compile in a function that returns a
  // pointer.
  CDataType* TypeOf(const char* attribute) {
    CAttParam* member = nullptr;
    CDataType* type = nullptr;
    EXPECT_TRUE(m_allTypes->GetAttParamByName(member, attribute)) << attribute;
    if (member != nullptr) {
      EXPECT_TRUE(member->GetDataType(type)) << attribute;
    }
    return type;
  }

  // The cast is not checked at run time, so T must be the view class that belongs to kind. A wrong
  // kind is recorded as a failure but the cast still takes place; only a missing type gives null.
  template <class T>
  T* As(const char* attribute, int32_t kind) {
    CDataType* type = TypeOf(attribute);
    EXPECT_NE(type, nullptr);
    if (type == nullptr) return nullptr;
    EXPECT_EQ(type->GetTypeKind(), kind) << attribute;
    return static_cast<T*>(type);
  }

  CDCD m_dcd;
  CInterface* m_allTypes = nullptr;
};

struct KindCase {
  const char* attribute;
  int32_t kind;
  const char* typeName;
  uint32_t size;
};

TEST_F(DCDTypesTest, EveryKindWithItsNameAndSize) {
  // The rows stand in the order in which the First/Next walk hands out the attributes, since
  // walked[i] is compared with cases[i]. A new attribute in the DCD needs its row at the same
  // place.
  const KindCase cases[] = {
      {"f", 0, "TFloat", 4},
      {"d", 1, "TDouble", 8},
      {"c", 2, "TChar", 1},
      {"b", 3, "TBool", 1},
      {"l", 4, "TLong", 4},
      {"s", 5, "TShort", 2},
      {"ul", 6, "TULong", 4},
      {"us", 7, "TUShort", 2},
      {"o", 8, "TOctet", 1},
      {"st", 9, "TStruct", 8},
      {"en", 10, "TColour", 2},
      {"sq", 11, "TBoundedSeq", 16},
      {"sqFree", 11, "TSeq", 16},
      {"un", 12, "TUnion", 10},
      {"ar", 13, "TMatrix", 24},
      {"anyRef", 14, "InterfaceRef", 16},
      {"sampleRef", 14, "Sample", 16},
  };
  std::vector<std::string> walked;
  CAttParam* member = nullptr;
  for (bool found = m_allTypes->GetFirstAttParam(member); found;
       found = m_allTypes->GetNextAttParam(member, nullptr)) {
    walked.emplace_back(member->GetName());
  }
  // Must be fatal, because the loop below indexes walked with the positions of cases.
  ASSERT_EQ(walked.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const KindCase& c = cases[i];
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(walked[i], c.attribute);
    CDataType* type = TypeOf(c.attribute);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetTypeKind(), c.kind);
    EXPECT_STREQ(type->GetName(), c.typeName);
    EXPECT_EQ(type->GetSize(), c.size);
    // Types that an attribute refers to directly are not nested; the type of the struct element
    // tNested, checked in the next but one test, is.
    EXPECT_EQ(type->IsNested(), 0);
  }
}

TEST_F(DCDTypesTest, ValueRangesInTheGettersOfTheirWidth) {
  auto* f = As<CDataTypeSimple>("f", 0);
  EXPECT_FLOAT_EQ(f->GetFloatMin(), -1.5f);
  EXPECT_FLOAT_EQ(f->GetFloatMax(), 2.5f);
  EXPECT_FLOAT_EQ(f->GetFloatStep(), 0.5f);
  auto* d = As<CDataTypeSimple>("d", 1);
  EXPECT_DOUBLE_EQ(d->GetDoubleMin(), -1000.0);
  EXPECT_DOUBLE_EQ(d->GetDoubleMax(), 1000.0);
  EXPECT_DOUBLE_EQ(d->GetDoubleStep(), 0.25);
  auto* c = As<CDataTypeSimple>("c", 2);
  EXPECT_EQ(c->GetCharMin(), 'A');
  EXPECT_EQ(c->GetCharMax(), 'Z');
  EXPECT_EQ(c->GetCharStep(), 1);
  auto* l = As<CDataTypeSimple>("l", 4);
  EXPECT_EQ(l->GetLongMin(), -100);
  EXPECT_EQ(l->GetLongMax(), 100);
  EXPECT_EQ(l->GetLongStep(), 5);
  auto* s = As<CDataTypeSimple>("s", 5);
  EXPECT_EQ(s->GetShortMin(), -10);
  EXPECT_EQ(s->GetShortMax(), 10);
  EXPECT_EQ(s->GetShortStep(), 2);
  // The unsigned kinds: the same bits, read as unsigned by the caller.
  auto* ul = As<CDataTypeSimple>("ul", 6);
  EXPECT_EQ(static_cast<uint32_t>(ul->GetLongMin()), 10u);
  // 4000000000 does not fit a signed 32-bit value: it comes back as 4000000000 - 4294967296 =
  // -294967296, and the cast restores it.
  EXPECT_EQ(static_cast<uint32_t>(ul->GetLongMax()), 4000000000u);
  EXPECT_EQ(static_cast<uint32_t>(ul->GetLongStep()), 10u);
  auto* us = As<CDataTypeSimple>("us", 7);
  EXPECT_EQ(static_cast<uint16_t>(us->GetShortMin()), 1);
  // The same in 16 bits: 60000 is -5536 when signed, and the cast to uint16_t brings 60000 back.
  EXPECT_EQ(static_cast<uint16_t>(us->GetShortMax()), 60000);
  EXPECT_EQ(static_cast<uint16_t>(us->GetShortStep()), 3);
  auto* o = As<CDataTypeSimple>("o", 8);
  EXPECT_EQ(static_cast<uint8_t>(o->GetCharMin()), 0);
  EXPECT_EQ(static_cast<uint8_t>(o->GetCharMax()), 200);
  EXPECT_EQ(static_cast<uint8_t>(o->GetCharStep()), 4);
  // A getter of another width answers 0.
  EXPECT_EQ(l->GetShortMax(), 0);
  EXPECT_FLOAT_EQ(d->GetFloatMax(), 0.0f);
}

TEST_F(DCDTypesTest, StructElementsAndNestedTypes) {
  auto* st = As<CDataTypeStruct>("st", 9);
  std::vector<std::pair<std::string, int32_t>> elements;
  CElement* element = nullptr;
  for (bool found = st->GetFirstElement(element); found; found = st->GetNextElement(element, nullptr)) {
    CDataType* type = nullptr;
    ASSERT_TRUE(element->GetDataType(type));
    elements.emplace_back(element->GetName(), type->GetTypeKind());
  }
  EXPECT_EQ(elements,
            (std::vector<std::pair<std::string, int32_t>>{{"cTag", 2}, {"lValue", 4}, {"tNested", 9}}));
  CDataType* nested = nullptr;
  // The Next call that ended the loop left element alone, so it still points to the last element
  // found, tNested.
  ASSERT_TRUE(element->GetDataType(nested));
  EXPECT_EQ(nested->IsNested(), 1);
  // With the char of 1 byte and the long of 4 bytes these 3 bytes make up the 8 of TStruct, so the
  // elements lie without padding.
  EXPECT_EQ(nested->GetSize(), 3u);

  // Next with a previous element of another struct finds it by name only.
  CElement* inner = nullptr;
  ASSERT_TRUE(static_cast<CDataTypeStruct*>(nested)->GetFirstElement(inner));
  EXPECT_STREQ(inner->GetName(), "sInner");
  CElement* next = nullptr;
  // The elements of st are cTag, lValue and tNested; none is called sInner, so there is no
  // position to go on from.
  EXPECT_FALSE(st->GetNextElement(next, inner));
}

TEST_F(DCDTypesTest, EnumEntriesAndUnionBranches) {
  auto* en = As<CDataTypeEnum>("en", 10);
  std::vector<std::pair<std::string, int16_t>> entries;
  CEnumEntry* entry = nullptr;
  for (bool found = en->GetFirstEnumEntry(entry); found; found = en->GetNextEnumEntry(entry, nullptr)) {
    entries.emplace_back(entry->GetName(), entry->GetValue());
  }
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string, int16_t>>{{"eRed", 0}, {"eGreen", 5}, {"eBlue", 6}}));

  auto* un = As<CDataTypeUnion>("un", 12);
  CDataType* switchType = nullptr;
  ASSERT_TRUE(un->GetSwitchType(switchType));
  // The switch type is the enum of the attribute en, so its entry values serve as the case labels
  // below. Its 2 bytes and the 8 of the largest branch, the double, give the 10 bytes of TUnion.
  EXPECT_STREQ(switchType->GetName(), "TColour");
  struct Branch {
    std::string name;
    int32_t kind;
    bool isDefault;
    int32_t label;
    // The defaulted comparison checks all four fields, so the whole list of branches can be
    // compared at once.
    bool operator==(const Branch&) const = default;
  };
  std::vector<Branch> branches;
  CUnionElement* branch = nullptr;
  for (bool found = un->GetFirstUnionElement(branch); found;
       found = un->GetNextUnionElement(branch, nullptr)) {
    CDataType* type = nullptr;
    ASSERT_TRUE(branch->GetDataType(type));
    branches.push_back({branch->GetName(), type->GetTypeKind(), branch->IsDefault(), branch->GetCaseValue()});
  }
  // Label 0 is eRed and 5 is eGreen. The default branch answers 2147483647, the largest int32_t,
  // in place of a label, so a caller should ask IsDefault before using the case value.
  EXPECT_EQ(branches, (std::vector<Branch>{
                          {"lRed", 4, false, 0}, {"dGreen", 1, false, 5}, {"cOther", 2, true, 2147483647}}));
}

TEST_F(DCDTypesTest, SequencesArraysAndInterfaceReferences) {
  CDataType* element = nullptr;
  auto* bounded = As<CDataTypeSequence>("sq", 11);
  EXPECT_EQ(bounded->GetMaxLength(), 8u);
  ASSERT_TRUE(bounded->GetElementType(element));
  EXPECT_STREQ(element->GetName(), "long");
  auto* unbounded = As<CDataTypeSequence>("sqFree", 11);
  // A maximum length of 0 means that the sequence has no bound. The size is 16 for both sequences,
  // so it says nothing about the bound or the element type.
  EXPECT_EQ(unbounded->GetMaxLength(), 0u);
  ASSERT_TRUE(unbounded->GetElementType(element));
  EXPECT_EQ(element->GetTypeKind(), 1);

  auto* matrix = As<CDataTypeArray>("ar", 13);
  // Six elements of a 4-byte long give the 24 bytes expected for TMatrix above.
  EXPECT_EQ(matrix->GetElementCount(), 6u);
  ASSERT_TRUE(matrix->GetElementType(element));
  EXPECT_EQ(element->GetTypeKind(), 4);

  auto* anyRef = As<CDataTypeInterfaceRef>("anyRef", 14);
  EXPECT_EQ(anyRef->GetSize(), 16u);  // four words in GDI 4.4
}

}  // namespace
}  // namespace dcdparse_test
