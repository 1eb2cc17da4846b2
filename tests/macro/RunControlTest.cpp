// The run control on the test drivers, loaded by the engine from the test
// program's folder: macros parsed and run through the macro host, item by
// item on the run thread; the objects they make, the values their
// parameter lists set, the run flags, the time-out, the transition id of a
// StartDefinition and the callbacks handed on to the caller's callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "COErr.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "MacroEngine.h"
#include "ParserManager.h"
#include "RunControl.h"
#include "VDConnection.h"
#include "MacroTexts.h"

namespace {

using namespace macrotexts;

// The state of a working connection.
constexpr int32_t kWorkingState = 4;

std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

// Records what the run control hands on.
class RecordingCallback : public CGDIENGINECALLBACK {
 public:
  int16_t GDIECB_Accept(GDICOMOBJECT*, GDIDATA*) override { return Note("Accept"); }
  int16_t GDIECB_CreateCO(GDICOMOBJECT*, GDIERROR*) override { return Note("CreateCO"); }
  int16_t GDIECB_InformationReport(GDICOMOBJECT*, GDIDATA*) override { return Note("InformationReport"); }
  int16_t GDIECB_CompleteCO(GDICOMOBJECT*, GDIERROR*) override { return Note("CompleteCO"); }
  int16_t GDIECB_CompleteOP(GDIOPERATION*, GDIERROR*) override { return Note("CompleteOP"); }
  int16_t GDIECB_DeleteCO(GDIINSTANCE*, GDIERROR*) override { return Note("DeleteCO"); }
  int16_t GDIECB_CreateFO(GDIDEVICEFUNCTION*, GDIERROR*) override { return Note("CreateFO"); }
  int16_t GDIECB_DeleteFO(GDIINSTANCE*, GDIERROR*) override { return Note("DeleteFO"); }
  int16_t GDIECB_Exception(GDIINSTANCE*, int16_t) override { return Note("Exception"); }
  int16_t GDIECB_Initiate(VDCONNECTION*, GDIERROR*) override { return Note("Initiate"); }
  int16_t GDIECB_Conclude(GDIINSTANCE*, GDIERROR*) override { return Note("Conclude"); }
  int16_t GDIECB_Ident(GDIINSTANCE*, GDIERROR*) override { return Note("Ident"); }
  int16_t GDIECB_Status(GDIINSTANCE*, GDIERROR*) override { return Note("Status"); }
  int16_t GDIECB_Cancel(GDIINSTANCE*, GDIERROR*) override { return Note("Cancel"); }

  // Waits (without limit but the test's own) until the callback came.
  void WaitFor(const std::string& name) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] {
      for (const std::string& seen : m_seen) {
        if (seen == name) {
          return true;
        }
      }
      return false;
    });
  }

 private:
  int16_t Note(const char* name) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_seen.emplace_back(name);
    }
    m_changed.notify_all();
    return 0;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_seen;
};

class RunControlTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The drivers first: the run controls are their engine callbacks.
    GDIDRIVER* driver = nullptr;
    while (m_engine.GetFirstDriver(driver) == 0) {
      m_engine.DeleteGDIDriver(driver);
    }
    m_hosts.clear();
    for (const std::string& file : m_files) {
      std::remove(file.c_str());
    }
  }

  GDIMACROENGINE& NewHost() {
    m_hosts.emplace_back(std::make_unique<GDIMACROENGINE>());
    return *m_hosts.back();
  }

  // Parses the macro text with the host and runs it.
  int16_t Run(GDIMACROENGINE& host, const std::string& text, GDIERROR* error = nullptr,
              uint32_t timeoutMs = 30000, CGDIENGINECALLBACK* callback = nullptr) {
    static std::atomic<int> counter{0};
    const std::string path = ::testing::TempDir() + "/run_control_" + std::to_string(getpid()) + "_" +
                             std::to_string(counter.fetch_add(1)) + ".mac";
    std::ofstream(path) << text;
    m_files.push_back(path);
    const int16_t parsed = host.ParseMacroFile(STRING(path.c_str()), callback);
    EXPECT_EQ(parsed, 0) << Text(host.GetParserManager()->GetErrorText()) << " last code "
                         << host.GetParserManager()->GetLastCode() << " line "
                         << host.GetParserManager()->GetLineNumber() << "\n" << text;
    if (parsed != 0) {
      return parsed;
    }
    GDIERROR own{};
    return host.RunItems(error != nullptr ? error : &own, timeoutMs);
  }

  GDIDRIVER* Driver(const char* file) {
    GDIDRIVER* driver = nullptr;
    for (int16_t step = m_engine.GetFirstDriver(driver); step == 0; step = m_engine.GetNextDriver(driver)) {
      if (Text(driver->GetDriverName()).find(file) != std::string::npos) {
        return driver;
      }
    }
    return nullptr;
  }

  VDCONNECTION* Connection(const char* name) {
    GDIDRIVER* driver = Driver("libGdiTestDriverA.so");
    VDCONNECTION* connection = nullptr;
    for (int16_t step = driver != nullptr ? driver->GetFirstVDConnection(connection) : int16_t{-1}; step == 0;
         step = driver->GetNextVDConnection(connection)) {
      if (Text(connection->GetInstanceName()) == name) {
        return connection;
      }
    }
    return nullptr;
  }

  GDIDEVICEFUNCTION* DeviceFunction(const char* name) {
    VDCONNECTION* connection = Connection("Tester");
    GDIDEVICEFUNCTION* function = nullptr;
    for (int16_t step = connection != nullptr ? connection->GetFirstDeviceFunction(function) : int16_t{-1};
         step == 0; step = connection->GetNextDeviceFunction(function)) {
      if (Text(function->GetInstanceName()) == name) {
        return function;
      }
    }
    return nullptr;
  }

  GDICOMOBJECT* ComObject(const char* name) {
    GDIDEVICEFUNCTION* function = DeviceFunction("Func");
    GDICOMOBJECT* comObject = nullptr;
    for (int16_t step = function != nullptr ? function->GetFirstComObject(comObject) : int16_t{-1}; step == 0;
         step = function->GetNextComObject(comObject)) {
      if (Text(comObject->GetInstanceName()) == name) {
        return comObject;
      }
    }
    return nullptr;
  }

  GDIENGINE m_engine;
  // A device of the test's own for each preparation.
  static inline std::atomic<int> s_prepared{0};
  const std::string m_device = "Device" + std::to_string(s_prepared.fetch_add(1));
  const std::string kPrepare = Prepare(m_device);
  std::vector<std::unique_ptr<GDIMACROENGINE>> m_hosts;
  std::vector<std::string> m_files;
};

// The member of a struct of that name.
GDIDATA* MemberOf(GDIDATA* node, const char* name) {
  uint32_t count = 0;
  if (node == nullptr || node->GetStructMemberCount(count) != 0) {
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    GDIDATA* member = nullptr;
    if (node->GetStructMember(i, member) == 0 && Text(member->GetInstanceName()) == name) {
      return member;
    }
  }
  return nullptr;
}

template <typename T>
T ValueOf(GDIDATA* node) {
  T value{};
  if (node != nullptr && node->GetDataPtr() != nullptr) {
    std::memcpy(&value, node->GetDataPtr(), sizeof value);
  }
  return value;
}

TEST_F(RunControlTest, AMacroMakesItsObjectsAndWritesReadsAndExecutesThem) {
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare + Write("Value", 0, "value = 42;") +
                          "[GDI_READ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: "
                          "Value; JOBID: 0;\n"
                          "[GDI_EXECUTE] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; "
                          "OPERATIONINSTANCENAME: Run; JOBID: 0; [NO_SET_PARAMETER];\n"
                          "[GDI_IDENTIFY] VDINSTANCENAME: Control; JOBID: 0;\n"
                          "[GDI_STATUS] VDINSTANCENAME: Tester; JOBID: 0;\n"
                          "[SLEEP] 0;\n"
                          "[TERMINATE_PREPARATION] VDINSTANCENAME: Tester;\n"
                          "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Run;\n"),
            0);
  VDCONNECTION* tester = Connection("Tester");
  ASSERT_NE(tester, nullptr);
  EXPECT_EQ(tester->GetMacroId(), 11u);
  EXPECT_EQ(Connection("Control")->GetMacroId(), 0u);
  // The connecting data is the module's, with the macro's values.
  GDIDATA* connect = tester->GetInitiateData();
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemberOf(connect, "szDeviceName")->GetDataPtr())), m_device);
  EXPECT_EQ(ValueOf<uint32_t>(MemberOf(connect, "ulMaxVDs")), 4u);
  GDICOMOBJECT* value = ComObject("Value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(ValueOf<int32_t>(value->GetReadDataObj()), 42);
  EXPECT_EQ(Driver("libGdiTestDriverA.so")->GetHoldConnections(), 1);
  const GDIIdentData& ident = host.GetParserManager()->GetRunCtrl()->GetIdentResult();
  EXPECT_EQ(Text(ident.DriverName), "GdiTestDriverA");
}

