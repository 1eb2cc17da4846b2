/*
 * Exercises typed values in raw memory: setters, literals, identifiers, constants, access to
 * members and elements, growing sequences and deep copies. The fixture gives the root buffer
 * functions that count, so a test can compare the two counters after its values are gone and see
 * whether the sequence buffers were given back. Values made with Value belong to the test, while
 * types shared by several values are held in CRefPtr. Refused calls that report a reason leave its
 * text on the root, where it is read before the next refusal replaces it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ModelTestHelpers.h"

namespace {

using namespace dcdtest;

// Sequence-buffer functions that count what they hand out and take back.
int g_allocations = 0;
// Global because the root takes plain functions with no context argument; the fixture's
// constructor resets both.
int g_releases = 0;
void* CountingAllocate(uint32_t size) {
  ++g_allocations;
  return std::malloc(size);
}
int32_t CountingRelease(void* block) {
  // A null block is refused and not counted, so the release counter reflects real blocks.
  if (block == nullptr) return -90;
  ++g_releases;
  std::free(block);
  return 0;
}
void* CountingReallocate(void* block, uint32_t size) {
  // Growing an existing block is no new allocation: a buffer is released once however often it
  // grew, and counting the growth would upset the balance.
  if (block == nullptr) ++g_allocations;
  return std::realloc(block, size);
}

class InstanceTest : public ::testing::Test {
 protected:
  InstanceTest() {
    g_allocations = 0;
    g_releases = 0;
    m_root = std::make_unique<CDCDInternal>(CountingAllocate, CountingRelease, CountingReallocate, 1, 1);
    // Set before the base types are declared, since the size of InterfaceRef depends on it: 8
    // bytes here, 16 under eGDI44.
    m_root->SetGDIVersion(eGDI43);
    EXPECT_TRUE(m_root->DeclareBaseTypes());
    EXPECT_TRUE(m_root->DeclareBaseConstants());
  }

  CDataTypeInternal* T(const char* name) { return Base(*m_root, name); }

  // A constant "v" of the type with memory, owned by the test.
  std::unique_ptr<CConstantInternal> Value(CDataTypeInternal* type, const char* name = "v") {
    // The constant is not added to the root, so the test destroys it and thereby decides when its
    // buffers are released.
    auto constant = std::make_unique<CConstantInternal>(m_root.get(), type);
    EXPECT_TRUE(constant->SetInstanceName(name));
    return constant;
  }

  // Unlike Value, this hands the constant to the root: it can be found by name there, and the test
  // must not delete it.
  CConstantInternal* GlobalConstant(const char* name, const char* type, const char* literal, int32_t kind) {
    CConstantInternal* constant = MakeConstant(*m_root, name, T(type));
    EXPECT_TRUE(constant->InitializeFromLiteral(literal, kind));
    constant->MarkValueSet();
    EXPECT_TRUE(m_root->AddConstant(constant));
    return constant;
  }

  std::unique_ptr<CDCDInternal> m_root;
};

TEST_F(InstanceTest, SettersTestKindMemoryAndRange) {
  // The limits go on a new type copied from short, so that the shared base type stays without
  // them.
  auto* limited =
      new CDataTypeSimpleInternal(m_root.get(), static_cast<CDataTypeSimpleInternal*>(T("short")));
  ASSERT_TRUE(limited->SetValidityFromLiteral("0", eValidityMin, eLiteralUnsigned));
  ASSERT_TRUE(limited->SetValidityFromLiteral("100", eValidityMax, eLiteralUnsigned));
  auto value = Value(limited);
  // Without memory there is nowhere to store the value; AllocMemory is a separate step that
  // succeeds once.
  EXPECT_FALSE(value->SetShortValue(5));
  EXPECT_EQ(m_root->GetStatusText(), "The Memory of v is not allocated.");
  ASSERT_TRUE(value->AllocMemory());
  EXPECT_FALSE(value->AllocMemory());

  EXPECT_TRUE(value->SetShortValue(100));
  // One above the maximum. The refusal leaves the memory alone, so 100 is read back below.
  EXPECT_FALSE(value->SetShortValue(101));
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SEMANTIC_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "Value is out of range for instance v.");
  EXPECT_EQ(CInstanceInternal::GetShortValue(value.get()), 100);
  EXPECT_FALSE(value->SetShortValue(-1));

  // The setter must match the kind exactly. A mismatch counts as an internal error, not as a
  // semantic one like the range above.
  EXPECT_FALSE(value->SetLongValue(1));
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_INTERNAL_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "v could not set long value.");
  EXPECT_EQ(CInstanceInternal::GetLongValue(value.get()), 0);  // another kind reads as 0
  EXPECT_EQ(CInstanceInternal::GetLongValue(nullptr), 0);

  auto u = Value(T("unsigned long"), "u");
  ASSERT_TRUE(u->AllocMemory());
  // The largest 32-bit value would come back as -1 if it passed through a signed type.
  EXPECT_TRUE(u->SetULongValue(4294967295u));
  EXPECT_EQ(CInstanceInternal::GetULongValue(u.get()), 4294967295u);
}

// A refused case with an empty message expects the status to be untouched; with a text it expects
// that text.
struct LiteralCase {
  const char* label;
  const char* type;
  const char* text;
  int32_t literalKind;
  bool ok;
  double value;         // read back when ok
  const char* message;  // status text when refused ("" for a silent refusal)
};

class LiteralTest : public InstanceTest, public ::testing::WithParamInterface<LiteralCase> {};

// Picks the getter by kind, because a getter of another kind would answer 0. A double holds every
// 32-bit integer and float exactly, so results can be compared for equality.
double ReadBack(const CInstanceInternal* v) {
  switch (v->GetTypeKind()) {
    case idFLOAT:
      return CInstanceInternal::GetFloatValue(v);
    case idDOUBLE:
      return CInstanceInternal::GetDoubleValue(v);
    case idCHAR:
      return CInstanceInternal::GetCharValue(v);
    case idLONG:
      return CInstanceInternal::GetLongValue(v);
    case idSHORT:
      return CInstanceInternal::GetShortValue(v);
    case idULONG:
      return CInstanceInternal::GetULongValue(v);
    case idUSHORT:
      return CInstanceInternal::GetUShortValue(v);
    case idOCTET:
      return CInstanceInternal::GetOctetValue(v);
    default:
      // No case in the table expects this number, so a kind without a branch fails the comparison.
      return -999;
  }
}

TEST_P(LiteralTest, LiteralIsCheckedAgainstTypeAndRange) {
  const LiteralCase& c = GetParam();
  auto value = Value(T(c.type));
  // Called with no AllocMemory before it: loading a literal provides the memory.
  EXPECT_EQ(value->InitializeFromLiteral(c.text, c.literalKind), c.ok);
  if (c.ok) {
    EXPECT_EQ(ReadBack(value.get()), c.value);
  } else if (*c.message == '\0') {
    EXPECT_EQ(m_root->GetStatusLevel(), PARSE_NOT_PARSED);
  } else {
    EXPECT_EQ(m_root->GetStatusText(), c.message);
  }
}

// Char and octet are checked against their range, so 200 and 256 are refused. A short keeps the
// low 16 bits: 70000 - 65536 = 4464. The prefix sets the base, so 010 is 8. A negative number for
// an unsigned type fails as a mismatch of type, not of range, and 1.5x is refused without a
// message.
INSTANTIATE_TEST_SUITE_P(
    Table, LiteralTest,
    ::testing::Values(LiteralCase{"char_200", "char", "200", eLiteralUnsigned, false, 0,
                                  "200 is out of range for instance v."},
                      LiteralCase{"char_minus1", "char", "-1", eLiteralNegative, true, -1, ""},
                      LiteralCase{"char_quoted", "char", "'A'", eLiteralChar, true, 65, ""},
                      LiteralCase{"octet_negative", "octet", "-1", eLiteralNegative, false, 0,
                                  "Value -1 does not match to datatype octet of instance v."},
                      LiteralCase{"octet_255", "octet", "255", eLiteralUnsigned, true, 255, ""},
                      LiteralCase{"octet_256", "octet", "256", eLiteralUnsigned, false, 0,
                                  "256 is out of range for instance v."},
                      LiteralCase{"short_70000", "short", "70000", eLiteralUnsigned, true, 4464, ""},
                      LiteralCase{"short_hex", "short", "0x7fff", eLiteralUnsigned, true, 32767, ""},
                      LiteralCase{"long_octal", "long", "010", eLiteralUnsigned, true, 8, ""},
                      LiteralCase{"long_float", "long", "2.5", eLiteralFloat, false, 0,
                                  "Value 2.5 does not match to datatype long of instance v."},
                      LiteralCase{"ulong_negative", "unsigned long", "-1", eLiteralNegative, false, 0,
                                  "Value -1 does not match to datatype unsigned long of instance v."},
                      LiteralCase{"ushort_max", "unsigned short", "65535", eLiteralUnsigned, true, 65535, ""},
                      LiteralCase{"float_trailing", "float", "1.5x", eLiteralFloat, false, 0, ""},
                      LiteralCase{"float_ok", "float", "1.5", eLiteralFloat, true, 1.5, ""},
                      LiteralCase{"double_negative", "double", "-2.25", eLiteralFloat, true, -2.25, ""},
                      LiteralCase{"boolean_number", "boolean", "1", eLiteralUnsigned, false, 0,
                                  "Value 1 does not match to datatype boolean of instance v."},
                      LiteralCase{"long_char", "long", "'x'", eLiteralChar, false, 0,
                                  "Value 'x' does not match to datatype long of instance v."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InstanceTest, InitializeValueRefusesNonNumericKinds) {
  auto value = Value(T("char"));
  ASSERT_TRUE(value->AllocMemory());
  EXPECT_FALSE(value->InitializeValue("1"));
  EXPECT_EQ(m_root->GetStatusText(), "Invalid datatype id of vfor the function InitializeValue().");
}

TEST_F(InstanceTest, StringLiteralsIntoSequencesAndArrays) {
  // The terminator counts: abc needs 4 places and the bound is 3.
  CRefPtr<CDataTypeSequenceInternal> bounded = MakeSequence(*m_root, T("char"), 3);
  auto refused = Value(bounded.Get());
  EXPECT_FALSE(refused->InitializeFromLiteral("\"abc\"", eLiteralString));
  EXPECT_EQ(m_root->GetStatusText(), "abc exceeded the max length of the sequence v.");
  // The length is tested before a buffer is made, so nothing is left behind.
  EXPECT_EQ(ReadSequence(refused->GetData()).data, nullptr);

  CRefPtr<CDataTypeSequenceInternal> unbounded = MakeSequence(*m_root, T("char"));
  auto stored = Value(unbounded.Get());
  ASSERT_TRUE(stored->InitializeFromLiteral("\"abc\"", eLiteralString));
  SequenceRecord record = ReadSequence(stored->GetData());
  // Sizes in the record are in bytes: three characters and the terminator.
  EXPECT_EQ(record.used, 4u);
  EXPECT_EQ(record.allocated, 4u);
  ASSERT_NE(record.data, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data), "abc");
  // A second string replaces the first buffer.
  ASSERT_TRUE(stored->InitializeFromLiteral("\"xy\"", eLiteralString));
  EXPECT_STREQ(reinterpret_cast<const char*>(ReadSequence(stored->GetData()).data), "xy");
  stored.reset();
  // Holds when the buffer of abc was given back or reused on the second string, and the last one
  // released when the value was destroyed.
  EXPECT_EQ(g_allocations, g_releases);

  CRefPtr<CDataTypeArrayInternal> three = MakeArray(*m_root, T("char"), {3});
  auto array = Value(three.Get());
  ASSERT_TRUE(array->AllocMemory());
  array->GetData()[0] = 'z';
  ASSERT_TRUE(array->InitializeFromLiteral("\"abc\"", eLiteralString));
  // The length is passed because an array filled to the end has no terminator. Unlike the
  // sequence, an array of 3 therefore takes abc.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(array->GetData()), 3), "abc");
  EXPECT_FALSE(array->InitializeFromLiteral("\"abcd\"", eLiteralString));
  EXPECT_EQ(m_root->GetStatusText(), "abcd exceeded the max length of the array v.");

  CRefPtr<CDataTypeSequenceInternal> longs = MakeSequence(*m_root, T("long"));
  auto wrong = Value(longs.Get());
  EXPECT_FALSE(wrong->InitializeFromLiteral("\"ab\"", eLiteralString));
  EXPECT_EQ(
      m_root->GetStatusText(),
      "ab is a invalid value for the sequence v. Only sequences and arrays with the datatype char or octet "
      "can be initialized with a string");
  auto scalar = Value(T("long"));
  EXPECT_FALSE(scalar->InitializeFromLiteral("\"ab\"", eLiteralString));
  EXPECT_EQ(m_root->GetStatusText(), "Value \"ab\" does not match to datatype long of instance v.");
}

TEST_F(InstanceTest, IdentifiersTrueFalseAndNullRef) {
  auto flag = Value(T("boolean"));
  ASSERT_TRUE(flag->InitializeFromIdentifier("true"));
  EXPECT_EQ(flag->GetData()[0], 1);
  EXPECT_TRUE(flag->IsValueSet());
  auto upper = Value(T("boolean"), "w");
  // Names are matched with their case, so TRUE does not count as true; the failure also leaves the
  // value unset.
  EXPECT_FALSE(upper->InitializeFromIdentifier("TRUE"));
  EXPECT_EQ(m_root->GetStatusText(), "Initialization of w failed.");
  EXPECT_FALSE(upper->IsValueSet());

  auto ref = Value(T("InterfaceRef"), "r");
  ASSERT_TRUE(ref->AllocMemory());
  // Filled with a nonzero pattern first, so that the loop below proves NULLREF clears the whole
  // reference.
  std::memset(ref->GetData(), 0xAB, ref->GetDataType()->GetSize());
  ASSERT_TRUE(ref->InitializeFromIdentifier("NULLREF"));
  for (uint32_t i = 0; i < ref->GetDataType()->GetSize(); ++i) EXPECT_EQ(ref->GetData()[i], 0) << i;

  const CInstanceInternal* base = m_root->FindConstant("NULLREF");
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->IsValueSet());
  EXPECT_EQ(m_root->FindConstant("true")->GetData()[0], 1);
}

TEST_F(InstanceTest, ArrayElementsBySingleIndex) {
  CRefPtr<CDataTypeArrayInternal> grid = MakeArray(*m_root, T("long"), {2, 3});
  auto value = Value(grid.Get());
  EXPECT_EQ(value->GetDataPointerByDim(0), nullptr);  // no memory yet, no message
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_NOT_PARSED);
  ASSERT_TRUE(value->AllocMemory());
  // The index runs through the dimensions as one row: 2 x 3 gives 0 to 5, and element 5 starts at
  // 5 * 4 = 20 bytes.
  EXPECT_EQ(value->GetDataPointerByDim(5), value->GetData() + 20);
  EXPECT_EQ(value->GetDataPointerByDim(6), nullptr);
  EXPECT_EQ(
      m_root->GetStatusText(),
      "The dimension which was transfered to the function GetDataPointerByDim() is greater as the dimension "
      "of v.");
  auto scalar = Value(T("long"), "s");
  // This value has no memory either, yet the message is about the type, so the type is tested
  // first.
  EXPECT_EQ(scalar->GetDataPointerByDim(0), nullptr);
  EXPECT_EQ(m_root->GetStatusText(), "The datatype of s is not a array. GetDataPointerByDim() failed.");
}

TEST_F(InstanceTest, SequenceGrowthStopsAtTheBound) {
  CRefPtr<CDataTypeSequenceInternal> two = MakeSequence(*m_root, T("long"), 2);
  auto value = Value(two.Get());
  EXPECT_FALSE(value->IncrementCurrentSize());
  EXPECT_EQ(m_root->GetStatusText(),
            "CInstanceInternal::IncrementCurrentSize(): the data pointer of v is NULL.");
  ASSERT_TRUE(value->AllocMemory());
  // An empty sequence answers 0 too; the used size tells it from one with a single element.
  EXPECT_EQ(value->GetLastElementOffset(), 0u);
  EXPECT_TRUE(value->IncrementCurrentSize());
  EXPECT_TRUE(value->IncrementCurrentSize());
  // Two elements of 4 bytes; the second starts at 4.
  EXPECT_EQ(ReadSequence(value->GetData()).used, 8u);
  EXPECT_EQ(value->GetLastElementOffset(), 4u);
  EXPECT_FALSE(value->IncrementCurrentSize());
  EXPECT_EQ(m_root->GetStatusText(), "max length of sequence v exceeded.");

  CRefPtr<CDataTypeSequenceInternal> open = MakeSequence(*m_root, T("long"));
  auto grows = Value(open.Get(), "g");
  ASSERT_TRUE(grows->AllocMemory());
  for (int32_t i = 0; i < 100; ++i) {
    uint8_t* element = nullptr;
    // New elements come zeroed. The pointer is used at once because the next append may move the
    // buffer.
    ASSERT_TRUE(grows->AppendSequenceElement(element));
    EXPECT_EQ(ReadAt<int32_t>(element), 0);
    std::memcpy(element, &i, sizeof i);
  }
  const SequenceRecord record = ReadSequence(grows->GetData());
  // 100 elements of 4 bytes, with no spare room allocated.
  EXPECT_EQ(record.used, 400u);
  EXPECT_EQ(record.allocated, 400u);
  EXPECT_EQ(ReadAt<int32_t>(record.data + 396), 99);

  auto scalar = Value(T("long"), "s");
  ASSERT_TRUE(scalar->AllocMemory());
  EXPECT_FALSE(scalar->IncrementCurrentSize());
  EXPECT_EQ(m_root->GetStatusText(),
            "CInstanceInternal::IncrementCurrentSize(): the data type of s is not a sequence.");
}

TEST_F(InstanceTest, NamingAUnionMemberSelectsIt) {
  CRefPtr<CDataTypeUnionInternal> type = new CDataTypeUnionInternal(m_root.get());
  ASSERT_TRUE(type->SetSwitchType(T("short")));
  ASSERT_TRUE(type->AddUnionElement(MakeCase(*m_root, "c", T("char"), "3")));
  ASSERT_TRUE(type->AddUnionElement(MakeCase(*m_root, "l", T("long"), "7")));
  auto value = Value(type.Get());
  EXPECT_EQ(value->GetMemberDataPointer("l"), nullptr);
  EXPECT_EQ(m_root->GetStatusText(), "Data pointer of v is invalid.");
  ASSERT_TRUE(value->AllocMemory());
  // Not a plain lookup: asking for member l writes its case label 7 into the switch, which takes
  // the first 2 bytes, so the body starts at offset 2.
  EXPECT_EQ(value->GetMemberDataPointer("l"), value->GetData() + 2);
  EXPECT_EQ(ReadAt<int16_t>(value->GetData()), 7);
  EXPECT_EQ(value->GetMemberDataPointer("x"), nullptr);
  EXPECT_EQ(m_root->GetStatusText(), "x is not a valid member of v.");

  CRefPtr<CDataTypeStructInternal> s = MakeStruct(*m_root, "S", {{"a", T("char")}, {"b", T("long")}});
  auto structValue = Value(s.Get(), "s");
  ASSERT_TRUE(structValue->AllocMemory());
  // Members are packed: b follows the single byte of a with no padding, so it is not aligned for a
  // direct long access.
  EXPECT_EQ(structValue->GetMemberDataPointer("b"), structValue->GetData() + 1);
  for (uint32_t i = 0; i < s->GetSize(); ++i) EXPECT_EQ(structValue->GetData()[i], 0);

  auto scalar = Value(T("long"), "n");
  ASSERT_TRUE(scalar->AllocMemory());
  EXPECT_EQ(scalar->GetMemberElement("a"), nullptr);
  EXPECT_EQ(m_root->GetStatusText(),
            "Invalid initialization of n. This way of initialization is only valid for struct or union.");
}

TEST_F(InstanceTest, InitializationFromConstants) {
  auto octet = Value(T("octet"));
  ASSERT_TRUE(octet->InitializeFromConstant(GlobalConstant("L300", "long", "300", eLiteralUnsigned)));
  // 300 - 256 = 44: a constant is cut to the low byte, while the literal 256 is refused for an
  // octet.
  EXPECT_EQ(CInstanceInternal::GetOctetValue(octet.get()), 44);

  auto character = Value(T("char"), "c");
  EXPECT_FALSE(character->InitializeFromConstant(GlobalConstant("HALF", "float", "0.5", eLiteralFloat)));
  EXPECT_EQ(m_root->GetStatusText(), "HALF is not valid to initialize c.");

  auto integer = Value(T("long"), "i");
  ASSERT_TRUE(integer->InitializeFromConstant(GlobalConstant("NEG", "double", "-7.9", eLiteralFloat)));
  // Cut towards zero; rounding would give -8.
  EXPECT_EQ(CInstanceInternal::GetLongValue(integer.get()), -7);
  auto real = Value(T("double"), "d");
  ASSERT_TRUE(
      real->InitializeFromConstant(GlobalConstant("BIGU", "unsigned long", "4000000000", eLiteralUnsigned)));
  // Above 2147483647, so the source has to be read as unsigned.
  EXPECT_EQ(CInstanceInternal::GetDoubleValue(real.get()), 4000000000.0);

  // Neither filled nor marked, which makes it unusable as a source.
  auto unset = std::make_unique<CConstantInternal>(m_root.get(), T("long"));
  ASSERT_TRUE(unset->SetInstanceName("UNSET"));
  EXPECT_FALSE(integer->InitializeFromConstant(unset.get()));
  EXPECT_EQ(m_root->GetStatusText(), "Instance UNSET to initialize iis not set.");
  // A view of memory that does hold a value. It is refused because a source has to be a constant.
  CInstanceInternal view(m_root.get(), T("long"), "VIEW", integer->GetData());
  EXPECT_FALSE(integer->InitializeFromConstant(&view));
  EXPECT_EQ(m_root->GetStatusText(), "Instance VIEW to initialize iis not a constant.");
  auto flag = Value(T("boolean"), "f");
  EXPECT_TRUE(flag->InitializeFromConstant(m_root->FindConstant("true")));
  EXPECT_EQ(flag->GetData()[0], 1);
  // A boolean takes the constant true but no number, not even 1.
  EXPECT_FALSE(flag->InitializeFromConstant(GlobalConstant("ONE", "long", "1", eLiteralUnsigned)));
  EXPECT_EQ(m_root->GetStatusText(), "Value ONE does not match to datatype boolean of instance f.");
}

TEST_F(InstanceTest, EnumFromItsEntryConstant) {
  CRefPtr<CDataTypeEnumInternal> type = new CDataTypeEnumInternal(m_root.get());
  type->SetName("Mode", false);
  auto* entry = new CConstantInternal(m_root.get(), T("short"));
  ASSERT_TRUE(entry->SetInstanceName("FAST"));
  ASSERT_TRUE(entry->InitializeEnumEntryValue(5));
  entry->MarkValueSet();
  ASSERT_TRUE(type->AddEnumEntry(new CEnumEntryInternal(m_root.get(), entry)));
  ASSERT_TRUE(m_root->AddConstant(entry));

  auto mode = Value(type.Get(), "m");
  // Accepted because the constant is an entry of the type; OTHER is a short too but is not an
  // entry.
  ASSERT_TRUE(mode->InitializeFromConstant(entry));
  EXPECT_EQ(ReadAt<int16_t>(mode->GetData()), 5);
  EXPECT_FALSE(mode->InitializeFromConstant(GlobalConstant("OTHER", "short", "1", eLiteralUnsigned)));
  EXPECT_EQ(m_root->GetStatusText(), "OTHER is not valid to initialize m.");
  // Works on the short constant behind an entry, as above, and is refused on a value of the enum
  // type itself.
  EXPECT_FALSE(mode->InitializeEnumEntryValue(1));
  EXPECT_EQ(m_root->GetStatusText(), "Initialization of m failed.");
}

TEST_F(InstanceTest, CopyBetweenStructuresOfDifferentSizesIsRefused) {
  CRefPtr<CDataTypeStructInternal> small = MakeStruct(*m_root, "Small", {{"a", T("long")}});
  CRefPtr<CDataTypeStructInternal> large = MakeStruct(*m_root, "Large", {{"a", T("long")}, {"b", T("long")}});
  auto a = Value(small.Get(), "a");
  auto b = Value(large.Get(), "b");
  ASSERT_TRUE(a->AllocMemory());
  // 4 bytes against 8. Two structures are compared by size, whereas a long against a structure is
  // reported as a type mismatch.
  EXPECT_FALSE(b->AssignFromInstance(a.get()));
  EXPECT_EQ(m_root->GetStatusText(), "Datatypesize of a is unequal to the datatypesize of b.");
  EXPECT_FALSE(b->IsValueSet());
  auto n = Value(T("long"), "n");
  ASSERT_TRUE(n->AllocMemory());
  EXPECT_FALSE(b->AssignFromInstance(n.get()));
  EXPECT_EQ(m_root->GetStatusText(), "Value n does not match to datatype Large of instance b.");

  // The deep copy itself names the types.
  CRefPtr<CDataTypeStructInternal> other =
      MakeStruct(*m_root, "Other", {{"x", T("char")}, {"y", T("char")}, {"z", T("short")}});
  EXPECT_FALSE(a->DeepCopy(other.Get(), a->GetData(), small.Get(), a->GetData(), true));
  // Same size (4), same kind: members are paired, a char against a long.
  EXPECT_EQ(m_root->GetStatusText(), "Datatype char does not match to datatype long.");
}

// struct Record { long id; sequence<long> values; sequence<sequence<char>> names; }
class DeepCopyTest : public InstanceTest {
 protected:
  DeepCopyTest() {
    m_names = MakeSequence(*m_root, MakeSequence(*m_root, T("char")));
    m_record = MakeStruct(
        *m_root, "Record",
        {{"id", T("long")}, {"values", MakeSequence(*m_root, T("long"))}, {"names", m_names.Get()}});
  }

  // Builds a record with both kinds of nesting: longs 10, 20 and 30 directly in a sequence, and
  // two strings whose buffers hang off another buffer. A copy or release that stops at the first
  // level would miss the strings.
  std::unique_ptr<CConstantInternal> Filled() {
    auto record = Value(m_record.Get(), "source");
    EXPECT_TRUE(record->AllocMemory());
    EXPECT_TRUE(SetMember(*record, "id", "42", eLiteralUnsigned));
    // A view of the member: appending through it changes the record in the record's own memory,
    // and its destruction releases nothing.
    CInstanceInternal values(m_root.get(), m_record->GetElementTypeByName("values"), "source",
                             record->GetMemberDataPointer("values"));
    for (int32_t i = 0; i < 3; ++i) {
      uint8_t* element = nullptr;
      EXPECT_TRUE(values.AppendSequenceElement(element));
      const int32_t v = 10 * (i + 1);
      std::memcpy(element, &v, sizeof v);
    }
    CInstanceInternal names(m_root.get(), m_names.Get(), "source", record->GetMemberDataPointer("names"));
    for (const char* text : {"\"alpha\"", "\"beta\""}) {
      uint8_t* element = nullptr;
      EXPECT_TRUE(names.AppendSequenceElement(element));
      // The string gets its own buffer; the outer one holds just the records. A later append may
      // move those, but the string buffers stay put.
      CInstanceInternal name(m_root.get(), m_names->GetElementType(), "source", element);
      EXPECT_TRUE(name.InitializeFromLiteral(text, eLiteralString));
    }
    record->MarkValueSet();
    return record;
  }

  // offset is that of the names member. used counts bytes, so the walk goes in steps of a record:
  // two names give 2 * kSequenceRecordSize. The names must be filled, as a null data pointer
  // cannot make a std::string.
  static std::vector<std::string> Names(const uint8_t* record, uint32_t offset) {
    std::vector<std::string> names;
    const SequenceRecord outer = ReadSequence(record + offset);
    for (uint32_t at = 0; at < outer.used; at += kSequenceRecordSize) {
      names.emplace_back(reinterpret_cast<const char*>(ReadSequence(outer.data + at).data));
    }
    return names;
  }

  CRefPtr<CDataTypeSequenceInternal> m_names;
  CRefPtr<CDataTypeStructInternal> m_record;
};

TEST_F(DeepCopyTest, EveryOwnerReleasesItsOwnBuffers) {
  // The long takes 4 bytes and each sequence member one record, whose elements lie elsewhere.
  EXPECT_EQ(m_record->GetSize(), 4u + 2 * kSequenceRecordSize);
  const uint32_t valuesOffset = m_record->GetElementByName("values")->GetOffset();
  const uint32_t namesOffset = m_record->GetElementByName("names")->GetOffset();
  auto source = Filled();
  auto copy = Value(m_record.Get(), "copy");
  ASSERT_TRUE(copy->AssignFromInstance(source.get()));
  EXPECT_TRUE(copy->IsValueSet());

  EXPECT_EQ(ReadAt<int32_t>(copy->GetData()), 42);
  const SequenceRecord from = ReadSequence(source->GetData() + valuesOffset);
  const SequenceRecord to = ReadSequence(copy->GetData() + valuesOffset);
  // A copy that shared the buffer would be released twice when both owners go.
  EXPECT_NE(from.data, to.data);
  EXPECT_EQ(to.used, 12u);
  EXPECT_EQ(to.allocated, 12u);
  EXPECT_EQ(ReadAt<int32_t>(to.data + 8), 30);
  EXPECT_EQ(Names(copy->GetData(), namesOffset), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_NE(ReadSequence(source->GetData() + namesOffset).data,
            ReadSequence(copy->GetData() + namesOffset).data);

  // Assigning again replaces the buffers instead of losing them.
  ASSERT_TRUE(copy->AssignFromInstance(source.get()));
  // A view releases nothing.
  delete new CInstanceInternal(m_root.get(), source.get());
  EXPECT_EQ(Names(source->GetData(), namesOffset), (std::vector<std::string>{"alpha", "beta"}));

  source.reset();
  // Read after the source is gone, so it would fail if the copy still pointed into the source's
  // buffers.
  EXPECT_EQ(Names(copy->GetData(), namesOffset), (std::vector<std::string>{"alpha", "beta"}));
  copy.reset();
  // Guards the next check, which would also hold if the counting functions had not been used.
  EXPECT_GT(g_allocations, 0);
  EXPECT_EQ(g_allocations, g_releases);
}

TEST_F(DeepCopyTest, GeneratedStructureHoldsItsOwnCopyOfAParameter) {
  auto parameter = std::make_unique<CInitiateParamInternal>(m_root.get(), m_record.Get());
  ASSERT_TRUE(parameter->SetInstanceName("rec"));
  auto filled = Filled();
  ASSERT_TRUE(parameter->AssignFromInstance(filled.get()));
  // Gone before the structure is built, so the parameter has to live on its own buffers.
  filled.reset();

  CRefPtr<CDataTypeStructInternal> generated =
      MakeStruct(*m_root, "InitiateParamStruct", {{"first", T("long")}, {"rec", m_record.Get()}});
  auto structure = std::make_unique<CInitiateParamInternal>(m_root.get(), generated.Get());
  ASSERT_TRUE(structure->SetInstanceName("InitiateParam"));
  // The member is found by the parameter's instance name: rec fills the member rec, while stray
  // below matches none and is refused.
  ASSERT_TRUE(structure->InitializeObjectStructure(parameter.get()));
  const uint32_t rec = generated->GetElementByName("rec")->GetOffset();
  const uint32_t namesOffset = m_record->GetElementByName("names")->GetOffset();
  // The offsets add up: rec within the generated structure, then names within the record.
  EXPECT_EQ(Names(structure->GetData() + rec, namesOffset), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_NE(ReadSequence(structure->GetData() + rec + namesOffset).data,
            ReadSequence(parameter->GetData() + namesOffset).data);

  auto notAMember = Value(T("long"), "stray");
  ASSERT_TRUE(notAMember->AllocMemory());
  EXPECT_FALSE(structure->InitializeObjectStructure(notAMember.get()));
  EXPECT_EQ(m_root->GetStatusText(), "stray is not a element of struct InitiateParam.");

  parameter.reset();
  structure.reset();
  EXPECT_EQ(g_allocations, g_releases);
}

TEST_F(InstanceTest, UnionAndArrayValuesReleaseTheirActiveBuffers) {
  // union U switch(short) { case 1: sequence<char> text; case 2: long n; }; U a[2];
  CRefPtr<CDataTypeUnionInternal> u = new CDataTypeUnionInternal(m_root.get());
  u->SetName("U", false);
  ASSERT_TRUE(u->SetSwitchType(T("short")));
  // Releasing such a union depends on the switch: with text selected the body holds a sequence
  // record, with n it is a plain long.
  ASSERT_TRUE(u->AddUnionElement(MakeCase(*m_root, "text", MakeSequence(*m_root, T("char")), "1")));
  ASSERT_TRUE(u->AddUnionElement(MakeCase(*m_root, "n", T("long"), "2")));
  CRefPtr<CDataTypeArrayInternal> pair = MakeArray(*m_root, u.Get(), {2});
  {
    // The inner block destroys both values before the releases are counted.
    auto value = Value(pair.Get());
    ASSERT_TRUE(value->AllocMemory());
    for (uint32_t i = 0; i < 2; ++i) {
      CInstanceInternal element(m_root.get(), u.Get(), "v", value->GetDataPointerByDim(i));
      ASSERT_TRUE(SetMember(element, "text", i == 0 ? "\"first\"" : "\"second\"", eLiteralString));
    }
    auto copy = Value(pair.Get(), "w");
    ASSERT_TRUE(copy->AssignFromInstance(value.get()));
    const uint8_t* second = copy->GetData() + u->GetSize() + u->GetBodyOffset();
    EXPECT_STREQ(reinterpret_cast<const char*>(ReadSequence(second).data), "second");
    // Two strings in the value and two in its copy.
    EXPECT_EQ(g_allocations, 4);
  }
  EXPECT_EQ(g_releases, 4);
}

TEST_F(InstanceTest, ValuesFollowALaterInterfaceReferenceSize) {
  // struct Ref { long a; InterfaceRef r; long b; } and a sequence of it.
  CRefPtr<CDataTypeStructInternal> ref =
      MakeStruct(*m_root, "Ref", {{"a", T("long")}, {"r", T("InterfaceRef")}, {"b", T("long")}});
  CRefPtr<CDataTypeSequenceInternal> refs = MakeSequence(*m_root, ref.Get());
  EXPECT_EQ(ref->GetSize(), 16u);
  auto single = Value(ref.Get(), "single");
  ASSERT_TRUE(single->AllocMemory());
  ASSERT_TRUE(SetMember(*single, "a", "1", eLiteralUnsigned));
  ASSERT_TRUE(SetMember(*single, "b", "2", eLiteralUnsigned));
  auto many = Value(refs.Get(), "many");
  ASSERT_TRUE(many->AllocMemory());
  for (const char* b : {"3", "4"}) {
    uint8_t* element = nullptr;
    ASSERT_TRUE(many->AppendSequenceElement(element));
    CInstanceInternal view(m_root.get(), ref.Get(), "many", element);
    ASSERT_TRUE(SetMember(view, "b", b, eLiteralUnsigned));
  }

  // Changing the version changes the size of InterfaceRef, and values that already exist are laid
  // out anew. Addresses taken before may be stale, so data pointers are fetched again below.
  m_root->SetGDIVersion(eGDI44);
  EXPECT_EQ(T("InterfaceRef")->GetSize(), 16u);
  EXPECT_EQ(ref->GetSize(), 24u);
  // 4 + 16, where b was at 12 before.
  EXPECT_EQ(ref->GetElementByName("b")->GetOffset(), 20u);
  EXPECT_EQ(ReadAt<int32_t>(single->GetData()), 1);
  EXPECT_EQ(ReadAt<int32_t>(single->GetData() + 20), 2);
  const SequenceRecord record = ReadSequence(many->GetData());
  // Two elements of 24 bytes; b of the second lies at 24 + 20 = 44.
  EXPECT_EQ(record.used, 48u);
  EXPECT_EQ(ReadAt<int32_t>(record.data + 20), 3);
  EXPECT_EQ(ReadAt<int32_t>(record.data + 44), 4);
}

TEST_F(InstanceTest, CopiesOfDeclaredParameters) {
  CRefPtr<CAttParamInternal> source = new CAttParamInternal(m_root.get(), T("long"));
  ASSERT_TRUE(source->SetInstanceName("speed"));
  ASSERT_TRUE(source->SetProperties(eDeclReadOnlyParameter));
  source->SetID(3);
  ASSERT_TRUE(source->InitializeFromLiteral("17", eLiteralUnsigned));
  source->MarkValueSet();
  CRefPtr<CAttParamInternal> copy = CAttParamInternal::CreateCopy(source.Get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetName(), "speed");
  EXPECT_EQ(copy->IsReadOnly(), 1);
  EXPECT_EQ(copy->IsParameter(), 1);
  EXPECT_EQ(copy->GetID(), 3u);
  EXPECT_TRUE(copy->IsValueSet());
  EXPECT_EQ(CInstanceInternal::GetLongValue(copy.Get()), 17);
  EXPECT_EQ(copy->GetView(), static_cast<CInstance*>(copy->GetAttParamView()));

  CRefPtr<CInitiateParamInternal> initiate = new CInitiateParamInternal(m_root.get(), T("long"));
  ASSERT_TRUE(initiate->SetInstanceName("port"));
  initiate->SetPosition(4);
  CRefPtr<CInitiateParamInternal> fromInitiate = CInitiateParamInternal::CreateCopy(initiate.Get());
  EXPECT_EQ(fromInitiate->GetPosition(), 4);
  // The source was given no value, and the copy does not claim one.
  EXPECT_FALSE(fromInitiate->IsValueSet());
  CRefPtr<CInitiateParamInternal> fromAttParam = CInitiateParamInternal::CreateCopy(source.Get());
  // A CAttParamInternal source brings no position, so it is 0, while the value is carried over.
  EXPECT_EQ(fromAttParam->GetPosition(), 0);
  EXPECT_EQ(CInstanceInternal::GetLongValue(fromAttParam.Get()), 17);
  EXPECT_EQ(fromAttParam->GetInstanceKind(), eInstanceInitiateParam);
}

TEST_F(InstanceTest, NamesAreCheckedAgainstTheIdentifiers) {
  auto value = Value(T("long"));
  EXPECT_FALSE(value->SetInstanceName(nullptr));
  // Base type names occupy the same space as instance names.
  EXPECT_FALSE(value->SetInstanceName("long"));
  EXPECT_EQ(m_root->GetStatusText(), "Identifier long is already defined.");
  EXPECT_FALSE(value->SetInstanceName(""));
  EXPECT_EQ(m_root->GetStatusText(), "The length of the instancename of v is 0.");
  // Three refusals have left the old name in place.
  EXPECT_EQ(value->GetName(), "v");
}

}  // namespace
