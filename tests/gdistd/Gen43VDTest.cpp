// Virtual devices of the 4.3 generation: the module registry of factories,
// handles, devices made and shared by the virtual devices that name them,
// conclusion, the phase tables and function-object classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "CTCtrl.h"
#include "Device.h"
#include "FuncObj.h"
#include "GdiCalls.h"
#include "PhaseTables.h"
#include "TestModule43.h"
#include "TestScript.h"
#include "VD.h"
#include "VDCtrl.h"

namespace {

// Drives virtual devices through the GDI calls and checks the bookkeeping behind them: handle
// numbers, shared devices, clean-up after failures, conclusion, phase rules and function-object
// limits. A scripted test module does the work: TestScript makes a named step fail and records the
// steps that ran, and the module's counters show devices made and deleted. FindVD and DeviceCount
// look past the handles at the live objects. The controls are shared by the tests, so a virtual
// device left behind would disturb the counts a later test expects.
CVD* FindVD(uint32_t handle) {
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  CVD* vd = nullptr;
  GetVDControl().FindVD(handle, vd, &task, &record);
  ResetGDIError(&record);
  return vd;
}

uint32_t DeviceCount() {
  uint32_t count = 0;
  GetDeviceControl().GetDeviceCount(count, nullptr, nullptr);
  return count;
}

// The keys of the module's steps called while it lives, in order.
class Trace {
 public:
  Trace() { TestScript::Get().StartTrace(); }
  // Called for its effect on the recording; the returned steps are dropped.
  ~Trace() { TestScript::Get().TakeTrace(); }
  // The calls of the listed keys only, in order.
  std::vector<std::string> Of(std::initializer_list<const char*> keys) {
    // Taking the trace ends it, so it is started again at once. Each call therefore sees only the
    // steps since the previous one, and Of({}) serves as a plain reset.
    std::vector<std::string> all = TestScript::Get().TakeTrace(), picked;
    TestScript::Get().StartTrace();
    // Repeated steps are kept, so a step that ran twice shows up twice in the result. The
    // comparison is by text, since k is a std::string.
    for (const std::string& k : all)
      if (std::find_if(keys.begin(), keys.end(), [&](const char* key) { return k == key; }) != keys.end())
        picked.push_back(k);
    return picked;
  }
};

using Keys = std::vector<std::string>;

// Factory for module 4713: the entry is complete, but the null result has to surface as
// GDIERROR_EXE_RE_MEM_UNA.
CVD* MakeNothing() {
  return nullptr;
}

TEST(Gen43VDControl, HandlesCountUpAndAreNotReused) {
  // Handles are checked relative to this value, so the test does not depend on how many were given
  // out before.
  uint32_t base = GetVDControl().GetHandleCounter();
  // The upper 16 bits are fixed and the lower 16 count: 0x56440002 masked with 0xFFFF0000 gives
  // 0x56440000.
  EXPECT_EQ(base & 0xFFFF0000u, 0x56440000u);
  TestInitData init = DeviceInit("HandleDevice", 4);
  uint32_t first = InitiateVD(kTestModuleId, &init);
  uint32_t second = InitiateVD(kTestModuleId, &init);
  EXPECT_EQ(first, base + 1);
  EXPECT_EQ(second, base + 2);
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Conclude(first, 0, &record), 0);
  // The handle base + 1 is free again after the conclusion above, yet the next one is base + 3:
  // numbers only move forward.
  EXPECT_EQ(InitiateVD(kTestModuleId, &init), base + 3);
  EXPECT_EQ(GDI_Conclude(second, 0, &record), 0);
  EXPECT_EQ(GDI_Conclude(base + 3, 0, &record), 0);
  EXPECT_EQ(DeviceCount(), 0u);
}

