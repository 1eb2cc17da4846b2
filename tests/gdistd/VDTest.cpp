// Virtual devices, the module and VD registries, devices shared by name and
// function objects with their allowances.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "CTCtrl.h"
#include "Device.h"
#include "FuncObj.h"
#include "GdiCalls.h"
#include "PhaseTables.h"
#include "TestModule.h"
#include "TestScript.h"
#include "VD.h"
#include "VDCtrl.h"

namespace {

// Looks a handle up in the VD registry with a task and error record of its own. The return code of
// the lookup is dropped and the record cleared, so a miss shows only as a null result. Tests that
// dereference the result directly must therefore hold a handle that is still registered.
CVD* FindVD(uint32_t handle) {
  CCommTask task(GDI_Read_Call);
  EXE_ERROR record{};
  CVD* vd = nullptr;
  GetVDControl().FindVD(handle, vd, &task, &record);
  ResetGDIError(&record);
  return vd;
}

// Expected handles are relative to the counter read first, because earlier tests in the process
// have already used numbers. The high word 0x5644 is a fixed tag and the low word counts up.
// Concluding the first VD before the third is made shows that a freed number is skipped: the third
// handle is base + 3, not base + 1.
TEST(VDControl, HandlesCountUpAndAreNotReused) {
  uint32_t base = GetVDControl().GetHandleCounter();
  EXPECT_EQ(base & 0xFFFF0000u, 0x56440000u);
  TestInitData init = DeviceInit("HandleDevice", 4);
  uint32_t first = InitiateVD(kTestModuleId, &init);
  uint32_t second = InitiateVD(kTestModuleId, &init);
  EXPECT_EQ(first, base + 1);
  EXPECT_EQ(second, base + 2);
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Conclude(first, 0, &record), 0);
  uint32_t third = InitiateVD(kTestModuleId, &init);
  EXPECT_EQ(third, base + 3);
  EXPECT_EQ(GDI_Conclude(second, 0, &record), 0);
  EXPECT_EQ(GDI_Conclude(third, 0, &record), 0);
  char text[40];
  FormatGDIHandle(text, sizeof(text), 0x56440001);
  EXPECT_STREQ(text, "0x56440001 (VD01)");
  // Without the tag in the high word, the two letters are printed as question marks and only the
  // low byte remains.
  FormatGDIHandle(text, sizeof(text), 5);
  EXPECT_STREQ(text, "0x00000005 (??05)");
}

TEST(VDControl, ModuleWithoutEntryIsRefusedAndCountsNothing) {
  uint32_t base = GetVDControl().GetHandleCounter();
  // Seeded with 7 so that the check below proves the refused call writes 0 into the handle.
  uint32_t handle = 7;
  EXE_ERROR record{};
  EXPECT_EQ(GDI_Initiate(4711, &handle, nullptr, 0, &record), -1);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(record.Qual, 2);
  EXPECT_EQ(record.Grade, 2);
  EXPECT_EQ(record.Code, 1);  // GDIERROR_EXE_DE_MODID_UNDEF
  EXPECT_EQ(GetVDControl().GetHandleCounter(), base);
  // The same record is used again without a reset. Code is 1 after both calls, so only Grade tells
  // the two errors apart: 2 for the unknown module, 7 for the missing VD.
  EXPECT_EQ(GDI_Conclude(0, 0, &record), -1);
  EXPECT_EQ(record.Code, 1);  // GDIERROR_EXE_AE_NO_VDHND: Grade 7 Code 1
  EXPECT_EQ(record.Grade, 7);
}

