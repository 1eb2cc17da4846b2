/*
 * Builds small DCD models in memory, runs SemanticPass over them and checks the GDI version found,
 * the warnings and errors, and the modules and layouts that result. Start must come first in a
 * test, since the helpers and type lookups work on the root it creates; a second Start discards
 * that model, so one test can run several scenarios. Types, constants, interfaces and modules are
 * then added, and the pass runs last. A result of 0 still allows warnings, while -1 comes with the
 * status text of the error. The final tests cover the root's own tables, a fatal error before the
 * pass, and the release of half-built objects.
 */
#include <gtest/gtest.h>

#include "ModelTestHelpers.h"

namespace {

using namespace dcdtest;

// HasWarning is asked for these two texts. This one is expected when the version constants and the
// header do not fit together, whatever version was set at the start.
constexpr const char* kConflict =
    "GDI Version conflict found. Specified GDI Version doesn't match the GetDCDVersion() result.";
// Expected only when Start was told that the version came from the macro and the detected version
// differs; a plain Start(eGDI43) followed by a detected 4.4 does not give it.
constexpr const char* kMacroConflict =
    "GDI Version conflict found. GDI_DCD_VER doesn't match the GetDCDVersion() result.";

class SemanticPassTest : public ::testing::Test {
 protected:
  // Replacing m_root ends the previous model, so pointers taken from it must not be used
  // afterwards. The version is set before the base types are declared because the size of
  // InterfaceRef depends on it: 8 for 4.3, 16 for 4.4. A failed ASSERT in this and the other
  // helpers leaves only the helper, not the calling test.
  void Start(int32_t version, bool fromMacro = false) {
    m_root = std::make_unique<CDCDInternal>(nullptr, nullptr, nullptr, 1, 1);
    m_root->SetGDIVersion(version, fromMacro);
    ASSERT_TRUE(m_root->DeclareBaseTypes());
    ASSERT_TRUE(m_root->DeclareBaseConstants());
  }
  CDataTypeInternal* T(const char* name) { return Base(*m_root, name); }

  // const <typeName> CA_GDI_Version = { 4 };
  void VersionConstant(const char* typeName) {
    // Callers vary only the type's name. Version detection reads it together with the number of
    // aDIT entries in the header.
    CDataTypeStructInternal* type = MakeStruct(*m_root, typeName, {{"major", T("octet")}});
    ASSERT_TRUE(m_root->AddDataType(type));
    CConstantInternal* constant = MakeConstant(*m_root, "CA_GDI_Version", type);
    constant->MarkValueSet();
    ASSERT_TRUE(m_root->AddConstant(constant));
  }

  // A "Header" with an aDIT array of the given size and GDI_Version.
  void Header(int32_t ditEntries, int major, int minor, int revision = 0) {
    // An entry is 8 + 16 chars, and the entries stay unfilled: the version tests need only their
    // number and the three version bytes behind them.
    CDataTypeInternal* language = MakeArray(*m_root, T("char"), {8});
    CDataTypeInternal* file = MakeArray(*m_root, T("char"), {16});
    CDataTypeInternal* entry = MakeStruct(*m_root, "TDIT", {{"szDitLanguage", language}, {"szDIT", file}});
    CDataTypeInternal* version =
        MakeStruct(*m_root, "TVersion",
                   {{"un8Major", T("octet")}, {"un8Minor", T("octet")}, {"un8Revision", T("octet")}});
    CDataTypeStructInternal* type = MakeStruct(
        *m_root, "THeader", {{"aDIT", MakeArray(*m_root, entry, {ditEntries})}, {"GDI_Version", version}});
    CConstantInternal* header = MakeConstant(*m_root, "Header", type);
    // GDI_Version follows aDIT, so its place moves with ditEntries and has to be asked from the
    // laid-out type. With 10 entries of 24 chars it lies behind 240 chars.
    uint8_t* at = header->GetData() + type->GetElementByName("GDI_Version")->GetOffset();
    at[0] = static_cast<uint8_t>(major);
    at[1] = static_cast<uint8_t>(minor);
    at[2] = static_cast<uint8_t>(revision);
    header->MarkValueSet();
    ASSERT_TRUE(m_root->AddConstant(header));
  }

