// Typed values over the engine's data nodes: value objects bound to the
// trees the engine builds for the attributes of AllTypes in
// tests/data/dcd/types.dcd.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "COErr.h"
#include "DCD_APIClasses_src/DCD.h"
#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "Log/MonitorLog.h"
#include "OutputCapture.h"
#include "StructuredValues_I.h"
#include "TestFiles.h"

namespace {

using DCDParser::CAttParam;
using DCDParser::CDataType;
using DCDParser::CInterface;
using DCDParser::CModule;

// The buffer starts zeroed, so a call that fails without writing gives an empty string. The
// failure is recorded but not fatal, and the caller's comparison still runs.
std::string Identifier(GDIDataBaseType* value) {
  char identifier[256] = {};
  EXPECT_EQ(value->GDICOGetIdentifier(&identifier), 0);
  return identifier;
}

// A driver object without library whose DCD is types.dcd; values are bound
// to trees of AllTypes' attributes, each with a block of its own.
class ValuesTest : public ::testing::Test {
 protected:
  // The order matters: the driver supplies the parser, and the version is set once the description
  // is loaded. A failed assertion here makes GoogleTest skip the test body, while TearDown still
  // runs.
  void SetUp() override {
    m_driver = m_engine.CreateGDIDriver(STRING(""), true);
    ASSERT_NE(m_driver, nullptr);
    gditest::COutputCapture quiet(STDOUT_FILENO);  // the parse prints its progress
    DCDParser::CParseStatus* status = m_driver->GetDCDParser()->Parse(TYPES_DCD, 1);
    // The capture ends before the assertions, so that their failure messages reach the real
    // standard output.
    quiet.Finish();
    ASSERT_NE(status, nullptr);
    // A status level of 1 is still accepted; anything above it stops the test with the parser's
    // own text.
    ASSERT_LE(status->GetStatusLevel(), 1) << status->GetStatusText();
    ASSERT_TRUE(m_driver->SetGDIVersion(-1));
  }

  void TearDown() override {
    // Values go before their nodes.
    for (GDIDataBaseType_I* value : m_values) {
      // The node has to be read before the delete, because afterwards there is no value left to
      // ask. It may be null for a value that was created but holds no node.
      GDIDATA* node = value->GetNode();
      delete value;
      if (node != nullptr) {
        // The node outlives its value for a moment, so its pointer to the deleted object is
        // cleared before the loop below hands the node to DeleteMember.
        node->SetAPIObject(nullptr);
      }
    }
    // Nodes are given back to the driver that made them, which is why the driver itself goes last.
    for (GDIDATA* node : m_nodes) {
      m_driver->DeleteMember(node);
    }
    m_engine.DeleteGDIDriver(m_driver);
  }

  // Builds a fresh tree for one attribute by going from module to interface to member to data
  // type. Returns null, with a failure recorded, when a lookup fails or no node is made; callers
  // have to test for that.
  GDIDATA* Node(const char* attribute) {
    CModule* module = nullptr;
    CInterface* interface = nullptr;
    CAttParam* member = nullptr;
    CDataType* type = nullptr;
    // The short-circuit order is needed: each lookup fills the pointer that the next one is called
    // on, so the chain must stop at the first failure.
    if (!m_driver->GetDCDParser()->GetModuleByID(module, 6000) ||
        !module->GetInterfaceByName(interface, "AllTypes") || !interface->GetAttParamByName(member, attribute) ||
        !member->GetDataType(type)) {
      ADD_FAILURE() << attribute;
      return nullptr;
    }
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataType(type, node), 0) << attribute;
    if (node == nullptr) {
      return nullptr;
    }
    // Registered before the allocation, so that TearDown also releases a node whose AllocateData
    // failed.
    m_nodes.push_back(node);
    // The scalar test expects this same name back from GDICOGetIdentifier, and element names such
    // as "sq[1]" start with it.
    node->SetInstanceName(STRING(attribute));
    EXPECT_EQ(node->AllocateData(), 0) << attribute;
    return node;
  }

