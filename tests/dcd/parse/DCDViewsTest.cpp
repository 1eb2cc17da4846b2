// The views of a parsed DCD: modules, interfaces, operations, attributes
// and parameters in their orders with the shared First/Next cursors, the
// parameter instances, the getters of an empty CDCD and the DIT list with
// the error texts of a driver result.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "GdiDriverInterface.h"
#include "ParseTestSupport.h"

namespace dcdparse_test {
namespace {

// Checks what the object views over a parsed DCD hand out: the order of the First/Next walks, the
// lookups by ID and name, the parameter instances and the error texts of driver results. SetUp
// parses gdi44.dcd for each test of the fixture, and Module and Interface turn an ID or a name
// into a view. A collection has a single cursor, which First sets and Next moves when its previous
// object is null, so two walks over the same collection disturb each other. Two tests use a CDCD
// of their own, one that is never parsed and one for gdi42.dcd.
class DCDViewsTest : public DCDParseTest {
 protected:
  void SetUp() override {
    DCDParseTest::SetUp();
    CParseStatus* status = m_dcd.Parse(CorpusPath("gdi44.dcd").c_str(), 1);
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
  }

  // A failed lookup is recorded but does not stop the test, and callers such as Interface
  // dereference the result at once, so pass only IDs that the DCD holds.
  CModule* Module(uint32_t id) {
    CModule* module = nullptr;
    EXPECT_TRUE(m_dcd.GetModuleByID(module, id));
    return module;
  }

  // Searches only the given module, and counts a miss as a test failure. Tests that expect a miss
  // therefore call GetInterfaceByName themselves.
  CInterface* Interface(uint32_t module, const char* name) {
    CInterface* interface = nullptr;
    EXPECT_TRUE(Module(module)->GetInterfaceByName(interface, name));
    return interface;
  }

