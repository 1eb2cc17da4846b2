/*
 * Builds a constant named "Header" by hand and checks what ReadHeader takes from it: versions,
 * names, companions and DIT files, along with the warnings recorded on the way. A test first makes
 * the root, then the struct type and the constant, writes member values into the constant's memory
 * through views, and calls ReadHeader last. Types and constants belong to the current root, so a
 * new root means building them again. Warnings are compared as whole lists, which also fixes their
 * order, except where a test searches for one.
 */
#include <gtest/gtest.h>

#include <set>

#include "ModelTestHelpers.h"

namespace {

using namespace dcdtest;

using TMembers = std::vector<std::pair<std::string, CDataTypeInternal*>>;

class HeaderReaderTest : public ::testing::Test {
 protected:
  void MakeRootFor(int32_t version) {
    m_root = MakeRoot(version);
    // The base folder is given as the path of a file; its last part is dropped when DIT names are
    // completed, so en.dit becomes /dcd/en.dit.
    m_root->SetBaseFolder("/dcd/driver.dcd");
  }

  CDataTypeInternal* T(const char* name) { return Base(*m_root, name); }
  CDataTypeInternal* Chars(int32_t n) { return MakeArray(*m_root, T("char"), {n}); }
  CDataTypeInternal* DITEntries(int32_t n) {
    return MakeArray(*m_root,
                     MakeStruct(*m_root, "TDIT", {{"szDitLanguage", Chars(8)}, {"szDIT", Chars(32)}}), {n});
  }
  CDataTypeInternal* Version() {
    return MakeStruct(*m_root, "TVersion",
                      {{"un8Major", T("octet")}, {"un8Minor", T("octet")}, {"un8Revision", T("octet")}});
  }

  // The members of a complete header, less the ones left out.
  TMembers FullMembers(const std::set<std::string>& without = {}) {
    TMembers members;
    // Takes a callable instead of a type, so that no type is created for a member that is left
    // out.
    const auto add = [&](const char* name, auto make) {
      if (without.count(name) == 0) members.emplace_back(name, make());
    };
    add("ftDeviceVersion", [&] { return T("float"); });
    add("szDriverName", [&] { return Chars(32); });
    add("ftDriverVersion", [&] { return T("float"); });
    add("szFactory", [&] { return Chars(16); });
    add("aDIT", [&] { return DITEntries(3); });
    add("aCompanion", [&] { return MakeArray(*m_root, MakeSequence(*m_root, T("char")), {3}); });
    add("GDI_Version", [&] { return Version(); });
    add("ulDCD_Version", [&] { return T("unsigned long"); });
    return members;
  }

  // The constant "Header" of a struct with the members; filled by the test.
  CConstantInternal* MakeHeader(const TMembers& members) {
    auto* type = MakeStruct(*m_root, "THeader", members);
    CConstantInternal* header = MakeConstant(*m_root, "Header", type);
    // Set before the members are filled, so tests may leave members at zero; without the mark
    // ReadHeader refuses the constant.
    header->MarkValueSet();
    EXPECT_TRUE(m_root->AddConstant(header));
    return header;
  }

  // Goes down by views, from the aDIT array to the entry at index and on to its two members. The
  // views share the header's memory, so nothing has to be written back. A failing ASSERT leaves
  // this helper, not the calling test.
  static void SetDIT(CInstanceInternal& header, uint32_t index, const char* language, const char* file) {
    CInstanceInternal dit(header.GetDCDInternal(), header.GetMemberType("aDIT"), "Header",
                          header.GetMemberDataPointer("aDIT"));
    CInstanceInternal entry(header.GetDCDInternal(),
                            static_cast<CDataTypeArrayInternal*>(dit.GetDataType())->GetElementType(),
                            "Header", dit.GetDataPointerByDim(index));
    ASSERT_TRUE(SetMember(entry, "szDitLanguage", language, eLiteralString));
    ASSERT_TRUE(SetMember(entry, "szDIT", file, eLiteralString));
  }