  // A top-level value bound to a fresh tree of the attribute.
  GDIDataBaseType_I* Value(const char* attribute) {
    GDIDATA* node = Node(attribute);
    if (node == nullptr) {
      return nullptr;
    }
    GDIDataBaseType_I* value = nullptr;
    EXPECT_EQ(NewValueObject(node->GetDataType(), value), 0) << attribute;
    if (value == nullptr) {
      return nullptr;
    }
    // Registered before Bind, so TearDown deletes the value even when binding fails. A failed Bind
    // is recorded only, and the value is still returned.
    m_values.push_back(value);
    // The 1 is the position that a top-level value reports; the scalar test reads it back through
    // GDIDATAGetOrdValue.
    EXPECT_EQ(value->Bind(node, 1), 0) << attribute;
    return value;
  }

  template <class TFacade>
  TFacade* Facade(const char* attribute) {
    // The cast is unchecked: TFacade must be the class that fits the attribute's type in the
    // description file, or the calls made through the result are undefined. Null is passed on for
    // the caller to assert on.
    GDIDataBaseType_I* value = Value(attribute);
    return value != nullptr ? static_cast<TFacade*>(value->GetFacade()) : nullptr;
  }

  GDIENGINE m_engine;
  GDIDRIVER* m_driver = nullptr;
  // These two lists hold what TearDown has to release. Only top-level objects belong here;
  // members, elements and iterators obtained through a facade are not added by the tests.
  std::vector<GDIDATA*> m_nodes;
  std::vector<GDIDataBaseType_I*> m_values;
};

// ------------------------------------------------------------ scalars

struct TScalarCase {
  // Serves both as the name to look up and as the identifier the value is expected to report.
  const char* attribute;
  GDIDATATYPE type;
  // Hides the facade class and the C++ type of the case, so that eight different instantiations
  // fit into one array.
  std::function<void(GDIDataBaseType*)> check;
};

// Round trip, range, raw bytes, and a deactivated setter that stores nothing.
template <class TFacade, class T>
TScalarCase Scalar(const char* attribute, GDIDATATYPE type, T value, T other, T min, T max, T step,
                   T (TFacade::*get)(), int16_t (TFacade::*set)(T)) {
  // Captures by copy, because the lambda runs after Scalar has returned and its parameters are
  // gone. It deactivates the value near its end, so nothing that needs an active value can follow
  // it.
  return {attribute, type, [=](GDIDataBaseType* base) {
            TFacade* facade = static_cast<TFacade*>(base);
            EXPECT_EQ((facade->*set)(value), 0);
            EXPECT_EQ((facade->*get)(), value);
            // The raw copy is compared byte for byte with the C++ variable, so the node's data
            // must have the size and byte order of T on this machine.
            unsigned char raw[sizeof(T)] = {};
            EXPECT_EQ(facade->GDIDATAGetValue(raw), 0);
            EXPECT_EQ(std::memcmp(raw, &value, sizeof(T)), 0);
            EXPECT_EQ(facade->GDIDATAGetMinValue(), min);
            EXPECT_EQ(facade->GDIDATAGetMaxValue(), max);
            EXPECT_EQ(facade->GDIDATAGetStepValue(), step);
            facade->GetDataBaseTypePtr()->Deactivate();
            // The value "other" must differ from "value", or the last line could not show that the
            // refused setter stored nothing. For "f", 2.0 is refused and 1.25 is still read.
            EXPECT_EQ((facade->*set)(other), COERR_INVALIDOBJECT);
            // raw holds the bytes of "value" itself, so here the return code alone shows the
            // refusal. The getter below still answers after deactivation.
            EXPECT_EQ(facade->GDIDATASetValue(raw), COERR_INVALIDOBJECT);
            EXPECT_EQ((facade->*get)(), value);
          }};
}