// Two VDs with the same init data end up on one device, whose limit is the 2 passed to DeviceInit.
// The third VD gets -13 and handle 0. Each conclude releases the device once, but only the last
// one deletes it: after a there are 0 deletions, after b there is 1, with 2 releases in total.
TEST(VDControl, DevicesAreSharedUpToTheirLimit) {
  TestModuleCounters& counters = GetTestModuleCounters();
  // The counters run on through the whole process, so the test compares differences from these
  // starting values.
  int created = counters.devicesCreated, deleted = counters.devicesDeleted,
      released = counters.deviceReleased;
  TestInitData init = DeviceInit("Shared", 2);
  uint32_t a = InitiateVD(kTestModuleId, &init);
  uint32_t b = InitiateVD(kTestModuleId, &init);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(counters.devicesCreated - created, 1);
  EXPECT_EQ(FindVD(a)->GetDevice(), FindVD(b)->GetDevice());
  int16_t ret = 0;
  EXE_ERROR record{};
  uint32_t c = 0;
  ret = GDI_Initiate(kTestModuleId, &c, &init, 0, &record);
  EXPECT_EQ(ret, -13);  // GDIERROR_CALL_NOTAVA
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(GDI_Conclude(a, 0, &record), 0);
  EXPECT_EQ(counters.devicesDeleted - deleted, 0);
  EXPECT_EQ(GDI_Conclude(b, 0, &record), 0);
  EXPECT_EQ(counters.devicesDeleted - deleted, 1);
  EXPECT_EQ(counters.deviceReleased - released, 2);
  uint32_t devices = 0;
  // Unlike the counters, this count is checked as an absolute number, so it also needs earlier
  // tests to have left no device behind.
  GetDeviceControl().GetDeviceCount(devices, nullptr, nullptr);
  EXPECT_EQ(devices, 0u);
}

// The refusal comes from the init data itself, before a device exists. That is why the creation
// counter must not move, in contrast to a failure at the later VD hook.
TEST(VDControl, RefusedInitDataMakesNoDevice) {
  TestInitData init = DeviceInit("Refused");
  init.refuse = GDIERROR_EXE_DE_DAT_ERR;
  int created = GetTestModuleCounters().devicesCreated;
  int16_t ret = 0;
  EXPECT_EQ(InitiateVD(kTestModuleId, &init, &ret), 0u);
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(GetTestModuleCounters().devicesCreated, created);
}