// Terminating the preparation moves a connection to working through the
// control VD's transitions while transitions are on, and leaves it where it
// is while they are off. The control VD gets its transition operations
// when transitions are on at the connection's initiate.
TEST_F(RunControlTest, TerminatingThePreparationGoesToWorkingWhileTransitionsAreOn) {
  const std::string load = Load(kDriverA, "Run");
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, load + "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Run;\n" +
                          PrepareConnections(m_device).substr(load.size()) +
                          "[AUTOTRANSITION_OFF] DRIVERINSTANCENAME: Run;\n"
                          "[TERMINATE_PREPARATION] VDINSTANCENAME: Tester;\n"),
            0);
  VDCONNECTION* tester = Connection("Tester");
  ASSERT_NE(tester, nullptr);
  EXPECT_EQ(tester->GetState(), 1) << "as initiated";
  EXPECT_EQ(Driver("libGdiTestDriverA.so")->GetHoldConnections(), 0);
  ASSERT_EQ(Run(host, "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Run;\n"
                      "[TERMINATE_PREPARATION] VDINSTANCENAME: Tester;\n"),
            0);
  EXPECT_EQ(tester->GetState(), kWorkingState);
  EXPECT_EQ(Driver("libGdiTestDriverA.so")->GetHoldConnections(), 1);
}

TEST_F(RunControlTest, ObjectsAnItemNamesThatDoNotExistGiveTheirCodes) {
  const struct {
    const char* statement;
    int16_t code;
  } cases[] = {
      {"[GDI_READ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Nothing; COMOBJINSTANCENAME: Value; JOBID: 0;\n",
       COERR_DEVFUNCNOTFOUND},
      {"[GDI_READ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: value; JOBID: 0;\n",
       COERR_COMOBJNOTFOUND},
      {"[GDI_EXECUTE] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; OPERATIONINSTANCENAME: Walk; JOBID: 0; "
       "[NO_SET_PARAMETER];\n",
       COERR_OPERATIONNOTFOUND},
      // A VD the macro names that is gone.
      {"[GDI_ABORT] VDINSTANCENAME: Tester;\n[GDI_STATUS] VDINSTANCENAME: Tester; JOBID: 0;\n",
       COERR_VDCONNECTIONNOTFOUND},
  };
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare), 0);
  for (const auto& item : cases) {
    SCOPED_TRACE(item.statement);
    EXPECT_EQ(Run(host, Load(kDriverA, "Run") + item.statement), item.code);
  }
}