TEST_F(ValuesTest, ScalarsRoundTripReportTheirDcdRangeAndRefuseOnceDeactivated) {
  // The floating-point numbers are exact in binary, so plain equality works. Some integers need
  // the full unsigned width: 3999999990, 59999 and 200 would turn negative in a signed type of the
  // same size. The -77 for "l" lies 23 above the minimum of -100, off the step of 5, and is stored
  // all the same.
  const TScalarCase cases[] = {
      Scalar<GDIDataFloat, float>("f", gdidt_Float, 1.25f, 2.0f, -1.5f, 2.5f, 0.5f, &GDIDataFloat::GDIDATAGetFloatValue,
                                  &GDIDataFloat::GDIDATASetFloatValue),
      Scalar<GDIDataDouble, double>("d", gdidt_Double, -999.75, 1.0, -1000.0, 1000.0, 0.25,
                                    &GDIDataDouble::GDIDATAGetDoubleValue, &GDIDataDouble::GDIDATASetDoubleValue),
      Scalar<GDIDataChar, char>("c", gdidt_Char, 'Q', 'R', 'A', 'Z', 1, &GDIDataChar::GDIDATAGetCharValue,
                                &GDIDataChar::GDIDATASetCharValue),
      Scalar<GDIDataLong, int32_t>("l", gdidt_Long, -77, 3, -100, 100, 5, &GDIDataLong::GDIDATAGetLongValue,
                                   &GDIDataLong::GDIDATASetLongValue),
      // Outside the range: stored all the same, the range still reported.
      Scalar<GDIDataShort, int16_t>("s", gdidt_Short, 50, 4, -10, 10, 2, &GDIDataShort::GDIDATAGetShortValue,
                                    &GDIDataShort::GDIDATASetShortValue),
      Scalar<GDIDataULong, uint32_t>("ul", gdidt_ULong, 3999999990u, 20u, 10u, 4000000000u, 10u,
                                     &GDIDataULong::GDIDATAGetULongValue, &GDIDataULong::GDIDATASetULongValue),
      Scalar<GDIDataUShort, uint16_t>("us", gdidt_UShort, 59999, 7, 1, 60000, 3,
                                      &GDIDataUShort::GDIDATAGetUShortValue, &GDIDataUShort::GDIDATASetUShortValue),
      Scalar<GDIDataUChar, unsigned char>("o", gdidt_Octet, 200, 8, 0, 200, 4, &GDIDataUChar::GDIDATAGetUCharValue,
                                          &GDIDataUChar::GDIDATASetUCharValue),
  };
  for (const TScalarCase& c : cases) {
    SCOPED_TRACE(c.attribute);
    GDIDataBaseType_I* value = Value(c.attribute);
    ASSERT_NE(value, nullptr);
    GDIDataBaseType* facade = value->GetFacade();
    EXPECT_EQ(facade->GDIDATAGetType(), c.type);
    EXPECT_EQ(facade->GDIDATAGetOrdValue(), 1u);
    EXPECT_EQ(Identifier(facade), c.attribute);
    // Has to come last in the loop: the check deactivates the value, and a deactivated value
    // refuses GDICOGetIdentifier, as the end of this test shows for the Boolean.
    c.check(facade);
  }

  // The Boolean stands outside the table because the shared check asks for a minimum, maximum and
  // step, which are not asked of it here.
  GDIDataBoolean* b = Facade<GDIDataBoolean>("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GDIDATAGetType(), gdidt_Boolean);
  // Stored as given, not made 0 or 1.
  EXPECT_EQ(b->GDIDATASetBooleanValue(0x5A), 0);
  EXPECT_EQ(b->GDIDATAGetBooleanValue(), 0x5A);
  b->GetDataBaseTypePtr()->Deactivate();
  EXPECT_EQ(b->GDIDATASetBooleanValue(1), COERR_INVALIDOBJECT);
  EXPECT_EQ(b->GDIDATAGetBooleanValue(), 0x5A);
  char identifier[256] = {};
  EXPECT_EQ(b->GDICOGetIdentifier(&identifier), COERR_INVALIDOBJECT);
}

TEST_F(ValuesTest, ValueLinesAreWrittenOnlyWhileTheCoordinatorLogIsOpen) {
  GDIDataShort* s = Facade<GDIDataShort>("s");
  ASSERT_NE(s, nullptr);
  GDIDATA* node = s->GetDataBaseTypePtr()->GetNode();
  gditest::CTempDir dir("gdi_values_");
  const std::string path = dir.File("monitor.log");
  // Only the calls between Start and Stop may leave lines. 50 is written and read inside that
  // window and 51 after it, so the number tells which calls were logged.
  g_MonitorLog.Start(path.c_str());
  EXPECT_EQ(s->GDIDATASetShortValue(50), 0);
  EXPECT_EQ(s->GDIDATAGetShortValue(), 50);
  g_MonitorLog.Stop();
  EXPECT_EQ(s->GDIDATASetShortValue(51), 0);
  EXPECT_EQ(s->GDIDATAGetShortValue(), 51);

  char address[64];
  // The log shows the address of the bound data, not that of the node or the value object. The
  // text must match the log's pointer format exactly, since the searches below include it.
  std::snprintf(address, sizeof address, "[%p]", static_cast<void*>(node->GetBoundDataPtr()));
  const std::string log = gditest::ReadFile(path);
  EXPECT_NE(log.find(std::string("GDIDATASetShortValue - TShort -> ") + address + " -> 50\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(std::string("GDIDATAGetShortValue - TShort -> ") + address + " -> 50\n"), std::string::npos)
      << log;
  // Only the value: the lines' times and addresses may hold the digits.
  EXPECT_EQ(log.find("-> 51\n"), std::string::npos) << log;
}

// ------------------------------------------------------------ enumerations

TEST_F(ValuesTest, EnumerationWalksItsMembersAndEndsUntilStartedAgain) {
  GDIDataEnum* en = Facade<GDIDataEnum>("en");
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(en->GDIDATAGetType(), gdidt_Enum);
  // An enumeration reports zeros for its range although its members have the values 0, 5 and 6, so
  // these three calls cannot be used to check a value.
  EXPECT_EQ(en->GDIDATAGetMinValue(), 0);
  EXPECT_EQ(en->GDIDATAGetMaxValue(), 0);
  EXPECT_EQ(en->GDIDATAGetStepValue(), 0);

  // The second round starts after the walk has run off its end, which shows that
  // GDIDATAGetFirstElement resets the position.
  for (int round = 0; round < 2; ++round) {
    GDIENUMERATIONMEMBER member{};
    ASSERT_EQ(en->GDIDATAGetFirstElement(&member), 0);
    EXPECT_STREQ(member.szName, "eRed");
    EXPECT_EQ(member.iValue, 0);
    ASSERT_EQ(en->GDIDATAGetNextElement(&member), 0);
    EXPECT_STREQ(member.szName, "eGreen");
    EXPECT_EQ(member.iValue, 5);
    ASSERT_EQ(en->GDIDATAGetNextElement(&member), 0);
    EXPECT_STREQ(member.szName, "eBlue");
    EXPECT_EQ(member.iValue, 6);
    for (int i = 0; i < 3; ++i) {
      // The 99 is a marker: at the end of the walk the caller's structure must stay as it was.
      // Asking three times shows that the end is lasting and does not wrap round to eRed.
      GDIENUMERATIONMEMBER untouched{};
      untouched.iValue = 99;
      EXPECT_EQ(en->GDIDATAGetNextElement(&untouched), COCODE_END_OF_ITERATION);
      EXPECT_EQ(untouched.iValue, 99);
    }
  }
  EXPECT_EQ(en->GDIDATASetShortValue(6), 0);
  EXPECT_EQ(en->GDIDATAGetShortValue(), 6);
}

TEST_F(ValuesTest, AnEnumerationSwitchSelectsTheUnionMember) {
  GDIDataUnion* un = Facade<GDIDataUnion>("un");
  ASSERT_NE(un, nullptr);
  GDIDataBaseType* member = nullptr;
  ASSERT_EQ(un->GDIDATAGetSubvalueByName("lRed", member), 0);
  // The nodes are kept rather than the facades, because the binding of a union member shows in its
  // node: a non-null data pointer marks the member that is selected.
  GDIDATA* red = member->GetDataBaseTypePtr()->GetNode();
  ASSERT_EQ(un->GDIDATAGetSubvalueByName("dGreen", member), 0);
  GDIDATA* green = member->GetDataBaseTypePtr()->GetNode();
  // A fresh union holds switch 0: the eRed member.
  EXPECT_NE(red->GetBoundDataPtr(), nullptr);
  EXPECT_EQ(green->GetBoundDataPtr(), nullptr);

  GDIDataBaseType* switchValue = nullptr;
  ASSERT_EQ(un->GDIDATAGetSwitchType(switchValue), 0);
  ASSERT_EQ(switchValue->GDIDATAGetType(), gdidt_Enum);
  EXPECT_EQ(switchValue->GDIDATAGetOrdValue(), 1u);
  // 5 is the value of eGreen. Setting it through the switch's own facade must at once unbind lRed
  // and bind dGreen, with no further call on the union.
  EXPECT_EQ(static_cast<GDIDataEnum*>(switchValue)->GDIDATASetShortValue(5), 0);
  EXPECT_EQ(static_cast<GDIDataEnum*>(switchValue)->GDIDATAGetShortValue(), 5);
  EXPECT_EQ(red->GetBoundDataPtr(), nullptr);
  EXPECT_NE(green->GetBoundDataPtr(), nullptr);
  // The variable still refers to dGreen from the second lookup above. It is written only now, when
  // its node has data.
  EXPECT_EQ(static_cast<GDIDataDouble*>(member)->GDIDATASetDoubleValue(2.5), 0);
  EXPECT_EQ(static_cast<GDIDataDouble*>(member)->GDIDATAGetDoubleValue(), 2.5);
}

// ------------------------------------------------------------ structures and unions

TEST_F(ValuesTest, StructureMembersAreBuiltWithTheirPositionsAndFoundByNameAndOrdinal) {
  GDIDataStructure* st = Facade<GDIDataStructure>("st");
  ASSERT_NE(st, nullptr);
  const struct {
    const char* name;
    GDIDATATYPE type;
  } members[] = {{"cTag", gdidt_Char}, {"lValue", gdidt_Long}, {"tNested", gdidt_Struct}};
  // Ordinals count from 1 while the table counts from 0, so ordinal 2 is compared with members[1],
  // "lValue".
  for (uint32_t ord = 1; ord <= 3; ++ord) {
    GDIDataBaseType* member = nullptr;
    ASSERT_EQ(st->GDIDATAGetSubvalueByOrdValue(ord, member), 0);
    EXPECT_EQ(member->GDIDATAGetOrdValue(), ord);
    EXPECT_EQ(member->GDIDATAGetType(), members[ord - 1].type);
    EXPECT_EQ(Identifier(member), members[ord - 1].name);
    GDIDataBaseType* byName = nullptr;
    ASSERT_EQ(st->GDIDATAGetSubvalueByName(members[ord - 1].name, byName), 0);
    // Compares pointers: both lookups must hand out the same object, not two values over one node.
    EXPECT_EQ(byName, member);
  }
  GDIDataBaseType* none = nullptr;
  // 0 and 4 lie just outside the three members. An unknown name gets a different code, and since
  // "ctag" does not find "cTag", names are case-sensitive. The output pointer stays null through
  // all three failures.
  EXPECT_EQ(st->GDIDATAGetSubvalueByOrdValue(0, none), COCODE_INDEX_RANGE);
  EXPECT_EQ(st->GDIDATAGetSubvalueByOrdValue(4, none), COCODE_INDEX_RANGE);
  EXPECT_EQ(st->GDIDATAGetSubvalueByName("ctag", none), COCODE_NODE_MISSING);
  EXPECT_EQ(none, nullptr);

  GDIDataBaseType* nested = nullptr;
  ASSERT_EQ(st->GDIDATAGetSubvalueByName("tNested", nested), 0);
  GDIDataBaseType* inner = nullptr;
  ASSERT_EQ(static_cast<GDIDataStructure*>(nested)->GDIDATAGetSubvalueByName("sInner", inner), 0);
  EXPECT_EQ(inner->GDIDATAGetType(), gdidt_Short);
  // Positions start again at 1 in each structure: sInner is first in tNested, although tNested is
  // third in its parent.
  EXPECT_EQ(inner->GDIDATAGetOrdValue(), 1u);
  EXPECT_EQ(static_cast<GDIDataShort*>(inner)->GDIDATASetShortValue(-3), 0);
  EXPECT_EQ(static_cast<GDIDataShort*>(inner)->GDIDATAGetShortValue(), -3);

  // The iterator is one object; its walk gives the members in order.
  GDIDataTypeIterator* iterator = nullptr;
  ASSERT_EQ(st->GDIDATAGetDataTypeIterator(iterator), 0);
  GDIDataTypeIterator* again = nullptr;
  ASSERT_EQ(st->GDIDATAGetDataTypeIterator(again), 0);
  EXPECT_EQ(again, iterator);
  std::vector<std::string> walked;
  GDIDataBaseType* item = nullptr;
  for (int16_t r = iterator->GDICOGetFirstItem(item); r == 0; r = iterator->GDICOGetNextItem(item)) {
    walked.push_back(Identifier(item));
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"cTag", "lValue", "tNested"}));
  EXPECT_EQ(iterator->GDICOGetNextItem(item), COCODE_END_OF_ITERATION);

  // The instance version reaches the members down the tree.
  st->GetDataBaseTypePtr()->SetInstanceVersion(div_Attribute);
  // inner lies two levels down and was fetched before the version was set, so objects already
  // handed out must be updated too.
  EXPECT_EQ(inner->GDIDATAGetInstanceVersion(), div_Attribute);
}

TEST_F(ValuesTest, UnionMembersAreFoundByCaseLabelAndTheWalkLeavesOutTheSwitch) {
  GDIDataUnion* un = Facade<GDIDataUnion>("un");
  ASSERT_NE(un, nullptr);
  GDIDataBaseType* member = nullptr;
  // For a union the "ordinal" is the case label, not the position: 5 selects dGreen, which comes
  // second in the walk below.
  ASSERT_EQ(un->GDIDATAGetSubvalueByOrdValue(5, member), 0);
  EXPECT_EQ(Identifier(member), "dGreen");
  EXPECT_EQ(member->GDIDATAGetType(), gdidt_Double);
  GDIDataBaseType* kept = member;
  // Label 7 finds nothing, even though the walk below shows a further member, cOther. The code is
  // the one for a missing node, not for an index out of range, and the caller's pointer keeps its
  // old value.
  EXPECT_EQ(un->GDIDATAGetSubvalueByOrdValue(7, member), COCODE_NODE_MISSING);
  EXPECT_EQ(member, kept);
  EXPECT_EQ(un->GDIDATAGetSubvalueByName("DGreen", member), COCODE_NODE_MISSING);

  GDIDataTypeIterator* iterator = nullptr;
  ASSERT_EQ(un->GDIDATAGetDataTypeIterator(iterator), 0);
  std::vector<std::string> walked;
  GDIDataBaseType* item = nullptr;
  for (int16_t r = iterator->GDICOGetFirstItem(item); r == 0; r = iterator->GDICOGetNextItem(item)) {
    walked.push_back(Identifier(item));
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"lRed", "dGreen", "cOther"}));
  GDIDataBaseType* switchValue = nullptr;
  ASSERT_EQ(un->GDIDATAGetSwitchType(switchValue), 0);
  EXPECT_EQ(Identifier(switchValue), "Switch");

  un->GetDataBaseTypePtr()->Deactivate();
  EXPECT_EQ(un->GDIDATAGetSwitchType(switchValue), COERR_INVALIDOBJECT);
  EXPECT_EQ(un->GDIDATAGetDataTypeIterator(iterator), COERR_INVALIDOBJECT);
}