  CDCD m_dcd;
};

using IdNames = std::vector<std::pair<uint32_t, std::string>>;

TEST_F(DCDViewsTest, WalksModulesInterfacesAndOperationsInIDOrder) {
  IdNames modules;
  CModule* module = nullptr;
  // The null previous object makes Next advance from the cursor that First has set; passing module
  // here would look the position up instead.
  for (bool found = m_dcd.GetFirstModule(module); found; found = m_dcd.GetNextModule(module, nullptr)) {
    modules.emplace_back(module->GetID(), module->GetName());
  }
  EXPECT_EQ(modules, (IdNames{{0, "Control"}, {5000, "xm"}}));

  IdNames interfaces;
  CModule* xm = Module(5000);
  CInterface* interface = nullptr;
  for (bool found = xm->GetFirstInterface(interface); found;
       found = xm->GetNextInterface(interface, nullptr)) {
    interfaces.emplace_back(interface->GetID(), interface->GetName());
  }
  // Declared Channel first; walked by ID.
  EXPECT_EQ(interfaces, (IdNames{{5100, "Device"}, {5200, "Channel"}}));

  IdNames operations;
  CInterface* transitions = Interface(0, "TransitionFct");
  EXPECT_EQ(transitions->GetID(), 2u);
  COperation* operation = nullptr;
  for (bool found = transitions->GetFirstOperation(operation); found;
       found = transitions->GetNextOperation(operation, nullptr)) {
    operations.emplace_back(operation->GetID(), operation->GetName());
  }
  EXPECT_EQ(operations, (IdNames{{11, "StartDefinition"},
                                 {12, "EndDefinition"},
                                 {13, "AddDefinition"},
                                 {14, "StartWorking"},
                                 {15, "EndWorking"},
                                 {16, "ChangeDefinition"},
                                 {17, "ClearAllObject"}}));
}

TEST_F(DCDViewsTest, AttributesAndParametersInDeclarationOrder) {
  // Collects the four answers of one member, so that a single comparison covers order, ID and both
  // flags.
  struct Member {
    std::string name;
    uint32_t id;
    uint8_t readOnly;
    uint8_t parameter;
    bool operator==(const Member&) const = default;
  };
  std::vector<Member> members;
  CInterface* channel = Interface(5000, "Channel");
  CAttParam* member = nullptr;
  for (bool found = channel->GetFirstAttParam(member); found;
       found = channel->GetNextAttParam(member, nullptr)) {
    members.push_back({member->GetName(), member->GetID(), member->IsReadOnly(), member->IsParameter()});
  }
  // Attributes and parameters come from the same walk and share one run of IDs, 1 to 4. The last
  // number tells them apart: range and active are attributes, calibration and gain are parameters.
  // The number before it shows that each group has a read-only member and a writable one.
  EXPECT_EQ(members,
            (std::vector<Member>{
                {"range", 1, 1, 0}, {"active", 2, 0, 0}, {"calibration", 3, 1, 1}, {"gain", 4, 0, 1}}));

  CAttParam* byId = nullptr;
  ASSERT_TRUE(channel->GetAttParamByID(byId, 3));
  EXPECT_STREQ(byId->GetName(), "calibration");
  // 5 is one past the last ID of the channel.
  EXPECT_FALSE(channel->GetAttParamByID(byId, 5));
  EXPECT_FALSE(channel->GetAttParamByName(byId, "usIndex"));  // a create parameter
  EXPECT_FALSE(channel->GetAttParamByName(byId, nullptr));

  // An attribute is an instance: its data type is a view of its own kind.
  CAttParam* range = nullptr;
  CDataType* type = nullptr;
  ASSERT_TRUE(channel->GetAttParamByName(range, "range"));
  ASSERT_TRUE(range->GetDataType(type));
  EXPECT_STREQ(type->GetName(), "TRange");
  // The type keeps its own name, TRange, but answers the kind of the long it is based on, so the
  // cast to CDataTypeSimple below is the right one.
  EXPECT_EQ(type->GetTypeKind(), 4);  // long
  EXPECT_EQ(static_cast<CDataTypeSimple*>(type)->GetLongMin(), 0);
  EXPECT_EQ(static_cast<CDataTypeSimple*>(type)->GetLongMax(), 10);

  CAttParam* serial = nullptr;
  ASSERT_TRUE(Interface(5000, "Device")->GetAttParamByName(serial, "szSerial"));
  ASSERT_TRUE(serial->GetDataType(type));
  ASSERT_EQ(type->GetTypeKind(), 13);  // array
  // Sixteen elements in 16 bytes, so each element takes one byte.
  EXPECT_EQ(static_cast<CDataTypeArray*>(type)->GetElementCount(), 16u);
  EXPECT_EQ(type->GetSize(), 16u);
}

TEST_F(DCDViewsTest, ParameterInstancesOfModulesInterfacesAndOperations) {
  CInstance* instance = nullptr;
  CDataType* type = nullptr;

  // Two initiate parameters: the generated structure.
  ASSERT_TRUE(Module(5000)->GetInitiateParamInstance(instance));
  EXPECT_STREQ(instance->GetName(), "InitiateParam");
  ASSERT_TRUE(instance->GetDataType(type));
  ASSERT_EQ(type->GetTypeKind(), 9);  // struct
  std::vector<std::string> elements;
  CElement* element = nullptr;
  auto* structType = static_cast<CDataTypeStruct*>(type);
  for (bool found = structType->GetFirstElement(element); found;
       found = structType->GetNextElement(element, nullptr)) {
    elements.emplace_back(element->GetName());
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"usChannelCount", "lMode"}));
  // 2 + 4 = 6 bytes; with the long aligned to 4 bytes it would be 8.
  EXPECT_EQ(type->GetSize(), 6u);  // packed: unsigned short, long

  // The control module has no initiate parameters, and then there is no instance at all, not an
  // empty structure.
  EXPECT_FALSE(Module(0)->GetInitiateParamInstance(instance));

  // One create parameter: the parameter itself.
  CInterface* channel = Interface(5000, "Channel");
  ASSERT_TRUE(channel->GetCreateParamInstance(instance));
  EXPECT_STREQ(instance->GetName(), "usIndex");
  EXPECT_FALSE(Interface(5000, "Device")->GetCreateParamInstance(instance));

  COperation* measure = nullptr;
  ASSERT_TRUE(channel->GetOperationByID(measure, 5201));
  EXPECT_STREQ(measure->GetName(), "measure");
  // Inputs and outputs are separate instances. With one parameter on each side both are the
  // parameter itself, under its own name.
  ASSERT_TRUE(measure->GetInParamInstance(instance));
  EXPECT_STREQ(instance->GetName(), "count");
  ASSERT_TRUE(measure->GetOutParamInstance(instance));
  EXPECT_STREQ(instance->GetName(), "value");
  ASSERT_TRUE(instance->GetDataType(type));
  EXPECT_EQ(type->GetTypeKind(), 1);  // double

  COperation* configure = nullptr;
  ASSERT_TRUE(channel->GetOperationByName(configure, "configure"));
  EXPECT_EQ(configure->GetID(), 5202u);
  ASSERT_TRUE(configure->GetInParamInstance(instance));
  ASSERT_TRUE(instance->GetDataType(type));
  // Two inputs are wrapped in a structure like the two initiate parameters above. It is packed as
  // well: 4 + 8 = 12 bytes, where aligning the double to 8 would give 16.
  EXPECT_EQ(type->GetTypeKind(), 9);
  EXPECT_EQ(type->GetSize(), 12u);  // long, double

