/*
 * Checks how a module collects its contents and answers for them: initiate parameters, interfaces,
 * data types, nested modules and forward declarations. The tests build a small object tree under
 * one root, fill it through the module's Add calls and read the outcome from the return values and
 * from the root, which gathers the status level, the status text and the warnings. Objects
 * therefore have to be created against the same root that is inspected afterwards. Generated
 * structures and resolved base interfaces are read after their own step, CreateObjectStructures or
 * ResolveBaseInterfaces, has run on the filled module.
 */
#include <gtest/gtest.h>

#include "ModelTestHelpers.h"

namespace {

using namespace dcdtest;

// gtest builds a new fixture for each test, so a status text or warning left by one test cannot
// reach the next.
class ModuleTest : public ::testing::Test {
 protected:
  std::unique_ptr<CDCDInternal> m_root = MakeRoot();
  CDataTypeInternal* T(const char* name) { return Base(*m_root, name); }

  // The value is handed over as text, whatever the type; nullptr stands for no value text.
  CInitiateParamInternal* Initiate(const char* name, const char* type, const char* value) {
    return MakeValued<CInitiateParamInternal>(*m_root, name, T(type), value);
  }
};

TEST_F(ModuleTest, OneInitiateParameterServesItselfTwoGetAStructure) {
  CRefPtr<CModuleInternal> single = MakeModule(*m_root, "Single", 10);
  ASSERT_TRUE(single->AddInitiateParam(Initiate("port", "long", "7")));
  ASSERT_TRUE(single->CreateObjectStructures());
  // A single parameter needs no wrapper structure, so the type stays null and the parameter itself
  // is the instance.
  EXPECT_EQ(single->GetInitiateParamStructType(), nullptr);
  EXPECT_EQ(single->GetInitiateParamInstance()->GetName(), "port");

  CRefPtr<CModuleInternal> pair = MakeModule(*m_root, "Pair", 11);
  ASSERT_TRUE(pair->AddInitiateParam(Initiate("port", "long", "7")));
  ASSERT_TRUE(pair->AddInitiateParam(Initiate("baud", "unsigned long", "115200")));
  ASSERT_TRUE(pair->CreateObjectStructures());
  const CInstanceInternal* instance = pair->GetInitiateParamInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->GetName(), "InitiateParam");
  EXPECT_EQ(instance->GetInstanceKind(), eInstanceInitiateParam);
  EXPECT_EQ(instance->GetDataType()->GetName(), "InitiateParamStruct");
  // The values lie in the order they were added: the long 7 fills bytes 0 to 3, so the unsigned
  // long 115200 starts at offset 4.
  EXPECT_EQ(ReadAt<int32_t>(instance->GetData()), 7);
  EXPECT_EQ(ReadAt<uint32_t>(instance->GetData() + 4), 115200u);
  EXPECT_TRUE(instance->IsValueSet());
  // Positions count from 1 and the list index from 0, so index 1 holds position 2.
  EXPECT_EQ(pair->GetInitiateParams()[1]->GetPosition(), 2);

  CRefPtr<CModuleInternal> none = MakeModule(*m_root, "None", 12);
  // Without initiate parameters the instance is null, so callers have to test it before use.
  EXPECT_EQ(none->GetInitiateParamInstance(), nullptr);
}

TEST_F(ModuleTest, RefusedInitiateParameterLeavesAWarning) {
  CRefPtr<CModuleInternal> module = MakeModule(*m_root, "M", 10);
  ASSERT_TRUE(module->AddInitiateParam(Initiate("port", "long", nullptr)));
  CRefPtr<CInitiateParamInternal> again = Initiate("port", "short", nullptr);
  // The name decides: the second port is refused although its type is short instead of long.
  EXPECT_FALSE(module->AddInitiateParam(again.Get()));
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SEMANTIC_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "Initiateparam port is already defined in module M.");
  EXPECT_TRUE(HasWarning(*m_root, "Initiateparam port was not added to module M."));
  CRefPtr<CAttParamInternal> wrongKind = MakeAttParam(*m_root, "other", T("long"));
  EXPECT_FALSE(module->AddInitiateParam(wrongKind.Get()));
  // Both refusals together account for exactly two messages, so a change in how much either one
  // reports shows up here.
  EXPECT_EQ(m_root->GetMessageCount(), 2u);
}