TEST_F(ValuesTest, AStructureWithAVersion44DeviceFunctionReferenceCannotBeBound) {
  // The structure is put together by hand here, not taken from the description file, so that it
  // can hold the one member type the test needs.
  GDIDATA* node = nullptr;
  ASSERT_EQ(m_driver->CreateDataTypeStruct(STRING("S"), STRING("s"), node), 0);
  m_nodes.push_back(node);
  GDIDATA* reference = nullptr;
  ASSERT_EQ(m_driver->CreateDataTypeFuncObjRef(STRING(""), STRING("ref"), reference), 0);
  ASSERT_EQ(reference->GetDataType(), dt_DevFuncRef44);
  // The reference is taken out of the driver before it joins the structure. It is not added to
  // m_nodes either: TearDown deletes the structure's node and must not be given the member
  // separately.
  m_driver->RemoveMember(reference);
  ASSERT_EQ(node->AddStructMember(reference), 0);

  GDIDataBaseType_I* value = nullptr;
  // On its own, the type is refused at creation. Inside a structure it comes to light later: the
  // value object for the structure is created without error, and only Bind fails.
  EXPECT_EQ(NewValueObject(dt_DevFuncRef44, value), COCODE_WRONG_DATATYPE);
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(NewValueObject(node->GetDataType(), value), 0);
  // Must be registered although Bind is expected to fail, because the value object exists and
  // TearDown has to delete it.
  m_values.push_back(value);
  EXPECT_EQ(value->Bind(node, 1), COCODE_WRONG_DATATYPE);
}

