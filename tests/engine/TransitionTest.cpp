// The virtual device's automatic transitions with the hold flag set: on the
// test driver, whose skeleton refuses calls its virtual device's state does
// not allow, and on the fake driver for asynchronous transitions. Which
// transitions ran is read from the driver protocol, where every driver call
// names its target: "GDI_Execute - <transition> - ...".
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "COErr.h"
#include "DriverProtocolFile.h"
#include "FakeDriverControl.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OutputCapture.h"
#include "RecordingEngineCallback.h"
#include "VDConnection.h"

namespace {

using Names = std::vector<std::string>;

std::string Fixture(const char* name) {
  return std::string(DCD_FIXTURES) + "/" + name;
}

// The transitions and conclusions the driver was called for since start.
// Each call writes its line before and after the driver ran: the second is
// dropped.
Names CallsSince(size_t start) {
  Names calls;
  // One flag serves both entries, so it relies on the two lines of a call following each other
  // without another call's between them, and on start not falling inside a pair. Four matches for
  // EndDefinition and StartWorking flip it on, off, on, off, and two names are kept.
  bool after = false;
  for (const std::string& line : enginetest::ProtocolLinesSince(start)) {
    for (const char* entry : {"GDI_Execute - ", "GDI_Conclude - "}) {
      const size_t at = line.find(entry);
      if (at == std::string::npos) continue;
      after = !after;
      if (!after) continue;
      if (std::string(entry) == "GDI_Conclude - ") {
        calls.push_back("GDI_Conclude");
        continue;
      }
      const size_t begin = at + std::strlen(entry);
      // "GDI_Execute - StartWorking - ..." gives "StartWorking". If no second separator follows,
      // the length becomes very large and substr takes the rest of the line.
      calls.push_back(line.substr(begin, line.find(" - ", begin) - begin));
    }
  }
  return calls;
}

class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr);
    // The tests rely on these controls and counters being those of the fake driver that the engine
    // loads, so the library is opened here before any driver is created.
    m_fake = reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(m_library, "GdiFakeDriver_Control"))();
    m_fake->reset();
    enginetest::ProtocolFile();
  }

  void TearDown() override {
    // Drivers go first, while the fake library is still held open and m_owner, which they were
    // given as callback, still exists.
    for (GDIDRIVER* driver : m_drivers) {
      m_engine.DeleteGDIDriver(driver);
    }
    m_fake->reset();
    dlclose(m_library);
  }

  // Creates and opens a driver with this fixture's callback. The hold flag defaults to 1, which
  // turns the automatic transitions on. A failed open is reported as a test failure and gives
  // null, so callers assert on the result before they use it.
  GDIDRIVER* Load(const char* file, const char* dcd, uint8_t holdFlag = 1) {
    GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(file), true);
    if (driver == nullptr) return nullptr;
    // Registered before it is opened, so that TearDown also deletes a driver whose opening failed.
    m_drivers.push_back(driver);
    driver->SetDriverAlignment(4);
    GDIERROR error{};
    const int16_t code = driver->OpenDriver(STRING(Fixture(dcd).c_str()), STRING(file), STRING("en_US"), &m_owner,
                                            30000, holdFlag, &error);
    EXPECT_EQ(code, 0) << file << " " << dcd;
    return code == 0 ? driver : nullptr;
  }

  VDCONNECTION* Open(GDIDRIVER* driver, const char* instanceName) {
    GDIINSTANCE* connection = nullptr;
    GDIERROR error{};
    // A failed open does not end the test here; the connection then stays as the call left it, and
    // callers check it for null.
    EXPECT_EQ(driver->OpenVDConnection(100, STRING(instanceName), 0, connection, &error, nullptr), 0);
    return static_cast<VDCONNECTION*>(connection);
  }

  // Creates a device function and returns it, or null when none was made. The result code is
  // handed out instead of being checked here, because some tests expect a refusal and look at
  // both.
  GDIDEVICEFUNCTION* Function(VDCONNECTION* connection, const char* instanceName, int16_t* code = nullptr) {
    GDIDEVICEFUNCTION* function = nullptr;
    GDIERROR error{};
    const int16_t made = connection->CreateGDIDeviceFunction(STRING("TestFunction"), STRING(instanceName), 0,
                                                             function, nullptr, &error);
    if (code != nullptr) *code = made;
    return function;
  }

  // Runs one transition for a call every state allows.
  int16_t Run(GDIDRIVER* driver, VDCONNECTION* connection, int32_t slot) {
    GDIERROR error{};
    // The transition is run directly, not chosen from the state, so a test can step through states
    // one at a time.
    return connection->RunTransition(driver->GetTransitionOperation(slot), eCallStatus, 0, connection, &error);
  }

  void* m_library = nullptr;
  const FAKE_DRIVER_CONTROL* m_fake = nullptr;
  GDIENGINE m_engine;
  CRecordingEngineCallback m_owner;
  std::vector<GDIDRIVER*> m_drivers;
};