TEST(Gen43VDControl, ModulesWithoutFactoryOrVirtualDeviceCountNoHandle) {
  CVDModuleRegistry::Register(VDModuleEntry{4712, nullptr});
  CVDModuleRegistry::Register(VDModuleEntry{4713, &MakeNothing});
  struct Case {
    uint32_t moduleId;
    int16_t code;
  } cases[] = {
      {4711, GDIERROR_EXE_DE_MODID_UNDEF},  // no entry
      {4712, GDIERROR_EXE_DE_MODID_UNDEF},  // an entry without factory
      {4713, GDIERROR_EXE_RE_MEM_UNA},      // a factory that makes nothing
  };
  for (const Case& c : cases) {
    uint32_t base = GetVDControl().GetHandleCounter();
    // Starts nonzero so that the 0 expected below proves that the failing call cleared it.
    uint32_t handle = 7;
    EXE_ERROR record{};
    // The call itself answers only -1; the reason is in the record, which the next check reads.
    EXPECT_EQ(GDI_Initiate(c.moduleId, &handle, nullptr, 0, &record), -1) << c.moduleId;
    EXPECT_TRUE(Describes(record, c.code)) << c.moduleId;
    EXPECT_EQ(handle, 0u);
    // A refused initiation uses up no number, so the next successful one would still get base + 1.
    EXPECT_EQ(GetVDControl().GetHandleCounter(), base) << c.moduleId;
    ResetGDIError(&record);
  }
}

TEST(Gen43VDControl, VirtualDevicesNamingOneDeviceShareIt) {
  TestModuleCounters& counters = GetTestModuleCounters();
  // The counters run on across tests, so only differences from these starting values are compared.
  int created = counters.devicesCreated, deleted = counters.devicesDeleted;
  Trace trace;
  // The 2 is the number of virtual devices the device accepts; the third initiation further down
  // runs into it.
  TestInitData init = DeviceInit("Shared", 2);
  uint32_t a = InitiateVD(kTestModuleId, &init);
  uint32_t b = InitiateVD(kTestModuleId, &init);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(counters.devicesCreated - created, 1);
  CDevice* device = FindVD(a)->GetDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(FindVD(b)->GetDevice(), device);
  EXPECT_EQ(device->GetDeviceName(), "Shared");
  // The second only joined: no device and no connection were made for it.
  EXPECT_EQ(trace.Of({"vd.CreateDevice", "vd._CreateDeviceConnection", "device._CreateConnection", "vd._Initiate"}),
            (Keys{"vd.CreateDevice", "vd._CreateDeviceConnection", "device._CreateConnection", "vd._Initiate",
                  "vd._Initiate"}));
  // The device holds the connection the first made, and its error object
  // now describes the virtual devices' codes.
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  CConnection* connection = nullptr;
  EXPECT_EQ(device->GetConnectionByConnectId(kTestConnectId, &connection, &task, &record), 0);
  EXPECT_NE(connection, nullptr);
  EXPECT_EQ(FindVD(b)->GetErrorObject(), device->GetErrorObject());
  // No connection has the id 5. Besides returning the code, the lookup sets the pointer to null,
  // although it still held the connection found before.
  EXPECT_EQ(device->GetConnectionByConnectId(5, &connection, &task, &record), GDIERROR_RUN_IOHND_ERR);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(device->DeleteConnection(5, &task, &record), GDIERROR_RUN_IOHND_ERR);
  // Read after the failed deletion of id 5, so the difference of 1 below belongs to the successful
  // deletion alone.
  int deletes = TestScript::Get().Calls("device._DeleteConnection");
  EXPECT_EQ(device->DeleteConnection(kTestConnectId, &task, &record), 0);
  EXPECT_EQ(TestScript::Get().Calls("device._DeleteConnection"), deletes + 1);
  EXPECT_EQ(device->GetConnectionByConnectId(kTestConnectId, &connection, &task, &record),
            GDIERROR_RUN_IOHND_ERR);
  uint32_t count = 9;
  EXPECT_EQ(device->CountVDs(kTestModuleId, &count, &task, &record), 0);
  EXPECT_EQ(count, 2u);
  // Module id 0 is refused as undefined; it does not stand for all modules.
  EXPECT_EQ(device->CountVDs(0, &count, &task, &record), GDIERROR_EXE_DE_MODID_UNDEF);
  EXPECT_EQ(task.GetCode(), GDIERROR_EXE_DE_MODID_UNDEF);
  ResetGDIError(&record);

  // A third is refused by the device.
  uint32_t c = 0;
  // Here the code is the return value itself, unlike the failures that answer -1 and leave the
  // reason to the record.
  EXPECT_EQ(GDI_Initiate(kTestModuleId, &c, &init, 0, &record), -13);  // GDIERROR_CALL_NOTAVA
  EXPECT_EQ(c, 0u);

  // Drops the steps recorded so far, so that the trace below holds those of the two conclusions
  // only.
  trace.Of({});
  EXPECT_EQ(GDI_Conclude(a, 0, &record), 0);
  // The second virtual device still uses the device, so the first conclusion must leave it alive;
  // the counter moves from 0 to 1 only with the next one.
  EXPECT_EQ(counters.devicesDeleted - deleted, 0);
  EXPECT_EQ(GDI_Conclude(b, 0, &record), 0);
  EXPECT_EQ(counters.devicesDeleted - deleted, 1);
  // Only the last checks the device, before deleting it.
  EXPECT_EQ(trace.Of({"vd._Conclude", "vd._CheckDeleteDevice", "vd.DeleteDevice"}),
            (Keys{"vd._Conclude", "vd._Conclude", "vd._CheckDeleteDevice", "vd.DeleteDevice"}));
  EXPECT_EQ(DeviceCount(), 0u);
  ResetGDIError(&record);
}