// ------------------------------------------------------------ sequences and arrays

TEST_F(ValuesTest, TheElementViewIsOneObjectAndEveryElementCopyItsOwn) {
  GDIDataSequence* sq = Facade<GDIDataSequence>("sq");
  ASSERT_NE(sq, nullptr);
  ASSERT_EQ(sq->GDIDATASetCurrentSize(3), 0);
  GDIDataBaseType* view0 = nullptr;
  GDIDataBaseType* view1 = nullptr;
  ASSERT_EQ(sq->GDIDATAGetSubTypeByIndex(0, view0), 0);
  EXPECT_EQ(static_cast<GDIDataLong*>(view0)->GDIDATASetLongValue(10), 0);
  ASSERT_EQ(sq->GDIDATAGetSubTypeByIndex(1, view1), 0);
  // The view is moved, not duplicated: after the second call view0 also stands on element 1. Code
  // that needs two elements at a time has to use the copies below.
  EXPECT_EQ(view0, view1);
  EXPECT_EQ(Identifier(view1), "sq[1]");
  EXPECT_EQ(static_cast<GDIDataLong*>(view1)->GDIDATASetLongValue(11), 0);
  GDIDataBaseType* none = nullptr;
  // Indexes count from 0 and this sequence holds at most 8 elements, so 8 is the first index past
  // the end.
  EXPECT_EQ(sq->GDIDATAGetSubTypeByIndex(8, none), COCODE_INDEX_RANGE);

  GDIDataBaseType* copy0 = nullptr;
  GDIDataBaseType* copy1 = nullptr;
  ASSERT_EQ(sq->GDIDATAGetCopySubTypeByIndex(0, copy0), 0);
  // GDIDATAGetSubType also hands out the copy that belongs to the element: further down,
  // GDIDATAGetCopySubTypeByIndex(1) returns this same pointer.
  ASSERT_EQ(sq->GDIDATAGetSubType(1, copy1), 0);
  EXPECT_NE(copy0, copy1);
  EXPECT_NE(copy0, view0);
  EXPECT_EQ(Identifier(copy1), "sq[1]");
  // The 10 was written through the view before it moved on. Reading it here shows that a "copy" is
  // a separate object over the element's own data.
  EXPECT_EQ(static_cast<GDIDataLong*>(copy0)->GDIDATAGetLongValue(), 10);
  EXPECT_EQ(static_cast<GDIDataLong*>(copy1)->GDIDATAGetLongValue(), 11);
  GDIDataBaseType* again = nullptr;
  ASSERT_EQ(sq->GDIDATAGetCopySubTypeByIndex(0, again), 0);
  // Each copy is made once per element; asking again returns the same object, so callers may
  // compare or keep the pointers.
  EXPECT_EQ(again, copy0);
  ASSERT_EQ(sq->GDIDATAGetCopySubTypeByIndex(1, again), 0);
  EXPECT_EQ(again, copy1);
  EXPECT_EQ(sq->GDIDATAGetCopySubTypeByIndex(8, none), COCODE_INDEX_RANGE);

  sq->GetDataBaseTypePtr()->SetInstanceVersion(div_OutValue);
  EXPECT_EQ(copy1->GDIDATAGetInstanceVersion(), div_OutValue);
  EXPECT_EQ(view0->GDIDATAGetInstanceVersion(), div_OutValue);
}