TEST(VDControl, FailingInitiationLeavesNothingBehind) {
  // The scripted result makes the initiation of the VD fail once its turn comes. Both registries
  // must then be empty again, which shows that the failure path takes back whatever was registered
  // up to that point.
  TestScript::Get().Push("vd.Initiate", GDIERROR_EXE_AE_HW_ERR);
  TestInitData init = DeviceInit("Fails");
  int16_t ret = 0;
  EXPECT_EQ(InitiateVD(kTestModuleId, &init, &ret), 0u);
  EXPECT_EQ(ret, -1);
  uint32_t count = 0, devices = 0;
  GetVDControl().GetVDCount(count, nullptr, nullptr);
  GetDeviceControl().GetDeviceCount(devices, nullptr, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(devices, 0u);
}

TEST(VDModuleRegistry, SecondEntryOfAnIdIsNeverFoundAndTheArrayGrowsByTen) {
  uint32_t count = CVDModuleRegistry::GetCount();
  EXPECT_GE(CVDModuleRegistry::GetCapacity(), 10u);
  const VDModuleEntry* first = CVDModuleRegistry::Find(kTestModuleId);
  ASSERT_NE(first, nullptr);
  // A copy: a registration that grows the array moves its entries.
  const VDModuleEntry original = *first;
  VDModuleEntry copy = original;
  // Clearing DeleteVD makes the duplicate distinguishable: if Find returned the later entry, the
  // comparison below would see a null hook.
  copy.DeleteVD = nullptr;
  CVDModuleRegistry::Register(copy);
  EXPECT_EQ(CVDModuleRegistry::Find(kTestModuleId)->DeleteVD, original.DeleteVD);
  // Fills the registry to 11 entries, one more than the first ten places. With a count of 1, the
  // duplicate makes 2 and the loop adds nine more for i = 2 to 10. The eleventh entry forces the
  // growth from 10 to 20.
  for (uint32_t i = count + 1; i < 11; ++i) {
    VDModuleEntry extra = copy;
    extra.ModuleId = 9000 + i;
    CVDModuleRegistry::Register(extra);
  }
  EXPECT_EQ(CVDModuleRegistry::GetCapacity(), 20u);
}

TEST(VDControl, TearDownVisitsEachVirtualDeviceOnce) {
  // The tear-down empties the adapter's I/O entries for good: it runs in a
  // child process of its own.
  // The last callbacks of earlier tests may still be finishing on adapter
  // threads; forked in the middle of one, the child would inherit an adapter
  // lock that no thread of its own ever releases.
  WaitForCallbacksToLeave(20000);
  // Pending stdio output is written before the fork, since the child would otherwise hold a copy
  // of it that could be printed twice.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  // Assertions that fail in the child would not reach the parent's test result, so the child
  // reports by exit code: 2 when no VD could be made, 3 when the second registration failed, 4
  // when the end state is wrong. It leaves with _exit to skip the exit handlers and destructors
  // inherited from the parent.
  if (child == 0) {
    TestInitData init = DeviceInit("TearDown");
    uint32_t handle = InitiateVD(kTestModuleId, &init);
    CVD* vd = handle ? FindVD(handle) : nullptr;
    if (!vd) _exit(2);
    {
      // A second, local registry receives the VD that the global one already holds. Its destructor
      // at the closing brace is the tear-down under test, so the failing hook has to be armed
      // inside this block.
      CVDControl registry(true);
      if (registry.Register(handle, vd) != 0) _exit(3);
      GetTestModuleCounters().failingDeleteVD = 1000;
    }  // ends although every delete hook fails
    GetTestModuleCounters().failingDeleteVD = 0;
    // The refused deletion left the aborted VD registered.
    _exit(FindVD(handle) == vd && !vd->IsEnabled() ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so this must hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- permission and transition tables ----

class RequestTable : public ::testing::TestWithParam<RequestCase> {};

// One row holds a character per phase, indexed by the phase value. An 'x' allows the request with
// and without the dynamic flag, a 'd' only with it, and any other character refuses both.
TEST_P(RequestTable, PerPhaseAndDynamicFlag) {
  const RequestCase& c = GetParam();
  for (int32_t phase = INITIALIZED; phase <= EVALUATION; ++phase) {
    char cell = c.row[phase];
    EXPECT_EQ(CVD::RequestAllowedInPhase(false, c.kind, phase), cell == 'x')
        << "kind " << c.kind << " phase " << phase;
    EXPECT_EQ(CVD::RequestAllowedInPhase(true, c.kind, phase), cell == 'x' || cell == 'd')
        << "kind " << c.kind << " phase " << phase;
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, RequestTable, ::testing::ValuesIn(kRequests));

class TransitionTable : public ::testing::TestWithParam<TransitionCase> {};

// The target is asked for without a source phase: a transition ends in the same phase wherever it
// was allowed to start.
TEST_P(TransitionTable, AllowedPhasesAndTarget) {
  const TransitionCase& c = GetParam();
  for (int32_t phase = INITIALIZED; phase <= EVALUATION; ++phase)
    EXPECT_EQ(CVD::TransitionAllowedFrom(c.transition, phase), c.from[phase] == 'x') << phase;
  EXPECT_EQ(CVD::PhaseAfterTransition(c.transition), c.to);
}

INSTANTIATE_TEST_SUITE_P(AllTransitions, TransitionTable, ::testing::ValuesIn(kTransitions));

// REVISE maps to 6 and EVALUATION to 5, so the code cannot be had by adding one to a position in
// this list. An unknown phase such as 9 gives 0.
TEST(VDPhase, StatusCodesOfPhases) {
  EXPECT_EQ(GetVDStatusCodeOfPhase(INITIALIZED), 1);
  EXPECT_EQ(GetVDStatusCodeOfPhase(PREPARATION), 2);
  EXPECT_EQ(GetVDStatusCodeOfPhase(CHECK), 3);
  EXPECT_EQ(GetVDStatusCodeOfPhase(WORKING), 4);
  EXPECT_EQ(GetVDStatusCodeOfPhase(REVISE), 6);
  EXPECT_EQ(GetVDStatusCodeOfPhase(EVALUATION), 5);
  EXPECT_EQ(GetVDStatusCodeOfPhase(9), 0);
}

// ---- function objects ----

class FunctionObjects : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, while TearDown still runs and finds
  // m_VD at 0.
  void SetUp() override {
    TestInitData init = DeviceInit("Functions");
    m_VD = InitiateVD(kTestModuleId, &init);
    ASSERT_NE(m_VD, 0u);
  }
  void TearDown() override {
    // Aborting works with function objects still present, whereas GDI_Conclude refuses that. A
    // test that aborts its VD itself sets m_VD to 0 so that this does not happen twice.
    if (m_VD) GDI_Abort(m_VD);
  }
  int16_t Create(uint32_t classId, uint32_t* handle, EXE_ERROR* record) {
    return GDI_CreateFuncObject(m_VD, classId, nullptr, handle, 0, record);
  }
  // Drives the phases of m_VD from a VD of its own: Run takes a transition number and the target
  // handle. As a fixture member it lives until after TearDown, and its transition object shows up
  // in the global function object count.
  ControlVD m_Control;
  uint32_t m_VD = 0;
};

// Creation is tried in three phases: refused right after initiation, allowed in PREPARATION,
// refused again once the definition has ended. The handle starts at 1 to show that a refusal sets
// it to 0.
TEST_F(FunctionObjects, RefusedInPhasesThatDoNotAllowThem) {
  uint32_t handle = 1;
  EXE_ERROR record{};
  EXPECT_EQ(Create(kTestFunctionClass, &handle, &record), -1);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(record.Grade, 0);
  EXPECT_EQ(record.Code, 1);              // GDIERROR_EXE_SE_STATE_ERR
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);  // StartDefinition
  EXPECT_EQ(FindVD(m_VD)->GetPhase(), PREPARATION);
  EXPECT_EQ(Create(kTestFunctionClass, &handle, &record), 0);
  EXPECT_EQ(handle & 0xFFFF0000u, 0x44460000u);
  ASSERT_EQ(m_Control.Run(12, m_VD), 0);  // EndDefinition
  uint32_t refused = 0;
  EXPECT_EQ(Create(kTestFunctionClass, &refused, &record), -1);
  EXPECT_EQ(record.Code, 1);
  ResetGDIError(&record);
}

// The class allows two instances per this setup. A used-up allowance is answered by the return
// value -13 alone, while an unknown class returns -1 and puts the reason into the record.
TEST_F(FunctionObjects, AllowanceLimitsInstancesOfAClass) {
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);
  uint32_t a = 0, b = 0, c = 0;
  EXE_ERROR record{};
  EXPECT_EQ(Create(kTestFunctionClass, &a, &record), 0);
  EXPECT_EQ(Create(kTestFunctionClass, &b, &record), 0);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(Create(kTestFunctionClass, &c, &record), -13);  // GDIERROR_CALL_NOTAVA
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(Create(999, &c, &record), -1);
  EXPECT_EQ(record.Code, 2);  // GDIERROR_EXE_DE_FUNCID_UNDEF
  ResetGDIError(&record);
}

TEST_F(FunctionObjects, ConcludeWithAFunctionObjectLeftIsRefused) {
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);
  uint32_t a = 0;
  EXE_ERROR record{};
  ASSERT_EQ(Create(kTestFunctionClass, &a, &record), 0);
  // The phase is forced back so that the object left behind, and not the phase, decides the answer
  // of GDI_Conclude.
  FindVD(m_VD)->SetPhaseForTest(INITIALIZED);
  EXPECT_EQ(GDI_Conclude(m_VD, 0, &record), -1);
  EXPECT_EQ(record.Qual, 2);
  EXPECT_EQ(record.Grade, 9);
  EXPECT_EQ(record.Code, 1);  // GDIERROR_EXE_CE_FCOMREQ
  ResetGDIError(&record);
}

TEST_F(FunctionObjects, AbortDeletesAllFunctionObjects) {
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);
  uint32_t a = 0, b = 0;
  EXE_ERROR record{};
  ASSERT_EQ(Create(kTestFunctionClass, &a, &record), 0);
  ASSERT_EQ(Create(kTestDynamicClass, &b, &record), 0);
  uint32_t count = 0;
  // Counts over all VDs, which is why the control VD's own object is included and remains after
  // the abort.
  GetFuncControl().GetCount(count);
  EXPECT_EQ(count, 3u);  // the control VD's transition object and two here
  EXPECT_EQ(GDI_Abort(m_VD), 0);
  GetFuncControl().GetCount(count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(FindVD(m_VD), nullptr);
  m_VD = 0;
}

// Static and dynamic objects differ in when they may go: the dynamic one can be deleted in
// WORKING, the static one has to wait for EVALUATION. Deleting it a second time fails with a
// different code, because its handle no longer exists.
TEST_F(FunctionObjects, DeleteOfStaticObjectOnlyInEvaluation) {
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);
  uint32_t a = 0, d = 0;
  EXE_ERROR record{};
  ASSERT_EQ(Create(kTestFunctionClass, &a, &record), 0);
  ASSERT_EQ(Create(kTestDynamicClass, &d, &record), 0);
  ASSERT_EQ(m_Control.Run(12, m_VD), 0);  // CHECK
  ASSERT_EQ(m_Control.Run(14, m_VD), 0);  // WORKING
  EXPECT_EQ(GDI_DeleteFuncObject(m_VD, a, 0, &record), -1);
  EXPECT_EQ(record.Code, 1);  // state error
  EXPECT_EQ(GDI_DeleteFuncObject(m_VD, d, 0, &record), 0);
  ASSERT_EQ(m_Control.Run(15, m_VD), 0);  // EVALUATION
  EXPECT_EQ(GDI_DeleteFuncObject(m_VD, a, 0, &record), 0);
  EXPECT_EQ(GDI_DeleteFuncObject(m_VD, a, 0, &record), -1);
  EXPECT_EQ(record.Code, 2);  // GDIERROR_EXE_AE_NO_FUNCHND
  ResetGDIError(&record);
}

