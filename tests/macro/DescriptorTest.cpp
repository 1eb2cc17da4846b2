// The driver's description table: module, interface, com-object and
// operation descriptors, added by id, found by id, renamed, their data
// objects, and their deletion with everything they hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "COErr.h"
#include "GDIData.h"
#include "GDIDescriptor.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "PaTestControl.h"
#include "RecordingEngineCallback.h"

namespace {

// Drives the description table of a driver made by the engine through adds, lookups, renames and
// deletion. Modules hang off the driver, interfaces off a module, com objects and operations off
// an interface, so a test builds from the top down before it can check a lower level. Data objects
// come from the driver as well, and IsMember tells whether one is still registered there after a
// descriptor has taken, refused or released it. Name gives these checks a descriptor's name as a
// string, with a null text read as an empty one.
std::string Name(GDIDESCRIPTOR* descriptor) {
  const STRING name = descriptor->GetName();
  return name.AsCharPtr() != nullptr ? name.AsCharPtr() : "";
}

// Googletest builds a new fixture for each test, so ids and descriptors never carry over from one
// test to the next.
class DescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_driver = m_engine.CreateGDIDriver(STRING(""), true);
    ASSERT_NE(m_driver, nullptr);
  }
  void TearDown() override {
    // The descriptors go first, while the driver that holds them still exists; after the next call
    // m_driver must not be used.
    m_driver->DeleteModuleDescriptors();
    m_engine.DeleteGDIDriver(m_driver);
  }

  // Makes a data object registered with m_driver but not yet attached to a descriptor. A fatal
  // assertion needs a void function, so a failed creation is reported here and the caller still
  // gets the pointer.
  GDIDATA* Data(const char* instanceName) {
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataTypeLong(STRING(""), STRING(instanceName), node), 0);
    return node;
  }

  // Adds a module without connecting data. Since a known id hands back the existing module, a test
  // that wants two modules must pass two ids.
  MODULEDESCRIPTOR* Module(uint32_t id) {
    MODULEDESCRIPTOR* module = nullptr;
    EXPECT_EQ(m_driver->AddModuleDescriptor(module, id, STRING("M"), nullptr), 0);
    return module;
  }

  GDIENGINE m_engine;
  GDIDRIVER* m_driver = nullptr;
};

// Each add of a descriptor list: (out descriptor, name, id) -> code.
struct TAddCase {
  const char* list;
  // A reference to a derived pointer cannot bind to a base pointer, so each lambda adds into a
  // local of the exact class and then widens it. That lets one loop drive four lists.
  std::function<int16_t(GDIDESCRIPTOR*&, const char*, uint32_t)> add;
  std::function<GDIDESCRIPTOR*(uint32_t)> find;
};