TEST_F(ValuesTest, SequencesReportTheirKindAndCopyExactlyTheirCurrentElements) {
  GDIDataSequence* sqFree = Facade<GDIDataSequence>("sqFree");
  ASSERT_NE(sqFree, nullptr);
  // Starts with the opposite of the expected answer, so a call that wrote nothing would be
  // noticed. The second sequence then has to change it back.
  GDISEQUENCETYPE kind = st_Limited;
  ASSERT_EQ(sqFree->GDIDATAGetSequenceType(&kind), 0);
  EXPECT_EQ(kind, st_Unlimited);
  GDIDATATYPE elementType = noDefinition;
  ASSERT_EQ(sqFree->GDIDATAGetElementType(&elementType), 0);
  EXPECT_EQ(elementType, gdidt_Double);

  GDIDataSequence* sq = Facade<GDIDataSequence>("sq");
  ASSERT_NE(sq, nullptr);
  ASSERT_EQ(sq->GDIDATAGetSequenceType(&kind), 0);
  EXPECT_EQ(kind, st_Limited);
  uint32_t number = 0;
  ASSERT_EQ(sq->GDIDATAGetMaxElementNumber(&number), 0);
  EXPECT_EQ(number, 8u);

  int32_t all[8];
  for (int32_t i = 0; i < 8; ++i) {
    all[i] = 100 + i;
  }
  struct TCase {
    uint32_t size;
    size_t bytes;
  };
  // Three elements of four bytes make 12 bytes. With size 0 both GDIDATASetValue and
  // GDIDATAGetValue still succeed but must copy nothing.
  for (const TCase c : {TCase{3, 12}, TCase{0, 0}}) {
    SCOPED_TRACE(c.size);
    // The size goes up to 8 first so that the known values 100 to 107 reach all the elements; only
    // then is it cut to the size under test.
    ASSERT_EQ(sq->GDIDATASetCurrentSize(8), 0);
    ASSERT_EQ(sq->GDIDATASetValue(reinterpret_cast<unsigned char*>(all)), 0);
    ASSERT_EQ(sq->GDIDATASetCurrentSize(c.size), 0);
    ASSERT_EQ(sq->GDIDATAGetCurrentSize(&number), 0);
    EXPECT_EQ(number, c.size);
    unsigned char in[32];
    std::memset(in, 0x11, sizeof in);
    EXPECT_EQ(sq->GDIDATASetValue(in), 0);
    unsigned char out[32];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(sq->GDIDATAGetValue(out), 0);
    for (size_t i = 0; i < sizeof out; ++i) {
      // The buffers are larger than the data to be copied. For size 3, bytes 0 to 11 must be 0x11
      // from the input, and bytes 12 to 31 must still hold the 0xEE filler.
      ASSERT_EQ(out[i], i < c.bytes ? 0x11 : 0xEE) << i;
    }
    // The elements past the current size kept their values.
    ASSERT_EQ(sq->GDIDATASetCurrentSize(8), 0);
    int32_t now[8];
    ASSERT_EQ(sq->GDIDATAGetValue(reinterpret_cast<unsigned char*>(now)), 0);
    // For size 3, elements 3 to 7 must still read 103 to 107; for size 0, all eight are unchanged.
    // Shrinking a sequence therefore hides elements without clearing them.
    for (uint32_t i = c.size; i < 8; ++i) {
      EXPECT_EQ(now[i], all[i]) << i;
    }
  }
}

