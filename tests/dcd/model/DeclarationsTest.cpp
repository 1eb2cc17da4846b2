#include <gtest/gtest.h>

#include "ModelTestHelpers.h"

namespace {

using namespace dcdtest;

class DeclarationsTest : public ::testing::Test {
 protected:
  std::unique_ptr<CDCDInternal> m_root = MakeRoot();

  CConstantInternal* Constant(const std::string& name, const char* type, const char* literal,
                              int32_t literalKind = eLiteralUnsigned) {
    CConstantInternal* constant = MakeConstant(*m_root, name, Base(*m_root, type));
    EXPECT_TRUE(constant->InitializeFromLiteral(literal, literalKind));
    constant->MarkValueSet();
    EXPECT_TRUE(m_root->AddConstant(constant));
    return constant;
  }
};

// Counts its own destruction.
class Probe : public CDeclarationInternal {
 public:
  Probe(int& deleted) : CDeclarationInternal(nullptr), m_deleted(deleted) {}
  ~Probe() override { ++m_deleted; }

 private:
  int& m_deleted;
};

TEST_F(DeclarationsTest, LastReleaseDeletesAndUnstoredObjectsAreDeletedDirectly) {
  int deleted = 0;
  auto* probe = new Probe(deleted);
  {
    CRefPtr<Probe> first(probe);
    CRefPtr<Probe> second = first;
    EXPECT_EQ(probe->GetReferenceCount(), 2);
    first.Reset();
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);

  auto* unstored = new Probe(deleted);
  unstored->DeleteIfUnreferenced();
  EXPECT_EQ(deleted, 2);
}

TEST_F(DeclarationsTest, EachTextKindIsGivenOnceWithAtMostThreeIDs) {
  CIBlockInternal block(m_root.get());
  EXPECT_FALSE(block.HasTextLists());
  EXPECT_FALSE(block.SetText({1, 2, 3, 4}));
  EXPECT_FALSE(block.HasTextLists());
  EXPECT_TRUE(block.SetText({1, 2, 3}));
  EXPECT_FALSE(block.SetText({5}));
  EXPECT_TRUE(block.SetError({9}));
  EXPECT_TRUE(block.HasTextLists());
  EXPECT_EQ((*block.GetTextLists())[eTextKindText], (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ((*block.GetTextLists())[eTextKindError], (std::vector<uint16_t>{9}));
}

TEST_F(DeclarationsTest, AreaIDGoesIntoEveryGroupStillZero) {
  CIBlockInternal withoutLists(m_root.get());
  EXPECT_TRUE(withoutLists.SetDITAreaID(12));
  EXPECT_EQ(withoutLists.GetTextBlock(), nullptr);
  EXPECT_FALSE(withoutLists.SetDITAreaID(70000));

  CIBlockInternal attribute(m_root.get());
  ASSERT_TRUE(attribute.SetError({4}));
  EXPECT_FALSE(attribute.SetDITAreaID(70000));
  ASSERT_TRUE(attribute.SetDITAreaID(12));
  ASSERT_TRUE(attribute.SetDITAreaID(99));  // groups already set stay
  const auto& block = *attribute.GetTextBlock();
  for (int kind = 0; kind < kTextKindCount; ++kind) {
    EXPECT_EQ(block[3 * kind], 12) << "group " << kind;
    EXPECT_EQ(block[3 * kind + 1], 0);
  }

  CIBlockInternal copy(m_root.get());
  ASSERT_TRUE(copy.CopyIBlock(&attribute));
  EXPECT_EQ(*copy.GetTextBlock(), block);
  EXPECT_EQ((*copy.GetTextLists())[eTextKindError], (std::vector<uint16_t>{4}));
}

TEST_F(DeclarationsTest, TextIDsFromTextsAndConstants) {
  uint16_t id = 0;
  EXPECT_TRUE(CIBlockInternal::ParseTextID("0x10", id));
  EXPECT_EQ(id, 16);
  EXPECT_TRUE(CIBlockInternal::ParseTextID("65535", id));
  EXPECT_FALSE(CIBlockInternal::ParseTextID("65536", id));
  EXPECT_EQ(id, 65535);

  EXPECT_TRUE(CIBlockInternal::TextIDFromConstant(Constant("K1", "unsigned long", "65535"), id));
  EXPECT_FALSE(CIBlockInternal::TextIDFromConstant(Constant("K2", "long", "65536"), id));
  EXPECT_FALSE(CIBlockInternal::TextIDFromConstant(Constant("K3", "double", "1.0", eLiteralFloat), id));
}

TEST_F(DeclarationsTest, FunctionIDsAreUniqueAcrossTheDCD) {
  CIFuncBlockInternal first(m_root.get(), "A", CIFuncBlockInternal::eModule);
  CIFuncBlockInternal second(m_root.get(), "B", CIFuncBlockInternal::eInterface);
  CIFuncBlockInternal third(m_root.get(), "C", CIFuncBlockInternal::eOperation);
  ASSERT_TRUE(first.SetIDFromString("7"));
  EXPECT_EQ(first.GetID(), 7u);

  EXPECT_FALSE(second.SetIDFromString("0x7"));
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SEMANTIC_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "ID is already used.");
  EXPECT_EQ(second.GetID(), 0u);

  EXPECT_FALSE(third.SetIDFromConstant(Constant("SEVEN", "short", "7")));
  EXPECT_EQ(m_root->GetStatusText(), "ID is already used.");
  EXPECT_TRUE(third.SetIDFromConstant(Constant("EIGHT", "unsigned short", "8")));
  EXPECT_EQ(third.GetID(), 8u);
  EXPECT_FALSE(second.SetIDFromConstant(Constant("NINE", "double", "9.0", eLiteralFloat)));

  // The predefined module IDs are not registered.
  CIFuncBlockInternal control(m_root.get(), "Control", CIFuncBlockInternal::eModule);
  EXPECT_TRUE(control.SetID(1));
  EXPECT_TRUE(second.SetIDFromString("1"));
}

TEST_F(DeclarationsTest, DimensionsMustBePositiveIntegers) {
  CDeclarator declarator("a");
  EXPECT_FALSE(declarator.HasDimensions());
  EXPECT_FALSE(declarator.AddDimension("0"));
  EXPECT_FALSE(declarator.AddDimension("-1"));
  EXPECT_TRUE(declarator.AddDimension("3"));
  EXPECT_FALSE(declarator.AddDimension(Constant("F", "float", "2.0", eLiteralFloat)));
  EXPECT_TRUE(declarator.AddDimension(Constant("S", "short", "2")));
  EXPECT_TRUE(declarator.AddDimension(Constant("US", "unsigned short", "0xFFFF")));
  EXPECT_FALSE(declarator.AddDimension(Constant("Z", "long", "0")));
  std::vector<int32_t> dimensions;
  declarator.CopyDimensions(dimensions);
  EXPECT_EQ(dimensions, (std::vector<int32_t>{3, 2, 65535}));
}

struct PropertiesCase {
  int32_t kind;
  bool ok;
  uint8_t readOnly;
  uint8_t parameter;
};

class AttParamPropertiesTest : public DeclarationsTest,
                               public ::testing::WithParamInterface<PropertiesCase> {};

TEST_P(AttParamPropertiesTest, DeclarationKindGivesTheFlags) {
  const PropertiesCase& c = GetParam();
  CAttParamInternal attParam(m_root.get(), Base(*m_root, "long"));
  EXPECT_EQ(attParam.SetProperties(c.kind), c.ok);
  EXPECT_EQ(attParam.IsReadOnly(), c.readOnly);
  EXPECT_EQ(attParam.IsParameter(), c.parameter);
  if (!c.ok) {
    EXPECT_EQ(m_root->GetStatusLevel(), PARSE_INTERNAL_ERROR);
    EXPECT_EQ(m_root->GetStatusText(), "CAttParamInternal::SetProperties() : eInstanceDecl is invalid.");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AttParamPropertiesTest,
                         ::testing::Values(PropertiesCase{eDeclReadOnlyAttribute, true, 1, 0},
                                           PropertiesCase{eDeclAttribute, true, 0, 0},
                                           PropertiesCase{eDeclReadOnlyParameter, true, 1, 1},
                                           PropertiesCase{eDeclParameter, true, 0, 1},
                                           PropertiesCase{eDeclNone, false, 0, 0}));

TEST_F(DeclarationsTest, OperationParameterDirections) {
  COperationParamInternal parameter(m_root.get(), Base(*m_root, "long"));
  EXPECT_TRUE(parameter.SetDirection(eDeclInParam));
  EXPECT_EQ(parameter.GetDirection(), COperationParamInternal::eIn);
  EXPECT_TRUE(parameter.SetDirection(eDeclOutParam));
  EXPECT_EQ(parameter.GetDirection(), COperationParamInternal::eOut);
  EXPECT_TRUE(parameter.SetDirection(eDeclInOutParam));
  EXPECT_EQ(parameter.GetDirection(), COperationParamInternal::eInOut);
  EXPECT_FALSE(parameter.SetDirection(eDeclParameter));
}

// A DIT reader that answers a fixed outcome.
class FakeDITReader : public IDITReader {
 public:
  static inline std::string s_lastFile;
  static inline std::string s_lastLanguage;
  static inline bool s_comErrorGiven = true;

  const CParseStatusInternal* Parse(const char* file, const char* comErrorDIT,
                                    const char* language) override {
    s_lastFile = file;
    s_lastLanguage = language;
    s_comErrorGiven = comErrorDIT != nullptr;
    m_status.SetStatus(PARSE_WARNINGS, "The parse process runs with warnings.", "std.dit", 4);
    m_status.AppendMessage("a.dit", 2, "first");
    m_status.AppendMessage("b.dit", 3, "second");
    return &m_status;
  }
  const char* GetText(int16_t qualifier, int16_t grade, int16_t code, int16_t, const char*, char* buffer,
                      uint32_t bufferLength, uint8_t* found) override {
    std::snprintf(buffer, bufferLength, "%d/%d/%d", qualifier, grade, code);
    if (found != nullptr) *found = 1;
    return buffer;
  }

 private:
  CParseStatusInternal m_status;
};

class DITListTest : public ::testing::Test {
 protected:
  void TearDown() override { SetDITReaderFactory(nullptr); }
  CDITInternal m_list{1};
};

TEST_F(DITListTest, LanguagesAreStoredOnce) {
  EXPECT_FALSE(m_list.AddDIT(nullptr, "x.dit"));
  EXPECT_FALSE(m_list.AddDIT("en_US", nullptr));
  EXPECT_TRUE(m_list.AddDIT("", "x.dit"));
  EXPECT_EQ(m_list.GetDITCount(), 0u);
  EXPECT_TRUE(m_list.AddDIT("en_US", "en.dit"));
  EXPECT_FALSE(m_list.AddDIT("en_US", "other.dit"));
  EXPECT_EQ(m_list.GetDITFiles().at("en_US"), "en.dit");
}

TEST_F(DITListTest, ParseWithoutOrWithAnUnknownLanguage) {
  ASSERT_TRUE(m_list.AddDIT("en_US", "en.dit"));
  CParseStatusInternal* status = m_list.ParseDIT("");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), PARSE_OK);
  EXPECT_EQ(status->GetStatusText(), "The parse process was not running.");

  status = m_list.ParseDIT("fr_FR");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), PARSE_FATAL);
  EXPECT_EQ(status->GetStatusText(), "DIT Language \"fr_FR\" is not defined.");

  uint8_t found = 1;
  char buffer[16];
  EXPECT_STREQ(m_list.GetErrorText(1, 2, 3, -1, nullptr, buffer, sizeof buffer, &found), "");
  EXPECT_EQ(found, 0);
}