  // A module holding one interface, as every DCD of GDI 4.3 and later does.
  CModuleInternal* AddModuleWithInterface(const std::string& name, uint32_t id, uint32_t interfaceID) {
    // Uses EXPECT instead of ASSERT because a googletest ASSERT returns without a value and cannot
    // stand in a function that returns a pointer.
    CModuleInternal* module = MakeModule(*m_root, name, id);
    EXPECT_TRUE(module->AddInterface(MakeInterface(*m_root, name + "Fct", interfaceID)));
    EXPECT_TRUE(m_root->AddModule(module));
    return module;
  }

  // The control interfaces of a GDI 4.2 DCD, IOFunction taking a port.
  void ControlInterfaces() {
    CInterfaceInternal* deviceBase = MakeInterface(*m_root, "DeviceBaseFct", 1000);
    COperationInternal* io = MakeOperation(*m_root, "IOFunction", 1001);
    // The default "2" is checked later: in a GDI 4.2 model the pass turns this parameter into the
    // initiate parameter of an ordinary module.
    AddParam(*io, eDeclInParam, "port", T("long"), "2");
    ASSERT_TRUE(deviceBase->AddOperation(io));
    ASSERT_TRUE(m_root->AddGlobalInterface(deviceBase));
    ASSERT_TRUE(m_root->AddGlobalInterface(MakeInterface(*m_root, "TransitionFct", 1002)));
  }

  // Owns the model under test. The objects added to it are built with a plain pointer to this
  // root, so they must not be used once it is reset.
  std::unique_ptr<CDCDInternal> m_root;
};

// One row of the detection table: the first group of fields describes the constants to build, and
// index, conflict and interfaceRefSize are the results expected after the pass.
struct VersionCase {
  const char* label;
  const char* versionType;
  int32_t ditEntries;
  int major, minor, revision;
  int32_t index;
  bool conflict;
  uint32_t interfaceRefSize;
};

class VersionDetectionTest : public SemanticPassTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionDetectionTest, VersionFromTheDCDsOwnConstants) {
  const VersionCase& c = GetParam();
  // Each row starts as 4.3, so any other resulting version can only come from the constants added
  // next.
  Start(eGDI43);
  VersionConstant(c.versionType);
  Header(c.ditEntries, c.major, c.minor, c.revision);
  AddModuleWithInterface("xm", 5000, 5100);
  ASSERT_EQ(m_root->SemanticPass(), 0) << m_root->GetStatusText();
  EXPECT_EQ(m_root->GetGDIVersion(), c.index);
  EXPECT_EQ(HasWarning(*m_root, kConflict), c.conflict);
  // Looked up after the pass, because the pass adapts the size of InterfaceRef to the version it
  // detected.
  EXPECT_EQ(T("InterfaceRef")->GetSize(), c.interfaceRefSize);
}

// The type name and the aDIT size must agree: TA_GDI_Version with 10 entries gives 4.3, A_VERSION
// with 20 gives 4.4 and with 255 gives 4.5. A_VERSION with 10 entries fits no version, so the
// result is eGDIUnknown with a warning and references of 8 bytes, although the header says 4.4. A
// differing revision keeps 4.3 but still warns. The labels become test names, so they must be
// unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionDetectionTest,
    ::testing::Values(VersionCase{"gdi43_type", "TA_GDI_Version", 10, 4, 3, 0, eGDI43, false, 8},
                      VersionCase{"gdi44_header", "A_VERSION", 20, 4, 4, 0, eGDI44, false, 16},
                      VersionCase{"gdi45_header", "A_VERSION", 255, 4, 5, 0, eGDI45, false, 16},
                      VersionCase{"a_version_ten_entries", "A_VERSION", 10, 4, 4, 0, eGDIUnknown, true, 8},
                      VersionCase{"other_type", "SOME_VERSION", 20, 4, 4, 0, eGDIUnknown, true, 8},
                      VersionCase{"revision_differs", "TA_GDI_Version", 10, 4, 3, 1, eGDI43, true, 8}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SemanticPassTest, TopLevelDefinitionsAreRefusedFromGDI43On) {
  Start(eGDI43);
  VersionConstant("TA_GDI_Version");
  // Both kinds of definition are present here, and the error names the operation, so operations
  // are checked before interfaces. The next two models hold one kind each to reach the other
  // messages.
  ASSERT_TRUE(m_root->AddGlobalInterface(MakeInterface(*m_root, "Loose", 10)));
  ASSERT_TRUE(m_root->AddGlobalOperation(MakeOperation(*m_root, "loose", 11)));
  EXPECT_EQ(m_root->SemanticPass(), -1);
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_VERSION_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "Global operations are not allowed in DCD Version 4.3 or higher!");

  Start(eGDI43);
  VersionConstant("TA_GDI_Version");
  ASSERT_TRUE(m_root->AddGlobalInterface(MakeInterface(*m_root, "Loose", 10)));
  EXPECT_EQ(m_root->SemanticPass(), -1);
  EXPECT_EQ(m_root->GetStatusText(), "Global interfaces are not allowed in DCD Version 4.3 or higher!");

  Start(eGDI43);
  VersionConstant("TA_GDI_Version");
  // A forward declaration alone is enough for the error, even though no interface of that name
  // exists.
  ASSERT_TRUE(m_root->AddForwardDecl(new CForwardDecl(m_root.get(), "Later", 0)));
  EXPECT_EQ(m_root->SemanticPass(), -1);
  EXPECT_EQ(m_root->GetStatusText(),
            "Global forward interface declarations are not allowed in DCD Version 4.3 or higher!");
}

