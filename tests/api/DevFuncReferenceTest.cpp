// Device-function references that the application writes, on the 4.3 test
// driver's value module with two connections, each with one Values device
// function: a reference holds the interface id and the function-object
// handle and is resolved on the value's own connection, so a function of
// the other connection is refused (-1016) and leaves the reference as it
// was, wherever the reference lies; a value without a connection takes any
// function as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "GDIDriver.h"
#include "GDIWorkSpace_I.h"
#include "StructuredValues_I.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "ValueModule43.h"

namespace {

using valuemodule43::Member;

constexpr int16_t kFunctionNotFound = -1016;

std::string InstanceName(GDIDeviceFunction* function) {
  char name[512] = {};
  EXPECT_EQ(function->GDICOGetInstanceName(&name), 0);
  return name;
}

class DevFuncReferenceTest;

// Where the reference lies, and whether its value belongs to a connection.
struct TReferenceCase {
  const char* what;
  std::function<GDIDataBaseType*(DevFuncReferenceTest&)> reference;
  bool connected = true;
};

void PrintTo(const TReferenceCase& c, std::ostream* out) {
  *out << c.what;
}

class DevFuncReferenceTest : public ::testing::TestWithParam<TReferenceCase> {
 public:
  void SetUp() override {
    ASSERT_EQ(valuemodule43::Load(m_coordinator, m_workSpace, "testvalues43.dcd"), 0);
    ASSERT_NE(m_values = valuemodule43::Connect(m_workSpace, "Values", "values"), nullptr);
    ASSERT_NE(m_other = valuemodule43::Connect(m_workSpace, "Other", "other"), nullptr);
  }

  void TearDown() override {
    m_containers.clear();  // their element values first, then the nodes
    for (GDIDATA* node : m_nodes) {
      node->SetAPIObject(nullptr);
      Driver()->DeleteMember(node);
    }
    if (m_workSpace != nullptr) {
      EXPECT_EQ(m_coordinator.GDICODeleteGDIWorkSpace(m_workSpace), 0);
    }
  }

  // The fnRef member of the values function's attribute "composite" or of
  // its operation "echo".
  GDIDataBaseType* Attribute(bool output) {
    if (m_composite == nullptr) {
      GDIERROR error{};
      EXPECT_EQ(m_values->GDICOCreateComObject("composite", "composite", gdictSYNC, m_composite, &error), 0)
          << error.szText;
    }
    GDIDataBaseType* value = nullptr;
    EXPECT_EQ(output ? m_composite->GDICOGetOutputParameterData(value)
                     : m_composite->GDICOGetInputParameterData(value),
              0);
    return Member(value, "fnRef");
  }

  GDIDataBaseType* Operation(bool output) {
    if (m_echo == nullptr) {
      GDIERROR error{};
      EXPECT_EQ(m_values->GDICOCreateOperation("echo", "echo", m_echo, &error), 0) << error.szText;
    }
    GDIDataBaseType* value = nullptr;
    EXPECT_EQ(output ? m_echo->GDICOGetOutputParameterData(value) : m_echo->GDICOGetInputParameterData(value),
              0);
    return Member(value, "tComposite.fnRef");
  }

  // An element of a sequence or an array of references made by the
  // driver's factories, on the values function's connection or on none:
  // the one element view or an element's own copy.
  GDIDataBaseType* Element(bool sequence, bool copy, bool connected = true) {
    GDIDATA* reference = nullptr;
    EXPECT_EQ(Driver()->CreateDataTypeFuncObjRef(STRING(""), STRING(""), reference), 0);
    reference->SetDataType(dt_DevFuncRef);
    GDIDATA* container = nullptr;
    GDIDataBaseType_I* value = nullptr;
    if (sequence) {
      EXPECT_EQ(Driver()->CreateDataTypeSequence(STRING(""), STRING("refs"), 4, reference, container), 0);
      value = new GDIDataSequence_I;
    } else {
      EXPECT_EQ(Driver()->CreateDataTypeArray(STRING(""), STRING("refs"), 4, reference, container), 0);
      value = new GDIDataArray_I;
    }
    m_nodes.push_back(container);
    m_containers.emplace_back(value);
    if (connected) {
      container->SetVDConnection(EngineFunction(m_values)->GetVDObj());
    }
    EXPECT_EQ(value->Bind(container, 1), 0);
    GDIDataBaseType* element = nullptr;
    if (sequence) {
      auto* elements = static_cast<GDIDataSequence_I*>(value);
      EXPECT_EQ(elements->GDIDATASetCurrentSize(3), 0);
      EXPECT_EQ(copy ? elements->GDIDATAGetCopySubTypeByIndex(2, element)
                     : elements->GDIDATAGetSubTypeByIndex(2, element),
                0);
    } else {
      auto* elements = static_cast<GDIDataArray_I*>(value);
      EXPECT_EQ(copy ? elements->GDIDATAGetCopySubTypeByIndex(2, element)
                     : elements->GDIDATAGetSubTypeByIndex(2, element),
                0);
    }
    return element;
  }

