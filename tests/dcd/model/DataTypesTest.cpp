/*
 * Checks the data type classes of the DCD model: sizes, alignment, member offsets, value ranges,
 * unions, enums, arrays, iteration and typedef copies. Types are built on a root object that
 * supplies the base types, the GDI version and the packing, so a test that varies version or
 * packing makes its own root. A refused call returns false and usually leaves its message in the
 * root's status, which the tests read before the next refusal replaces it. Types hold a plain
 * pointer to their root, so the references in a test body are released before the root goes away.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ModelTestHelpers.h"

namespace {

using namespace dcdtest;

// googletest builds a new fixture object for each test, so constants and status messages added to
// m_root in one test are not seen by the next.
class DataTypesTest : public ::testing::Test {
 protected:
  // Without arguments the root packs at 1: TypedefCopiesShareMembersAndKeepTheirOwnRange gets size
  // 5 for a char followed by a long.
  std::unique_ptr<CDCDInternal> m_root = MakeRoot();
  CDataTypeInternal* T(const char* name) { return Base(*m_root, name); }

  // An enum whose entries carry the given values.
  CDataTypeEnumInternal* MakeEnum(const std::string& name,
                                  const std::vector<std::pair<std::string, int16_t>>& entries) {
    // Returned as a plain pointer; callers put it into a CRefPtr at once. Entries are added in the
    // order given, and that order matters: both NextEnumValue and the iteration depend on it, not
    // on the values.
    auto* type = new CDataTypeEnumInternal(m_root.get());
    type->SetName(name.c_str(), false);
    for (const auto& [entryName, value] : entries) {
      // Each entry wraps a constant of type short, which needs its name and value before it is
      // marked as set and handed to the entry.
      auto* constant = new CConstantInternal(m_root.get(), T("short"));
      EXPECT_TRUE(constant->SetInstanceName(entryName.c_str()));
      EXPECT_TRUE(constant->InitializeEnumEntryValue(value));
      constant->MarkValueSet();
      EXPECT_TRUE(type->AddEnumEntry(new CEnumEntryInternal(m_root.get(), constant)));
    }
    return type;
  }
};

TEST_F(DataTypesTest, BaseTypesHaveTheirSizesAndDefaultRanges) {
  struct Expect {
    const char* name;
    EDataTypeKind kind;
    uint32_t size;
    // 64 bits wide so that one pair of fields can hold both the negative minimum of long and the
    // maximum of unsigned long.
    int64_t min, max;
  };
  // A DCD long is 4 bytes on every platform, whatever the size of a C++ long, hence the INT32 and
  // UINT32 limits.
  const Expect table[] = {
      {"char", idCHAR, 1, -128, 127},
      {"octet", idOCTET, 1, 0, 255},
      {"short", idSHORT, 2, -32768, 32767},
      {"unsigned short", idUSHORT, 2, 0, 65535},
      {"long", idLONG, 4, INT32_MIN, INT32_MAX},
      {"unsigned long", idULONG, 4, 0, UINT32_MAX},
  };
  for (const Expect& e : table) {
    // The cast is unchecked, so the table may only name types of the simple class. InterfaceRef
    // has a class of its own and is checked separately below.
    auto* type = static_cast<CDataTypeSimpleInternal*>(T(e.name));
    EXPECT_EQ(type->GetTypeKind(), e.kind) << e.name;
    EXPECT_EQ(type->GetSize(), e.size) << e.name;
    EXPECT_EQ(type->GetAlignment(), e.size) << e.name;
    EXPECT_EQ(type->GetIntMin(), e.min) << e.name;
    EXPECT_EQ(type->GetIntMax(), e.max) << e.name;
    EXPECT_EQ(type->GetIntStep(), 1) << e.name;
  }
  auto* floatType = static_cast<CDataTypeSimpleInternal*>(T("float"));
  EXPECT_EQ(floatType->GetSize(), 4u);
  EXPECT_EQ(floatType->GetFloatingMax(), std::numeric_limits<float>::max());
  // lowest() is the most negative float; min() would be the smallest positive normal value.
  EXPECT_EQ(floatType->GetFloatingMin(), std::numeric_limits<float>::lowest());
  EXPECT_EQ(floatType->GetFloatingStep(), 0.0);
  EXPECT_EQ(T("double")->GetSize(), 8u);
  EXPECT_EQ(T("boolean")->GetSize(), 1u);
  EXPECT_EQ(T("InterfaceRef")->GetTypeKind(), idINTERFACEREF);
  // A base type is not an alias of anything, whereas a typedef copy returns its source here.
  EXPECT_EQ(T("InterfaceRef")->GetAliasedType(), nullptr);
}

// Layout of {first, second} at a packing value.
struct LayoutCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* label;
  int16_t packing;
  const char* first;
  const char* second;  // "seq" for sequence<char>, "iref44" for a GDI 4.4 interface reference
  uint32_t secondOffset;
  uint32_t size;
  uint16_t alignment;
};

class StructLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// A member goes to the next multiple of its own alignment or the packing, whichever is smaller,
// and the size is rounded up to the largest such value. For char and double at packing 8, the
// double moves from 1 to 8 and the size is 16. For short and char at packing 4, the members end at
// 3 and the size becomes 4, because the struct's alignment is 2 and not the packing.
TEST_P(StructLayoutTest, MembersArePlacedAtAlignedOffsets) {
  const LayoutCase& c = GetParam();
  // The interface reference takes 16 bytes only from GDI 4.4 on, so this case needs a root of that
  // version; the others run with 4.3.
  const bool wide = std::string(c.second) == "iref44";
  auto root = MakeRoot(wide ? eGDI44 : eGDI43, c.packing);
  CDataTypeInternal* second = nullptr;
  // Declared outside the branch because second is a plain pointer: the sequence must stay
  // referenced until the struct has been built and measured.
  CRefPtr<CDataTypeInternal> sequence;
  if (std::string(c.second) == "seq") {
    sequence = MakeSequence(*root, Base(*root, "char"));
    second = sequence.Get();
  } else if (wide) {
    second = Base(*root, "InterfaceRef");
  } else {
    second = Base(*root, c.second);
  }
  CRefPtr<CDataTypeStructInternal> type =
      MakeStruct(*root, "S", {{"a", Base(*root, c.first)}, {"b", second}});
  EXPECT_EQ(type->GetElementByName("a")->GetOffset(), 0u);
  EXPECT_EQ(type->GetElementByName("b")->GetOffset(), c.secondOffset);
  EXPECT_EQ(type->GetSize(), c.size);
  EXPECT_EQ(type->GetAlignment(), c.alignment);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StructLayoutTest,
    ::testing::Values(LayoutCase{"char_long_packing1", 1, "char", "long", 1, 5, 1},
                      LayoutCase{"char_long_packing4", 4, "char", "long", 4, 8, 4},
                      LayoutCase{"char_double_packing8", 8, "char", "double", 8, 16, 8},
                      LayoutCase{"short_char_packing4", 4, "short", "char", 2, 4, 2},
                      // A sequence record is 16 bytes: two 32-bit sizes and an 8-byte pointer.
                      LayoutCase{"long_sequence_packing1", 1, "long", "seq", 4, 20, 1},
                      LayoutCase{"char_sequence_packing4", 4, "char", "seq", 4, 20, 4},
                      LayoutCase{"char_sequence_packing8", 8, "char", "seq", 8, 24, 8},
                      LayoutCase{"char_iref44_packing1", 1, "char", "iref44", 1, 17, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// The record size does not depend on the maximum length. The buffer is counted apart: 10 elements
// of 4 bytes give 40, while the record stays at 16.
TEST_F(DataTypesTest, SequenceRecordIsSixteenBytes) {
  CRefPtr<CDataTypeSequenceInternal> sequence = MakeSequence(*m_root, T("long"), 10);
  EXPECT_EQ(sequence->GetSize(), kSequenceRecordSize);
  EXPECT_EQ(sequence->GetDataPointerOffset(), 8u);
  EXPECT_EQ(sequence->GetMaxLength(), 10u);
  EXPECT_EQ(sequence->GetBufferSize(), 40u);
  EXPECT_EQ(sequence->GetAlignment(), 8);

  // A maximum length must be an integer, so a float literal is refused.
  EXPECT_FALSE(sequence->SetMaxLengthFromLiteral("2.5", eLiteralFloat));
  EXPECT_EQ(m_root->GetStatusText(), "2.5 is a invalid data type for max length in sequence .");
  EXPECT_FALSE(sequence->SetValidityFromLiteral("1", eValidityMin, eLiteralUnsigned));
  EXPECT_EQ(m_root->GetStatusText(), "data type sequence does not support validity.");

  // The constant gets its value, is marked as set and is entered in the root before the sequence
  // uses it. It then replaces the earlier limit of 10.
  CConstantInternal* limit = MakeConstant(*m_root, "LIMIT", T("unsigned short"));
  ASSERT_TRUE(limit->InitializeFromLiteral("7", eLiteralUnsigned));
  limit->MarkValueSet();
  ASSERT_TRUE(m_root->AddConstant(limit));
  EXPECT_TRUE(sequence->SetMaxLengthFromConstant(limit));
  EXPECT_EQ(sequence->GetMaxLength(), 7u);
}

TEST_F(DataTypesTest, DuplicateStructMemberIsRefused) {
  CRefPtr<CDataTypeStructInternal> type = MakeStruct(*m_root, "S", {{"a", T("long")}});
  auto* again = new CElementInternal(m_root.get(), "a");
  again->SetDataType(T("char"));
  EXPECT_FALSE(type->SetStructElement(again));
  // A refused element is not taken over by the struct, so the caller still has to delete it.
  delete again;
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SEMANTIC_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "a is already defined in data type S.");
  // The refused char left the layout alone: still the 4 bytes of the one long.
  EXPECT_EQ(type->GetSize(), 4u);
}

// All members share one body offset, set by the strictest member. At packing 1 the body follows
// the 2-byte switch directly, giving 2 + 8 = 10 bytes. At packing 8 the double moves the body to
// 8, for the char as well, giving 8 + 8 = 16.
TEST_F(DataTypesTest, UnionWithShortSwitchAndCharAndDoubleMembers) {
  for (const auto& [packing, bodyOffset, size] : {std::tuple{1, 2u, 10u}, std::tuple{8, 8u, 16u}}) {
    auto root = MakeRoot(eGDI43, static_cast<int16_t>(packing));
    CRefPtr<CDataTypeUnionInternal> type = new CDataTypeUnionInternal(root.get());
    ASSERT_TRUE(type->SetSwitchType(Base(*root, "short")));
    ASSERT_TRUE(type->AddUnionElement(MakeCase(*root, "c", Base(*root, "char"), "1")));
    ASSERT_TRUE(type->AddUnionElement(MakeCase(*root, "d", Base(*root, "double"), "2")));
    EXPECT_EQ(type->GetBodyOffset(), bodyOffset) << "packing " << packing;
    EXPECT_EQ(type->GetSize(), size) << "packing " << packing;
  }
}

TEST_F(DataTypesTest, UnionLabelsMustFitTheSwitch) {
  // A copy of long is limited, not the base type itself, which every other user of this root
  // shares.
  auto* limited = new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("long")));
  ASSERT_TRUE(limited->SetValidityFromLiteral("0", eValidityMin, eLiteralUnsigned));
  ASSERT_TRUE(limited->SetValidityFromLiteral("10", eValidityMax, eLiteralUnsigned));
  CRefPtr<CDataTypeUnionInternal> type = new CDataTypeUnionInternal(m_root.get());
  type->SetName("U", false);
  ASSERT_TRUE(type->SetSwitchType(limited));
  // The bounds are inclusive: 10 is accepted as a label and 11 is refused.
  EXPECT_TRUE(type->AddUnionElement(MakeCase(*m_root, "ten", T("long"), "10")));

  // Elements expected to be refused are held in a CRefPtr, so they are released although the union
  // does not take them.
  CRefPtr<CUnionElementInternal> eleven = MakeCase(*m_root, "eleven", T("long"), "11");
  EXPECT_FALSE(type->AddUnionElement(eleven.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "switch value does not match the switch type.");

  // The default case has no label text; the literal kind alone marks it. A union takes only one.
  EXPECT_TRUE(type->AddUnionElement(MakeCase(*m_root, "other", T("char"), nullptr, eLiteralDefault)));
  CRefPtr<CUnionElementInternal> second = MakeCase(*m_root, "more", T("char"), nullptr, eLiteralDefault);
  EXPECT_FALSE(type->AddUnionElement(second.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "Default is already defined in data type U.");
  // Label 3 is within the range and unused, so the refusal can only come from the repeated name.
  CRefPtr<CUnionElementInternal> duplicate = MakeCase(*m_root, "ten", T("long"), "3");
  EXPECT_FALSE(type->AddUnionElement(duplicate.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "ten is already defined in data type U.");
  EXPECT_TRUE(type->GetDefaultElement()->IsDefault());
  EXPECT_EQ(type->GetDefaultElement()->GetCaseLabel(), kDefaultCaseLabel);

  EXPECT_FALSE(type->SetSwitchType(T("octet")));
  EXPECT_FALSE(type->SetSwitchType(T("double")));
}

TEST_F(DataTypesTest, EnumSwitchAcceptsOnlyEntryValues) {
  CRefPtr<CDataTypeEnumInternal> colours = MakeEnum("Colour", {{"RED", 0}, {"GREEN", 4}});
  CRefPtr<CDataTypeUnionInternal> type = new CDataTypeUnionInternal(m_root.get());
  ASSERT_TRUE(type->SetSwitchType(colours.Get()));
  EXPECT_TRUE(type->AddUnionElement(MakeCase(*m_root, "green", T("long"), "4")));
  // 2 lies between RED and GREEN but belongs to no entry, so a check against the lowest and
  // highest value would not be enough.
  CRefPtr<CUnionElementInternal> blue = MakeCase(*m_root, "blue", T("long"), "2");
  EXPECT_FALSE(type->AddUnionElement(blue.Get()));
}

TEST_F(DataTypesTest, EnumEntriesValuesAndIteration) {
  CRefPtr<CDataTypeEnumInternal> type = new CDataTypeEnumInternal(m_root.get());
  EXPECT_EQ(type->NextEnumValue(), 0);
  type = MakeEnum("E", {{"A", 9}, {"B", 7}});
  // The next value is the last added entry plus one, 7 + 1 = 8, and not the highest plus one,
  // which would be 10.
  EXPECT_EQ(type->NextEnumValue(), 8);
  EXPECT_STREQ(type->GetEntryNameOfValue(9), "A");
  EXPECT_EQ(type->GetEntryNameOfValue(1), nullptr);
  EXPECT_EQ(type->GetSize(), 2u);
  EXPECT_FALSE(type->SetValidityFromLiteral("1", eValidityMin, eLiteralUnsigned));
  EXPECT_EQ(m_root->GetStatusText(), "data type enum does not support validity.");

  // This constant never gets a value: the name alone is enough for the refusal.
  auto* constant = new CConstantInternal(m_root.get(), T("short"));
  ASSERT_TRUE(constant->SetInstanceName("A"));
  CRefPtr<CEnumEntryInternal> again = new CEnumEntryInternal(m_root.get(), constant);
  EXPECT_FALSE(type->AddEnumEntry(again.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "A is already defined in data type E.");

  // The position is kept in the type itself. Passing nullptr means "continue from there", which
  // gives nothing until GetFirstEnumEntry has set it.
  EXPECT_EQ(type->GetNextEnumEntry(nullptr), nullptr);  // no First yet
  EXPECT_EQ(type->GetFirstEnumEntry()->GetName(), "A");
  EXPECT_EQ(type->GetNextEnumEntry(nullptr)->GetName(), "B");
  EXPECT_EQ(type->GetNextEnumEntry(nullptr), nullptr);
}

TEST_F(DataTypesTest, StructIterationMatchesByName) {
  CRefPtr<CDataTypeStructInternal> s =
      MakeStruct(*m_root, "S", {{"a", T("long")}, {"b", T("long")}, {"c", T("char")}});
  CRefPtr<CDataTypeStructInternal> other = MakeStruct(*m_root, "O", {{"b", T("char")}, {"z", T("char")}});
  // Even an element of this struct does not start an iteration; GetFirstElement has to come first.
  EXPECT_EQ(s->GetNextElement(s->GetElementByName("a")), nullptr);  // cursor never set
  ASSERT_EQ(s->GetFirstElement()->GetName(), "a");
  EXPECT_EQ(s->GetNextElement(nullptr)->GetName(), "b");
  EXPECT_EQ(s->GetNextElement(nullptr)->GetName(), "c");
  EXPECT_EQ(s->GetNextElement(nullptr), nullptr);
  // The element passed is looked up by name, so the b of another struct continues at c, even
  // though the iteration had already reached its end. A name that S lacks, such as z, gives
  // nullptr.
  EXPECT_EQ(s->GetNextElement(other->GetElementByName("b"))->GetName(), "c");
  EXPECT_EQ(s->GetNextElement(other->GetElementByName("z")), nullptr);
  EXPECT_EQ(s->GetElementTypeByName("c"), T("char"));
}

TEST_F(DataTypesTest, ValidityFromLiterals) {
  auto* f = new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("float")));
  CRefPtr<CDataTypeInternal> holdF(f);
  // The whole text must be a number: a trailing letter or even a blank refuses it.
  EXPECT_FALSE(f->SetValidityFromLiteral("1.5x", eValidityMax, eLiteralFloat));
  EXPECT_FALSE(f->SetValidityFromLiteral("1.5 ", eValidityMax, eLiteralFloat));
  EXPECT_TRUE(f->SetValidityFromLiteral("-1.5", eValidityMin, eLiteralNegative));
  EXPECT_EQ(f->GetFloatingMin(), -1.5);
  EXPECT_FALSE(f->SetValidityFromLiteral("'a'", eValidityMin, eLiteralChar));
  EXPECT_FALSE(f->SetValidityFromLiteral("1", 3, eLiteralUnsigned));

  auto* o = new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("octet")));
  CRefPtr<CDataTypeInternal> holdO(o);
  EXPECT_FALSE(o->SetValidityFromLiteral("-1", eValidityMin, eLiteralNegative));
  // A character literal limits an octet by its code, 65 for 'A', while the float above refuses it.
  EXPECT_TRUE(o->SetValidityFromLiteral("'A'", eValidityMin, eLiteralChar));
  EXPECT_EQ(o->GetIntMin(), 65);
  // 0x1F0 is 496; only the low 8 bits are kept, which leaves 0xF0 or 240. A negative literal is
  // refused instead of being cut this way.
  EXPECT_TRUE(o->SetValidityFromLiteral("0x1F0", eValidityMax, eLiteralUnsigned));
  EXPECT_EQ(o->GetIntMax(), 0xF0);  // cut to the type's width

  EXPECT_FALSE(T("boolean")->SetValidityFromLiteral("1", eValidityMin, eLiteralUnsigned));
  CRefPtr<CDataTypeStructInternal> s = MakeStruct(*m_root, "S", {{"a", T("long")}});
  // Earlier refusals in this test have already raised the status, so the level is compared with
  // its value just before the call.
  const int32_t before = m_root->GetStatusLevel();
  EXPECT_FALSE(s->SetValidityFromLiteral("1", eValidityMin, eLiteralUnsigned));
  EXPECT_EQ(m_root->GetStatusLevel(), before);  // refused silently
  EXPECT_FALSE(T("InterfaceRef")->SetValidityFromLiteral("1", eValidityMin, eLiteralUnsigned));
  EXPECT_EQ(m_root->GetStatusText(), "data type interfaceref does not support validity.");

  // An array forwards to its element type.
  auto* element =
      new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("short")));
  CRefPtr<CDataTypeArrayInternal> array = MakeArray(*m_root, element, {2});
  EXPECT_TRUE(array->SetValidityFromLiteral("-5", eValidityMin, eLiteralNegative));
  EXPECT_EQ(element->GetIntMin(), -5);
}

TEST_F(DataTypesTest, ValidityFromConstants) {
  auto* type = new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("short")));
  CRefPtr<CDataTypeInternal> hold(type);
  CConstantInternal* big = MakeConstant(*m_root, "BIG", T("long"));
  ASSERT_TRUE(big->InitializeFromLiteral("70000", eLiteralUnsigned));
  big->MarkValueSet();
  ASSERT_TRUE(m_root->AddConstant(big));
  EXPECT_TRUE(type->SetValidityFromConstant(big, eValidityMax));
  // The constant is cut to the 16 bits of short: 70000 - 65536 = 4464.
  EXPECT_EQ(type->GetIntMax(), 4464);

  CConstantInternal* half = MakeConstant(*m_root, "HALF", T("double"));
  ASSERT_TRUE(half->InitializeFromLiteral("-2.75", eLiteralFloat));
  half->MarkValueSet();
  ASSERT_TRUE(m_root->AddConstant(half));
  // A floating constant does not limit an integer type.
  EXPECT_FALSE(type->SetValidityFromConstant(half, eValidityMin));
  // The refused constant leaves the default minimum in place.
  EXPECT_EQ(type->GetIntMin(), -32768);
  auto* real = new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("float")));
  CRefPtr<CDataTypeInternal> holdReal(real);
  // A floating type takes limits from floating and integer constants alike. Both values are exact
  // in a float, so they can be compared for equality.
  EXPECT_TRUE(real->SetValidityFromConstant(half, eValidityMin));
  EXPECT_TRUE(real->SetValidityFromConstant(big, eValidityMax));
  EXPECT_EQ(real->GetFloatingMin(), -2.75);
  EXPECT_EQ(real->GetFloatingMax(), 70000.0);

  // The view has the type and data of BIG, so only its not being a constant can cause the refusal.
  CInstanceInternal view(m_root.get(), T("long"), "view", big->GetData());
  EXPECT_FALSE(type->SetValidityFromConstant(&view, eValidityMin));  // not a constant
}

TEST_F(DataTypesTest, ArrayCountSizeAndLimits) {
  CRefPtr<CDataTypeArrayInternal> none = new CDataTypeArrayInternal(m_root.get());
  ASSERT_TRUE(none->SetElementType(T("long")));
  // Without dimensions the product is empty, so the count is 1 and not 0.
  EXPECT_EQ(none->GetElementCount(), 1u);
  CRefPtr<CDataTypeArrayInternal> grid = MakeArray(*m_root, T("short"), {2, 3});
  EXPECT_EQ(grid->GetElementCount(), 6u);
  EXPECT_EQ(grid->GetSize(), 12u);
  EXPECT_EQ(grid->GetAlignment(), 2);

  // An array beyond 32 bits is refused instead of wrapping its size.
  CRefPtr<CDataTypeArrayInternal> huge = new CDataTypeArrayInternal(m_root.get());
  // 65536 * 65535 = 4294901760 elements still fit in 32 bits, so the dimensions are accepted. The
  // limit is passed only when the 8 bytes of each double are multiplied in, so SetElementType is
  // the call that refuses.
  ASSERT_TRUE(huge->SetDimensions(std::vector<int32_t>{65536, 65535}));
  EXPECT_FALSE(huge->SetElementType(T("double")));
  EXPECT_FALSE(grid->SetDimensions(std::vector<int32_t>{0}));
}

// The reference takes 8 bytes up to GDI 4.3 and 16 from 4.4 on; an unknown version counts as the
// smaller one. A typedef copy has the same size and name as its source.
TEST_F(DataTypesTest, InterfaceRefSizeFollowsTheGDIVersion) {
  for (const auto& [version, size] : {std::pair{eGDI42, 8u}, std::pair{eGDI43, 8u}, std::pair{eGDI44, 16u},
                                      std::pair{eGDI45, 16u}, std::pair{eGDIUnknown, 8u}}) {
    auto root = MakeRoot(version);
    EXPECT_EQ(Base(*root, "InterfaceRef")->GetSize(), size) << "version " << version;
    CRefPtr<CDataTypeInterfaceRefInternal> copy = new CDataTypeInterfaceRefInternal(
        root.get(), static_cast<CDataTypeInterfaceRefInternal*>(Base(*root, "InterfaceRef")));
    EXPECT_EQ(copy->GetSize(), size);
    EXPECT_EQ(copy->GetName(), "InterfaceRef");
  }
}

TEST_F(DataTypesTest, TypedefCopiesShareMembersAndKeepTheirOwnRange) {
  CRefPtr<CDataTypeStructInternal> s = MakeStruct(*m_root, "S", {{"a", T("char")}, {"b", T("long")}});
  CRefPtr<CDataTypeStructInternal> copy = new CDataTypeStructInternal(m_root.get(), s.Get());
  EXPECT_EQ(copy->GetSize(), 5u);
  // The copy points to the same element objects as its source, so a change to an element shows in
  // both.
  EXPECT_EQ(copy->GetElementByName("b"), s->GetElementByName("b"));
  EXPECT_EQ(copy->GetAliasedType(), s.Get());
  EXPECT_EQ(copy->GetName(), "S");

  auto* range = new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("long")));
  CRefPtr<CDataTypeInternal> hold(range);
  ASSERT_TRUE(range->SetValidityFromLiteral("3", eValidityMax, eLiteralUnsigned));
  // Unlike struct members, the range belongs to each copy: limiting the copy leaves long itself
  // unchanged.
  EXPECT_EQ(static_cast<CDataTypeSimpleInternal*>(T("long"))->GetIntMax(), INT32_MAX);

  // An empty name and one already used by a base type are both refused, and the type can still be
  // named afterwards.
  EXPECT_FALSE(range->SetName("", false));
  EXPECT_FALSE(range->SetName("char", true));
  EXPECT_EQ(m_root->GetStatusText(), "Identifier char is already defined.");
  EXPECT_TRUE(range->SetName("Range", true));
}

}  // namespace