TEST_F(DITListTest, ParseCopiesTheReadersOutcome) {
  ASSERT_TRUE(m_list.AddDIT("de_DE", "/dcd/de.dit"));
  EXPECT_EQ(m_list.ParseDIT("de_DE"), nullptr);  // no reader available

  SetDITReaderFactory([]() -> IDITReader* { return new FakeDITReader; });
  CParseStatusInternal* status = m_list.ParseDIT("de_DE");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(FakeDITReader::s_lastFile, "/dcd/de.dit");
  EXPECT_EQ(FakeDITReader::s_lastLanguage, "de_DE");
  EXPECT_FALSE(FakeDITReader::s_comErrorGiven);
  EXPECT_EQ(status->GetStatusLevel(), PARSE_WARNINGS);
  EXPECT_EQ(status->GetStatusFile(), "std.dit");
  EXPECT_EQ(status->GetStatusLine(), 4);
  ASSERT_EQ(status->GetMessageCount(), 2u);
  EXPECT_EQ(status->GetMessage(1)->text, "first");
  EXPECT_EQ(status->GetMessage(2)->file, "b.dit");
  EXPECT_EQ(status->GetMessage(2)->line, 3);

  char buffer[16];
  uint8_t found = 0;
  EXPECT_STREQ(m_list.GetErrorText(1, 2, 3, -1, nullptr, buffer, sizeof buffer, &found), "1/2/3");
  EXPECT_EQ(found, 1);
}

}  // namespace