  // The instance names of the workspace's device functions.
  std::set<std::string> Functions() {
    std::set<std::string> names;
    GDIDevFuncIterator* functions = nullptr;
    EXPECT_EQ(m_workSpace->GDICOGetDevFuncIterator(functions), 0);
    GDIDeviceFunction* function = nullptr;
    for (int16_t r = functions->GDICOGetFirstItem(function); r == 0;
         r = functions->GDICOGetNextItem(function)) {
      names.insert(InstanceName(function));
    }
    return names;
  }

  GDIDeviceFunction* m_values = nullptr;
  GDIDeviceFunction* m_other = nullptr;

 private:
  GDIDRIVER* Driver() { return static_cast<GDIWorkSpace_I*>(m_workSpace->GetDCDBaseItemPtr())->GetDriver(); }

  static GDIDEVICEFUNCTION* EngineFunction(GDIDeviceFunction* function) {
    return static_cast<GDIDeviceFunction_I*>(function->GetDCDBaseItemPtr())->GetEngineObject();
  }

  GDICoordinator m_coordinator;
  GDIWorkSpace* m_workSpace = nullptr;
  GDIComObject* m_composite = nullptr;
  GDIOperation* m_echo = nullptr;
  std::vector<std::unique_ptr<GDIDataBaseType_I>> m_containers;
  std::vector<GDIDATA*> m_nodes;
};

// The reference names the values function; the other connection's
// function is refused and the reference, its bytes and the workspace's
// functions stay as they were. Without a connection the value takes it.
TEST_P(DevFuncReferenceTest, AFunctionOfAnotherConnectionIsRefused) {
  GDIDataBaseType* value = GetParam().reference(*this);
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(value->GDIDATAGetType(), gdidt_DevFuncRef);
  auto* reference = static_cast<GDIDataDevFuncReference*>(value);
  ASSERT_EQ(reference->GDIDATASetDevFunc(m_values), 0);
  unsigned char before[8] = {};
  ASSERT_EQ(reference->GDIDATAGetValue(before), 0);

  if (!GetParam().connected) {
    EXPECT_EQ(reference->GDIDATASetDevFunc(m_other), 0) << "a value without a connection";
    unsigned char after[8] = {};
    ASSERT_EQ(reference->GDIDATAGetValue(after), 0);
    EXPECT_NE(std::memcmp(before, after, sizeof before), 0) << "the other function's handle";
    return;
  }
  EXPECT_EQ(reference->GDIDATASetDevFunc(m_other), kFunctionNotFound);
  unsigned char after[8] = {};
  ASSERT_EQ(reference->GDIDATAGetValue(after), 0);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << "the reference changed";
  EXPECT_EQ(reference->GDIDATAGetDevFunc(), m_values);
  EXPECT_EQ(Functions(), (std::set<std::string>{"values", "other"}));
  EXPECT_EQ(reference->GDIDATASetDevFunc(nullptr), 0);
  EXPECT_EQ(reference->GDIDATAGetDevFunc(), nullptr);
}

using T = DevFuncReferenceTest;

INSTANTIATE_TEST_SUITE_P(
    Places, DevFuncReferenceTest,
    ::testing::Values(TReferenceCase{"AttributeInput", [](T& t) { return t.Attribute(false); }},
                      TReferenceCase{"AttributeOutput", [](T& t) { return t.Attribute(true); }},
                      TReferenceCase{"OperationInput", [](T& t) { return t.Operation(false); }},
                      TReferenceCase{"OperationOutput", [](T& t) { return t.Operation(true); }},
                      TReferenceCase{"SequenceElementView", [](T& t) { return t.Element(true, false); }},
                      TReferenceCase{"SequenceElementCopy", [](T& t) { return t.Element(true, true); }},
                      TReferenceCase{"ArrayElementView", [](T& t) { return t.Element(false, false); }},
                      TReferenceCase{"ArrayElementCopy", [](T& t) { return t.Element(false, true); }},
                      TReferenceCase{"WithoutConnection", [](T& t) { return t.Element(true, false, false); },
                                     false}),
    [](const ::testing::TestParamInfo<TReferenceCase>& info) { return std::string(info.param.what); });

}  // namespace