// A communication object the driver deleted while its function stayed (as
// under a refused function deletion) is kept deactivated with its name; a
// statement naming it does not find it, and once a statement made the
// object again under that name, statements reach the new one.
TEST_F(RunControlTest, AStatementPassesOverACommunicationObjectTheDriverDeleted) {
  const std::string read =
      "[GDI_READ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: Value; JOBID: 0;\n";
  const std::string statements[] = {
      read,
      Write("Value", 0, "value = 7;"),
      "[GDI_DELETECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: Value; "
      "JOBID: 0;\n",
  };
  // The deletion needs the transitions into evaluation: on from the load,
  // they run StartDefinition themselves.
  const std::string load = Load(kDriverA, "Run");
  const size_t transitions = kPrepare.find("[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Control");
  const size_t function = kPrepare.find("[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Tester");
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(
      Run(host, load + "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Run;\n" +
                    kPrepare.substr(load.size(), transitions - load.size()) + kPrepare.substr(function)),
      0);
  GDIDEVICEFUNCTION* owner = DeviceFunction("Func");
  GDICOMOBJECT* deleted = ComObject("Value");
  ASSERT_NE(deleted, nullptr);
  GDIERROR error{};
  ASSERT_EQ(owner->DeleteGDIComObj(0, deleted, &error, true), 0);
  ASSERT_TRUE(deleted->IsRetired());
  for (const std::string& statement : statements) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(Run(host, Load(kDriverA, "Run") + statement), COERR_COMOBJNOTFOUND);
  }
  const std::string prepare = kPrepare;
  const size_t begin = prepare.find("[GDI_CREATECOMMOBJ]");
  const std::string create = prepare.substr(begin, prepare.find("[GDI_CREATECOMMOBJ]", begin + 1) - begin);
  ASSERT_EQ(Run(host, Load(kDriverA, "Run") + create), 0);
  ASSERT_EQ(Run(host, Load(kDriverA, "Run") + statements[1] + read), 0);
  GDICOMOBJECT* made = nullptr;
  GDICOMOBJECT* member = nullptr;
  for (int16_t step = owner->GetFirstComObject(member); step == 0; step = owner->GetNextComObject(member)) {
    if (member != deleted && Text(member->GetInstanceName()) == "Value") {
      made = member;
    }
  }
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ValueOf<int32_t>(made->GetReadDataObj()), 7);
  EXPECT_EQ(Run(host, Load(kDriverA, "Run") + statements[2]), 0);
}

// A value the connecting data refuses with reaches the driver: the
// parameter list was applied to the copy the driver receives.
TEST_F(RunControlTest, ARefusedConnectionReportsTheDriverError) {
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare), 0);
  GDIERROR error{};
  EXPECT_EQ(Run(host,
                Load(kDriverA, "Run") +
                    "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: TestModule ( 100 ) "
                    "[PARAMETER_BEGIN] <ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> "
                    "szExtension[32]; } TConnect; [PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: Refused; "
                    "TRANSITION-ID: 12; JOBID: 0; [BEGIN_SET_PARAMETER] lRefuse = -77; [END_SET_PARAMETER];\n",
                &error),
            COCODE_DRIVER_ERROR);
  EXPECT_EQ(error.iCode, -77) << error.Returncode << " " << error.iQual;
  EXPECT_EQ(Connection("Refused"), nullptr);
}

// A write with job id 5: with the force-synchronous flag it runs
// synchronously (0) and its record's job id reads 0; as written it is
// accepted (1) and completes through the caller's callback.
TEST_F(RunControlTest, ForceSynchronousRunsAWriteWithJobIdSynchronously) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "force-synchronous" : "as written");
    RecordingCallback callback;
    GDIMACROENGINE& host = NewHost();
    ASSERT_EQ(Run(host, kPrepare, nullptr, 30000, &callback), 0);
    if (force) {
      host.SetClearReferences();
    }
    const std::string path = ::testing::TempDir() + "/run_control_write_" + std::to_string(getpid()) + ".mac";
    // As written the driver takes the write asynchronously; a synchronous
    // write is never taken so.
    std::ofstream(path) << Load(kDriverA, "Run") + Script("value.WriteRun", force ? 0 : kAccepted) +
                               Write("Value", 5, "value = 9;");
    m_files.push_back(path);
    ASSERT_EQ(host.ParseMacroFile(STRING(path.c_str()), &callback), 0);
    TMacroItem item;
    GDIERROR error{};
    ASSERT_EQ(host.ReadItem(1, item), 0);
    ASSERT_EQ(host.GetParserManager()->ExecuteMacroItem(&item, &error), 0);
    ASSERT_EQ(host.ReadItem(2, item), 0);
    EXPECT_EQ(host.GetParserManager()->ExecuteMacroItem(&item, &error), force ? 0 : COERR_ASYNC_OK);
    EXPECT_EQ(static_cast<TMacroRecord8*>(item.record)->jobId, force ? 0u : 5u);
    if (!force) {
      callback.WaitFor("CompleteCO");
    }
    EXPECT_EQ(ValueOf<int32_t>(ComObject("Value")->GetWriteDataObj()), 9);
    TearDown();
  }
}