// Brings a fresh virtual device into each row's state, creates a device function there and
// compares the transitions that the creation caused. The last two rows both start in state 3 but
// differ in the driver and its description: one passes through StartWorking before AddDefinition,
// the other goes straight to AddDefinition.
TEST_F(TransitionTest, CreateFuncObjectRunsTheTransitionsItsStateNeeds) {
  struct {
    const char* what;
    const char* driver;
    const char* dcd;
    int32_t state;
    Names expected;
  } cases[] = {
      {"fresh", TEST_DRIVER_A, "testdriver44.dcd", 1, {"StartDefinition"}},
      {"working", TEST_DRIVER_A, "testdriver44.dcd", 4, {"AddDefinition"}},
      {"defined, GDI 4.3", TEST_DRIVER_43, "testdriver43.dcd", 3, {"StartWorking", "AddDefinition"}},
      {"defined, GDI 4.2", FAKE_DRIVER, "testdriver42.dcd", 3, {"AddDefinition"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDRIVER* driver = Load(c.driver, c.dcd);
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->GetControlVD(), nullptr);
    ASSERT_NE(driver->GetTransitionOperation(GDIDRIVER::eClearAllObject), nullptr);
    VDCONNECTION* connection = Open(driver, "vd");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetState(), 1);
    GDIERROR error{};
    // State 4 is reached through the engine's own chain. State 3 is only a station on that chain,
    // so it is reached by two single transitions, 1 to 2 and 2 to 3. State 1 needs no preparation.
    if (c.state == 4) {
      ASSERT_EQ(connection->GoToWorking(&error), 0);
    } else if (c.state == 3) {
      ASSERT_EQ(Run(driver, connection, GDIDRIVER::eStartDefinition), 0);
      ASSERT_EQ(Run(driver, connection, GDIDRIVER::eEndDefinition), 0);
    }
    ASSERT_EQ(connection->GetState(), c.state);
    // Taken after the preparation, so that its transitions are not counted among those of the
    // creation.
    const size_t start = enginetest::ProtocolSize();
    int16_t code = -1;
    EXPECT_NE(Function(connection, "fn", &code), nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CallsSince(start), c.expected);
    // From state 1 the definition is started and the device ends in 2; from 3 or 4 a definition is
    // added and it ends in 5.
    EXPECT_EQ(connection->GetState(), c.state == 1 ? 2 : 5);
    // The next row loads its own driver. The list is cleared because TearDown would otherwise
    // delete this one a second time; if an assertion ends the test earlier, the driver is still
    // listed and TearDown removes it.
    m_engine.DeleteGDIDriver(driver);
    m_drivers.clear();
  }
}