TEST_F(ModuleTest, DuplicatesWithinAModule) {
  CRefPtr<CModuleInternal> module = MakeModule(*m_root, "M", 10);
  ASSERT_TRUE(module->AddInterface(MakeInterface(*m_root, "A", 20)));
  CRefPtr<CInterfaceInternal> sameID = new CInterfaceInternal(m_root.get(), "B", 0);
  sameID->SetID(20);
  // The names A and B differ, so it is the shared ID 20 that causes the refusal. The message names
  // the newcomer, not the interface already present.
  EXPECT_FALSE(module->AddInterface(sameID.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "Interface B is already defined in module M.");

  CRefPtr<CDataTypeStructInternal> type = MakeStruct(*m_root, "T", {{"a", T("long")}});
  ASSERT_TRUE(module->AddDataType(type.Get()));
  EXPECT_FALSE(module->AddDataType(type.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "Datatype T is already defined in module M.");
  EXPECT_EQ(module->GetDataType("T"), type.Get());

  // A top-level identifier cannot be reused inside a module.
  CRefPtr<CDataTypeStructInternal> clash = MakeStruct(*m_root, "long", {{"a", T("long")}});
  EXPECT_FALSE(module->AddDataType(clash.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "Identifier long is already defined.");

  ASSERT_TRUE(module->AddForwardInterfaceDecl(new CForwardDecl(m_root.get(), "F", 0)));
  CForwardDecl again(m_root.get(), "F", 0);
  // The refused declaration lives on the stack, so the module must not hold on to it after this
  // call.
  EXPECT_FALSE(module->AddForwardInterfaceDecl(&again));
  EXPECT_EQ(m_root->GetStatusText(), "Forward interface declaration F is already defined in module M.");
  EXPECT_TRUE(HasWarning(*m_root, "Forward interface declaration F was not added to module M."));
}

TEST_F(ModuleTest, ForwardInterfaceDeclarationsResolveOnMatchingAbstractFlag) {
  CRefPtr<CModuleInternal> module = MakeModule(*m_root, "M", 10);
  ASSERT_TRUE(module->AddForwardInterfaceDecl(new CForwardDecl(m_root.get(), "Plain", 0)));
  ASSERT_TRUE(module->AddForwardInterfaceDecl(new CForwardDecl(m_root.get(), "Abstract", 1)));
  // A forward declaration is enough to make the name count as an interface name, before any
  // interface of that name is added.
  EXPECT_TRUE(module->IsInterfaceName("Abstract"));
  ASSERT_TRUE(module->AddInterface(MakeInterface(*m_root, "Plain", 20)));
  ASSERT_TRUE(module->AddInterface(MakeInterface(*m_root, "Abstract", 21, false)));
  EXPECT_EQ(module->GetForwardInterfaceDecl("Plain"), nullptr);
  // The interface called Abstract was added, but its abstract flag does not match the declaration,
  // which therefore stays open. The matching Plain declaration was removed when its interface
  // arrived.
  ASSERT_NE(module->GetForwardInterfaceDecl("Abstract"), nullptr);
  // An unresolved declaration is no failure: the check returns true and leaves a warning.
  ASSERT_TRUE(module->CheckForwardDecl());
  EXPECT_EQ(Warnings(*m_root),
            (std::vector<std::string>{"Forward interface decl abstract Abstract could not be resolved."}));
}

TEST_F(ModuleTest, InterfaceIterationInIDOrder) {
  CRefPtr<CModuleInternal> module = MakeModule(*m_root, "M", 10);
  EXPECT_EQ(module->GetFirstInterface(), nullptr);
  // The interfaces are added with IDs 30, 15 and 20, so insertion order and ID order differ and
  // the walk must give 15, 20, 30, which is A, B, C.
  ASSERT_TRUE(module->AddInterface(MakeInterface(*m_root, "C", 30)));
  ASSERT_TRUE(module->AddInterface(MakeInterface(*m_root, "A", 10 + 5)));
  ASSERT_TRUE(module->AddInterface(MakeInterface(*m_root, "B", 20)));
  EXPECT_EQ(module->GetNextInterface(module->GetInterfaceByID(15)), nullptr);  // no First yet
  std::vector<std::string> names;
  // Passing nullptr continues from the position the module remembers, which GetFirstInterface has
  // set.
  for (CInterfaceInternal* i = module->GetFirstInterface(); i != nullptr;
       i = module->GetNextInterface(nullptr)) {
    names.push_back(i->GetName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  // An explicit interface works as the starting point even after the walk has reached its end: A
  // has ID 15, and the next higher ID is 20, which is B.
  EXPECT_EQ(module->GetNextInterface(module->GetInterfaceByName("A"))->GetName(), "B");
  EXPECT_EQ(module->GetInterfaceByName(nullptr), nullptr);
}

TEST_F(ModuleTest, ModuleOperationResolvesForwardDeclarationsOfNestedInterfaces) {
  CRefPtr<CModuleInternal> outer = MakeModule(*m_root, "Outer", 10);
  CModuleInternal* inner = MakeModule(*m_root, "Inner", 11);
  CInterfaceInternal* interface = MakeInterface(*m_root, "I", 20);
  ASSERT_TRUE(interface->AddForwardOperationDecl(new CForwardDecl(m_root.get(), "run", 1)));
  ASSERT_TRUE(inner->AddInterface(interface));
  ASSERT_TRUE(outer->AddModule(inner));
  EXPECT_EQ(inner->GetBaseModule(), outer.Get());
  COperationInternal* run = MakeOperation(*m_root, "run", 30, true);
  // The operation is added two levels above the declaration. The outer module has to pass it
  // through Inner to interface I, where it replaces the forward declaration as the same object,
  // not a copy.
  ASSERT_TRUE(outer->AddOperation(run));
  EXPECT_EQ(interface->GetOperationByName("run"), run);
  EXPECT_EQ(interface->GetForwardOperationDecl("run"), nullptr);
}

TEST_F(ModuleTest, BaseInterfacesAreVisibleThroughEnclosingModulesOnly) {
  CRefPtr<CModuleInternal> outer = MakeModule(*m_root, "Outer", 10);
  CModuleInternal* inner = MakeModule(*m_root, "Inner", 11);
  CModuleInternal* sibling = MakeModule(*m_root, "Sibling", 12);
  ASSERT_TRUE(outer->AddInterface(MakeInterface(*m_root, "Base", 20)));
  CInterfaceInternal* child = MakeInterface(*m_root, "Child", 21);
  ASSERT_TRUE(child->AddBaseInterfaceName("Base"));
  ASSERT_TRUE(inner->AddInterface(child));
  ASSERT_TRUE(sibling->AddInterface(MakeInterface(*m_root, "Hidden", 22)));
  ASSERT_TRUE(outer->AddModule(inner));
  ASSERT_TRUE(outer->AddModule(sibling));
  // One call on the outer module also covers Child in the nested module. Base is found because
  // Outer encloses Inner.
  ASSERT_TRUE(outer->ResolveBaseInterfaces({}));
  ASSERT_EQ(child->GetBaseInterfaces().size(), 1u);
  EXPECT_EQ(child->GetBaseInterfaces()[0]->GetName(), "Base");

  CInterfaceInternal* orphan = MakeInterface(*m_root, "Orphan", 23);
  ASSERT_TRUE(orphan->AddBaseInterfaceName("Hidden"));
  CRefPtr<CModuleInternal> other = MakeModule(*m_root, "Other", 13);
  ASSERT_TRUE(other->AddInterface(orphan));
  // Hidden exists, but in Sibling, which does not enclose Other, so the name stays unresolved and
  // the call fails.
  EXPECT_FALSE(other->ResolveBaseInterfaces({}));
  EXPECT_EQ(m_root->GetStatusText(),
            "Baseinterface Hidden could not be resolved for childinterface Orphan in module Other.");
}

TEST_F(ModuleTest, IOFunctionInputsBecomeInitiateParameters) {
  CRefPtr<COperationInternal> io = MakeOperation(*m_root, "IOFunction", 1);
  AddParam(*io, eDeclInParam, "port", T("long"), "4");
  AddParam(*io, eDeclOutParam, "result", T("long"));
  AddParam(*io, eDeclInOutParam, "mode", T("short"), "2");
  CRefPtr<CModuleInternal> module = MakeModule(*m_root, "M", 10);
  CModuleInternal* nested = MakeModule(*m_root, "N", 11);
  // The nested module is attached before the parameters are taken over, so that the call can hand
  // them to it as well.
  ASSERT_TRUE(module->AddModule(nested));
  ASSERT_TRUE(module->AddDCD42InitiateParam(io.Get()));
  // Two of the three parameters qualify: port is an input and mode goes both ways, while the pure
  // output result is left out.
  ASSERT_EQ(module->GetInitiateParams().size(), 2u);
  EXPECT_EQ(module->GetInitiateParams()[0]->GetName(), "port");
  EXPECT_EQ(CInstanceInternal::GetLongValue(module->GetInitiateParams()[0].Get()), 4);
  EXPECT_EQ(module->GetInitiateParams()[1]->GetName(), "mode");
  EXPECT_EQ(nested->GetInitiateParams().size(), 2u);

  CRefPtr<COperationInternal> other = MakeOperation(*m_root, "Other", 2);
  // An unsuitable operation and a null pointer are both refused, each with its own status text.
  EXPECT_FALSE(module->AddDCD42InitiateParam(other.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "CModuleInternal::AddDCD42InitiateParam poIOFunction is invalid.");
  EXPECT_FALSE(module->AddDCD42InitiateParam(nullptr));
  EXPECT_EQ(m_root->GetStatusText(), "CModuleInternal::AddDCD42InitiateParam poIOFunction is NULL.");
}

}  // namespace