// Without a caller's callback a callback only sets the callback event.
TEST_F(RunControlTest, ACallbackWithoutCallerCallbackSetsTheCallbackEvent) {
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare), 0);
  CMACRORUNCTRL* run = host.GetParserManager()->GetRunCtrl();
  EXPECT_EQ(run->GetEngineCallback(), nullptr);
  EXPECT_EQ(Run(host, Load(kDriverA, "Run") + Script("value.ReadRun", kAccepted) +
                          "[GDI_READ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: "
                          "Value; JOBID: 3;\n"),
            0);
  EXPECT_TRUE(run->CallbackEvent().Wait(60000));
}

TEST_F(RunControlTest, SkipTeardownAnswersTheFiveTeardownKindsWithoutTheDriver) {
  const std::string teardown =
      Load(kDriverA, "Run") +
      "[GDI_DELETECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: Value; JOBID: 0;\n"
      "[GDI_DELETEFFUNCOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; JOBID: 0;\n"
      "[GDI_ABORT] VDINSTANCENAME: Tester;\n"
      "[GDI_CONCLUDE] VDINSTANCENAME: Control; JOBID: 0;\n"
      "[UNLOAD_DRIVER] DRIVERINSTANCENAME: Run;\n";
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare), 0);
  host.SetSkipDriverCalls();
  ASSERT_EQ(Run(host, teardown), 0);
  ASSERT_EQ(host.CountItems(), 6u);
  EXPECT_NE(ComObject("Value"), nullptr);
  EXPECT_NE(DeviceFunction("Func"), nullptr);
  EXPECT_NE(Connection("Tester"), nullptr);
  EXPECT_NE(Connection("Control"), nullptr);
  EXPECT_GE(Driver("libGdiTestDriverA.so")->GetUserCount(), 1u);

  // Without the flag the abort reaches the driver and the connection goes.
  TearDown();
  GDIMACROENGINE& other = NewHost();
  ASSERT_EQ(Run(other, Prepare("SkipTeardownOther")), 0);
  ASSERT_EQ(Run(other, Load(kDriverA, "Run") + "[GDI_ABORT] VDINSTANCENAME: Tester;\n"), 0);
  EXPECT_EQ(Connection("Tester"), nullptr);
}

TEST_F(RunControlTest, SingleDriverModeRefusesASecondDriver) {
  GDIMACROENGINE& single = NewHost();
  single.SetSingleDriverMode();
  ASSERT_EQ(Run(single, Load(kDriverA, "One")), 0);
  EXPECT_EQ(single.GetParserManager()->GetRunCtrl()->GetFirstDriver(), Driver("libGdiTestDriverA.so"));
  EXPECT_EQ(Run(single, Load(kDriverA, "One")), 0);
  EXPECT_EQ(Run(single, Load(kDriverB, "Two")), COCODE_NOT_LOADED);

  GDIMACROENGINE& many = NewHost();
  EXPECT_EQ(Run(many, Load(kDriverA, "One") + Load(kDriverB, "Two")), 0);
}

// A sleep beyond the time-out: -1004, the next item -1004 at once while it
// still runs, and the caller's record cleared, never written late.
TEST_F(RunControlTest, AnItemBeyondTheTimeOutKeepsTheRunThreadBusy) {
  GDIMACROENGINE& host = NewHost();
  GDIERROR error;
  std::memset(&error, 0x5A, sizeof error);
  EXPECT_EQ(Run(host, "[SLEEP] 600000;\n[SLEEP] 0;\n", &error, 20), COERR_TIMEOUT);
  const GDIERROR cleared{};
  EXPECT_EQ(std::memcmp(&error, &cleared, sizeof error), 0);
  std::memset(&error, 0x5A, sizeof error);
  // The next run's first item finds the run thread busy.
  EXPECT_EQ(host.RunItems(&error, 600000), COERR_TIMEOUT);
  EXPECT_EQ(std::memcmp(&error, &cleared, sizeof error), 0);
  // The host goes while the sleep runs: the run control waits for its end,
  // which the host's end brings about at once.
}