TEST(Gen43VDControl, TheOtherHooksRunWhereTheirReadingPutsThem) {
  Trace trace;
  TestInitData init = DeviceInit("OtherHooks");
  uint32_t vd = InitiateVD(kTestOtherHooksModuleId, &init);
  ASSERT_NE(vd, 0u);
  // No connection: the check of the new device stands in its place.
  EXPECT_EQ(trace.Of({"vd.CreateDevice", "vd._CreateDeviceConnection", "device._CreateConnection",
                      "vd.CheckDeviceCreated", "vd._Initiate"}),
            (Keys{"vd.CreateDevice", "vd.CheckDeviceCreated", "vd._Initiate"}));
  ControlVD control;
  // Function objects are created in the phase this transition enters, so it has to come before
  // GDI_CreateFuncObject.
  ASSERT_EQ(control.Run(11, vd), 0);  // StartDefinition
  uint32_t fn = 0;
  EXE_ERROR record{};
  ASSERT_EQ(GDI_CreateFuncObject(vd, kTestFunctionClass, nullptr, &fn, 0, &record), 0);
  ASSERT_EQ(control.Run(12, vd), 0);  // CHECK
  // The function object can be deleted dynamically only in a later phase, hence the way through
  // CHECK to EVALUATION first.
  ASSERT_EQ(control.Run(15, vd), 0);  // EVALUATION
  trace.Of({});
  EXPECT_EQ(GDI_DeleteFuncObject(vd, fn, 0, &record), 0);
  // The step vd._CheckFuncObjectClass is asked for although it is not expected: listing it is what
  // proves that this module does not run it.
  EXPECT_EQ(trace.Of({"fn.DeleteFunction", "vd._CheckFuncObjectClass", "vd._DeleteFuncObject"}),
            (Keys{"fn.DeleteFunction", "vd._DeleteFuncObject"}));
  // Has to precede the conclusion, which is not allowed from every phase; PREPARATION, for one,
  // refuses it.
  ASSERT_EQ(control.Run(17, vd), 0);  // ClearAllObject
  EXPECT_EQ(GDI_Conclude(vd, 0, &record), 0);
  // For this module vd.CheckDevice runs in the place where the other one runs
  // vd._CheckDeleteDevice, again before the device is deleted.
  EXPECT_EQ(trace.Of({"vd._CheckDeleteDevice", "vd.CheckDevice", "vd.DeleteDevice"}),
            (Keys{"vd.CheckDevice", "vd.DeleteDevice"}));
  EXPECT_TRUE(GetDeviceControl().IsNameUnused("OtherHooks"));
  ResetGDIError(&record);
}