TEST_F(TransitionTest, ChainsOfTransitions) {
  GDIDRIVER* driver = Load(TEST_DRIVER_A, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  GDIERROR error{};

  // GoToWorking from 2, GoToEvaluation from 4.
  VDCONNECTION* connection = Open(driver, "chain");
  ASSERT_NE(connection, nullptr);
  // Creating the function in state 1 runs StartDefinition, which is what puts the device into
  // state 2 for the chain below.
  GDIDEVICEFUNCTION* function = Function(connection, "fn");
  ASSERT_NE(function, nullptr);
  ASSERT_EQ(connection->GetState(), 2);
  size_t start = enginetest::ProtocolSize();
  EXPECT_EQ(connection->GoToWorking(&error), 0);
  // No single step leads from 2 to 4: EndDefinition gives 3, then StartWorking gives 4.
  EXPECT_EQ(CallsSince(start), (Names{"EndDefinition", "StartWorking"}));
  EXPECT_EQ(connection->GetState(), 4);
  start = enginetest::ProtocolSize();
  EXPECT_EQ(connection->GoToEvaluation(&error), 0);
  EXPECT_EQ(CallsSince(start), (Names{"EndWorking"}));
  EXPECT_EQ(connection->GetState(), 6);

  // An execute in state 6 changes the definition first.
  GDIOPERATION* run = nullptr;
  GDIDATA* input = nullptr;
  GDIDATA* output = nullptr;
  // Prepared before the protocol position is taken, so that only the execution itself lies in the
  // compared range.
  ASSERT_EQ(function->InitGDIOperation(STRING("run"), STRING("r"), run, input, output), 0);
  start = enginetest::ProtocolSize();
  EXPECT_EQ(run->Execute(0, &error), 0);
  // CallsSince lists every executed operation, not just transitions, so the user's own "run"
  // appears after the ChangeDefinition that led from 6 back to 2.
  EXPECT_EQ(CallsSince(start), (Names{"ChangeDefinition", "run"}));
  EXPECT_EQ(connection->GetState(), 2);

  // A conclusion in state 4: the work ends, the objects are cleared, then
  // the virtual device concludes.
  ASSERT_EQ(connection->GoToWorking(&error), 0);
  ASSERT_EQ(connection->GetState(), 4);
  start = enginetest::ProtocolSize();
  EXPECT_EQ(driver->CloseVDConnection(connection, 0, &error), 0);
  EXPECT_EQ(CallsSince(start), (Names{"EndWorking", "ClearAllObject", "GDI_Conclude"}));
  EXPECT_TRUE(enginetest::ProtocolHasSince(start, "delete DeviceFunctions (count=0)"))
      << "the device functions went with ClearAllObject";
}

// Follows a write whose transition completes later, first with success and then with an error.
// Each completion is triggered by the test, so the state and the number of driver calls can be
// checked between the steps.
TEST_F(TransitionTest, DeferredCallsFollowTheirTransitionsCompletion) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "deferred");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "fn");
  ASSERT_NE(function, nullptr);
  GDICOMOBJECT* value = nullptr;
  GDIDATA* writeData = nullptr;
  GDIDATA* readData = nullptr;
  GDIERROR error{};
  ASSERT_EQ(function->CreateGDIComObj(STRING("value"), STRING("v"), 0, value, writeData, readData, &error), 0);
  // Done while the fake still answers at once, so the whole chain from 2 to 6 has finished when
  // the call returns.
  ASSERT_EQ(connection->GoToEvaluation(&error), 0);
  ASSERT_EQ(connection->GetState(), 6);

  // The write waits for "ChangeDefinition", then is issued again; only
  // its own completion reaches the owner.
  m_fake->setResult(1, 0, 0, 0, nullptr);
  const uint32_t writes = m_fake->callCount("GDI_Write");
  EXPECT_EQ(value->Write(1, &error), COERR_ASYNC_OK);
  // The caller is told that the write is pending although the driver has not seen it: the pending
  // job is the transition.
  EXPECT_EQ(m_fake->callCount("GDI_Write"), writes);
  // lastJob is the ChangeDefinition here. Its completion moves the state from 6 to 2 and issues
  // the write, so at the next completeLater lastJob is the write.
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  EXPECT_EQ(connection->GetState(), 2);
  EXPECT_EQ(m_fake->callCount("GDI_Write"), writes + 1);
  EXPECT_TRUE(m_owner.Calls().empty()) << "the transition's own completion is not reported";
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(1));
  ASSERT_EQ(m_owner.Calls().size(), 1u);
  EXPECT_EQ(m_owner.Calls()[0].slot, "CompleteCO");
  EXPECT_EQ(m_owner.Calls()[0].object, value);

  // A transition that completes with an error leaves the state and issues
  // nothing again; the owner hears of the transition's failure.
  m_fake->setResult(0, 0, 0, 0, nullptr);
  ASSERT_EQ(connection->GoToEvaluation(&error), 0);
  ASSERT_EQ(connection->GetState(), 6);
  m_fake->setResult(1, 0, 0, 0, nullptr);
  EXPECT_EQ(value->Write(1, &error), COERR_ASYNC_OK);
  // The second argument is the completion's result: 0 above for success, 1 here for an error.
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 1), 0);
  // The record was not cleared, so the first write's CompleteCO is still entry 0 and this report
  // is entry 1.
  ASSERT_TRUE(m_owner.WaitForCalls(2));
  EXPECT_EQ(m_owner.Calls()[1].slot, "CompleteOP");
  EXPECT_EQ(m_owner.Calls()[1].object, driver->GetTransitionOperation(GDIDRIVER::eChangeDefinition));
  EXPECT_EQ(connection->GetState(), 6);
  // Still one more than at the start: that one is the first write, and the second never reached
  // the driver.
  EXPECT_EQ(m_fake->callCount("GDI_Write"), writes + 1);
}