TEST_F(RunControlTest, AnItemWithoutRecordIsRefused) {
  GDIMACROENGINE& host = NewHost();
  TMacroItem item{eMacroSleep, nullptr};
  GDIERROR error{};
  EXPECT_EQ(host.GetParserManager()->ExecuteMacroItem(&item, &error), COCODE_MACRO_SYNTAX);
}

// StartDefinition on the control VD's transition function (run by the
// preparation with transition id 11): the id became the handle of the
// connection of that macro id, which the driver took; an id no connection
// has gives -1007.
TEST_F(RunControlTest, ATransitionIdBecomesTheHandleOfItsConnection) {
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare), 0);
  GDIOPERATION* start = nullptr;
  GDIDEVICEFUNCTION* function = nullptr;
  VDCONNECTION* control = Connection("Control");
  ASSERT_NE(control, nullptr);
  for (int16_t step = control->GetFirstDeviceFunction(function); step == 0 && function != nullptr;
       step = control->GetNextDeviceFunction(function)) {
    if (Text(function->GetInstanceName()) == "Transitions") {
      function->GetFirstOperation(start);
    }
  }
  ASSERT_NE(start, nullptr);
  EXPECT_NE(Connection("Tester")->GetVDHandle(), 11u);
  EXPECT_EQ(ValueOf<uint32_t>(start->GetInDataObj()), Connection("Tester")->GetVDHandle());
  EXPECT_EQ(Run(host, Load(kDriverA, "Run") +
                          "[GDI_EXECUTE] VDINSTANCENAME: Control; DEVFUNCINSTANCENAME: Transitions; "
                          "OPERATIONINSTANCENAME: StartDefinition; JOBID: 0; [BEGIN_SET_PARAMETER] ulVDHandle = 99; "
                          "[END_SET_PARAMETER];\n"),
            COERR_VDCONNECTIONNOTFOUND);
}

