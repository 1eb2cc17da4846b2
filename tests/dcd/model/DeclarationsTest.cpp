/*
 * Checks the declaration side of the model: reference counting, text IDs, function IDs, array
 * dimensions and parameter flags, then the list that assigns DIT files to languages. The
 * declaration tests share a fixture with a fresh root; constants made there are handed to it, and
 * refused calls are checked through the status it holds. The DIT tests write small files into a
 * temporary folder, register them by language and then parse, so AddDIT has to come before
 * ParseDIT and the texts can be looked up after that.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ModelTestHelpers.h"
#include "TestFolders.h"

namespace {

using namespace dcdtest;

class DeclarationsTest : public ::testing::Test {
 protected:
  std::unique_ptr<CDCDInternal> m_root = MakeRoot();

  // The constant is handed to the root after it has its value, and the returned pointer is for
  // reading, not for deleting. AddConstant must succeed, so names are chosen to differ within a
  // test.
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
  // A null root is enough here, since the reference count alone is under test. The counter is held
  // by reference and must outlive the probe.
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
  // No CRefPtr has held this object, so no release would delete it; with a count of zero this call
  // does, and deleted goes from 1 to 2.
  unstored->DeleteIfUnreferenced();
  EXPECT_EQ(deleted, 2);
}

TEST_F(DeclarationsTest, EachTextKindIsGivenOnceWithAtMostThreeIDs) {
  CIBlockInternal block(m_root.get());
  EXPECT_FALSE(block.HasTextLists());
  // Four IDs are one too many. The refusal stores nothing, which is why the three IDs two lines on
  // still count as the first list for this kind.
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
  // With no text lists there is no group to fill, so a valid ID is accepted without creating a
  // text block. The range check still applies: 70000 is above 65535.
  EXPECT_TRUE(withoutLists.SetDITAreaID(12));
  EXPECT_EQ(withoutLists.GetTextBlock(), nullptr);
  EXPECT_FALSE(withoutLists.SetDITAreaID(70000));

  CIBlockInternal attribute(m_root.get());
  ASSERT_TRUE(attribute.SetError({4}));
  // The refused value must leave the groups at zero, or 12 could no longer go in on the next line.
  EXPECT_FALSE(attribute.SetDITAreaID(70000));
  ASSERT_TRUE(attribute.SetDITAreaID(12));
  ASSERT_TRUE(attribute.SetDITAreaID(99));  // groups already set stay
  const auto& block = *attribute.GetTextBlock();
  for (int kind = 0; kind < kTextKindCount; ++kind) {
    // Three numbers make up a group and the area ID comes first: for kind 1 it sits at index 3,
    // and index 4 must still be 0.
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
  // 65536 is one past the 16-bit range. The failed call leaves id alone, so it still holds 65535
  // from the call before.
  EXPECT_FALSE(CIBlockInternal::ParseTextID("65536", id));
  EXPECT_EQ(id, 65535);

  EXPECT_TRUE(CIBlockInternal::TextIDFromConstant(Constant("K1", "unsigned long", "65535"), id));
  EXPECT_FALSE(CIBlockInternal::TextIDFromConstant(Constant("K2", "long", "65536"), id));
  EXPECT_FALSE(CIBlockInternal::TextIDFromConstant(Constant("K3", "double", "1.0", eLiteralFloat), id));
}

// Modules, interfaces and operations draw on one set of numbers kept by the root. The number
// counts and not its spelling: 7, 0x7 and a short constant of value 7 collide.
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
  // Control holds 1 as well, yet 1 is still free, whereas 0x7 was refused above because first had
  // registered it.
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
  // Has to be read as unsigned: as a signed 16-bit value 0xFFFF would be -1 and be refused.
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

// The four accepted kinds cover the combinations of the two flags; eDeclNone stands for a kind
// that is not an attribute or parameter declaration.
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

class DITListTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = dcd_test::MakeTestFolder("dcd_dit_list"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string Write(const std::string& name, const std::string& content) {
    return dcd_test::WriteFile(m_dir, name, content);
  }

  // A DIT with one message in area 1000, and the standard DIT beside it
  // that the search by language finds.
  std::string WriteDITs() {
    // The standard DIT has to lie in the same folder as device.dit. Its path is not returned, as
    // the reader finds it by itself.
    Write("gdi_baseerror_en_US.dit",
          "Declaration\n  5: ComReturn;\nEnd_Declaration;\n\n"
          "ComReturn\n  Error\n    5: 'Time-out while waiting for the device.';\n  "
          "End_Error;\nEnd_ComReturn;\n");
    return Write("device.dit",
                 "Declaration\n  1000: Texts;\nEnd_Declaration;\n\n"
                 "Texts\n  Message\n    1: 'Measurement @1@ started.';\n  End_Message;\nEnd_Texts;\n");
  }

  std::filesystem::path m_dir;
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

  // Starts at 1 so that the check for 0 proves the lookup wrote it.
  uint8_t found = 1;
  char buffer[16];
  EXPECT_STREQ(m_list.GetErrorText(1, 2, 3, -1, nullptr, buffer, sizeof buffer, &found), "");
  EXPECT_EQ(found, 0);
}

TEST_F(DITListTest, ParseReadsTheLanguagesDITWithItsStandardDIT) {
  ASSERT_TRUE(m_list.AddDIT("en_US", WriteDITs().c_str()));
  CParseStatusInternal* status = m_list.ParseDIT("en_US");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), PARSE_OK) << status->GetStatusText();

  char buffer[64];
  uint8_t found = 0;
  // The text one takes the place of @1@ in message 1. The explicit \0 and the literal's own
  // terminator leave two zero bytes at the end of the arguments.
  EXPECT_STREQ(m_list.GetErrorText(0, 1, 0, 0, "one\0", buffer, sizeof buffer, &found),
               "Measurement one started.");
  EXPECT_EQ(found, 1);
  // -5 is answered with entry 5 of the standard DIT's error texts, as device.dit has no error
  // texts.
  EXPECT_STREQ(m_list.GetErrorText(0, 0, 0, -5, nullptr, buffer, sizeof buffer, &found),
               "Time-out while waiting for the device.");
  // found was 1 after the first lookup, so the failed one must reset it as well as return an empty
  // string.
  EXPECT_STREQ(m_list.GetErrorText(0, 1, 7, 0, nullptr, buffer, sizeof buffer, &found), "");
  EXPECT_EQ(found, 0);
}

TEST_F(DITListTest, ParseCopiesTheReadersStatusAndMessages) {
  // No standard DIT beside it: the reader records a warning.
  const std::string file = Write("alone.dit",
                                 "Declaration\n  1000: Texts;\nEnd_Declaration;\n\n"
                                 "Texts\n  Text\n    1: 'Ready';\n  End_Text;\nEnd_Texts;\n");
  ASSERT_TRUE(m_list.AddDIT("fr_FR", file.c_str()));
  CParseStatusInternal* status = m_list.ParseDIT("fr_FR");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), PARSE_WARNINGS);
  ASSERT_GE(status->GetMessageCount(), 1u);
  EXPECT_EQ(status->GetMessage(1)->text, "Standard DIT was not found.");

  const std::string broken = Write("broken.dit", "Declaration\n  1000 Texts\n");
  ASSERT_TRUE(m_list.AddDIT("de_DE", broken.c_str()));
  status = m_list.ParseDIT("de_DE");
  ASSERT_NE(status, nullptr);
  // The colon after 1000 is missing. The comparison relies on the levels being ordered, so a
  // status above the syntax error passes as well.
  EXPECT_GE(status->GetStatusLevel(), PARSE_SYNTAX_ERROR);
  EXPECT_NE(status->GetStatusFile(), "");
}

}  // namespace