TEST_F(DescriptorTest, AnExistingIdKeepsItsDescriptorAndTakesOnlyANewName) {
  // The parents use ids 7 and 11, clear of the 100 to 102 that the loop expects to find free at
  // its start.
  MODULEDESCRIPTOR* module = Module(7);
  INTERFACEDESCRIPTOR* funcObj = nullptr;
  ASSERT_EQ(module->AddInterfaceDescriptor(funcObj, STRING("F"), 11), 0);
  const TAddCase cases[] = {
      {"modules",
       [&](GDIDESCRIPTOR*& out, const char* name, uint32_t id) {
         MODULEDESCRIPTOR* d = nullptr;
         const int16_t r = m_driver->AddModuleDescriptor(d, id, STRING(name), nullptr);
         out = d;
         return r;
       },
       [&](uint32_t id) { return m_driver->GetModuleDescriptor(id); }},
      {"interfaces",
       [&](GDIDESCRIPTOR*& out, const char* name, uint32_t id) {
         INTERFACEDESCRIPTOR* d = nullptr;
         const int16_t r = module->AddInterfaceDescriptor(d, STRING(name), id);
         out = d;
         return r;
       },
       [&](uint32_t id) { return module->GetInterfaceDescriptor(id); }},
      {"com objects",
       [&](GDIDESCRIPTOR*& out, const char* name, uint32_t id) {
         COMOBJDESCRIPTOR* d = nullptr;
         const int16_t r = funcObj->AddComObjDescriptor(d, STRING(name), id, 0, 0);
         out = d;
         return r;
       },
       [&](uint32_t id) { return funcObj->GetComObjDescriptor(id); }},
      {"operations",
       [&](GDIDESCRIPTOR*& out, const char* name, uint32_t id) {
         OPERATIONDESCRIPTOR* d = nullptr;
         const int16_t r = funcObj->AddOperationDescriptor(d, STRING(name), id);
         out = d;
         return r;
       },
       [&](uint32_t id) { return funcObj->GetDescriptor(id); }},
  };
  for (const TAddCase& c : cases) {
    SCOPED_TRACE(c.list);
    // Com objects and operations are added to the same interface. When the operations case starts,
    // 100 already belongs to a com object, so a null here also shows that the two lists keep
    // separate ids.
    EXPECT_EQ(c.find(100), nullptr);
    GDIDESCRIPTOR* first = nullptr;
    ASSERT_EQ(c.add(first, "first", 100), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetId(), 100u);
    GDIDESCRIPTOR* other = nullptr;
    ASSERT_EQ(c.add(other, "other", 101), 0);
    EXPECT_NE(other, first);

    // Starts as null, so equality with first proves that the add hands out the existing
    // descriptor.
    GDIDESCRIPTOR* again = nullptr;
    ASSERT_EQ(c.add(again, "", 100), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Name(first), "first");
    // A name of blanks counts as no name: the add still answers 0 and "first" stays, whereas
    // "renamed" below replaces it.
    ASSERT_EQ(c.add(again, "   ", 100), 0);
    EXPECT_EQ(Name(first), "first");
    ASSERT_EQ(c.add(again, "renamed", 100), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Name(first), "renamed");
    // The rename moves nothing: both ids still lead to their own descriptors, and the unused id
    // next to them finds none.
    EXPECT_EQ(c.find(100), first);
    EXPECT_EQ(c.find(101), other);
    EXPECT_EQ(c.find(102), nullptr);
  }
  EXPECT_EQ(funcObj->GetModuleDescriptor(), module);
  EXPECT_EQ(funcObj->GetModuleId(), 7u);
  EXPECT_EQ(funcObj->GetKind(), eDescriptorInterface);
  EXPECT_EQ(module->GetKind(), eDescriptorModule);
}

// Read-only and kind are independent: a read-only com object is still an attribute. The last row
// passes 2 as the parameter flag and gets an attribute, so being non-zero is not enough; of the
// values tried, 1 alone makes a parameter.
TEST_F(DescriptorTest, TheParameterFlagAloneMakesAParameter) {
  MODULEDESCRIPTOR* module = Module(1);
  INTERFACEDESCRIPTOR* funcObj = nullptr;
  ASSERT_EQ(module->AddInterfaceDescriptor(funcObj, STRING("F"), 2), 0);
  const struct {
    uint8_t readOnly;
    uint8_t isParameter;
    int32_t kind;
  } cases[] = {{0, 0, eDescriptorAttribute},
               {1, 0, eDescriptorAttribute},
               {0, 1, eDescriptorParameter},
               {1, 1, eDescriptorParameter},
               {0, 2, eDescriptorAttribute}};
  uint32_t id = 10;
  for (const auto& c : cases) {
    COMOBJDESCRIPTOR* descriptor = nullptr;
    // The id is raised for each row, giving 11 to 15. A repeated id would return the first row's
    // descriptor with the first row's flags.
    ASSERT_EQ(funcObj->AddComObjDescriptor(descriptor, STRING("C"), ++id, c.readOnly, c.isParameter), 0);
    EXPECT_EQ(descriptor->GetKind(), c.kind) << id;
    EXPECT_EQ(descriptor->IsReadOnly(), c.readOnly) << id;
    EXPECT_EQ(descriptor->GetInterfaceDescriptor(), funcObj);
  }
}