// Parameter lists on the create data of a device function (one text a
// line: the scanner takes a text up to the last double quote of its line):
// an indexed
// path into a sequence element, a union switch that re-maps the union, a
// device-function reference by instance name, char arrays filled up to
// their length; and the codes of what does not fit.
TEST_F(RunControlTest, ParameterListsSetTheValuesTheirPathsName) {
  const std::string create =
      "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Rich; JOBID: 0;\n"
      "[DCDDEF_BEGIN] FO: TestFunction ( 100 ; 200 ) [PARAMETER_BEGIN]\n"
      "  @ FO: TestDynamic ( 100 ; 201 ) [NO_PARAMETER];\n"
      "  <ST> { TestDynamic partner; <C> name[4]; <C> tag[8]; <SQ> [4] { <L> } samples;\n"
      "         <U> ( <US> ) { 1 = <L> lOne; 2 = <D> dTwo; } choice; <L> numbers[3]; <F> gain; <S> shortOne;\n"
      "         <ST> { <L> inner; } nested; } TRich;\n"
      "[PARAMETER_END] [DCDDEF_END]\n";
  const std::string good =
      "[BEGIN_SET_PARAMETER] samples = 3; TRich.samples[1] = -9; choice.Switch = 2; choice.dTwo = 2.5;\n"
      "  partner = \"Func\";\n  name = \"abcdef\";\n  tag = \"ab\";\n  numbers[2] = 0x10; gain = 3; shortOne = -2;\n"
      "  nested.inner = 'k'; [END_SET_PARAMETER];\n";
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare + create + good), 0);
  GDIDEVICEFUNCTION* rich = DeviceFunction("Rich");
  ASSERT_NE(rich, nullptr);
  GDIDATA* data = rich->GetCreateData();
  ASSERT_NE(data, nullptr);

  GDIDATA* samples = MemberOf(data, "samples");
  uint32_t length = 0;
  ASSERT_EQ(samples->GetCurrentSize(length), 0);
  EXPECT_EQ(length, 3u);
  GDIDATA* element = nullptr;
  ASSERT_EQ(samples->GetElementView(1, element), 0);
  EXPECT_EQ(ValueOf<int32_t>(element), -9);

  GDIDATA* choice = MemberOf(data, "choice");
  GDIDATA* switchNode = nullptr;
  ASSERT_EQ(choice->GetSwitchObj(switchNode), 0);
  EXPECT_EQ(ValueOf<uint16_t>(switchNode), 2u);
  GDIDATA* two = nullptr;
  int32_t label = 0;
  uint8_t isDefault = 0;
  ASSERT_EQ(choice->GetUnionMember(1, two, label, isDefault), 0);
  EXPECT_EQ(label, 2);
  EXPECT_EQ(ValueOf<double>(two), 2.5);

  // The reference holds the interface id and the handle of "Func".
  GDIDEVICEFUNCTION* func = DeviceFunction("Func");
  ASSERT_NE(func, nullptr);
  const uint8_t* reference = MemberOf(data, "partner")->GetDataPtr();
  uint32_t words[2] = {};
  std::memcpy(words, reference, sizeof words);
  EXPECT_EQ(words[0], 200u);
  EXPECT_EQ(words[1], func->GetFOHandle());
  EXPECT_NE(words[1], 0u);

  // Copied up to the array's length; terminated only where room is left.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemberOf(data, "name")->GetDataPtr()), 4), "abcd");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemberOf(data, "tag")->GetDataPtr()), 3),
            std::string("ab\0", 3));
  GDIDATA* numbers = MemberOf(data, "numbers");
  ASSERT_EQ(numbers->GetElementView(2, element), 0);
  EXPECT_EQ(ValueOf<int32_t>(element), 16);
  EXPECT_EQ(ValueOf<float>(MemberOf(data, "gain")), 3.0f);
  EXPECT_EQ(ValueOf<int16_t>(MemberOf(data, "shortOne")), -2);
  EXPECT_EQ(ValueOf<int32_t>(MemberOf(MemberOf(data, "nested"), "inner")), 'k');

  const struct {
    const char* parameters;
    int16_t code;
  } failures[] = {
      {"partner = \"Nobody\";", COERR_DEVFUNCNOTFOUND},
      // A function of another connection (the control VD's).
      {"partner = \"Transitions\";", COERR_DEVFUNCNOTFOUND},
      {"numbers = \"text\";", COCODE_INDEX_RANGE},
      {"nested[0] = 1;", COCODE_NODE_MISSING},
      {"gain.part = 1;", COCODE_NODE_MISSING},
      {"missing = 1;", COERR_MEMORY},
  };
  int n = 0;
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.parameters);
    std::string statement = create + "[BEGIN_SET_PARAMETER] " + failure.parameters + " [END_SET_PARAMETER];\n";
    const std::string name = "Rich" + std::to_string(++n);
    statement.replace(statement.find("Rich"), 4, name);
    EXPECT_EQ(Run(host, Load(kDriverA, "Run") + statement), failure.code);
    EXPECT_EQ(DeviceFunction(name.c_str()), nullptr);
  }
}

// A write whose communication object has no data object: -1031 and no
// driver call.
TEST_F(RunControlTest, AWriteWithoutDataObjectIsRefused) {
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Run(host, kPrepare), 0);
  // Made without data object (a macro always gives one).
  GDICOMOBJECT* gain = nullptr;
  GDIERROR error{};
  ASSERT_EQ(DeviceFunction("Func")->CreateGDIComObjById(3, 3, STRING("gain"), STRING("Gain"), 0, gain, nullptr, 0,
                                                        &error),
            0);
  ASSERT_NE(gain, nullptr);
  ASSERT_EQ(gain->GetWriteDataObj(), nullptr);
  EXPECT_EQ(Run(host, Load(kDriverA, "Run") + Script("gain.WritePrepare", -5) + Write("Gain", 0, "gain = 1;")),
            COCODE_NODE_MISSING);
  // The scripted failure is still there: the driver was not called.
  EXPECT_EQ(Run(host, Load(kDriverA, "Run") + Write("Gain", 0, "gain = 1;")), COCODE_NODE_MISSING);
}

}  // namespace