TEST(FuncControl, HandlesFindAndAllowances) {
  CFuncControl registry(false);
  uint32_t handle = 0;
  // A non-null dummy that is never dereferenced; it proves that a failed Find resets the pointer.
  CFuncObject* object = reinterpret_cast<CFuncObject*>(1);
  EXPECT_EQ(registry.Find(0, object), GDIERROR_EXE_AE_NO_FUNCHND);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(registry.Remove(0), GDIERROR_EXE_AE_NO_FUNCHND);
  EXPECT_EQ(registry.Add(handle, nullptr, true), GDIERROR_EXE_RE_MEM_UNA);
  EXPECT_EQ(registry.AddAllowance(5, 2), 0);
  EXPECT_EQ(registry.CanCreate(5), 0);
  // Taking more than the allowance holds is refused as a whole. The 2 stay in place, so removing
  // exactly 2 succeeds next.
  EXPECT_EQ(registry.RemoveAllowance(5, 3), GDIERROR_CALL_NOTAVA);
  EXPECT_EQ(registry.RemoveAllowance(5, 2), 0);
  EXPECT_EQ(registry.RemoveAllowance(77, 1), 0);  // no allowance: nothing to take
}

TEST_F(FunctionObjects, AllowanceCannotShrinkBelowItsInstances) {
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);
  uint32_t a = 0, b = 0;
  EXE_ERROR record{};
  ASSERT_EQ(Create(kTestFunctionClass, &a, &record), 0);
  ASSERT_EQ(Create(kTestFunctionClass, &b, &record), 0);
  // Both allowed instances are alive, so removing 1 would leave an allowance of 1 for 2 objects.
  // The call goes to the VD's own function control, not to the global one used for handle lookups.
  EXPECT_EQ(FindVD(m_VD)->GetOwnFuncControl().RemoveAllowance(kTestFunctionClass, 1), GDIERROR_CALL_NOTAVA);
  EXPECT_EQ(GDI_DeleteFuncObject(m_VD, a, 0, &record), -1);  // PREPARATION: refused
  ResetGDIError(&record);
}