TEST_F(SemanticPassTest, GDI42ModelGetsThePredefinedModules) {
  Start(eGDI42);
  ControlInterfaces();
  CModuleInternal* xm = MakeModule(*m_root, "xm", 5000);
  ASSERT_TRUE(m_root->AddModule(xm));
  // The last argument 1 marks the declaration as abstract, which is why the warning text looked
  // for below says "abstract Known". The matching interface is added after it, so order does not
  // matter for resolving.
  ASSERT_TRUE(m_root->AddForwardDecl(new CForwardDecl(m_root.get(), "Known", 1)));
  ASSERT_TRUE(m_root->AddGlobalInterface(MakeInterface(*m_root, "Known", 1003, true)));
  ASSERT_TRUE(m_root->AddForwardDecl(new CForwardDecl(m_root.get(), "Never", 0)));
  ASSERT_EQ(m_root->SemanticPass(), 0) << m_root->GetStatusText();

  EXPECT_EQ(m_root->GetGDIVersion(), eGDI42);
  // In a 4.2 model the top-level interfaces move into two generated modules: ID 0 takes the two
  // control interfaces, ID 1 the remaining ones.
  const CModuleInternal* control = m_root->FindModule(0);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetName(), "Control");
  EXPECT_NE(control->GetInterfaceByName("DeviceBaseFct"), nullptr);
  EXPECT_NE(control->GetInterfaceByName("TransitionFct"), nullptr);
  // The module that holds IOFunction gets no initiate parameter itself; the port goes to xm, which
  // declared none.
  EXPECT_TRUE(control->GetInitiateParams().empty());
  const CModuleInternal* global = m_root->FindModule(1);
  ASSERT_NE(global, nullptr);  // "Known" is neither DeviceBaseFct nor TransitionFct
  EXPECT_NE(global->GetInterfaceByName("Known"), nullptr);
  ASSERT_EQ(xm->GetInitiateParams().size(), 1u);
  // With a single initiate parameter the instance is that parameter itself. With several it is a
  // structure named "InitiateParam", as the nesting test shows.
  EXPECT_EQ(xm->GetInitiateParamInstance()->GetName(), "port");
  EXPECT_EQ(CInstanceInternal::GetLongValue(xm->GetInitiateParamInstance()), 2);

  // Neither an unresolved forward declaration nor a missing "Header" fails the pass; both end as
  // warnings.
  EXPECT_TRUE(HasWarning(*m_root, "Forward interface decl Never could not be resolved."));
  EXPECT_FALSE(HasWarning(*m_root, "Forward interface decl abstract Known could not be resolved."));
  EXPECT_TRUE(HasWarning(*m_root, "Constant \"Header\" was not found. Could not found DIT files."));
}

TEST_F(SemanticPassTest, GDI42ModelWithoutOtherTopLevelDefinitionsHasNoGlobalModule) {
  Start(eGDI42);
  ControlInterfaces();
  ASSERT_EQ(m_root->SemanticPass(), 0) << m_root->GetStatusText();
  EXPECT_NE(m_root->FindModule(0), nullptr);
  // Module 1 is made only when a top-level definition is left over after the control interfaces
  // have been taken out.
  EXPECT_EQ(m_root->FindModule(1), nullptr);

  Start(eGDI42);
  // DeviceBaseFct alone is not enough for a 4.2 model: the pass stops with a version error that
  // names the absent interface.
  ASSERT_TRUE(m_root->AddGlobalInterface(MakeInterface(*m_root, "DeviceBaseFct", 1000)));
  EXPECT_EQ(m_root->SemanticPass(), -1);
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_VERSION_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "TransitionFct is not available.");
}