TEST(Gen43VDControl, FailuresOfCreationLeaveNoDeviceBehind) {
  TestModuleCounters& counters = GetTestModuleCounters();
  struct Case {
    const char* key;  // the step that fails; null: the init data refuses
    // Tells whether the failing step comes after the device was made. If so, one device must be
    // created and one deleted; otherwise both differences stay 0.
    bool deviceMade;
  } cases[] = {
      {nullptr, false},
      {"vd.CreateDevice", false},
      {"device._CreateConnection", true},
      {"vd._CreateDeviceConnection", true},
      {"vd._Initiate", true},
  };
  for (const Case& c : cases) {
    int created = counters.devicesCreated, deleted = counters.devicesDeleted;
    TestInitData init = DeviceInit("Fails");
    // A pushed result makes the named step fail once. The case without a key has no step to
    // script, so the init data itself carries the refusal.
    if (c.key)
      TestScript::Get().Push(c.key, GDIERROR_EXE_AE_HW_ERR);
    else
      init.refuse = GDIERROR_EXE_DE_DAT_ERR;
    uint32_t handle = 3;
    EXE_ERROR record{};
    EXPECT_EQ(GDI_Initiate(kTestModuleId, &handle, &init, 0, &record), -1);
    EXPECT_TRUE(Describes(record, c.key ? GDIERROR_EXE_AE_HW_ERR : GDIERROR_EXE_DE_DAT_ERR)) << c.key;
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(counters.devicesCreated - created, c.deviceMade ? 1 : 0) << c.key;
    // Compared with the same number as the creations: a device made before the failure must be
    // deleted within the same failing call, as no handle is left to conclude it.
    EXPECT_EQ(counters.devicesDeleted - deleted, c.deviceMade ? 1 : 0) << c.key;
    uint32_t vds = 0;
    GetVDControl().GetVDCount(vds, nullptr, nullptr);
    EXPECT_EQ(vds, 0u) << c.key;
    EXPECT_EQ(DeviceCount(), 0u) << c.key;
    ResetGDIError(&record);
  }
  // Removes results that no step has used up, which would otherwise make a step of a later test
  // fail.
  TestScript::Get().Clear();
}

TEST(Gen43VDControl, GetAllVDsListsEveryVirtualDeviceAndMarksTheControlOne) {
  // Made before the other two, which is why it is expected at index 0 of the list.
  ControlVD control;
  TestInitData init = DeviceInit("All", 3);
  uint32_t a = InitiateVD(kTestModuleId, &init);
  uint32_t b = InitiateVD(kTestOtherHooksModuleId, &init);
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  // The null entry shows that GetAllVDs replaces the list: three virtual devices give size 3, not
  // 4.
  std::vector<CVD*> list{nullptr};
  ASSERT_EQ(GetVDControl().GetAllVDs(list, &task, &record), 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->GetVDHandle(), control.vd);
  EXPECT_TRUE(list[0]->IsControl());
  EXPECT_EQ(list[0]->GetModuleId(), 0u);
  EXPECT_EQ(list[1], FindVD(a));
  EXPECT_FALSE(list[1]->IsControl());
  EXPECT_EQ(list[2], FindVD(b));
  // This overload picks by module id and also replaces the list, so the three entries from before
  // shrink to one.
  ASSERT_EQ(GetVDControl().GetAllVDs(kTestOtherHooksModuleId, list, &task, &record), 0);
  EXPECT_EQ(list, std::vector<CVD*>{FindVD(b)});
  EXPECT_EQ(GDI_Conclude(a, 0, &record), 0);
  EXPECT_EQ(GDI_Conclude(b, 0, &record), 0);
  ResetGDIError(&record);
}

