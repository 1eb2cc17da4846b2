/*
 * Checks operations and the interfaces that own them, from parameter lists and generated
 * structures to inheritance between interfaces. Parameters are sorted into inputs and outputs as
 * they are added, and CreateObjectStructures then turns the finished lists into instances. For
 * inheritance, a base interface is attached first and MergeBaseInterfaces then brings its members
 * into the child, checking redefined operations on the way. Failures are read from the root shared
 * by the objects of a test, so the status text belongs to the latest failing call.
 */
#include <gtest/gtest.h>

#include "ModelTestHelpers.h"

namespace {

using namespace dcdtest;

// The root is created anew for each test. The fixtures for redefinitions and interfaces derive
// from this one and share its helper for base types.
class OperationTest : public ::testing::Test {
 protected:
  std::unique_ptr<CDCDInternal> m_root = MakeRoot();
  CDataTypeInternal* T(const char* name) { return Base(*m_root, name); }
};

// Keeps the list order, so that one comparison checks both which parameters are present and how
// they are sorted.
std::vector<std::string> Names(const TModelVector<COperationParamInternal*>& list) {
  std::vector<std::string> names;
  for (const auto* parameter : list) names.push_back(parameter->GetName());
  return names;
}

std::vector<std::string> ElementNames(const CDataTypeStructInternal* type) {
  std::vector<std::string> names;
  for (size_t i = 0; i < type->GetElementCount(); ++i) names.push_back(type->GetElement(i)->GetName());
  return names;
}

TEST_F(OperationTest, InOutAndInOutParametersWithTheirStructures) {
  CRefPtr<COperationInternal> operation = MakeOperation(*m_root, "measure", 1);
  AddParam(*operation, eDeclInParam, "a", T("long"), "11");
  AddParam(*operation, eDeclOutParam, "b", T("short"));
  AddParam(*operation, eDeclInOutParam, "c", T("char"), "3");
  const auto& inputs = operation->GetInputParams();
  const auto& outputs = operation->GetOutputParams();
  // The parameter c is declared as in and out, so it appears in both lists.
  EXPECT_EQ(Names(inputs), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Names(outputs), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(inputs[0]->GetPosition(), 1);
  EXPECT_EQ(outputs[0]->GetPosition(), 2);
  // Positions follow the declaration order across both directions: a is 1, b is 2 and c is 3. The
  // second input therefore has position 3, not 2.
  EXPECT_EQ(inputs[1]->GetPosition(), 3);

  ASSERT_TRUE(operation->CreateObjectStructures());
  const CDataTypeStructInternal* in = operation->GetInParamStructType();
  const CDataTypeStructInternal* out = operation->GetOutParamStructType();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(in->GetName(), "InOPParamStruct");
  EXPECT_EQ(out->GetName(), "OutOPParamStruct");
  EXPECT_EQ(ElementNames(in), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ElementNames(out), (std::vector<std::string>{"b", "c"}));
  // The structure element points back to the operation's own parameter, which ties the generated
  // type to the declared parameters.
  EXPECT_EQ(in->GetElementByName("c")->GetLinkedInstance(), inputs[1]);

  // The cast relies on the generated input instance being an operation parameter too, which the
  // direction and position checks below need.
  auto* inInstance = static_cast<COperationParamInternal*>(operation->GetInParamInstance());
  EXPECT_EQ(inInstance->GetName(), "InOPParam");
  EXPECT_EQ(inInstance->GetDirection(), COperationParamInternal::eGenerated);
  // Declared parameters start at position 1, so 0 sets the generated one apart from them.
  EXPECT_EQ(inInstance->GetPosition(), 0);
  // The initial values are copied into the joint buffer: the long 11 takes bytes 0 to 3, and the
  // char 3 follows at offset 4.
  EXPECT_EQ(ReadAt<int32_t>(inInstance->GetData()), 11);
  EXPECT_EQ(static_cast<int8_t>(inInstance->GetData()[4]), 3);
  EXPECT_EQ(operation->GetOutParamInstance()->GetName(), "OutOPParam");
}

TEST_F(OperationTest, OneParameterServesItselfAndNamesAreUniquePerDirection) {
  CRefPtr<COperationInternal> operation = MakeOperation(*m_root, "start", 2);
  AddParam(*operation, eDeclInParam, "x", T("long"));
  CRefPtr<COperationParamInternal> again = MakeOpParam(*m_root, eDeclInParam, "x", T("long"));
  // Names have to be unique within one direction only. A second input x is refused, while the
  // output x below is accepted.
  EXPECT_FALSE(operation->AddParameter(again.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "Inparameter x is already defined in operation start.");
  CRefPtr<COperationParamInternal> out = MakeOpParam(*m_root, eDeclOutParam, "x", T("long"));
  EXPECT_TRUE(operation->AddParameter(out.Get()));
  CRefPtr<CAttParamInternal> notAParameter = MakeAttParam(*m_root, "y", T("long"));
  // An attribute is an instance as well, but of the wrong kind, so the operation turns it down.
  EXPECT_FALSE(operation->AddParameter(notAParameter.Get()));

  ASSERT_TRUE(operation->CreateObjectStructures());
  EXPECT_EQ(operation->GetInParamStructType(), nullptr);
  // Each direction holds one parameter, so the parameter itself serves as the instance and no
  // structure type is made.
  EXPECT_EQ(operation->GetInParamInstance(), operation->GetInputParams()[0]);
  EXPECT_EQ(operation->GetOutParamInstance(), out.Get());

  CRefPtr<COperationInternal> none = MakeOperation(*m_root, "stop", 3);
  EXPECT_EQ(none->GetInParamInstance(), nullptr);
  EXPECT_EQ(none->GetOutParamInstance(), nullptr);
}

TEST_F(OperationTest, ParameterIterationWithCursor) {
  CRefPtr<COperationInternal> operation = MakeOperation(*m_root, "op", 4);
  AddParam(*operation, eDeclInParam, "a", T("long"));
  AddParam(*operation, eDeclOutParam, "b", T("long"));
  AddParam(*operation, eDeclInOutParam, "c", T("long"));
  EXPECT_EQ(operation->GetNextInParam(nullptr), nullptr);  // cursor never set
  // This call sets the cursor, and nullptr then moves it on: a, then c, then null at the end. The
  // output b is skipped.
  ASSERT_EQ(operation->GetFirstInParam(true)->GetName(), "a");
  EXPECT_EQ(operation->GetNextInParam(nullptr)->GetName(), "c");
  EXPECT_EQ(operation->GetNextInParam(nullptr), nullptr);
  EXPECT_EQ(operation->GetFirstOutParam(false)->GetName(), "b");
  // The starting parameter is given explicitly here, so the result does not depend on the cursor.
  EXPECT_EQ(operation->GetNextOutParam(operation->GetFirstOutParam(false))->GetName(), "c");
}

TEST_F(OperationTest, ParentOperationIDsAreEnteredOnce) {
  CRefPtr<COperationInternal> operation = MakeOperation(*m_root, "op", 5, true);
  EXPECT_TRUE(operation->SetParentOperationID(9));
  EXPECT_TRUE(operation->HasParentOperationID(9));
  // Entering the same parent ID again is an error and not a silent no-op. Merging a base that is
  // reached by two paths runs into this rule.
  EXPECT_FALSE(operation->SetParentOperationID(9));
  EXPECT_EQ(m_root->GetStatusText(),
            "COperationInternal::SetParentOperationID: ulParentOperationID already exist.");
}

// Redefinition (the operation) against a base operation, both of one type.
struct RedefinitionCase {
  // Becomes part of the gtest test name, so it has to be unique in the table and may hold only
  // letters, digits and underscores.
  const char* label;
  // Direction and name of each parameter in declaration order, which also fixes the positions that
  // are compared.
  std::vector<std::pair<int32_t, const char*>> base;
  std::vector<std::pair<int32_t, const char*>> redefinition;
  bool redefinitionVirtual;
  const char* message;  // "" when accepted
};

// Joins the shared fixture with the table parameter, so each case runs against a root of its own.
class RedefinitionTest : public OperationTest, public ::testing::WithParamInterface<RedefinitionCase> {};

TEST_P(RedefinitionTest, RedefinitionMustMatchItsBase) {
  const RedefinitionCase& c = GetParam();
  CRefPtr<CInterfaceInternal> child = MakeInterface(*m_root, "Child", 100);
  CRefPtr<COperationInternal> base = MakeOperation(*m_root, "f", 10, true);
  // Every parameter gets the type long, so that a case can fail only on the virtual flag, the
  // number of parameters or their order.
  for (const auto& [kind, name] : c.base) AddParam(*base, kind, name, T("long"));
  CRefPtr<COperationInternal> redefinition = MakeOperation(*m_root, "f", 11, c.redefinitionVirtual);
  for (const auto& [kind, name] : c.redefinition) AddParam(*redefinition, kind, name, T("long"));
  const bool accepted =
      COperationInternal::CheckAgainstBaseOperation(child.Get(), redefinition.Get(), base.Get());
  // An empty message marks a case that must be accepted; otherwise the status text has to match it
  // exactly.
  EXPECT_EQ(accepted, *c.message == '\0');
  if (!accepted) {
    EXPECT_EQ(m_root->GetStatusText(), c.message);
  }
}

// Parameter names may differ between base and redefinition, but positions may not. In the
// interleaved case both sides have two inputs and one output, yet z stands at position 3 in the
// base and at position 2 in the redefinition, so it is refused although the counts agree.
INSTANTIATE_TEST_SUITE_P(
    Table, RedefinitionTest,
    ::testing::Values(
        RedefinitionCase{"names_differ",
                         {{eDeclInParam, "x"}, {eDeclInParam, "y"}},
                         {{eDeclInParam, "a"}, {eDeclInParam, "b"}},
                         true,
                         ""},
        RedefinitionCase{
            "interleaved",
            {{eDeclInParam, "x"}, {eDeclOutParam, "y"}, {eDeclInParam, "z"}},
            {{eDeclInParam, "x"}, {eDeclInParam, "z"}, {eDeclOutParam, "y"}},
            true,
            "The position of the operationparameter z in interface Child is invalid. The order of the "
            "operationparameter does not match to the order of the baseoperation."},
        RedefinitionCase{
            "not_virtual", {}, {}, false, "Operation f in interface Child has to be defined as virtual."},
        RedefinitionCase{
            "fewer_inputs",
            {{eDeclInParam, "x"}},
            {},
            true,
            "InParameter of operation f from interface Child do not match to InParameter of base "
            "operation f."},
        RedefinitionCase{
            "more_outputs",
            {},
            {{eDeclOutParam, "r"}},
            true,
            "The outparameter of operation f from interface Child do not match to outparameter of base "
            "operation f."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OperationTest, RedefinitionComparesTypeNames) {
  CRefPtr<CInterfaceInternal> child = MakeInterface(*m_root, "Child", 100);
  CRefPtr<COperationInternal> base = MakeOperation(*m_root, "f", 10, true);
  AddParam(*base, eDeclInParam, "x", T("long"));
  CRefPtr<COperationInternal> redefinition = MakeOperation(*m_root, "f", 11, true);
  AddParam(*redefinition, eDeclInParam, "x", T("short"));
  // Count, direction and position agree here, so the differing types, short against long, are the
  // only reason for the refusal.
  EXPECT_FALSE(COperationInternal::CheckAgainstBaseOperation(child.Get(), redefinition.Get(), base.Get()));
  EXPECT_EQ(
      m_root->GetStatusText(),
      "Datatype short of operationparameter x in interface Child is invalid. The datatype does not match to "
      "the datatype of the baseoperation.");
}

class InterfaceTest : public OperationTest {};

// Walks the interface with its own cursor: the first call sets it and nullptr moves it on. Pairs
// names with IDs so that numbering and order are checked together.
std::vector<std::pair<std::string, uint32_t>> Members(CInterfaceInternal& interface) {
  std::vector<std::pair<std::string, uint32_t>> members;
  for (CAttParamInternal* m = interface.GetFirstAttParam(); m != nullptr;
       m = interface.GetNextAttParam(nullptr)) {
    members.emplace_back(m->GetName(), m->GetID());
  }
  return members;
}

TEST_F(InterfaceTest, InheritedMembersAreNumberedBeforeOwnOnes) {
  CRefPtr<CInterfaceInternal> base = MakeInterface(*m_root, "B", 20);
  AddAttribute(*base, "a", T("long"));
  AddAttribute(*base, "b", T("long"));
  CRefPtr<CInterfaceInternal> child = MakeInterface(*m_root, "C", 21);
  AddAttribute(*child, "b", T("long"));
  AddAttribute(*child, "c", T("long"));
  ASSERT_TRUE(child->AddBaseInterfaceName("B"));
  EXPECT_FALSE(child->AddBaseInterfaceName("B"));
  EXPECT_EQ(m_root->GetStatusText(), "B is already a baseinterface for interface C.");
  // The name was only recorded above. Merging works on attached interface objects, so the base has
  // to be added as an object as well.
  child->AddBaseInterface(base.Get());
  ASSERT_TRUE(child->MergeBaseInterfaces());

  // The base members take the numbers 1 and 2 and the child's own follow from 3. The child
  // redefines b, so the base's b drops out and its number 2 stays unused, leaving a at 1, b at 3
  // and c at 4.
  EXPECT_EQ(Members(*child), (std::vector<std::pair<std::string, uint32_t>>{{"a", 1}, {"b", 3}, {"c", 4}}));
  EXPECT_EQ(child->GetAttParamByID(2), nullptr);
  EXPECT_EQ(child->GetAttParamByID(1)->GetParent(), base.Get());
  // The child holds an object of its own for the inherited a, while the parent still names the
  // interface that declared it.
  EXPECT_NE(child->GetAttParamByName("a"), base->GetAttParamByName("a"));
  EXPECT_EQ(child->GetAttParamByName("b")->GetParent(), child.Get());
  // The base's own numbers stay.
  EXPECT_EQ(Members(*base), (std::vector<std::pair<std::string, uint32_t>>{{"a", 1}, {"b", 2}}));
}

TEST_F(InterfaceTest, RedefinedBaseOperationMustBeVirtual) {
  CRefPtr<CInterfaceInternal> base = MakeInterface(*m_root, "B", 20);
  // Made without the virtual flag, which is what the merge must object to. The child's f is
  // virtual, so the message has to name interface B.
  ASSERT_TRUE(base->AddOperation(MakeOperation(*m_root, "f", 1)));
  CRefPtr<CInterfaceInternal> child = MakeInterface(*m_root, "C", 21);
  ASSERT_TRUE(child->AddOperation(MakeOperation(*m_root, "f", 2, true)));
  child->AddBaseInterface(base.Get());
  EXPECT_FALSE(child->MergeBaseInterfaces());
  EXPECT_EQ(m_root->GetStatusText(), "Operation f in interface B has to be defined as virtual.");
}

TEST_F(InterfaceTest, OperationsInheritedAndRedefined) {
  CRefPtr<CInterfaceInternal> base = MakeInterface(*m_root, "B", 20);
  ASSERT_TRUE(base->AddOperation(MakeOperation(*m_root, "f", 1, true)));
  ASSERT_TRUE(base->AddOperation(MakeOperation(*m_root, "g", 2)));
  CRefPtr<CInterfaceInternal> child = MakeInterface(*m_root, "C", 21);
  ASSERT_TRUE(child->AddOperation(MakeOperation(*m_root, "f", 3, true)));
  ASSERT_TRUE(child->AddOperation(MakeOperation(*m_root, "h", 4)));
  child->AddBaseInterface(base.Get());
  ASSERT_TRUE(child->MergeBaseInterfaces());
  // The child's f already carries the parent ID 1 from the first merge. Entering it again would be
  // refused, so a second merge must not repeat that step.
  ASSERT_TRUE(child->MergeBaseInterfaces());  // merging twice changes nothing

  std::vector<uint32_t> ids;
  for (COperationInternal* op = child->GetFirstOperation(); op != nullptr;
       op = child->GetNextOperation(nullptr)) {
    ids.push_back(op->GetID());
  }
  // The inherited g (2) joins the child's own f (3) and h (4). The base's f (1) is not listed,
  // because the child redefines it.
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(child->GetOperationByID(1)->GetID(), 3u);  // the redefinition answers for its base
  EXPECT_EQ(child->GetOperationByName("g")->GetID(), 2u);
  EXPECT_EQ(child->GetOperationByID(99), nullptr);

  CRefPtr<COperationInternal> duplicate = MakeOperation(*m_root, "other", 5);
  ASSERT_TRUE(child->AddOperation(duplicate.Get()));
  CRefPtr<COperationInternal> sameID = new COperationInternal(m_root.get(), "x", 0);
  sameID->SetID(5);
  // The names other and x differ, so the ID 5 they share is enough for the refusal.
  EXPECT_FALSE(child->AddOperation(sameID.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "Operation x is already defined in interface C.");
}

TEST_F(InterfaceTest, CircularInheritanceIsRefused) {
  CRefPtr<CInterfaceInternal> a = MakeInterface(*m_root, "A", 30);
  CRefPtr<CInterfaceInternal> b = MakeInterface(*m_root, "B", 31);
  a->AddBaseInterface(b.Get());
  b->AddBaseInterface(a.Get());
  // Merging A leads to B and from there back to A. The merge has to notice this and stop with an
  // error instead of following the circle forever.
  EXPECT_FALSE(a->MergeBaseInterfaces());
  EXPECT_EQ(m_root->GetStatusLevel(), PARSE_SEMANTIC_ERROR);
  EXPECT_EQ(m_root->GetStatusText(), "Interface A is a baseinterface of itself.");
}

TEST_F(InterfaceTest, CommonBaseReachedTwiceIsRedefinedOnce) {
  CRefPtr<CInterfaceInternal> top = MakeInterface(*m_root, "Top", 40);
  ASSERT_TRUE(top->AddOperation(MakeOperation(*m_root, "f", 1, true)));
  CRefPtr<CInterfaceInternal> left = MakeInterface(*m_root, "Left", 41);
  CRefPtr<CInterfaceInternal> right = MakeInterface(*m_root, "Right", 42);
  left->AddBaseInterface(top.Get());
  right->AddBaseInterface(top.Get());
  CRefPtr<CInterfaceInternal> bottom = MakeInterface(*m_root, "Bottom", 43);
  ASSERT_TRUE(bottom->AddOperation(MakeOperation(*m_root, "f", 2, true)));
  bottom->AddBaseInterface(left.Get());
  bottom->AddBaseInterface(right.Get());
  // Bottom's f redefines Top's f, which is reached once through Left and once through Right. The
  // first path enters parent ID 1, the second tries to enter it again, and that refusal makes the
  // whole merge fail. Left and Right are not merged by the test, so Bottom's merge has to reach
  // Top through them.
  EXPECT_FALSE(bottom->MergeBaseInterfaces());
  EXPECT_EQ(m_root->GetStatusText(),
            "COperationInternal::SetParentOperationID: ulParentOperationID already exist.");
}

TEST_F(InterfaceTest, CreateParametersAndTheirStructure) {
  CRefPtr<CInterfaceInternal> base = MakeInterface(*m_root, "B", 20);
  ASSERT_TRUE(base->AddCreateParam(MakeValued<CCreateParamInternal>(*m_root, "port", T("long"), "3")));
  CRefPtr<CInterfaceInternal> single = MakeInterface(*m_root, "S", 21);
  single->AddBaseInterface(base.Get());
  // Merging comes before the structures are created, because inherited create parameters count as
  // well. Here the single inherited port serves as the instance.
  ASSERT_TRUE(single->MergeBaseInterfaces());
  ASSERT_TRUE(single->CreateObjectStructures());
  EXPECT_EQ(single->GetCreateParamStructType(), nullptr);
  EXPECT_EQ(single->GetCreateParamInstance()->GetName(), "port");

  CRefPtr<CInterfaceInternal> both = MakeInterface(*m_root, "T", 22);
  ASSERT_TRUE(both->AddCreateParam(MakeValued<CCreateParamInternal>(*m_root, "speed", T("short"), "9")));
  CRefPtr<CCreateParamInternal> again =
      MakeValued<CCreateParamInternal>(*m_root, "speed", T("short"), nullptr);
  EXPECT_FALSE(both->AddCreateParam(again.Get()));
  EXPECT_EQ(m_root->GetStatusText(), "CreateParam speed is already defined in interface T.");
  both->AddBaseInterface(base.Get());
  ASSERT_TRUE(both->MergeBaseInterfaces());
  ASSERT_TRUE(both->CreateObjectStructures());
  const CDataTypeStructInternal* type = both->GetCreateParamStructType();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetName(), "CreateParamStruct");
  // Inherited parameters come before own ones, although speed was added before the base was
  // attached.
  EXPECT_EQ(ElementNames(type), (std::vector<std::string>{"port", "speed"}));
  const CInstanceInternal* instance = both->GetCreateParamInstance();
  EXPECT_EQ(instance->GetName(), "CreateParam");
  EXPECT_EQ(instance->GetInstanceKind(), eInstanceCreateParam);
  EXPECT_EQ(ReadAt<int32_t>(instance->GetData()), 3);
  // The inherited long port fills bytes 0 to 3, so the short speed is read at offset 4.
  EXPECT_EQ(ReadAt<int16_t>(instance->GetData() + 4), 9);
}

TEST_F(InterfaceTest, ForwardOperationDeclarations) {
  CRefPtr<CInterfaceInternal> interface = MakeInterface(*m_root, "I", 50);
  ASSERT_TRUE(interface->AddForwardOperationDecl(new CForwardDecl(m_root.get(), "f", 1)));
  ASSERT_TRUE(interface->AddForwardOperationDecl(new CForwardDecl(m_root.get(), "g", 0)));
  CForwardDecl again(m_root.get(), "g", 0);
  EXPECT_FALSE(interface->AddForwardOperationDecl(&again));
  EXPECT_EQ(m_root->GetStatusText(), "Forward operation declaration g is already defined in interface I.");

  CRefPtr<COperationInternal> f = MakeOperation(*m_root, "f", 1, true);
  // Resolving also adds the operation to the interface, which is why it can be found by name
  // without a call of AddOperation.
  EXPECT_TRUE(interface->ResolveForwardOperationDecl(f.Get()));
  EXPECT_EQ(interface->GetOperationByName("f"), f.Get());
  EXPECT_FALSE(interface->ResolveForwardOperationDecl(f.Get()));  // the declaration is gone
  // The open declaration g leads to a warning only; the check still succeeds.
  EXPECT_TRUE(interface->CheckForwardDecl());
  EXPECT_EQ(Warnings(*m_root), (std::vector<std::string>{"Forward operation decl g could not be resolved."}));
}

}  // namespace