TEST_F(SemanticPassTest, InterfaceReferencesFollowTheDetectedVersion) {
  // Parsed as GDI 4.3 (no GDI_DCD_VER), but the DCD is written for 4.4.
  Start(eGDI43);
  VersionConstant("A_VERSION");
  Header(20, 4, 4);
  CModuleInternal* module = AddModuleWithInterface("xm", 5000, 5100);
  // The reference sits between two longs so that a change of its size moves the member behind it.
  CDataTypeStructInternal* ref =
      MakeStruct(*m_root, "Ref", {{"a", T("long")}, {"r", T("InterfaceRef")}, {"b", T("long")}});
  // Type and constant belong to the module, not to the root, so the pass has to reach into modules
  // to lay them out again.
  ASSERT_TRUE(module->AddDataType(ref));
  CConstantInternal* constant = MakeConstant(*m_root, "REF", ref);
  ASSERT_TRUE(SetMember(*constant, "b", "77", eLiteralUnsigned));
  constant->MarkValueSet();
  ASSERT_TRUE(module->AddConstant(constant));
  // 4 + 8 + 4 bytes, with b at offset 12, as long as references have the 4.3 size.
  EXPECT_EQ(ref->GetSize(), 16u);

  ASSERT_EQ(m_root->SemanticPass(), 0) << m_root->GetStatusText();
  EXPECT_EQ(m_root->GetGDIVersion(), eGDI44);
  // After detection of 4.4 the reference takes 16 bytes: 4 + 16 + 4 = 24, and b moves from offset
  // 12 to 20.
  EXPECT_EQ(ref->GetSize(), 24u);
  // The value set before the pass must move along with its member. GetData is called again here
  // because the constant's data was laid out anew.
  EXPECT_EQ(ReadAt<int32_t>(constant->GetData() + 20), 77);
  EXPECT_FALSE(HasWarning(*m_root, kMacroConflict));
}

TEST_F(SemanticPassTest, VersionMacroAndVersionConstantDisagree) {
  Start(eGDI44, true);
  // Shows that the macro's version is in force before the pass, so the 8 bytes checked below are a
  // real change.
  EXPECT_EQ(T("InterfaceRef")->GetSize(), 16u);
  VersionConstant("TA_GDI_Version");
  Header(10, 4, 3);
  AddModuleWithInterface("xm", 5000, 5100);
  ASSERT_EQ(m_root->SemanticPass(), 0) << m_root->GetStatusText();
  // The DCD's own constants win over the macro, and the disagreement is only a warning.
  EXPECT_EQ(m_root->GetGDIVersion(), eGDI43);
  EXPECT_TRUE(HasWarning(*m_root, kMacroConflict));
  EXPECT_EQ(T("InterfaceRef")->GetSize(), 8u);

  // The counter-check: macro and constants both say 4.3, so neither conflict text may appear.
  Start(eGDI43, true);
  VersionConstant("TA_GDI_Version");
  Header(10, 4, 3);
  AddModuleWithInterface("xm", 5000, 5100);
  ASSERT_EQ(m_root->SemanticPass(), 0);
  EXPECT_FALSE(HasWarning(*m_root, kMacroConflict));
  EXPECT_FALSE(HasWarning(*m_root, kConflict));
}