// ---- conclusion ----

class Gen43Conclusion : public ::testing::Test {
 protected:
  void SetUp() override {
    TestInitData init = DeviceInit("Conclude");
    m_VD = InitiateVD(kTestModuleId, &init);
    ASSERT_NE(m_VD, 0u);
  }
  // A test may already have removed its virtual device, hence the lookup. Abort is used because a
  // conclusion would be refused in PREPARATION or with function objects left.
  void TearDown() override {
    if (FindVD(m_VD)) GDI_Abort(m_VD);
    ResetGDIError(&m_Record);
  }
  // As a member it is constructed before SetUp and destroyed after TearDown, so the control
  // virtual device is there for the whole life of m_VD.
  ControlVD m_Control;
  uint32_t m_VD = 0;
  EXE_ERROR m_Record{};
};

TEST_F(Gen43Conclusion, RefusedInPhasesThatForbidItAndWhileFunctionObjectsAreLeft) {
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);  // PREPARATION
  EXPECT_EQ(GDI_Conclude(m_VD, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_SE_STATE_ERR));
  uint32_t fn = 0;
  ASSERT_EQ(GDI_CreateFuncObject(m_VD, kTestFunctionClass, nullptr, &fn, 0, &m_Record), 0);
  // Puts the phase back by force, so that the first reason for refusal is gone and the function
  // object still present is the only one left.
  FindVD(m_VD)->SetPhaseForTest(INITIALIZED);
  EXPECT_EQ(GDI_Conclude(m_VD, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_CE_FCOMREQ));
  EXPECT_EQ(GDIERROR_EXE_CE_FCOMREQ, -32721);
  // A refused conclusion must not detach the device, as the virtual device goes on living.
  EXPECT_NE(FindVD(m_VD)->GetDevice(), nullptr);
}

TEST_F(Gen43Conclusion, ConcludesDetachesTheDeviceAndEndsTheInitiation) {
  CVD* vd = FindVD(m_VD);
  Trace trace;
  CCommTask task(GDI_Conclude_Call);
  // Called on the object rather than through GDI_Conclude, so that the object is still there and
  // its state can be inspected afterwards.
  EXPECT_EQ(vd->ConcludeVD(&task, &m_Record), 0);
  EXPECT_EQ(trace.Of({"vd._Conclude", "vd._CheckDeleteDevice", "vd.DeleteDevice"}),
            (Keys{"vd._Conclude", "vd._CheckDeleteDevice", "vd.DeleteDevice"}));
  EXPECT_FALSE(vd->IsInitiated());
  EXPECT_EQ(vd->GetDevice(), nullptr);
  // While attached, the virtual device uses the device's error object. With the device deleted it
  // has to fall back to the standard one, or it would point to an object that is gone.
  EXPECT_EQ(vd->GetErrorObject(), &GetSTDError());
  // Not initiated any more.
  EXPECT_EQ(vd->ConcludeVD(&task, &m_Record), GDIERROR_EXE_AE_NO_VDHND);
  EXPECT_EQ(GDIERROR_EXE_AE_NO_VDHND, -32730);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_AE_NO_VDHND));
  EXE_ERROR record{};
  // ConcludeVD ends the initiation but leaves the object registered. This removes it, so vd must
  // not be used from here on and TearDown finds nothing to abort.
  GetVDControl().DeleteVD(m_VD, &task, &record);
}

TEST_F(Gen43Conclusion, AFailingConcludeKeepsTheDevice) {
  TestScript::Get().Push("vd._Conclude", GDIERROR_EXE_AE_HW_ERR);
  EXPECT_EQ(GDI_Conclude(m_VD, 0, &m_Record), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_AE_HW_ERR));
  ASSERT_NE(FindVD(m_VD), nullptr);
  // The failure stops the conclusion before anything is undone, so the virtual device stays usable
  // and TearDown can still abort it.
  EXPECT_TRUE(FindVD(m_VD)->IsInitiated());
  EXPECT_NE(FindVD(m_VD)->GetDevice(), nullptr);
}