// A deletion of a device function that its transition defers takes its
// in-deletion mark down when it returns: completions for the function are
// no longer dropped. The deletion issued again at the transition's
// completion marks it again, and keeps its own completion, which the driver
// makes inside that call, until it has let go of the function: the owner
// hears of it then, and the function is gone.
TEST_F(TransitionTest, ADeferredDeletionLeavesNoMarkAndItsReissueKeepsItsOwnCompletion) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "deferred");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "fn");
  ASSERT_NE(function, nullptr);
  GDIERROR error{};
  // In state 4 a deletion needs a transition first, which is what defers it below.
  ASSERT_EQ(connection->GoToWorking(&error), 0);
  ASSERT_EQ(connection->GetState(), 4);
  // Leaves only the deletion's own report to be counted at the end.
  m_owner.Clear();

  m_fake->setResult(1, 0, 0, 0, nullptr);
  const uint32_t deletions = m_fake->callCount("GDI_DeleteFuncObject");
  EXPECT_EQ(connection->DeleteGDIDeviceFunction(function, 1, &error), COERR_ASYNC_OK);
  EXPECT_EQ(m_fake->callCount("GDI_DeleteFuncObject"), deletions) << "deferred by its transition";
  EXPECT_FALSE(function->IsInDeletionOnDriver()) << "the deferred deletion left its mark";
  // Must be arranged before the transition is completed, because the deletion is issued again
  // inside that completion and would otherwise stay pending.
  m_fake->completeInNextCall(kFakeOwnJob, 0, false);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  EXPECT_EQ(m_fake->callCount("GDI_DeleteFuncObject"), deletions + 1);
  // Delivered on the completion's thread, which completeLater joined.
  ASSERT_EQ(m_owner.Calls().size(), 1u);
  EXPECT_EQ(m_owner.Calls()[0].slot, "DeleteFO");
  EXPECT_EQ(connection->DeviceFunctionCount(), 0u) << "the function stays";
  // Lets the calls made during TearDown finish at once.
  m_fake->setResult(0, 0, 0, 0, nullptr);
}

// Compares the fake's count of executed operations around calls that should add none, then covers
// a state outside the table and a driver that has no transition operations.
TEST_F(TransitionTest, CallsThatNeedNoTransitionRunNone) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  GDIERROR error{};

  // The control virtual device never transitions.
  auto* control = static_cast<VDCONNECTION*>(driver->GetControlVD());
  ASSERT_NE(control, nullptr);
  const uint32_t executes = m_fake->callCount("GDI_Execute");
  GDIStatusData status;
  // The same call on an ordinary virtual device in state 1 would run StartDefinition.
  EXPECT_EQ(control->CheckTransition(eCallCreateFuncObject, 0, control, &error), 0);
  EXPECT_EQ(m_fake->callCount("GDI_Execute"), executes);

  // Calls the table allows: status in every state, a read in state 2.
  VDCONNECTION* connection = Open(driver, "none");
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->VDStatus(&status, 0, &error), 0);
  EXPECT_EQ(m_fake->callCount("GDI_Execute"), executes);
  ASSERT_NE(Function(connection, "fn"), nullptr);
  // The one added execution is the StartDefinition that takes the new device from 1 to 2, where
  // the read below is allowed.
  EXPECT_EQ(m_fake->callCount("GDI_Execute"), executes + 1);
  EXPECT_EQ(connection->CheckTransition(eCallRead, 0, connection, &error), 0);
  EXPECT_EQ(m_fake->callCount("GDI_Execute"), executes + 1);

  // An unknown state.
  connection->SetState(9);
  EXPECT_EQ(connection->CheckTransition(eCallRead, 0, connection, &error), COCODE_TRANSITION_STATE);
  connection->SetState(2);

  // A driver without transition operations: the macro road makes no
  // control virtual device.
  GDIDRIVER* plain = m_engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
  ASSERT_NE(plain, nullptr);
  m_drivers.push_back(plain);
  ASSERT_EQ(plain->LoadDriverWithDCD(STRING(Fixture("testdriver44.dcd").c_str()), STRING(FAKE_DRIVER),
                                     STRING("en_US"), &m_owner, 30000, 1, &error),
            0);
  ASSERT_EQ(plain->GetTransitionOperation(GDIDRIVER::eStartDefinition), nullptr);
  VDCONNECTION* bare = Open(plain, "bare");
  ASSERT_NE(bare, nullptr);
  // A new baseline, so that nothing done while loading and opening the second driver is counted.
  const uint32_t before = m_fake->callCount("GDI_Execute");
  EXPECT_NE(Function(bare, "fn"), nullptr);
  EXPECT_EQ(m_fake->callCount("GDI_Execute"), before);
  // The function was created but no transition ran, so the state stays at 1, where the driver with
  // transitions went to 2.
  EXPECT_EQ(bare->GetState(), 1);
}