  void FillFull(CInstanceInternal& header) {
    ASSERT_TRUE(SetMember(header, "ftDeviceVersion", "1.5", eLiteralFloat));
    ASSERT_TRUE(SetMember(header, "szDriverName", "\"abc\"", eLiteralString));
    ASSERT_TRUE(SetMember(header, "ftDriverVersion", "2.05", eLiteralFloat));
    ASSERT_TRUE(SetMember(header, "szFactory", "\"Brevindal\"", eLiteralString));
    SetDIT(header, 0, "\"en_US\"", "\"en.dit\"");
    // An entry with an empty language is passed over without a warning, while a second file for
    // en_US is refused with one. Of the three entries one is left.
    SetDIT(header, 1, "\"\"", "\"skipped.dit\"");
    SetDIT(header, 2, "\"en_US\"", "\"again.dit\"");
    CInstanceInternal companions(m_root.get(), header.GetMemberType("aCompanion"), "Header",
                                 header.GetMemberDataPointer("aCompanion"));
    // The third companion stays an empty sequence and must not show up in the list.
    for (uint32_t i = 0; i < 2; ++i) {
      CInstanceInternal companion(
          m_root.get(), static_cast<CDataTypeArrayInternal*>(companions.GetDataType())->GetElementType(),
          "Header", companions.GetDataPointerByDim(i));
      ASSERT_TRUE(companion.InitializeFromLiteral(i == 0 ? "\"morvik\"" : "\"halden\"", eLiteralString));
    }
    CInstanceInternal version(m_root.get(), header.GetMemberType("GDI_Version"), "Header",
                              header.GetMemberDataPointer("GDI_Version"));
    ASSERT_TRUE(SetMember(version, "un8Major", "4", eLiteralUnsigned));
    ASSERT_TRUE(SetMember(version, "un8Minor", "3", eLiteralUnsigned));
    ASSERT_TRUE(SetMember(header, "ulDCD_Version", "0x01020300", eLiteralUnsigned));
  }

  std::vector<std::string> Warnings() const {
    std::vector<std::string> texts;
    // Message numbers start at 1, hence the bounds.
    for (uint32_t i = 1; i <= m_root->GetMessageCount(); ++i) texts.push_back(m_root->GetMessage(i)->text);
    return texts;
  }

  std::unique_ptr<CDCDInternal> m_root;
};

TEST_F(HeaderReaderTest, CompleteHeader) {
  MakeRootFor(eGDI43);
  CConstantInternal* header = MakeHeader(FullMembers());
  FillFull(*header);
  ASSERT_TRUE(m_root->ReadHeader());

  // The part after the point is read as two decimals and goes into the second byte: 1.5 is 1.50,
  // and 50 is 0x32.
  EXPECT_EQ(m_root->GetDeviceVersion(), 0x01320000u);
  EXPECT_EQ(m_root->GetDriverVersion(), 0x02050000u);  // 2.05 is 2.5.0.0
  EXPECT_EQ(m_root->GetDriverName(), "abc");
  EXPECT_EQ(m_root->GetFactory(), "Brevindal");
  // Major 4 and minor 3 fill the two upper bytes; un8Revision was left at 0.
  EXPECT_EQ(m_root->GetHeaderGDIVersion(), 0x04030000u);
  EXPECT_EQ(m_root->GetHeaderDCDVersion(), 0x01020300u);
  EXPECT_EQ(m_root->GetCompanions(), (std::vector<std::string>{"morvik", "halden"}));

  const auto& dits = m_root->GetDITInternal().GetDITFiles();
  ASSERT_EQ(dits.size(), 1u);
  EXPECT_EQ(dits.at("en_US"), "/dcd/en.dit");
  EXPECT_EQ(
      Warnings(),
      (std::vector<std::string>{
          "Get DIT files from Header failed. DIT File \"/dcd/again.dit\" is not valid for \"en_US\"."}));
}

TEST_F(HeaderReaderTest, MissingVersionsTakeTheirDefaults) {
  MakeRootFor(eGDI44);
  CConstantInternal* header = MakeHeader(FullMembers({"GDI_Version", "ulDCD_Version"}));
  ASSERT_TRUE(SetMember(*header, "ftDriverVersion", "1.5", eLiteralFloat));
  ASSERT_TRUE(m_root->ReadHeader());
  // The GDI version falls back to the one the root was made for, 4.4 here, and the DCD version to
  // the driver version, where 1.5 gives 0x01320000.
  EXPECT_EQ(m_root->GetHeaderGDIVersion(), 0x04040000u);
  EXPECT_EQ(m_root->GetHeaderDCDVersion(), m_root->GetDriverVersion());
  EXPECT_EQ(m_root->GetHeaderDCDVersion(), 0x01320000u);
  // The other members exist but hold zeros, which brings no warning.
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"GDIVersion was not found in the constant \"Header\".",
                                                  "DCDVersion was not found in the constant \"Header\"."}));
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_NOT_PARSED);  // warnings never set the level
}