// ---- phase tables of a 4.3 virtual device ----

class Gen43RequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(Gen43RequestTable, PerPhaseAndDynamicFlag) {
  TestInitData init = DeviceInit("Tables");
  uint32_t handle = InitiateVD(kTestModuleId, &init);
  CVD* vd = FindVD(handle);
  ASSERT_NE(vd, nullptr);
  const RequestCase& c = GetParam();
  // The phases are consecutive numbers and index the row directly, so each row needs one character
  // per phase in this order.
  for (int32_t phase = INITIALIZED; phase <= EVALUATION; ++phase) {
    vd->SetPhaseForTest(phase);
    char cell = c.row[phase];
    // An 'x' allows the request with and without the dynamic flag, a 'd' only with it, and any
    // other character never. A 'd' cell thus gives false here and true in the next check.
    EXPECT_EQ(vd->RequestAllowed(false, c.kind), cell == 'x') << "kind " << c.kind << " phase " << phase;
    EXPECT_EQ(vd->RequestAllowed(true, c.kind), cell == 'x' || cell == 'd') << "kind " << c.kind << " phase "
                                                                              << phase;
  }
  // The loop ends in EVALUATION; the phase is set back so that the conclusion is accepted.
  vd->SetPhaseForTest(INITIALIZED);
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Conclude(handle, 0, &record), 0);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, Gen43RequestTable, ::testing::ValuesIn(kRequests));

class Gen43TransitionTable : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(Gen43TransitionTable, AllowedPhasesAndTarget) {
  TestInitData init = DeviceInit("Tables");
  uint32_t handle = InitiateVD(kTestModuleId, &init);
  CVD* vd = FindVD(handle);
  ASSERT_NE(vd, nullptr);
  const TransitionCase& c = GetParam();
  CCommTask task(GDI_Execute_Call);
  EXE_ERROR record{};
  for (int32_t phase = INITIALIZED; phase <= EVALUATION; ++phase) {
    // Set anew in each round, because an allowed transition in the previous round has moved the
    // phase to its target.
    vd->SetPhaseForTest(phase);
    bool allowed = c.from[phase] == 'x';
    EXPECT_EQ(vd->IsTransitionAllowed(c.transition), allowed) << phase;
    // The query and the transition itself must agree: where IsTransitionAllowed says no, entering
    // fails with GDIERROR_EXE_AE_TRANS_ERR.
    EXPECT_EQ(vd->EnterTransition(c.transition, &task, &record), allowed ? 0 : GDIERROR_EXE_AE_TRANS_ERR)
        << phase;
    if (allowed) {
      EXPECT_EQ(vd->GetPhase(), c.to) << phase;
    }
  }
  vd->SetPhaseForTest(INITIALIZED);
  EXPECT_EQ(GDI_Conclude(handle, 0, &record), 0);
  ResetGDIError(&record);
}

INSTANTIATE_TEST_SUITE_P(AllTransitions, Gen43TransitionTable, ::testing::ValuesIn(kTransitions));

// ---- function-object classes ----

class Gen43FunctionObjects : public ::testing::Test {
 protected:
  // Ends in PREPARATION, the phase in which the tests can create function objects; without the
  // transition each Create would start from the phase after initiation.
  void SetUp() override {
    TestInitData init = DeviceInit("Functions");
    m_VD = InitiateVD(kTestModuleId, &init);
    ASSERT_NE(m_VD, 0u);
    ASSERT_EQ(m_Control.Run(11, m_VD), 0);  // PREPARATION
  }
  void TearDown() override {
    if (FindVD(m_VD)) GDI_Abort(m_VD);
    ResetGDIError(&m_Record);
  }
  // The return value is that of the GDI call, and the detail lies in m_Record until the next call.
  int16_t Create(uint32_t classId, uint32_t* handle) {
    return GDI_CreateFuncObject(m_VD, classId, nullptr, handle, 0, &m_Record);
  }
  ControlVD m_Control;
  uint32_t m_VD = 0;
  EXE_ERROR m_Record{};
};