// The engine lays a two-dimensional array out as one row of its elements.
TEST_F(ValuesTest, ArraysHandOutTheirElementsAndTheirCount) {
  GDIDataArray* ar = Facade<GDIDataArray>("ar");
  ASSERT_NE(ar, nullptr);
  EXPECT_EQ(ar->GDIDATAGetType(), gdidt_Array);
  // The count covers both dimensions, so valid indexes run from 0 to 5, and an element's name
  // carries a single index, as in "ar[5]".
  EXPECT_EQ(ar->GDIDATAGetMaxElementNumber(), 6u);
  GDIDATATYPE elementType = noDefinition;
  ASSERT_EQ(ar->GDIDATAGetElementType(&elementType), 0);
  EXPECT_EQ(elementType, gdidt_Long);
  GDIDataBaseType* last = nullptr;
  ASSERT_EQ(ar->GDIDATAGetCopySubTypeByIndex(5, last), 0);
  EXPECT_EQ(Identifier(last), "ar[5]");
  EXPECT_EQ(static_cast<GDIDataLong*>(last)->GDIDATASetLongValue(-42), 0);
  GDIDataBaseType* view = nullptr;
  ASSERT_EQ(ar->GDIDATAGetSubTypeByIndex(4, view), 0);
  EXPECT_EQ(static_cast<GDIDataLong*>(view)->GDIDATASetLongValue(7), 0);
  int32_t all[6] = {};
  // Reads the whole array at once to show that the copy and the view wrote into the same storage:
  // 7 came through the view at index 4, and -42 through the copy at index 5.
  ASSERT_EQ(ar->GDIDATAGetValue(reinterpret_cast<unsigned char*>(all)), 0);
  EXPECT_EQ(all[4], 7);
  EXPECT_EQ(all[5], -42);
  GDIDataBaseType* none = nullptr;
  EXPECT_EQ(ar->GDIDATAGetCopySubTypeByIndex(6, none), COCODE_INDEX_RANGE);
  EXPECT_EQ(ar->GDIDATAGetSubTypeByIndex(6, none), COCODE_INDEX_RANGE);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