  COperation* selfTest = nullptr;
  ASSERT_TRUE(Interface(5000, "Device")->GetOperationByName(selfTest, "selfTest"));
  // The two directions are independent: selfTest has no input and still has an output instance.
  EXPECT_FALSE(selfTest->GetInParamInstance(instance));
  EXPECT_TRUE(selfTest->GetOutParamInstance(instance));
  EXPECT_FALSE(channel->GetOperationByID(selfTest, 5101));
  EXPECT_FALSE(channel->GetOperationByName(selfTest, nullptr));
}

TEST_F(DCDViewsTest, FirstNextProtocol) {
  // Next before any First: no cursor, even with a valid previous module.
  CModule* control = Module(0);
  CModule* module = nullptr;
  EXPECT_FALSE(m_dcd.GetNextModule(module, control));

  // With a previous object Next leaves the cursor where it is.
  ASSERT_TRUE(m_dcd.GetFirstModule(module));
  EXPECT_EQ(module->GetID(), 0u);
  ASSERT_TRUE(m_dcd.GetNextModule(module, control));
  EXPECT_EQ(module->GetID(), 5000u);
  // Answers 5000 a second time, because the cursor still stood on module 0 after the call with
  // control and only now takes its first step.
  ASSERT_TRUE(m_dcd.GetNextModule(module, nullptr));
  EXPECT_EQ(module->GetID(), 5000u);
  CModule* untouched = module;
  // The cursor is on the last module. A Next that finds nothing must leave its out argument as it
  // was, so a caller can go on using the last object after a walk.
  EXPECT_FALSE(m_dcd.GetNextModule(module, nullptr));
  EXPECT_EQ(module, untouched);

  // One cursor per collection, shared by every caller of it.
  CInterface* transitions = Interface(0, "TransitionFct");
  COperation* first = nullptr;
  COperation* second = nullptr;
  ASSERT_TRUE(transitions->GetFirstOperation(first));
  ASSERT_TRUE(transitions->GetNextOperation(second, nullptr));
  // First put the cursor on operation 11 and Next moved it to 12. The next call passes another out
  // pointer but gets 13, since the position belongs to the collection and not to the caller's
  // variable.
  EXPECT_EQ(second->GetID(), 12u);
  COperation* other = nullptr;
  ASSERT_TRUE(transitions->GetNextOperation(other, nullptr));
  EXPECT_EQ(other->GetID(), 13u);

  // A previous operation of another interface is looked up by its ID.
  COperation* measure = nullptr;
  ASSERT_TRUE(Interface(5000, "Channel")->GetOperationByID(measure, 5201));
  // TransitionFct has the IDs 11 to 17, so 5201 gives no position to go on from.
  EXPECT_FALSE(transitions->GetNextOperation(other, measure));

  // Interfaces are found by name only in their module.
  CInterface* interface = nullptr;
  EXPECT_FALSE(m_dcd.GetInterfaceByName(interface, "Channel"));
  EXPECT_FALSE(m_dcd.GetInterfaceByName(interface, nullptr));
  // Names are compared with their case, so "channel" does not find Channel. ID 2 is TransitionFct
  // in module 0, and module 5000 does not answer for it.
  EXPECT_FALSE(Module(5000)->GetInterfaceByName(interface, "channel"));
  EXPECT_FALSE(Module(5000)->GetInterfaceByID(interface, 2));
}

// Covers a CDCD on which Parse was never called: the getters must cope without a parsed DCD, and
// the lookups must leave the out pointers null.
TEST(EmptyDCDTest, GettersAnswerNothing) {
  CDCD dcd;
  CModule* module = nullptr;
  CInterface* interface = nullptr;
  CDIT* dit = nullptr;
  // The two version getters mark a missing DCD differently, one with -1 and the other with 0.
  EXPECT_EQ(dcd.GetGDIVersion(), -1);
  EXPECT_EQ(dcd.GetHeaderGDIVersion(), 0u);
  EXPECT_FALSE(dcd.GetDIT(dit));
  EXPECT_FALSE(dcd.GetModuleByID(module, 0));
  EXPECT_FALSE(dcd.GetFirstModule(module));
  EXPECT_FALSE(dcd.GetNextModule(module, nullptr));
  EXPECT_FALSE(dcd.GetInterfaceByName(interface, "TransitionFct"));
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(interface, nullptr);
  EXPECT_EQ(dit, nullptr);
}