TEST_F(Gen43FunctionObjects, ClassLimitsCountObjectsUnsigned) {
  uint32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(Create(kTestFunctionClass, &a), 0);
  EXPECT_EQ(Create(kTestFunctionClass, &b), 0);
  EXPECT_EQ(b, a + 1);
  // The class holds two objects, so the third is refused, its handle is set to 0 and the first two
  // stay.
  EXPECT_EQ(Create(kTestFunctionClass, &c), -13);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_CALL_NOTAVA));
  EXPECT_EQ(c, 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Create(kTestUnlimitedClass, &c), 0) << i;
  // A registered class with room for no object answers like a full one, with -13. The unknown
  // class id 4711 below gives -1 and GDIERROR_EXE_DE_FUNCID_UNDEF instead.
  EXPECT_EQ(Create(kTestNoObjectClass, &c), -13);
  EXPECT_EQ(Create(4711, &c), -1);
  EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_DE_FUNCID_UNDEF));
  // A deleted object makes room again (dynamic deletes need a later phase).
  ASSERT_EQ(m_Control.Run(12, m_VD), 0);
  ASSERT_EQ(m_Control.Run(15, m_VD), 0);  // EVALUATION
  EXPECT_EQ(GDI_DeleteFuncObject(m_VD, a, 0, &m_Record), 0);
  // Creating needs PREPARATION again. The deletion brought the class from two objects to one, so
  // one more fits.
  ASSERT_EQ(m_Control.Run(16, m_VD), 0);  // ChangeDefinition: PREPARATION
  EXPECT_EQ(Create(kTestFunctionClass, &c), 0);
}

TEST_F(Gen43FunctionObjects, NotCreatableObjectsAreRefusedBeforeTheirCreateFunction) {
  // Registered for no object at all, and not registered: the not-creatable
  // flag comes first either way.
  for (uint32_t classId : {kTestNotCreatableClass, kTestUnregisteredNotCreatableClass}) {
    // Taken before the attempt; an unchanged number afterwards shows that the refusal came before
    // fn.CreateFunction.
    int calls = TestScript::Get().Calls("fn.CreateFunction");
    uint32_t handle = 5;
    EXPECT_EQ(Create(classId, &handle), -1) << classId;
    EXPECT_TRUE(Describes(m_Record, GDIERROR_EXE_DE_FUNCID_UNDEF)) << classId;
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(TestScript::Get().Calls("fn.CreateFunction"), calls) << classId;
  }
  uint32_t count = 0;
  FindVD(m_VD)->GetOwnFuncControl().GetCount(count);
  EXPECT_EQ(count, 0u);
}

TEST_F(Gen43FunctionObjects, AFailingCreateFunctionLeavesNoObject) {
  // Used up by the first Create, so the two further down run normally.
  TestScript::Get().Push("fn.CreateFunction", GDIERROR_EXE_AE_HW_ERR);
  uint32_t handle = 0;
  EXPECT_EQ(Create(kTestFunctionClass, &handle), -1);
  EXPECT_EQ(handle, 0u);
  uint32_t count = 0;
  FindVD(m_VD)->GetOwnFuncControl().GetCount(count);
  EXPECT_EQ(count, 0u);
  // The class has room for two still.
  uint32_t a = 0, b = 0;
  EXPECT_EQ(Create(kTestFunctionClass, &a), 0);
  // If the failed object still counted, this would be the third of its class and be refused with
  // -13.
  EXPECT_EQ(Create(kTestFunctionClass, &b), 0);
}