TEST_F(SemanticPassTest, NestedModulesBecomeTopLevelWithTheirScopes) {
  Start(eGDI43);
  VersionConstant("TA_GDI_Version");
  Header(10, 4, 3);
  CModuleInternal* outer = MakeModule(*m_root, "Outer", 10);
  CModuleInternal* middle = MakeModule(*m_root, "Middle", 11);
  CModuleInternal* inner = MakeModule(*m_root, "Inner", 12);
  // One parameter per level, numbered from outside to inside, so that the order in which the pass
  // collects them can be checked.
  ASSERT_TRUE(outer->AddInitiateParam(MakeValued<CInitiateParamInternal>(*m_root, "p1", T("long"), "1")));
  ASSERT_TRUE(middle->AddInitiateParam(MakeValued<CInitiateParamInternal>(*m_root, "p2", T("long"), "2")));
  ASSERT_TRUE(inner->AddInitiateParam(MakeValued<CInitiateParamInternal>(*m_root, "p3", T("long"), "3")));
  ASSERT_TRUE(outer->AddInterface(MakeInterface(*m_root, "Shared", 20)));
  CInterfaceInternal* derived = MakeInterface(*m_root, "Derived", 21);
  // The base lives two modules further out, so its name can be resolved only if Inner sees the
  // interfaces of its enclosing modules.
  ASSERT_TRUE(derived->AddBaseInterfaceName("Shared"));
  ASSERT_TRUE(inner->AddInterface(derived));
  ASSERT_TRUE(middle->AddModule(inner));
  ASSERT_TRUE(outer->AddModule(middle));
  ASSERT_TRUE(m_root->AddModule(outer));

  ASSERT_EQ(m_root->SemanticPass(), 0) << m_root->GetStatusText();
  std::vector<std::string> names;
  // The argument is nullptr, so the root itself keeps the place in the walk that GetFirstModule
  // began; a second walk inside the loop would disturb it.
  for (CModuleInternal* m = m_root->GetFirstModule(); m != nullptr; m = m_root->GetNextModule(nullptr)) {
    names.push_back(m->GetName());
    EXPECT_TRUE(m->GetSubModules().empty());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Outer", "Middle", "Inner"}));
  // The same object is found again: nested modules are moved to the top level, not copied.
  ASSERT_EQ(m_root->FindModule(12), inner);

  const auto& parameters = inner->GetInitiateParams();
  ASSERT_EQ(parameters.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parameters[i]->GetName(), "p" + std::to_string(i + 1));
    // Positions count from 1, while the index into the list counts from 0.
    EXPECT_EQ(parameters[i]->GetPosition(), i + 1);
  }
  const CInstanceInternal* structure = inner->GetInitiateParamInstance();
  ASSERT_EQ(structure->GetName(), "InitiateParam");
  // The structure holds three longs at offsets 0, 4 and 8, so the last one is p3 with its value 3.
  EXPECT_EQ(ReadAt<int32_t>(structure->GetData() + 8), 3);
  // Parameters are handed inwards only: Middle has p1 and p2 but not Inner's p3.
  EXPECT_EQ(middle->GetInitiateParams().size(), 2u);
  EXPECT_NE(inner->GetInterfaceByName("Shared"), nullptr);  // taken over from the enclosing module
  ASSERT_EQ(derived->GetBaseInterfaces().size(), 1u);
}

TEST_F(SemanticPassTest, ModuleIDsStayUniqueAcrossNesting) {
  Start(eGDI43);
  VersionConstant("TA_GDI_Version");
  CModuleInternal* outer = MakeModule(*m_root, "Outer", 10);
  auto* nested = new CModuleInternal(m_root.get(), "Nested");
  nested->SetID(10);
  // Both AddModule calls accept the repeated ID 10, since the modules sit on different levels. The
  // clash is reported by the pass, which brings them to one level.
  ASSERT_TRUE(outer->AddModule(nested));
  ASSERT_TRUE(m_root->AddModule(outer));
  EXPECT_EQ(m_root->SemanticPass(), -1);
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SEMANTIC_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "The ID of module Nested is already defined.");
}