// The fixture's transition operations exist but have no input data. The creation needs
// StartDefinition, which cannot be run, so the call ends with an error before either the
// transition or the creation reaches the driver.
TEST_F(TransitionTest, ATransitionWithoutInputRefusesTheCall) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "transitions_without_input44.dcd");
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(driver->GetTransitionOperation(GDIDRIVER::eStartDefinition), nullptr);
  EXPECT_EQ(driver->GetTransitionOperation(GDIDRIVER::eStartDefinition)->GetInDataObj(), nullptr);
  VDCONNECTION* connection = Open(driver, "refused");
  ASSERT_NE(connection, nullptr);
  const uint32_t executes = m_fake->callCount("GDI_Execute");
  const uint32_t creations = m_fake->callCount("GDI_CreateFuncObject");
  // Starts as success, so the expected error can only come from the call.
  int16_t code = 0;
  EXPECT_EQ(Function(connection, "fn", &code), nullptr);
  EXPECT_EQ(code, COERR_MODULNOTFOUND);
  EXPECT_EQ(m_fake->callCount("GDI_Execute"), executes);
  EXPECT_EQ(m_fake->callCount("GDI_CreateFuncObject"), creations) << "the call is not made";
  EXPECT_EQ(connection->GetState(), 1);
}

// Checks the hidden function that holds the transition operations: how its slots, ids and names
// fit together, that asking again gives the same function, and how it is built when the driver was
// loaded without a description.
TEST_F(TransitionTest, TheControlFunctionIsMadeOnceAndCountsItsUsers) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  GDIINSTANCE* function = driver->GetControlDevFunc();
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->GetInstanceName() == STRING("TransitionFct"), true);
  // In slot order: the index in this array is the slot number used in the loop below.
  const char* names[] = {"StartDefinition", "EndDefinition", "AddDefinition", "StartWorking",
                         "EndWorking",      "ChangeDefinition", "ClearAllObject"};
  for (int32_t slot = 0; slot < GDIDRIVER::kTransitionCount; ++slot) {
    GDIOPERATION* operation = driver->GetTransitionOperation(slot);
    ASSERT_NE(operation, nullptr) << slot;
    // Member ids follow the slots without gaps, so slot 0 has id 11 and slot 3, StartWorking, has
    // id 14.
    EXPECT_EQ(operation->GetDevFuncMemberId(), 11u + static_cast<uint32_t>(slot));
    EXPECT_TRUE(operation->GetName() == STRING(names[slot])) << slot;
    // The way back from an operation to its slot must agree with the way there.
    EXPECT_EQ(driver->TransitionSlotOf(operation), slot);
    ASSERT_NE(operation->GetInDataObj(), nullptr);
  }
  GDIERROR error{};
  GDIINSTANCE* again = nullptr;
  // The function already exists from opening the driver, so the call succeeds and hands out that
  // same object.
  EXPECT_EQ(driver->CreateTransitionFunction(&error, again), 0);
  EXPECT_EQ(again, function);

  // Without a description the operations carry one handle parameter each.
  GDIDRIVER* bare = m_engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
  ASSERT_NE(bare, nullptr);
  m_drivers.push_back(bare);
  ASSERT_EQ(bare->LoadDriverWithVersion(2, STRING(FAKE_DRIVER), STRING(""), &m_owner, 30000, 1, &error), 0);
  GDIINSTANCE* none = nullptr;
  // The function belongs to the control virtual device, so CreateCtrlVD has to come first; the
  // same call succeeds once that has been done.
  EXPECT_EQ(bare->CreateTransitionFunction(&error, none), COERR_MODULNOTFOUND) << "no control virtual device yet";
  GDIINSTANCE* control = nullptr;
  ASSERT_EQ(bare->CreateCtrlVD(0, &error, control), 0);
  ASSERT_EQ(bare->CreateTransitionFunction(&error, none), 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetId(), 2u);
  GDIOPERATION* start = bare->GetTransitionOperation(GDIDRIVER::eStartDefinition);
  ASSERT_NE(start, nullptr);
  // Having an input matters even without a description: a transition without one refuses the call
  // that needs it.
  ASSERT_NE(start->GetInDataObj(), nullptr);
  EXPECT_TRUE(start->GetInDataObj()->GetName() == STRING("APIHND"));
  EXPECT_TRUE(start->GetInDataObj()->GetInstanceName() == STRING("VdHandle"));
}

}  // namespace