TEST_F(HeaderReaderTest, AlternativeElementsAndWrongKinds) {
  MakeRootFor(eGDI43);
  // ulDeviceVersion and GDI_DCD_Version take the place of the elements used in the full header,
  // aCompanion holds char arrays instead of sequences, and ftDriverVersion and aDIT have types
  // that must be refused with a warning.
  CConstantInternal* header = MakeHeader(
      {{"ulDeviceVersion", T("unsigned long")},
       {"szDriverName", Chars(8)},
       {"ftDriverVersion", T("long")},
       {"aDIT", T("long")},
       {"aCompanion", MakeArray(*m_root, Chars(4), {2})},
       {"GDI_DCD_Version",
        MakeStruct(*m_root, "TDcd", {{"uchMajorVersion", T("octet")}, {"uchMinorVersion", T("octet")}})}});
  ASSERT_TRUE(SetMember(*header, "ulDeviceVersion", "0x03000000", eLiteralUnsigned));
  ASSERT_TRUE(SetMember(*header, "szDriverName", "\"12345678\"", eLiteralString));
  CInstanceInternal companions(m_root.get(), header->GetMemberType("aCompanion"), "Header",
                               header->GetMemberDataPointer("aCompanion"));
  CInstanceInternal second(m_root.get(),
                           static_cast<CDataTypeArrayInternal*>(companions.GetDataType())->GetElementType(),
                           "Header", companions.GetDataPointerByDim(1));
  // Four characters fill the array without a terminator. The first companion stays empty and is
  // left out.
  ASSERT_TRUE(second.InitializeFromLiteral("\"abcd\"", eLiteralString));
  CInstanceInternal dcd(m_root.get(), header->GetMemberType("GDI_DCD_Version"), "Header",
                        header->GetMemberDataPointer("GDI_DCD_Version"));
  ASSERT_TRUE(SetMember(dcd, "uchMajorVersion", "4", eLiteralUnsigned));
  ASSERT_TRUE(SetMember(dcd, "uchMinorVersion", "2", eLiteralUnsigned));

  ASSERT_TRUE(m_root->ReadHeader());
  EXPECT_EQ(m_root->GetDeviceVersion(), 0x03000000u);
  EXPECT_EQ(m_root->GetDriverName(), "12345678");  // the whole array, no terminator needed
  // A member of the wrong type is skipped, so the version keeps 0 and reading goes on.
  EXPECT_EQ(m_root->GetDriverVersion(), 0u);
  EXPECT_EQ(m_root->GetCompanions(), (std::vector<std::string>{"abcd"}));
  // 4 and 2 from the two octets give 0x04020000.
  EXPECT_EQ(m_root->GetHeaderGDIVersion(), 0x04020000u);
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{"Header element \"ftDriverVersion\" is not a float.",
                                      "Factory was not found in the constant \"Header\".",
                                      "Header element \"aDIT\" is not a array. Could not found DIT files.",
                                      "DCDVersion was not found in the constant \"Header\"."}));
}

TEST_F(HeaderReaderTest, HeaderConstantItself) {
  MakeRootFor(eGDI43);
  // A missing header is not a failure: the call succeeds with one warning, and the elements it
  // would hold are not reported one by one.
  EXPECT_TRUE(m_root->ReadHeader());
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{"Constant \"Header\" was not found. Could not found DIT files."}));

  MakeRootFor(eGDI43);
  CConstantInternal* notStruct = MakeConstant(*m_root, "Header", T("long"));
  notStruct->MarkValueSet();
  ASSERT_TRUE(m_root->AddConstant(notStruct));
  EXPECT_TRUE(m_root->ReadHeader());
  EXPECT_EQ(Warnings(),
            (std::vector<std::string>{"Constant \"Header\" is not a structure. Could not found DIT files."}));

  MakeRootFor(eGDI43);
  // Built without MakeHeader, which would set the mark. A header with no value is the case here
  // that makes ReadHeader fail, with an error status instead of a warning.
  auto* unset = new CConstantInternal(m_root.get(), MakeStruct(*m_root, "THeader", FullMembers()));
  ASSERT_TRUE(unset->SetInstanceName("Header"));
  ASSERT_TRUE(m_root->AddConstant(unset));
  EXPECT_FALSE(m_root->ReadHeader());
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_INTERNAL_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "Constant \"Header\" is not initialized.");
}

TEST_F(HeaderReaderTest, DITEntriesMustBeStrings) {
  MakeRootFor(eGDI43);
  MakeHeader({{"aDIT", MakeArray(*m_root,
                                 MakeStruct(*m_root, "TDIT",
                                            {{"szDitLanguage", MakeArray(*m_root, T("long"), {2})},
                                             {"szDIT", Chars(4)}}),
                                 {1})}});
  ASSERT_TRUE(m_root->ReadHeader());
  const std::vector<std::string> warnings = Warnings();
  // Searched for instead of comparing the list, since the elements this header lacks give warnings
  // of their own.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "\"szDitLanguage\" is not a string. Could not found DIT files."),
            warnings.end());
  EXPECT_EQ(m_root->GetDITInternal().GetDITCount(), 0u);
}

}  // namespace