TEST_F(DescriptorTest, ASecondDataObjectIsDeletedThroughTheDriver) {
  MODULEDESCRIPTOR* module = Module(1);
  INTERFACEDESCRIPTOR* funcObj = nullptr;
  ASSERT_EQ(module->AddInterfaceDescriptor(funcObj, STRING("F"), 2), 0);
  OPERATIONDESCRIPTOR* operation = nullptr;
  ASSERT_EQ(funcObj->AddOperationDescriptor(operation, STRING("O"), 3), 0);
  COMOBJDESCRIPTOR* comObj = nullptr;
  ASSERT_EQ(funcObj->AddComObjDescriptor(comObj, STRING("C"), 4, 0, 1), 0);

  using TSet = std::function<void(GDIDATA*)>;
  using TGet = std::function<GDIDATA*()>;
  // The three setters share one contract: the first data object stays, and a different one handed
  // in later is deleted.
  const struct {
    const char* slot;
    TSet set;
    TGet get;
  } slots[] = {
      {"operation in", [&](GDIDATA* d) { operation->SetInDataObj(d); }, [&] { return operation->GetInDataObj(); }},
      {"operation out", [&](GDIDATA* d) { operation->SetOutDataObj(d); }, [&] { return operation->GetOutDataObj(); }},
      {"com object", [&](GDIDATA* d) { comObj->SetInDataObj(d); }, [&] { return comObj->GetInDataObj(); }},
  };
  for (const auto& s : slots) {
    SCOPED_TRACE(s.slot);
    GDIDATA* held = Data("held");
    GDIDATA* second = Data("second");
    s.set(held);
    s.set(second);
    EXPECT_EQ(s.get(), held);
    EXPECT_TRUE(m_driver->IsMember(held));
    // From here on second is a bare pointer value: it may be looked up in the driver but not
    // dereferenced.
    EXPECT_FALSE(m_driver->IsMember(second));
    // The held object handed again stays.
    s.set(held);
    // The same pointer is the exception to deleting what comes second; without it the slot would
    // be left pointing at a deleted object.
    EXPECT_EQ(s.get(), held);
    EXPECT_TRUE(m_driver->IsMember(held));
  }
  // A module takes its connecting data as given.
  GDIDATA* first = Data("first");
  GDIDATA* replacement = Data("replacement");
  module->SetInitiateParamData(first);
  module->SetInitiateParamData(replacement);
  EXPECT_EQ(module->GetInitiateParamData(), replacement);
  // Unlike the slots above, replacing deletes nothing: first is no longer reachable from the
  // module but stays registered with the driver.
  EXPECT_TRUE(m_driver->IsMember(first));
}

// The caller gives up the connecting data whether the id is new or known. Id 5 keeps the data of
// its first add, and the object passed with the second add is gone when the call returns.
TEST_F(DescriptorTest, AddingAKnownModuleDeletesThePassedConnectingData) {
  GDIDATA* data = Data("connecting");
  MODULEDESCRIPTOR* module = nullptr;
  ASSERT_EQ(m_driver->AddModuleDescriptor(module, 5, STRING("M"), data), 0);
  EXPECT_EQ(module->GetInitiateParamData(), data);
  GDIDATA* passed = Data("passed");
  MODULEDESCRIPTOR* again = nullptr;
  ASSERT_EQ(m_driver->AddModuleDescriptor(again, 5, STRING(""), passed), 0);
  EXPECT_EQ(again, module);
  EXPECT_EQ(Name(module), "M");
  EXPECT_EQ(module->GetInitiateParamData(), data);
  EXPECT_FALSE(m_driver->IsMember(passed));
  EXPECT_TRUE(m_driver->IsMember(data));
}