TEST_F(DCDViewsTest, TopLevelInterfacesOfAGDI42DCD) {
  // The fixture's m_dcd already holds gdi44.dcd, so this test parses into an object of its own.
  CDCD dcd;
  ASSERT_EQ(dcd.Parse(CorpusPath("gdi42.dcd").c_str(), 1)->GetStatusLevel(), 0);
  CInterface* base = nullptr;
  ASSERT_TRUE(dcd.GetInterfaceByName(base, "DeviceBaseFct"));
  EXPECT_EQ(base->GetID(), 7u);
  // The predefined control module holds the two interfaces; every other
  // module takes the inputs of IOFunction as its initiate parameters.
  CModule* module = nullptr;
  ASSERT_TRUE(dcd.GetModuleByID(module, 0));
  EXPECT_STREQ(module->GetName(), "Control");
  CInterface* interface = nullptr;
  EXPECT_TRUE(module->GetInterfaceByName(interface, "TransitionFct"));
  // A failed lookup is checked between two good ones, so module is set again by the next line
  // before it is used.
  EXPECT_FALSE(dcd.GetModuleByID(module, 1));  // no "Global" module
  ASSERT_TRUE(dcd.GetModuleByID(module, 4000));
  CInstance* initiate = nullptr;
  ASSERT_TRUE(module->GetInitiateParamInstance(initiate));
  EXPECT_STREQ(initiate->GetName(), "InitiateParam");
}

TEST_F(DCDViewsTest, ErrorTextsOfDriverResults) {
  CDIT* dit = nullptr;
  ASSERT_TRUE(m_dcd.GetDIT(dit));
  char buffer[256];
  // 7 is neither of the two answers, so the checks for 0 and 1 show that the call really wrote the
  // flag.
  uint8_t found = 7;
  // Texts of parameters one after another, ended by an empty text.
  char texts[] =
      "12\0"
      "3\0";
  // The array holds '1' '2' 0 '3' 0 and the literal's own closing 0, which is the empty text that
  // ends the list. The literal is split in two because "\03" in one piece would be read as a
  // single octal escape.
  EXE_ERROR result{4, 20, 0, texts};
  // No language has been parsed yet, so there is no text to find: the answer is an empty string,
  // not null, and the flag is 0.
  EXPECT_STREQ(dit->GetErrorText(&result, -1, buffer, sizeof buffer, &found), "");
  EXPECT_EQ(found, 0);

  CParseStatus* status = dit->ParseDIT("en_US");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();

  // The parameter texts fill the message in their order, 12 first and then 3.
  EXPECT_STREQ(dit->GetErrorText(&result, -1, buffer, sizeof buffer, &found),
               "Device error 12 in channel 3.");
  EXPECT_EQ(found, 1);
  // Changing the code alone selects another message. This one uses no parameters, so the texts in
  // the result go unused.
  result.Code = 1;
  // The flag is optional: a null pointer is accepted for it.
  EXPECT_STREQ(dit->GetErrorText(&result, -1, buffer, sizeof buffer, nullptr), "Channel overloaded.");
  // A return code of the standard communication errors.
  EXE_ERROR none{0, 0, 0, nullptr};
  EXPECT_STREQ(dit->GetErrorText(&none, -5, buffer, sizeof buffer, &found),
               "Time-out while waiting for the device.");
  EXPECT_EQ(found, 1);
  // Without a result nothing is looked up, even though -5 has just given a text.
  EXPECT_STREQ(dit->GetErrorText(nullptr, -5, buffer, sizeof buffer, &found), "");
  EXPECT_EQ(found, 0);

  // A further ParseDIT on the same object switches the language: the unchanged result now gives
  // the German text.
  status = dit->ParseDIT("de_DE");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
  EXPECT_STREQ(dit->GetErrorText(&result, -1, buffer, sizeof buffer, &found), "Kanal uebersteuert.");

  status = dit->ParseDIT("fr_FR");
  ASSERT_NE(status, nullptr);
  // An unknown language is reported through a non-null status with a level and a text, so a null
  // check alone does not detect it.
  EXPECT_EQ(status->GetStatusLevel(), 5);
  EXPECT_STREQ(status->GetStatusText(), "DIT Language \"fr_FR\" is not defined.");
  // The failed ParseDIT also drops the German texts that were in use, so a caller has to parse a
  // defined language again before it gets texts.
  EXPECT_STREQ(dit->GetErrorText(&result, -1, buffer, sizeof buffer, &found), "");
  EXPECT_EQ(found, 0);
}

}  // namespace
}  // namespace dcdparse_test