// Set looks the handle up and checks the class before it accepts anything. A failed Set with
// another class keeps the earlier handle, and after the abort the same pair yields null rather
// than a pointer to the deleted object.
TEST_F(FunctionObjects, ReferencesNameLivingObjectsOfTheirClass) {
  ASSERT_EQ(m_Control.Run(11, m_VD), 0);
  uint32_t a = 0;
  EXE_ERROR record{};
  ASSERT_EQ(Create(kTestFunctionClass, &a, &record), 0);
  CFuncObjectRef ref;
  EXPECT_EQ(ref.Set(0, 0), nullptr);
  EXPECT_EQ(ref.GetHandle(), 0u);
  EXPECT_EQ(ref.Set(0, 5), nullptr);
  EXPECT_NE(ref.Set(kTestFunctionClass, a), nullptr);
  EXPECT_EQ(ref.GetHandle(), a);
  EXPECT_EQ(ref.Set(kTestDynamicClass, a), nullptr);  // other class
  EXPECT_EQ(ref.GetHandle(), a);
  CFuncObject* object = nullptr;
  GetFuncControl().Find(a, object);
  CFuncObjectRef own;
  object->GetObjectRef(own);
  EXPECT_EQ(own.GetClassId(), kTestFunctionClass);
  EXPECT_EQ(own.GetHandle(), a);
  GDI_Abort(m_VD);
  m_VD = 0;
  EXPECT_EQ(ref.Set(kTestFunctionClass, a), nullptr);  // deleted
}

}  // namespace