TEST_F(Gen43FunctionObjects, GetAllFuncObjectsAppendsInRegistrationOrder) {
  uint32_t a = 0, u = 0, b = 0;
  ASSERT_EQ(Create(kTestFunctionClass, &a), 0);
  // Created between the two objects of the other class, to show that the query by class skips it
  // and still returns a before b.
  ASSERT_EQ(Create(kTestUnlimitedClass, &u), 0);
  ASSERT_EQ(Create(kTestFunctionClass, &b), 0);
  CVD* vd = FindVD(m_VD);
  CCommTask task(GDI_Read_Call);
  std::vector<CFuncObject*> list{nullptr};
  ASSERT_EQ(vd->GetAllFuncObjects(kTestFunctionClass, list, &task, &m_Record), 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], nullptr);  // kept
  EXPECT_EQ(list[1]->GetFuncHandle(), a);
  EXPECT_EQ(list[2]->GetFuncHandle(), b);
  // The same list is passed again and grows: one null entry, two objects from before and this one
  // make four.
  ASSERT_EQ(vd->GetAllFuncObjects(kTestUnlimitedClass, list, &task, &m_Record), 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]->GetFuncHandle(), u);
  // The object took over its virtual device's identity and error object.
  EXPECT_EQ(list[1]->GetVDHandle(), m_VD);
  EXPECT_EQ(list[1]->GetDevice(), vd->GetDevice());
  EXPECT_EQ(list[1]->GetErrorObject(), vd->GetDevice()->GetErrorObject());
  EXPECT_TRUE(list[1]->IsEnabled());
}

TEST_F(Gen43FunctionObjects, RegisteringAClassAddsToBothFunctionControls) {
  CVD* vd = FindVD(m_VD);
  CCommTask task(GDI_Read_Call);
  // Raises the limit of this class from 0 to 1, so the first Create now succeeds and the second
  // gets -13.
  ASSERT_EQ(vd->RegisterFuncObjectClass(kTestNoObjectClass, 1, &task, &m_Record), 0);
  uint32_t handle = 0;
  EXPECT_EQ(Create(kTestNoObjectClass, &handle), 0);
  EXPECT_EQ(Create(kTestNoObjectClass, &handle), -13);
  // The entry cannot shrink below the objects it holds.
  EXPECT_EQ(vd->UnregisterFuncObjectClass(kTestNoObjectClass, 1, &task, &m_Record), GDIERROR_CALL_NOTAVA);
  // No object of this class exists here, so its limit can go from 2 to 1; the next line restores
  // it.
  EXPECT_EQ(vd->RemoveFuncObject(kTestFunctionClass, 1, &task, &m_Record), 0);
  EXPECT_EQ(vd->AddFuncObject(kTestFunctionClass, 1, &task, &m_Record), 0);
}

TEST_F(Gen43FunctionObjects, AbortKillsAndDeletesEveryFunctionObject) {
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Create(kTestFunctionClass, &a), 0);
  ASSERT_EQ(Create(kTestUnlimitedClass, &b), 0);
  uint32_t count = 0;
  // This control counts the function objects of all virtual devices, unlike GetOwnFuncControl,
  // which belongs to a single one.
  GetFuncControl().GetCount(count);
  EXPECT_EQ(count, 3u);  // the control VD's transition object and two here
  Trace trace;
  EXPECT_EQ(GDI_Abort(m_VD), 0);
  // Each object is killed and its class checked before the next one is touched, and the device
  // goes last, once no function object can need it.
  EXPECT_EQ(trace.Of({"vd._Abort", "fn.KillFunction", "vd._CheckFuncObjectClass", "vd._CheckDeleteDevice",
                      "vd.DeleteDevice"}),
            (Keys{"vd._Abort", "fn.KillFunction", "vd._CheckFuncObjectClass", "fn.KillFunction",
                  "vd._CheckFuncObjectClass", "vd._CheckDeleteDevice", "vd.DeleteDevice"}));
  GetFuncControl().GetCount(count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(FindVD(m_VD), nullptr);
  EXPECT_TRUE(GetDeviceControl().IsNameUnused("Functions"));
}

}  // namespace