TEST_F(SemanticPassTest, RootTablesAndIdentifiers) {
  Start(eGDI42);
  // Objects the root is expected to refuse are held in a CRefPtr, so that the test releases them
  // itself.
  CRefPtr<CDataTypeStructInternal> named = MakeStruct(*m_root, "char", {{"a", T("long")}});
  EXPECT_FALSE(m_root->AddDataType(named.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "The datatype char is already defined.");

  CRefPtr<CConstantInternal> sameName = MakeConstant(*m_root, "Thing", T("long"));
  CDataTypeStructInternal* thing = MakeStruct(*m_root, "Thing", {{"a", T("long")}});
  ASSERT_TRUE(m_root->AddDataType(thing));
  // Constants and data types share one set of identifiers, so a constant cannot take the name of a
  // type.
  EXPECT_FALSE(m_root->AddConstant(sameName.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "Identifier Thing is already defined.");

  ASSERT_TRUE(m_root->AddGlobalInterface(MakeInterface(*m_root, "I", 20)));
  CRefPtr<CInterfaceInternal> sameID = new CInterfaceInternal(m_root.get(), "J", 0);
  sameID->SetID(20);
  // The name J is new; the ID 20 alone causes the refusal.
  EXPECT_FALSE(m_root->AddGlobalInterface(sameID.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "The ID of interface J is already defined.");

  ASSERT_TRUE(m_root->AddForwardDecl(new CForwardDecl(m_root.get(), "F", 0)));
  // This declaration can live on the stack only because the root refuses it and so does not keep
  // it.
  CForwardDecl again(m_root.get(), "F", 0);
  EXPECT_FALSE(m_root->AddForwardDecl(&again));
  EXPECT_TRUE(HasWarning(*m_root, "Forward interface declaration F is already defined."));

  EXPECT_TRUE(m_root->IsInterfaceDeclared("I"));
  EXPECT_TRUE(m_root->IsInterfaceDeclared("F"));
  EXPECT_FALSE(m_root->IsInterfaceDeclared("G"));
  CRefPtr<CModuleInternal> open = MakeModule(*m_root, "Open", 30);
  ASSERT_TRUE(open->AddForwardInterfaceDecl(new CForwardDecl(m_root.get(), "G", 0)));
  // G is declared only inside a module that is still open. The lookup finds it once that module is
  // on the stack, and must leave the stack as it was.
  m_root->m_oModuleStack.push(open.Get());
  EXPECT_TRUE(m_root->IsInterfaceDeclared("G"));
  EXPECT_EQ(m_root->m_oModuleStack.size(), 1u);
  // The test's reference to the module ends before the fixture destroys the root, so the module
  // must not stay on the root's stack.
  m_root->m_oModuleStack.pop();

  // A module-level forward declaration resolved by a top-level interface.
  ASSERT_TRUE(m_root->AddModule(MakeModule(*m_root, "Holder", 31)));
  ASSERT_TRUE(m_root->FindModule(31)->AddForwardInterfaceDecl(new CForwardDecl(m_root.get(), "Late", 0)));
  ASSERT_TRUE(m_root->AddGlobalInterface(MakeInterface(*m_root, "Late", 21)));
  // This holds without a semantic pass: the interface is already visible in the module once it has
  // been added at the top level.
  EXPECT_NE(m_root->FindModule(31)->GetInterfaceByName("Late"), nullptr);
}

TEST_F(SemanticPassTest, FatalScannerErrorSkipsThePass) {
  Start(eGDI43);
  // A fatal message recorded beforehand makes the pass return -1 and remains the status text,
  // instead of being replaced by an error of the pass.
  m_root->AddMessage(PARSE_FATAL, "Include nested to deeply");
  EXPECT_EQ(m_root->SemanticPass(), -1);
  EXPECT_EQ(m_root->GetStatusText(), "Include nested to deeply");
}

TEST_F(SemanticPassTest, ObjectsLeftOnTheGrammarStacksAreFreed) {
  Start(eGDI43);
  // As after a syntax error in the middle of a declaration.
  auto* type = new CDataTypeStructInternal(m_root.get());
  m_root->m_oDataTypeStack.push(type);
  // "long" also belongs to the root's base types, so clearing the stack must not free it a second
  // time. The same goes for the constant "true" pushed below.
  m_root->m_oDataTypeStack.push(T("long"));
  // The type is now used by both the type stack and this constant, and the constant in turn by the
  // instance pushed after it, so the release must cope with shared objects in any order.
  auto* constant = new CConstantInternal(m_root.get(), type);
  ASSERT_TRUE(constant->AllocMemory());
  m_root->m_oInstanceStack.push(constant);
  m_root->m_oInstanceStack.push(new CInstanceInternal(m_root.get(), constant));
  m_root->m_oDeclaratorStack.push(new CDeclarator("x"));
  auto* module = MakeModule(*m_root, "M", 10);
  m_root->m_oModuleStack.push(module);
  m_root->m_oInterfaceStack.push(MakeInterface(*m_root, "I", 11));
  m_root->m_oOperationStack.push(MakeOperation(*m_root, "o", 12));
  m_root->m_oIBlockStack.push(new CIBlockInternal(m_root.get()));
  m_root->m_oConstIdentifierStack.push(m_root->FindConstant("true"));
  m_root.reset();  // the sanitizer build reports anything left behind
}

}  // namespace