// Fills the data slots of one descriptor of each kind, then deletes the modules while the driver
// lives on. Afterwards the data pointers may be stale, so the test asks the driver about them and
// does not touch the objects.
TEST_F(DescriptorTest, DeletingTheModulesFreesTheirDescriptorsAndTheDataTheyOwn) {
  GDIDATA* connecting = Data("connecting");
  MODULEDESCRIPTOR* module = nullptr;
  ASSERT_EQ(m_driver->AddModuleDescriptor(module, 1, STRING("M"), connecting), 0);
  ASSERT_NE(Module(2), nullptr);
  INTERFACEDESCRIPTOR* funcObj = nullptr;
  ASSERT_EQ(module->AddInterfaceDescriptor(funcObj, STRING("F"), 2), 0);
  GDIDATA* funcObjData = Data("fo");
  funcObj->SetInDataObj(funcObjData);
  COMOBJDESCRIPTOR* comObj = nullptr;
  ASSERT_EQ(funcObj->AddComObjDescriptor(comObj, STRING("C"), 3, 1, 0), 0);
  comObj->SetInDataObj(Data("co"));
  OPERATIONDESCRIPTOR* operation = nullptr;
  ASSERT_EQ(funcObj->AddOperationDescriptor(operation, STRING("O"), 4), 0);
  GDIDATA* in = Data("in");
  GDIDATA* out = Data("out");
  operation->SetInDataObj(in);
  operation->SetOutDataObj(out);

  EXPECT_EQ(m_driver->GetModuleDescriptor(1), module);
  m_driver->DeleteModuleDescriptors();
  EXPECT_EQ(m_driver->GetModuleDescriptor(1), nullptr);
  EXPECT_EQ(m_driver->GetModuleDescriptor(2), nullptr);
  // The operation's data stay in the driver's member map; the others went
  // with their descriptors.
  EXPECT_FALSE(m_driver->IsMember(connecting));
  EXPECT_FALSE(m_driver->IsMember(funcObjData));
  EXPECT_TRUE(m_driver->IsMember(in));
  EXPECT_TRUE(m_driver->IsMember(out));
}

// The unload's step for the description table: every descriptor goes, and
// with them every block their data objects held.
TEST_F(DescriptorTest, AnUnloadedDriverFreesItsDescriptorsAndTheirData) {
  // Taken before the driver exists, because the final check wants exactly this number back.
  const uint32_t liveBefore = pa_testLiveBlocks();
  GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
  ASSERT_NE(driver, nullptr);
  CRecordingEngineCallback owner;
  GDIERROR error{};
  ASSERT_EQ(driver->LoadDriverWithVersion(1, STRING(FAKE_DRIVER), STRING(""), &owner, 30000, 0, &error), 0);

  // The fixture's Data works on m_driver, so this driver needs its own helper. AllocateData gives
  // each node a block of its own, which is what the live count can see.
  auto data = [driver](const char* name) {
    GDIDATA* node = nullptr;
    EXPECT_EQ(driver->CreateDataTypeDouble(STRING(""), STRING(name), node), 0);
    EXPECT_EQ(node->AllocateData(), 0);
    return node;
  };
  for (uint32_t moduleId = 1; moduleId <= 2; ++moduleId) {
    MODULEDESCRIPTOR* module = nullptr;
    ASSERT_EQ(driver->AddModuleDescriptor(module, moduleId, STRING("M"), data("connecting")), 0);
    // Ids 10, 20 and 30 come back under the second module without a clash, since each module keeps
    // its own interfaces.
    INTERFACEDESCRIPTOR* funcObj = nullptr;
    ASSERT_EQ(module->AddInterfaceDescriptor(funcObj, STRING("F"), 10), 0);
    funcObj->SetInDataObj(data("fo"));
    COMOBJDESCRIPTOR* comObj = nullptr;
    ASSERT_EQ(funcObj->AddComObjDescriptor(comObj, STRING("C"), 20, 0, 1), 0);
    comObj->SetInDataObj(data("co"));
    OPERATIONDESCRIPTOR* operation = nullptr;
    ASSERT_EQ(funcObj->AddOperationDescriptor(operation, STRING("O"), 30), 0);
    operation->SetInDataObj(data("in"));
    operation->SetOutDataObj(data("out"));
  }
  // Two modules with five data objects each (connecting, fo, co, in, out) hold ten blocks. The
  // check is a lower bound because other live blocks may be counted too.
  EXPECT_GE(pa_testLiveBlocks(), liveBefore + 10);

  EXPECT_EQ(driver->UnLoadDriver(0), 0);
  EXPECT_EQ(driver->GetModuleDescriptor(1), nullptr);
  EXPECT_EQ(driver->GetModuleDescriptor(2), nullptr);
  // Deleting the modules alone leaves operation data registered, as the test before shows; the
  // unload has to release those blocks as well. The driver object still exists at this point, so
  // the balance is owed to the unload and not to the driver's deletion.
  EXPECT_EQ(pa_testLiveBlocks(), liveBefore);
  m_engine.DeleteGDIDriver(driver);
}

}  // namespace
