// Device functions, communication objects and operations of the API on the
// test driver, scripted through its "script" attribute: creation with
// create parameters, lookups and walks, reads, writes and executions with
// their completions, information reports and accepts through the
// workspace's callbacks, faults inside the application's callbacks, and
// reports that arrive while the workspace is held or unloads.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "EngineTestPoint.h"
#include "EnvVarScope.h"
#include "FIFO.h"
#include "FakeDriverControl.h"
#include "FakeDriverObjects.h"
#include "GDIComObject_I.h"
#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "GDIDriver.h"
#include "GDIWorkSpace_I.h"
#include "GuardFaults.h"
#include "OutputCapture.h"
#include "TestPointSeen.h"
#include "PaTestControl.h"
#include "PlatformAdapter.h"
#include "TestFiles.h"
#include "TestModuleDefs.h"
#include "TestScript.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "VDConnection.h"
#include "Wexfort4_4.h"

namespace {

constexpr int16_t kEnd = -3002;
constexpr int16_t kBusy = -1004;
constexpr int16_t kDataNotFound = -1014;
constexpr int16_t kFunctionNotFound = -1016;
constexpr int16_t kMemberNotFound = -1017;
constexpr int16_t kLocked = -1033;
constexpr int16_t kFunctionNameInUse = -1009;
constexpr int16_t kMemberNameInUse = -1011;
constexpr int16_t kAccessViolation = -2000;
constexpr auto kPatience = std::chrono::seconds(60);

const std::string kDCD = std::string(API_FIXTURES) + "/testdriver.dcd";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the workspace's callbacks received.
struct CReports {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<GDIComObject*, GDIERROR>> completedCO;
  std::vector<std::pair<GDIOperation*, GDIERROR>> completedOP;
  std::vector<std::pair<GDIComObject*, int32_t>> reports;
  std::vector<std::pair<GDIComObject*, int32_t>> accepts;
  std::vector<int16_t> exceptions;
  bool faultInReport = false;
  bool faultInCompletion = false;
  // The exception callback throws once it has recorded its report.
  bool throwInException = false;
  // A completion callback that waits, once it has begun, until the test
  // lets it go, and then reads the watched value.
  bool holdCompletion = false;
  bool inCompletion = false;
  int completionsHeld = 0;
  bool completionReleased = false;
  GDIDataBaseType* watched = nullptr;
  int32_t watchedInCompletion = -1;
  // What the completion and exception callbacks call while they run, and
  // what it answered.
  std::function<int16_t()> inCallback;
  // What a communication object's completion callback calls, with the
  // object, while it runs.
  std::function<int16_t(GDIComObject*)> inCompletionOf;
  // What the information report callback calls while it runs.
  std::function<int16_t()> inReport;
  std::vector<int16_t> callbackAnswers;

  template <class TPredicate>
  bool WaitFor(TPredicate predicate) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, kPatience, predicate);
  }
  // The next completion callback waits once it has begun, until
  // ReleaseCompletion; the completions so far are forgotten.
  void HoldNextCompletion(GDIDataBaseType* watchedValue = nullptr) {
    std::lock_guard<std::mutex> guard(lock);
    holdCompletion = true;
    inCompletion = false;
    completionsHeld = 0;
    completionReleased = false;
    watched = watchedValue;
    completedCO.clear();
    completedOP.clear();
  }
  void ReleaseCompletion() {
    {
      std::lock_guard<std::mutex> guard(lock);
      completionReleased = true;
    }
    changed.notify_all();
  }
  template <class TRecord>
  void Add(std::vector<TRecord>& list, TRecord record) {
    {
      std::lock_guard<std::mutex> guard(lock);
      list.push_back(record);
    }
    changed.notify_all();
  }
};

CReports* g_reports = nullptr;

bool SameRecord(const GDIERROR& record, const GDIERROR& expected) {
  return record.Returncode == expected.Returncode && record.iQual == expected.iQual &&
         record.iGrade == expected.iGrade && record.iCode == expected.iCode &&
         std::strcmp(record.szText, expected.szText) == 0;
}

std::string Describe(int16_t answer, const GDIERROR& record) {
  return std::to_string(answer) + " rc " + std::to_string(record.Returncode) + " qual " +
         std::to_string(record.iQual) + " grade " + std::to_string(record.iGrade) + " code " +
         std::to_string(record.iCode) + " '" + record.szText + "'";
}

int32_t LongOf(GDIDataBaseType* value) {
  return value != nullptr ? static_cast<GDIDataLong*>(value)->GDIDATAGetLongValue() : -1;
}

// The call asked for runs before the report is recorded.
void CallInCallback() {
  if (g_reports->inCallback) {
    const int16_t answer = g_reports->inCallback();
    g_reports->Add(g_reports->callbackAnswers, answer);
  }
}

// A completion callback asked to wait does so once it has begun.
void HoldCompletionIfAsked() {
  std::unique_lock<std::mutex> guard(g_reports->lock);
  if (g_reports->holdCompletion) {
    g_reports->inCompletion = true;
    ++g_reports->completionsHeld;
    g_reports->changed.notify_all();
    g_reports->changed.wait_for(guard, kPatience, [] { return g_reports->completionReleased; });
    g_reports->watchedInCompletion = LongOf(g_reports->watched);
  }
}

void OnCompleteCO(GDIComObject* object, GDIERROR error) {
  HoldCompletionIfAsked();
  CallInCallback();
  if (g_reports->inCompletionOf) {
    const int16_t answer = g_reports->inCompletionOf(object);
    g_reports->Add(g_reports->callbackAnswers, answer);
  }
  if (g_reports->faultInCompletion) {
    guardfaults::WriteNull();
  }
  g_reports->Add(g_reports->completedCO, std::make_pair(object, error));
}

void OnCompleteOP(GDIOperation* operation, GDIERROR error) {
  HoldCompletionIfAsked();
  CallInCallback();
  g_reports->Add(g_reports->completedOP, std::make_pair(operation, error));
}

void OnInformationReport(GDIComObject* object, GDIDataBaseType* value) {
  if (g_reports->faultInReport) {
    guardfaults::WriteNull();
  }
  if (g_reports->inReport) {
    g_reports->Add(g_reports->callbackAnswers, g_reports->inReport());
  }
  g_reports->Add(g_reports->reports, std::make_pair(object, LongOf(value)));
}

void OnAccept(GDIComObject* object, GDIDataBaseType* value) {
  g_reports->Add(g_reports->accepts, std::make_pair(object, LongOf(value)));
}

void OnException(GDIWorkSpace*, int16_t code) {
  CallInCallback();
  g_reports->Add(g_reports->exceptions, code);
  if (g_reports->throwInException) {
    throw std::runtime_error("thrown by the application");
  }
}

using apitest::CFakeDriver;

// Stops a thread where it passes a test point (the first pass for which
// stops(object) is true), starts a deletion on another thread there, and
// lets the stopped thread go on once the deletion waits for it (another
// test point) or has ended. The engine's test hook for its life.
class CStopForDeletion {
 public:
  CStopForDeletion(int32_t stopAt, std::initializer_list<int32_t> deletionWaitsAt)
      : m_stopAt(stopAt), m_waitsAt(deletionWaitsAt) {
    SetEngineTestHook(&CStopForDeletion::Hook, this);
  }
  CStopForDeletion(int32_t stopAt, int32_t deletionWaitsAt) : CStopForDeletion(stopAt, {deletionWaitsAt}) {}
  ~CStopForDeletion() { SetEngineTestHook(nullptr, nullptr); }
  CStopForDeletion(const CStopForDeletion&) = delete;
  CStopForDeletion& operator=(const CStopForDeletion&) = delete;

  void Arm(std::function<bool(void*)> stops, std::function<int16_t()> deletion) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stops = std::move(stops);
    m_deletion = std::move(deletion);
    m_waits = false;
    m_ended = false;
    m_endedWhileStopped = false;
    m_started = std::future<int16_t>();
  }
  // Whether the deletion began at the stop; whether it ended before the
  // stopped thread went on; its answer.
  bool Started() const { return m_started.valid(); }
  bool EndedWhileStopped() const { return m_endedWhileStopped; }
  int16_t Answer() { return m_started.get(); }

 private:
  static void Hook(int32_t point, void* object, void* context) {
    auto* self = static_cast<CStopForDeletion*>(context);
    std::unique_lock<std::mutex> guard(self->m_lock);
    if (std::find(self->m_waitsAt.begin(), self->m_waitsAt.end(), point) != self->m_waitsAt.end()) {
      self->m_waits = true;
      self->m_changed.notify_all();
      return;
    }
    if (point != self->m_stopAt || !self->m_stops || !self->m_stops(object)) return;
    self->m_stops = nullptr;
    self->m_started = std::async(std::launch::async, [self] {
      const int16_t answer = self->m_deletion();
      std::lock_guard<std::mutex> ended(self->m_lock);
      self->m_ended = true;
      self->m_changed.notify_all();
      return answer;
    });
    const bool seen =
        self->m_changed.wait_for(guard, kPatience, [self] { return self->m_waits || self->m_ended; });
    self->m_endedWhileStopped = seen && !self->m_waits;
  }

  const int32_t m_stopAt;
  const std::vector<int32_t> m_waitsAt;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::function<bool(void*)> m_stops;
  std::function<int16_t()> m_deletion;
  std::future<int16_t> m_started;
  bool m_waits = false;
  bool m_ended = false;
  bool m_endedWhileStopped = false;
};

using gditest::CTestPointSeen;

class DeviceFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports = &m_reports;
  }

  void TearDown() override {
    if (m_workSpace != nullptr) {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace), 0);
    }
    m_coordinator.reset();
    g_reports = nullptr;
  }

  // A workspace with the callbacks asked for, the test driver loaded and
  // one connection of the test module.
  void Open(GDICB_INFREPORT report = &OnInformationReport, GDICB_ACCEPT accept = &OnAccept,
            const char* driver = TEST_DRIVER_A) {
    ASSERT_EQ(m_coordinator->GDICOCreateGDIWorkSpace(m_workSpace, &OnCompleteCO, &OnCompleteOP, report,
                                                     &OnException, accept, nullptr, nullptr, nullptr, 30000),
              0);
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    ASSERT_EQ(m_workSpace->GDICOLoadDriver(kDCD.c_str(), driver, "en_US", &error, 1), 0) << error.szText;
    m_connection = Connect("bench");
    ASSERT_NE(m_connection, nullptr);
  }

  // Deletes the workspace (the console caught) before the test ends, as a
  // round of a test's loop does before the next round opens its own.
  void DeleteWorkSpace() {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace), 0);
    m_workSpace = nullptr;
    m_connection = nullptr;
  }

  GDIDeviceConnection* Connect(const char* name) { return apitest::ConnectTestModule(m_workSpace, name); }

  static GDIDeviceFunction* Function(GDIDeviceConnection* connection, const char* instanceName) {
    return apitest::MakeTestFunction(connection, instanceName);
  }

  // The call with the fake driver taking every call on (answering 1), the
  // console caught: its answer and the job of the driver's last call.
  struct TTakenOn {
    int16_t answer;
    uint32_t job;
  };
  static TTakenOn TakenOn(CFakeDriver& fake, const std::function<int16_t()>& call) {
    fake->setResult(1, 0, 0, 0, nullptr);
    TTakenOn taken{};
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      taken.answer = call();
    }
    taken.job = fake->lastJob();
    fake->setResult(0, 0, 0, 0, nullptr);
    return taken;
  }

  // The fake driver accepts a deletion of the engine object; a walk then
  // runs that the test point of the stop halts on that object while the
  // driver completes the deletion from its own thread (which deletes the
  // engine object there). The walk must hold the object: the completion
  // waits for it and fails nothing.
  static void WalkBesideAnAcceptedDeletion(CFakeDriver& fake, CStopForDeletion& stop, void* engineObject,
                                           const std::function<int16_t(GDIERROR&)>& deletion,
                                           const std::function<int16_t()>& walk, int16_t passedOver) {
    GDIERROR error{};
    const TTakenOn taken = TakenOn(fake, [&] { return deletion(error); });
    ASSERT_EQ(taken.answer, 1) << error.szText;
    const uint32_t job = taken.job;
    stop.Arm([engineObject](void* object) { return object == engineObject; },
             [&fake, job] { return fake->completeLater(job, 0); });
    const int16_t answer = walk();
    ASSERT_TRUE(stop.Started()) << "the walk did not hold the object whose deletion completes";
    EXPECT_FALSE(stop.EndedWhileStopped()) << "the completion freed the object under the walk";
    EXPECT_EQ(stop.Answer(), 0);
    EXPECT_EQ(answer, passedOver);
  }

  static GDIComObject* ComObject(GDIDeviceFunction* function, const char* name, const char* instanceName) {
    return apitest::MakeComObject(function, name, instanceName);
  }

  // The test function with its value attribute and the startCycle
  // operation, whose structured input comes back; the virtual device
  // works, so that cycles run.
  void OpenCycle(GDIDeviceFunction*& function, GDIComObject*& value, GDIOperation*& cycle, GDIDataBaseType*& input) {
    Open();
    function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    GDIERROR error{};
    {
      gditest::COutputCapture made(STDOUT_FILENO);
      ASSERT_EQ(function->GDICOCreateOperation("startCycle", "cycle", cycle, &error), 0);
    }
    ASSERT_EQ(cycle->GDICOGetInputParameterData(input), 0);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(m_connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;
  }

  // The next actions of a phase of the test driver, through its script
  // attribute.
  void Script(GDIDeviceFunction* function, const std::string& key, const std::vector<int32_t>& actions) {
    GDIComObject* script = ComObject(function, "script", "Script");
    ASSERT_NE(script, nullptr);
    GDIDataBaseType* input = nullptr;
    ASSERT_EQ(script->GDICOGetInputParameterData(input), 0);
    TestScriptRecord record{};
    std::strncpy(record.key, key.c_str(), sizeof record.key - 1);
    record.count = static_cast<int32_t>(actions.size());
    std::copy(actions.begin(), actions.end(), record.actions);
    ASSERT_EQ(input->GDIDATASetValue(reinterpret_cast<unsigned char*>(&record)), 0);
    GDIERROR error{};
    ASSERT_EQ(script->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
  }

  // A workspace on the fake driver with the test function and its value
  // attribute (null when one of them could not be made).
  GDIComObject* ValueOnFakeDriver() {
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* function = m_connection != nullptr ? Function(m_connection, "Func") : nullptr;
    return function != nullptr ? ComObject(function, "value", "v") : nullptr;
  }

  // The value attribute of a function "Func" on a second connection
  // "other" of the fake driver, with a read the driver has accepted (job).
  void ReadPendingOnAnotherConnection(CFakeDriver& fake, GDIDeviceFunction*& function, GDIComObject*& value,
                                      uint32_t& job) {
    GDIDeviceConnection* other = Connect("other");
    ASSERT_NE(other, nullptr);
    function = Function(other, "Func");
    ASSERT_NE(function, nullptr);
    value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    job = AcceptedRead(fake, value);
  }

  // A read of the object that the fake driver accepted: the job its
  // completion will name.
  static uint32_t AcceptedRead(CFakeDriver& fake, GDIComObject* value) {
    GDIERROR error{};
    fake->setResult(1, 0, 0, 0, nullptr);
    const int16_t read = value->GDICORead(gdictASYNC, &error);
    const uint32_t job = fake->lastJob();
    fake->setResult(0, 0, 0, 0, nullptr);
    EXPECT_EQ(read, 1) << error.szText;
    return job;
  }

  GDIWorkSpace_I* WorkSpaceObject() { return static_cast<GDIWorkSpace_I*>(m_workSpace->GetDCDBaseItemPtr()); }

  static GDIComObject_I* ObjectOf(GDIComObject* object) {
    return static_cast<GDIComObject_I*>(object->GetDCDBaseItemPtr());
  }

  // The communication objects "v" (value) and "s" (serial) of the function,
  // in the order a deletion walks them (the engine's, not the order of
  // creation); nulls when one cannot be made.
  static std::array<GDIComObject*, 2> TwoObjectsInWalkOrder(GDIDeviceFunction* function) {
    std::array<GDIComObject*, 2> objects = {ComObject(function, "value", "v"),
                                            ComObject(function, "serial", "s")};
    if (objects[0] == nullptr || objects[1] == nullptr) {
      return {nullptr, nullptr};
    }
    GDIDEVICEFUNCTION* engineFunction = ObjectOf(objects[0])->GetEngineObject()->GetDeviceFunction();
    GDICOMOBJECT* first = nullptr;
    if (engineFunction->GetFirstComObject(first) == 0 && ObjectOf(objects[0])->GetEngineObject() != first) {
      std::swap(objects[0], objects[1]);
    }
    return objects;
  }

  // An information report for the object as the engine hands it over: the
  // engine's report value pointed at the delivered block, detached again
  // when the call returns.
  int16_t Report(GDIComObject* object, int32_t delivered) {
    GDICOMOBJECT* engineObject = ObjectOf(object)->GetEngineObject();
    GDIDATA* data = engineObject->PrepareIRData(&delivered);
    const int16_t result =
        static_cast<CGDIENGINECALLBACK*>(WorkSpaceObject())->GDIECB_InformationReport(engineObject, data);
    if (data != nullptr) data->SetDataPtrWithoutRefresh(nullptr);
    return result;
  }

  CReports m_reports;
  std::unique_ptr<GDICoordinator> m_coordinator = std::make_unique<GDICoordinator>();
  GDIWorkSpace* m_workSpace = nullptr;
  GDIDeviceConnection* m_connection = nullptr;
};

// ------------------------------------------------------------ device functions

TEST_F(DeviceFunctionTest, DeviceFunctionsAreMadeWithCreateParametersFoundAndDeleted) {
  Open();
  GDIDataBaseType* parameters = nullptr;
  ASSERT_EQ(m_connection->GDICOGetCreateParameterData("TestFunction", parameters), 0);
  ASSERT_NE(parameters, nullptr);
  EXPECT_EQ(parameters->GDIDATAGetInstanceVersion(), div_CreateParameter);
  GDIDataBaseType* none = nullptr;
  EXPECT_EQ(m_connection->GDICOGetCreateParameterData("TestDynamic", none), 0) << "a type without any";
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(m_connection->GDICOGetCreateParameterData("NoSuchType", none), kFunctionNotFound);

  GDIDeviceFunction* function = nullptr;
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  const int16_t created =
      m_connection->GDICOCreateDeviceFunction("TestFunction", "Func", parameters, gdictSYNC, function, &error);
  std::string printed = output.Finish();
  ASSERT_EQ(created, 0) << printed;
  ASSERT_NE(function, nullptr);
  EXPECT_TRUE(Contains(printed, "# GDIDeviceFunction <TestFunction> successfully created.\n")) << printed;

  GDIDeviceFunction* found = nullptr;
  ASSERT_EQ(m_workSpace->GDICOGetDevFuncByName("Func", found), 0);
  EXPECT_EQ(found, function);
  EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("func", found), kFunctionNotFound) << "case counts";
  char text[512] = {};
  ASSERT_EQ(function->GDICOGetInstanceName(&text), 0);
  EXPECT_STREQ(text, "Func");
  char identifier[256] = {};
  ASSERT_EQ(function->GDICOGetIdentifier(&identifier), 0);
  EXPECT_STREQ(identifier, "TestFunction");
  EXPECT_EQ(function->GetParentObj(), m_connection);

  // The value went to the engine with the function; one of another
  // connection was never this one's; an undeclared type is no interface.
  GDIDeviceConnection* other = Connect("other");
  ASSERT_NE(other, nullptr);
  GDIDataBaseType* foreign = nullptr;
  ASSERT_EQ(other->GDICOGetCreateParameterData("TestFunction", foreign), 0);
  struct TCase {
    const char* type;
    GDIDataBaseType* parameters;
    int16_t expected;
  };
  for (const TCase& c : {TCase{"TestFunction", parameters, kDataNotFound},
                         TCase{"TestFunction", foreign, kDataNotFound},
                         TCase{"NoSuchType", nullptr, kFunctionNotFound}}) {
    GDIDeviceFunction* refused = nullptr;
    EXPECT_EQ(m_connection->GDICOCreateDeviceFunction(c.type, "Again", c.parameters, gdictSYNC, refused, &error),
              c.expected)
        << c.type;
    EXPECT_EQ(refused, nullptr);
  }
  EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Again", found), kFunctionNotFound);
  // The value no creation took goes with its connection (the sanitizer
  // build's leak check sees it otherwise).
  EXPECT_EQ(m_workSpace->GDICODeleteDeviceConnection(other, gdictSYNC, &error), 0) << error.szText;

  // Deleted: gone from the connection and from the lookups.
  gditest::COutputCapture deleting(STDOUT_FILENO);
  const int16_t deleted = m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error);
  printed = deleting.Finish();
  EXPECT_EQ(deleted, 0) << error.szText;
  EXPECT_TRUE(Contains(printed, "# DeviceFunction <FO: Func> successfully deleted.\n")) << printed;
  EXPECT_EQ(m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error), kFunctionNotFound);
  EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Func", found), kFunctionNotFound);
}

TEST_F(DeviceFunctionTest, AFunctionNeverAttachedIsDeletedAsInvalid) {
  GDIDeviceFunction_I function(nullptr);
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  EXPECT_EQ(function.DeleteDevFunc(gdictSYNC, &error), 0);
  const std::string printed = output.Finish();
  EXPECT_TRUE(Contains(printed, "# DeviceFunction <FO: INVALID> successfully deleted.\n")) << printed;
}

// ------------------------------------------------------------ communication objects and operations

TEST_F(DeviceFunctionTest, ComObjectsReadAndWriteThroughTheirValuesAndOperationsExecute) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v1");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(ComObject(function, "value", "v2"), value) << "one object per declaration";
  GDIComObject* found = nullptr;
  ASSERT_EQ(function->GDICOGetComObjectByName("v1", found), 0);
  EXPECT_EQ(found, value);
  EXPECT_EQ(function->GDICOGetComObjectByName("value", found), kMemberNotFound) << "instance names only";
  EXPECT_EQ(value->GetParentObj(), function);

  GDIDataBaseType* input = nullptr;
  GDIDataBaseType* output = nullptr;
  ASSERT_EQ(value->GDICOGetInputParameterData(input), 0);
  ASSERT_EQ(value->GDICOGetOutputParameterData(output), 0);
  EXPECT_EQ(input->GDIDATAGetInstanceVersion(), div_Attribute);
  ASSERT_EQ(static_cast<GDIDataLong*>(input)->GDIDATASetLongValue(42), 0);
  GDIERROR error{};
  ASSERT_EQ(value->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
  ASSERT_EQ(value->GDICORead(gdictSYNC, &error), 0) << error.szText;
  EXPECT_EQ(LongOf(output), 42);

  // The read-only attribute refuses a write, with the driver's record.
  GDIComObject* serial = ComObject(function, "serial", "s");
  ASSERT_NE(serial, nullptr);
  std::memset(&error, 0, sizeof error);
  {
    gditest::COutputCapture refused(STDOUT_FILENO);
    EXPECT_LT(serial->GDICOWrite(gdictSYNC, &error), 0);
  }
  EXPECT_TRUE(error.Returncode != 0 || error.szText[0] != '\0');

  // The gain is a parameter: its values say so.
  GDIComObject* gain = ComObject(function, "gain", "g");
  ASSERT_NE(gain, nullptr);
  ASSERT_EQ(gain->GDICOGetInputParameterData(input), 0);
  EXPECT_EQ(input->GDIDATAGetInstanceVersion(), div_Parameter);

  // An operation without input parameters has no input value; its output
  // shows what the driver wrote.
  GDIOperation* run = nullptr;
  std::memset(&error, 0x5A, sizeof error);
  {
    gditest::COutputCapture made(STDOUT_FILENO);
    ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
  }
  GDIERROR zero{};
  EXPECT_EQ(std::memcmp(&error, &zero, sizeof error), 0) << "operations are made without the driver";
  GDIOperation* again = nullptr;
  ASSERT_EQ(function->GDICOCreateOperation("run", "other", again, &error), 0);
  EXPECT_EQ(again, run);
  ASSERT_EQ(run->GDICOGetInputParameterData(input), 0);
  EXPECT_EQ(input, nullptr);
  ASSERT_EQ(run->GDICOGetOutputParameterData(output), 0);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->GDIDATAGetInstanceVersion(), div_OutValue);
  ASSERT_EQ(run->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
  EXPECT_EQ(LongOf(output), 1);
  ASSERT_EQ(run->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
  EXPECT_EQ(LongOf(output), 2);
  GDIOperation* byName = nullptr;
  ASSERT_EQ(function->GDICOGetOperationByName("r", byName), 0);
  EXPECT_EQ(byName, run);
  EXPECT_EQ(function->GDICOGetOperationByName("x", byName), kMemberNotFound);
  EXPECT_EQ(run->GetParentObj(), function);

  // The live walks hand out what the function holds.
  GDIComObjectIterator* objects = nullptr;
  ASSERT_EQ(function->GDICOGetComObjectIterator(objects), 0);
  std::set<GDIComObject*> walked;
  GDIComObject* item = nullptr;
  int16_t result = objects->GDICOGetFirstItem(item);
  for (; result == 0; result = objects->GDICOGetNextItem(item)) walked.insert(item);
  EXPECT_EQ(result, kEnd);
  EXPECT_EQ(walked, (std::set<GDIComObject*>{value, serial, gain}));
  GDIOperationIterator* operations = nullptr;
  ASSERT_EQ(function->GDICOGetOperationIterator(operations), 0);
  GDIOperation* operation = nullptr;
  ASSERT_EQ(operations->GDICOGetFirstItem(operation), 0);
  EXPECT_EQ(operation, run);
  EXPECT_EQ(operations->GDICOGetNextItem(operation), kEnd);
}

// Two threads create a member of one declaration of one function at once:
// the second waits for the first creation and gets the object it made, as
// a single caller asking twice would; no second object is made (nor, for
// a communication object, asked of the driver). The first creation is held
// inside the driver (a communication object) or where it begins to make
// its object (an operation, made without the driver).
TEST_F(DeviceFunctionTest, TwoCreationsOfOneDeclarationAtOnceGiveOneObject) {
  enum class EKind { comObject, operation };
  const struct {
    const char* name;
    EKind kind;
    const char* declaration;
    bool heldInDriver;
  } kCases[] = {
      {"communication object", EKind::comObject, "value", true},
      {"operation", EKind::operation, "run", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    struct TGate {
      const void* function = nullptr;
      bool holdBegin = false;
      std::mutex lock;
      std::condition_variable changed;
      bool begun = false;
      bool open = false;
      bool secondWaits = false;
    } gate;
    gate.function = function->GetDCDBaseItemPtr();
    gate.holdBegin = !c.heldInDriver;
    SetEngineTestHook(
        [](int32_t point, void* object, void* context) {
          auto* g = static_cast<TGate*>(context);
          if (object != g->function) return;
          std::unique_lock<std::mutex> guard(g->lock);
          if (point == eTestPointMemberCreationWaits) {
            g->secondWaits = true;
            g->changed.notify_all();
          } else if (point == eTestPointMemberCreationBegins && g->holdBegin && !g->begun) {
            g->begun = true;
            g->changed.notify_all();
            g->changed.wait(guard, [&] { return g->open; });
          }
        },
        &gate);
    auto create = [&](const char* instanceName, void*& made) {
      GDIERROR error{};
      if (c.kind == EKind::comObject) {
        GDIComObject* object = nullptr;
        const int16_t answer = function->GDICOCreateComObject(c.declaration, instanceName, gdictSYNC, object, &error);
        made = object;
        return answer;
      }
      GDIOperation* operation = nullptr;
      const int16_t answer = function->GDICOCreateOperation(c.declaration, instanceName, operation, &error);
      made = operation;
      return answer;
    };
    if (c.heldInDriver) fake->setHold(true);
    void* first = nullptr;
    void* second = nullptr;
    int16_t firstAnswer = 1;
    std::atomic<int16_t> secondAnswer{1};
    std::atomic<bool> secondAnswered{false};
    bool secondWaited = false;
    bool held = false;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      std::thread one([&] { firstAnswer = create("first", first); });
      held = c.heldInDriver ? fake->waitHeld(60000) : [&] {
        std::unique_lock<std::mutex> guard(gate.lock);
        return gate.changed.wait_for(guard, kPatience, [&] { return gate.begun; });
      }();
      std::thread two([&] {
        secondAnswer = create("second", second);
        std::lock_guard<std::mutex> guard(gate.lock);
        secondAnswered = true;
        gate.changed.notify_all();
      });
      if (held) {
        std::unique_lock<std::mutex> guard(gate.lock);
        gate.changed.wait_for(guard, kPatience, [&] { return gate.secondWaits || secondAnswered.load(); });
        secondWaited = gate.secondWaits && !secondAnswered.load();
      }
      {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.open = true;
      }
      gate.changed.notify_all();
      if (c.heldInDriver) {
        fake->setHold(false);
        fake->release();
      }
      one.join();
      two.join();
    }
    SetEngineTestHook(nullptr, nullptr);
    EXPECT_TRUE(held) << "the first creation was not held";
    EXPECT_TRUE(secondWaited) << "the second creation answered " << secondAnswer.load()
                              << " beside the first, without waiting for it";
    EXPECT_EQ(firstAnswer, 0);
    EXPECT_EQ(secondAnswer.load(), 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, first) << "one declaration, one object";
    size_t members = 0;
    if (c.kind == EKind::comObject) {
      GDIComObjectIterator* objects = nullptr;
      ASSERT_EQ(function->GDICOGetComObjectIterator(objects), 0);
      GDIComObject* item = nullptr;
      for (int16_t r = objects->GDICOGetFirstItem(item); r == 0; r = objects->GDICOGetNextItem(item)) ++members;
      GDIComObject* named = nullptr;
      EXPECT_EQ(function->GDICOGetComObjectByName("second", named), kMemberNotFound);
      EXPECT_EQ(fake->callCount("GDI_CreateCommObject"), 1u) << "the driver was asked once";
    } else {
      GDIOperationIterator* operations = nullptr;
      ASSERT_EQ(function->GDICOGetOperationIterator(operations), 0);
      GDIOperation* item = nullptr;
      for (int16_t r = operations->GDICOGetFirstItem(item); r == 0; r = operations->GDICOGetNextItem(item)) {
        ++members;
      }
      GDIOperation* named = nullptr;
      EXPECT_EQ(function->GDICOGetOperationByName("second", named), kMemberNotFound);
    }
    EXPECT_EQ(members, 1u);
    DeleteWorkSpace();
  }
}

// A callback that creates a member of a function while another thread
// creates one of its members does not wait for that creation: here the
// driver completes a read of the function's attribute from a thread of its
// own inside the creation's call and waits for that completion, whose
// callback would otherwise wait for the creation until the time-out. The
// callback's creation answers -1004 at once, as a busy driver does.
TEST_F(DeviceFunctionTest, ACallbackCreatingBesideACreationOfItsFunctionDoesNotWaitForIt) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  GDIERROR error{};
  const TTakenOn read = TakenOn(fake, [&] { return value->GDICORead(gdictASYNC, &error); });
  ASSERT_EQ(read.answer, 1);
  const uint32_t job = read.job;

  struct TWatch {
    const void* function;
    std::atomic<bool> waited{false};
  } watch{function->GetDCDBaseItemPtr()};
  SetEngineTestHook(
      [](int32_t point, void* object, void* context) {
        auto* w = static_cast<TWatch*>(context);
        if (point == eTestPointMemberCreationWaits && object == w->function) w->waited = true;
      },
      &watch);
  GDIOperation* operation = nullptr;
  m_reports.inCallback = [&] {
    GDIERROR inner{};
    return function->GDICOCreateOperation("run", "r", operation, &inner);
  };
  fake->completeInNextCall(job, 0, false);
  GDIComObject* script = nullptr;
  int16_t created = 0;
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    created = function->GDICOCreateComObject("script", "s", gdictSYNC, script, &error);
  }
  SetEngineTestHook(nullptr, nullptr);
  m_reports.inCallback = nullptr;
  EXPECT_FALSE(watch.waited.load()) << "the callback waited for the creation beside it";
  EXPECT_EQ(created, 0) << error.szText;
  EXPECT_NE(script, nullptr);
  std::lock_guard<std::mutex> guard(m_reports.lock);
  EXPECT_EQ(m_reports.callbackAnswers, std::vector<int16_t>{-1004});
  EXPECT_EQ(operation, nullptr);
  ASSERT_EQ(m_reports.completedCO.size(), 1u);
  EXPECT_EQ(m_reports.completedCO[0].first, value);
}

TEST_F(DeviceFunctionTest, AnAsynchronousReadCompletesThroughTheCallback) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  Script(function, "value.ReadRun", {kActContinued});
  GDIERROR error{};
  ASSERT_EQ(m_connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;
  ASSERT_EQ(value->GDICORead(gdictASYNC, &error), 1) << error.szText;
  ASSERT_TRUE(m_reports.WaitFor([&] { return !m_reports.completedCO.empty(); }));
  std::lock_guard<std::mutex> guard(m_reports.lock);
  ASSERT_EQ(m_reports.completedCO.size(), 1u);
  EXPECT_EQ(m_reports.completedCO[0].first, value);
  EXPECT_EQ(m_reports.completedCO[0].second.Returncode, 0);
}

// The full deactivation without waiting finds the object busy in a read on
// another thread; the read then completes as if nothing had happened.
TEST_F(DeviceFunctionTest, ADeactivationWithoutWaitingDuringAReadIsRefused) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  const uint32_t entered = os_createSem(0);
  const uint32_t release = os_createSem(0);
  Script(function, "hold.entered", {static_cast<int32_t>(entered)});
  Script(function, "hold.release", {static_cast<int32_t>(release)});
  Script(function, "value.ReadRun", {kActHold});
  auto reading = std::async(std::launch::async, [&] {
    GDIERROR error{};
    return value->GDICORead(gdictSYNC, &error);
  });
  ASSERT_EQ(os_waitSem(entered, 60000), PA_OK);
  GDIERROR error{};
  EXPECT_EQ(ObjectOf(value)->Deactivate(&error, false), kLocked);
  EXPECT_EQ(os_releaseSem(release), PA_OK);
  EXPECT_EQ(reading.get(), 0);
  char name[512] = {};
  EXPECT_EQ(value->GDICOGetInstanceName(&name), 0) << "still active";
  os_deleteSem(entered);
  os_deleteSem(release);
}

// Two reads of one attribute on two threads that the driver fails: each
// answers the error record of its own call. The first read is stopped
// once its driver call has returned, until the second has begun its call
// (which zeroes the object's one record) and waits inside the driver; then
// reads run side by side without a stop. Only the answers and records are
// looked at, never the output value the reads share.
TEST_F(DeviceFunctionTest, TwoReadsOfOneObjectEachAnswerTheirOwnErrorRecord) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  GDIComObject* value = ValueOnFakeDriver();
  ASSERT_NE(value, nullptr);
  GDIERROR error{};
  ASSERT_EQ(value->GDICORead(gdictSYNC, &error), 0) << error.szText;
  fake->setResult(-5, 1, 2, 3, "kept");
  // What the failed reads print is caught, the checks come after it.
  auto output = std::make_unique<gditest::COutputCapture>(STDOUT_FILENO);
  GDIERROR alone{};
  const int16_t aloneAnswer = value->GDICORead(gdictSYNC, &alone);
  output->Finish();
  ASSERT_EQ(aloneAnswer, -1008);
  ASSERT_EQ(alone.Returncode, -5);
  ASSERT_EQ(alone.iQual, 1);
  ASSERT_EQ(alone.iGrade, 2);
  ASSERT_EQ(alone.iCode, 3);
  auto same = [&](const GDIERROR& record) { return SameRecord(record, alone); };

  struct TGate {
    const FAKE_DRIVER_CONTROL* fake = nullptr;
    void* target = nullptr;
    GDIComObject* value = nullptr;
    std::atomic<bool> stopped{false};
    std::thread second;
    int16_t secondAnswer = 0;
    GDIERROR secondRecord{};
    bool secondHeld = false;
  } gate;
  gate.fake = fake.Control();
  gate.target = ObjectOf(value)->GetEngineObject();
  gate.value = value;
  SetEngineTestHook(
      [](int32_t point, void* object, void* context) {
        auto* g = static_cast<TGate*>(context);
        if (point != eTestPointDriverCallReturned || object != g->target || g->stopped.exchange(true)) return;
        g->fake->setHold(true);
        g->second = std::thread([g] { g->secondAnswer = g->value->GDICORead(gdictSYNC, &g->secondRecord); });
        g->secondHeld = g->fake->waitHeld(60000);
      },
      &gate);
  GDIERROR first{};
  output = std::make_unique<gditest::COutputCapture>(STDOUT_FILENO);
  const int16_t firstAnswer = value->GDICORead(gdictSYNC, &first);
  SetEngineTestHook(nullptr, nullptr);
  fake->setHold(false);
  fake->release();
  if (gate.second.joinable()) gate.second.join();
  output->Finish();
  EXPECT_TRUE(gate.secondHeld);
  EXPECT_EQ(firstAnswer, -1008);
  EXPECT_TRUE(same(first)) << Describe(firstAnswer, first);
  EXPECT_EQ(gate.secondAnswer, -1008);
  EXPECT_TRUE(same(gate.secondRecord)) << Describe(gate.secondAnswer, gate.secondRecord);

  // Few enough that what they print fits into the capture's pipe.
  constexpr int kReads = 64;
  std::atomic<int> wrong{0};
  std::string firstWrong;
  std::mutex firstWrongLock;
  auto reads = [&] {
    for (int i = 0; i < kReads; ++i) {
      GDIERROR record{};
      const int16_t answer = value->GDICORead(gdictSYNC, &record);
      if (answer != -1008 || !same(record)) {
        ++wrong;
        std::lock_guard<std::mutex> guard(firstWrongLock);
        if (firstWrong.empty()) firstWrong = Describe(answer, record);
      }
    }
  };
  output = std::make_unique<gditest::COutputCapture>(STDOUT_FILENO);
  std::thread other(reads);
  reads();
  other.join();
  output->Finish();
  EXPECT_EQ(wrong.load(), 0) << "first: " << firstWrong;
}

// A driver that completes an asynchronous read through the record its call
// received (the object's) while a synchronous read of the same object
// runs: the synchronous read answers its own record and the application's
// completion callback receives the completion's, whether the driver writes
// the completion's record before the synchronous call's own or after it.
// The fake driver completes the job from inside the synchronous call, on a
// thread of its own. Only answers and records are looked at.
TEST_F(DeviceFunctionTest, ACompletionAndASynchronousReadOfOneObjectEachGetTheirOwnRecord) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  GDIComObject* value = ValueOnFakeDriver();
  ASSERT_NE(value, nullptr);
  constexpr int16_t kCompletionQual = 7;
  // The records each one gets alone.
  GDIERROR error{};
  fake->setResult(-5, 1, 2, 3, "kept");
  GDIERROR alone{};
  auto output = std::make_unique<gditest::COutputCapture>(STDOUT_FILENO);
  const int16_t aloneAnswer = value->GDICORead(gdictSYNC, &alone);
  output->Finish();
  ASSERT_EQ(aloneAnswer, -1008);
  ASSERT_EQ(alone.iQual, 1);
  fake->setResult(1, 0, 0, 0, nullptr);
  ASSERT_EQ(value->GDICORead(gdictASYNC, &error), 1) << error.szText;
  ASSERT_EQ(fake->completeLater(fake->lastJob(), kCompletionQual), 0);
  ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.completedCO.size() == 1; }));
  const GDIERROR completedAlone = m_reports.completedCO[0].second;
  ASSERT_EQ(completedAlone.iQual, kCompletionQual);

  for (const bool recordFirst : {true, false}) {
    SCOPED_TRACE(recordFirst ? "the completion's record written first"
                             : "the completion's record written last");
    fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(value->GDICORead(gdictASYNC, &error), 1) << error.szText;
    const size_t completions = m_reports.completedCO.size() + 1;
    fake->setResult(-5, 1, 2, 3, "kept");
    fake->completeInNextCall(fake->lastJob(), kCompletionQual, recordFirst);
    GDIERROR record{};
    output = std::make_unique<gditest::COutputCapture>(STDOUT_FILENO);
    const int16_t answer = value->GDICORead(gdictSYNC, &record);
    output->Finish();
    EXPECT_EQ(answer, -1008);
    EXPECT_TRUE(SameRecord(record, alone)) << Describe(answer, record);
    ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.completedCO.size() == completions; }));
    std::lock_guard<std::mutex> guard(m_reports.lock);
    const GDIERROR completed = m_reports.completedCO.back().second;
    EXPECT_TRUE(SameRecord(completed, completedAlone)) << Describe(completed.Returncode, completed);
  }
}

// ------------------------------------------------------------ iterators and references

TEST_F(DeviceFunctionTest, TheFunctionWalkCoversTheConnectionsAndEndsWithItsConnection) {
  Open();
  GDIDeviceConnection* second = Connect("second");
  ASSERT_NE(second, nullptr);
  GDIDeviceFunction* first = Function(m_connection, "First");
  GDIDeviceFunction* other = Function(second, "Other");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  GDIDevFuncIterator* functions = nullptr;
  ASSERT_EQ(m_workSpace->GDICOGetDevFuncIterator(functions), 0);
  std::set<GDIDeviceFunction*> walked;
  GDIDeviceFunction* item = nullptr;
  int16_t result = functions->GDICOGetFirstItem(item);
  for (; result == 0; result = functions->GDICOGetNextItem(item)) walked.insert(item);
  EXPECT_EQ(result, kEnd);
  EXPECT_EQ(walked, (std::set<GDIDeviceFunction*>{first, other}));

  // The connection of the current item goes: the walk ends there.
  ASSERT_EQ(functions->GDICOGetFirstItem(item), 0);
  GDIDeviceConnection* current = item->GetParentObj();
  GDIERROR error{};
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    ASSERT_EQ(m_workSpace->GDICODeleteDeviceConnection(current, gdictSYNC, &error), 0) << error.szText;
  }
  EXPECT_EQ(functions->GDICOGetNextItem(item), kEnd);
}

// Every walk keeps its own place: a lookup of the workspace or of a
// device function, which walks the same engine objects, between two steps
// of an iterator leaves the iterator where it was.
TEST_F(DeviceFunctionTest, ALookupBetweenTwoStepsOfAWalkLeavesTheWalkWhereItWas) {
  Open();
  GDIDeviceConnection* second = Connect("second");
  ASSERT_NE(second, nullptr);
  GDIDeviceFunction* functions[] = {Function(m_connection, "A"), Function(m_connection, "B"),
                                    Function(second, "C")};
  for (GDIDeviceFunction* function : functions) ASSERT_NE(function, nullptr);
  GDIComObject* members[] = {ComObject(functions[0], "value", "v"), ComObject(functions[0], "serial", "s"),
                             ComObject(functions[0], "gain", "g")};
  for (GDIComObject* member : members) ASSERT_NE(member, nullptr);
  const auto lookUp = [&] {
    GDIDeviceFunction* function = nullptr;
    EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("C", function), 0);
    GDIComObject* member = nullptr;
    EXPECT_EQ(functions[0]->GDICOGetComObjectByName("g", member), 0);
  };
  // Each iterator's walk, with the lookup between all its steps.
  GDIDeviceConnectionIterator* connections = nullptr;
  GDIDevFuncIterator* devFuncs = nullptr;
  GDIComObjectIterator* comObjects = nullptr;
  ASSERT_EQ(m_workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
  ASSERT_EQ(m_workSpace->GDICOGetDevFuncIterator(devFuncs), 0);
  ASSERT_EQ(functions[0]->GDICOGetComObjectIterator(comObjects), 0);
  const auto walk = [&](auto* iterator, auto* item, size_t expected, const char* what) {
    SCOPED_TRACE(what);
    size_t count = 0;
    int16_t result = iterator->GDICOGetFirstItem(item);
    for (; result == 0; result = iterator->GDICOGetNextItem(item)) {
      EXPECT_NE(item, nullptr);
      ++count;
      lookUp();
    }
    EXPECT_EQ(result, kEnd);
    EXPECT_EQ(count, expected);
  };
  walk(connections, static_cast<GDIDeviceConnection*>(nullptr), 2, "connections");
  walk(devFuncs, static_cast<GDIDeviceFunction*>(nullptr), 3, "device functions");
  walk(comObjects, static_cast<GDIComObject*>(nullptr), 3, "communication objects");
}

// Eight threads look up, identify and walk one workspace at once: every
// object that exists is found every time.
TEST_F(DeviceFunctionTest, EightThreadsFindEveryObjectOfOneWorkspace) {
  Open();
  std::vector<GDIDeviceConnection*> connections{m_connection, Connect("second")};
  ASSERT_NE(connections[1], nullptr);
  std::vector<GDIDeviceFunction*> functions;
  for (size_t i = 0; i < 4; ++i) {
    functions.push_back(Function(connections[i % 2], ("F" + std::to_string(i)).c_str()));
    ASSERT_NE(functions.back(), nullptr);
    for (const char* member : {"value", "serial", "gain"}) {
      ASSERT_NE(ComObject(functions.back(), member, member), nullptr);
    }
  }
  constexpr int kRounds = 50;
  std::atomic<int> failures{0};
  const auto check = [&](bool ok) {
    if (!ok) ++failures;
  };
  std::vector<std::function<void()>> work;
  // Lookups by name of functions and communication objects.
  for (int t = 0; t < 3; ++t) {
    work.push_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < functions.size(); ++i) {
          GDIDeviceFunction* function = nullptr;
          check(m_workSpace->GDICOGetDevFuncByName(("F" + std::to_string(i)).c_str(), function) == 0 &&
                function == functions[i]);
          for (const char* member : {"value", "serial", "gain"}) {
            GDIComObject* object = nullptr;
            check(functions[i]->GDICOGetComObjectByName(member, object) == 0);
          }
        }
      }
    });
  }
  // Identifications of the driver and of every connection.
  for (int t = 0; t < 3; ++t) {
    work.push_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        GDIIDENT ident{};
        GDIERROR error{};
        check(m_workSpace->GDICODriverIdentify(&ident, &error) == 0 && ident.DriverName[0] != '\0');
        for (GDIDeviceConnection* connection : connections) {
          GDIIDENT own{};
          check(connection->GDICOVDIdentify(&own, &error) == 0 && own.DriverName[0] != '\0');
        }
      }
    });
  }
  // The walks: the workspace's two iterators on one thread, the functions'
  // communication objects on another.
  const auto count = [](auto* iterator, auto* item) {
    size_t found = 0;
    int16_t result = iterator->GDICOGetFirstItem(item);
    for (; result == 0; result = iterator->GDICOGetNextItem(item)) ++found;
    return result == kEnd ? found : 0;
  };
  work.push_back([&] {
    GDIDeviceConnectionIterator* walkedConnections = nullptr;
    GDIDevFuncIterator* walkedFunctions = nullptr;
    check(m_workSpace->GDICOGetDeviceConnectionIterator(walkedConnections) == 0);
    check(m_workSpace->GDICOGetDevFuncIterator(walkedFunctions) == 0);
    for (int round = 0; round < kRounds; ++round) {
      check(count(walkedConnections, static_cast<GDIDeviceConnection*>(nullptr)) == connections.size());
      check(count(walkedFunctions, static_cast<GDIDeviceFunction*>(nullptr)) == functions.size());
    }
  });
  work.push_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (GDIDeviceFunction* function : functions) {
        GDIComObjectIterator* members = nullptr;
        check(function->GDICOGetComObjectIterator(members) == 0);
        check(count(members, static_cast<GDIComObject*>(nullptr)) == 3u);
      }
    }
  });
  ASSERT_EQ(work.size(), 8u);
  std::vector<std::thread> threads;
  for (auto& each : work) threads.emplace_back(each);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(DeviceFunctionTest, AFunctionReferenceResolvesToOneFacade) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIDEVICEFUNCTION* engineFunction =
      static_cast<GDIDeviceFunction_I*>(function->GetDCDBaseItemPtr())->GetEngineObject();
  GDIDRIVER* driver = WorkSpaceObject()->GetDriver();
  // A driver of this generation describes references in a record of its
  // own; the value class serves the record of interface id and handle.
  GDIDATA* node = nullptr;
  ASSERT_EQ(driver->CreateDataTypeFuncObjRef(STRING(""), STRING("ref"), node), 0);
  node->SetDataType(dt_DevFuncRef);
  node->SetVDConnection(engineFunction->GetVDObj());
  {
    GDIDataDevFuncReference_I reference;
    ASSERT_EQ(reference.Bind(node, 1), 0);
    ASSERT_EQ(reference.GDIDATASetDevFunc(function), 0);
    EXPECT_EQ(reference.GDIDATAGetDevFunc(), function);
    // A handle the connection does not know yet: the engine makes a dynamic
    // function, which gets its API object on the first resolution.
    const uint32_t words[2] = {kTestDynamicClass, 77};
    std::memcpy(node->GetDataPtr(), words, sizeof words);
    GDIDeviceFunction* dynamic = reference.GDIDATAGetDevFunc();
    ASSERT_NE(dynamic, nullptr);
    EXPECT_NE(dynamic, function);
    EXPECT_EQ(reference.GDIDATAGetDevFunc(), dynamic);
    GDIDeviceFunction* found = nullptr;
    ASSERT_EQ(m_workSpace->GDICOGetDevFuncByName("TestDynamic_DYN_FO_1", found), 0);
    EXPECT_EQ(found, dynamic);
    EXPECT_EQ(reference.GDIDATASetDevFunc(nullptr), 0);
    EXPECT_EQ(reference.GDIDATAGetDevFunc(), nullptr) << "an empty reference";
  }
  node->SetAPIObject(nullptr);
  driver->DeleteMember(node);
}

// The function object a reference resolves to when nothing of the
// application's owns its engine function (one the driver made on the
// control virtual device, which has no connection object) goes with that
// engine function when the driver is unloaded. Without it the sanitizer
// build's leak check reports the object.
TEST_F(DeviceFunctionTest, AFunctionObjectMadeForAReferenceGoesWithItsEngineFunction) {
  Open();
  GDIDRIVER* driver = WorkSpaceObject()->GetDriver();
  auto* control = static_cast<VDCONNECTION*>(driver->GetControlVD());
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetExternObjPtr(), nullptr);
  GDIDATA* node = nullptr;
  ASSERT_EQ(driver->CreateDataTypeFuncObjRef(STRING(""), STRING("ref"), node), 0);
  node->SetDataType(dt_DevFuncRef);
  node->SetVDConnection(control);
  {
    GDIDataDevFuncReference_I reference;
    ASSERT_EQ(reference.Bind(node, 1), 0);
    const uint32_t words[2] = {7, 0x99};  // fnDeviceBaseFct, a handle the driver handed out
    std::memcpy(node->GetDataPtr(), words, sizeof words);
    GDIDeviceFunction* dynamic = reference.GDIDATAGetDevFunc();
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(reference.GDIDATAGetDevFunc(), dynamic);
  }
  node->SetAPIObject(nullptr);
  driver->DeleteMember(node);
  DeleteWorkSpace();
}

// ------------------------------------------------------------ reports and accepts

TEST_F(DeviceFunctionTest, AReportCycleReachesTheApplicationOncePerReport) {
  GDIDeviceFunction* function = nullptr;
  GDIComObject* value = nullptr;
  GDIOperation* cycle = nullptr;
  GDIDataBaseType* input = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenCycle(function, value, cycle, input));
  GDIERROR error{};
  for (const bool report : {true, false}) {
    TestCycleRecord record{kMemberValue, report ? 1u : 0u, 1, 3, 0};
    ASSERT_EQ(input->GDIDATASetValue(reinterpret_cast<unsigned char*>(&record)), 0);
    ASSERT_EQ(cycle->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
    auto& list = report ? m_reports.reports : m_reports.accepts;
    ASSERT_TRUE(m_reports.WaitFor([&] { return list.size() >= 3; })) << report;
    std::lock_guard<std::mutex> guard(m_reports.lock);
    EXPECT_EQ(list.size(), 3u);
    for (const auto& entry : list) EXPECT_EQ(entry.first, value);
  }
  // The application took the reports: nothing is flagged.
  INFREPORTOCCURED occured = gdiir_InfReport;
  ASSERT_EQ(value->GDICOInfReportOccured(&occured), 0);
  EXPECT_EQ(occured, gdiir_noInfReport);
}

// The members of an operation's structured input reach the driver whether
// they are written before the record ever was as a whole or after it: the
// driver starts the cycle of the member it is given, and refuses member 0.
TEST_F(DeviceFunctionTest, InputMembersReachTheDriverBeforeAndAfterTheWholeRecord) {
  GDIDeviceFunction* function = nullptr;
  GDIComObject* value = nullptr;
  GDIOperation* cycle = nullptr;
  GDIDataBaseType* input = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenCycle(function, value, cycle, input));
  ASSERT_EQ(input->GDIDATAGetType(), gdidt_Struct);
  GDIERROR error{};
  auto setMember = [&](const char* name, uint32_t word) {
    GDIDataBaseType* member = nullptr;
    if (static_cast<GDIDataStructure*>(input)->GDIDATAGetSubvalueByName(name, member) != 0 || member == nullptr ||
        member->GDIDATAGetType() != gdidt_ULong) {
      return false;
    }
    return static_cast<GDIDataULong*>(member)->GDIDATASetULongValue(word) == 0;
  };

  // Members only, the record never written as a whole: three reports.
  for (const auto& [name, word] : {std::pair<const char*, uint32_t>{"member", kMemberValue},
                                   {"infoReport", 1}, {"period", 1}, {"count", 3}, {"stop", 0}}) {
    ASSERT_TRUE(setMember(name, word)) << name;
  }
  ASSERT_EQ(cycle->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
  ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.reports.size() >= 3; }));

  // The whole record, then a member changed after it: two accepts asked
  // for, the changed count makes it three.
  TestCycleRecord record{kMemberValue, 0, 1, 2, 0};
  ASSERT_EQ(input->GDIDATASetValue(reinterpret_cast<unsigned char*>(&record)), 0);
  ASSERT_TRUE(setMember("count", 3));
  ASSERT_EQ(cycle->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
  ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.accepts.size() >= 3; }));
  std::lock_guard<std::mutex> guard(m_reports.lock);
  EXPECT_EQ(m_reports.reports.size(), 3u);
  EXPECT_EQ(m_reports.accepts.size(), 3u);
}

TEST_F(DeviceFunctionTest, WithoutCallbacksReportsAndAcceptsAreFlaggedOnce) {
  Open(nullptr, nullptr);
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(Report(value, 1234), 0);
  INFREPORTOCCURED report = gdiir_noInfReport;
  ASSERT_EQ(value->GDICOInfReportOccured(&report), 0);
  EXPECT_EQ(report, gdiir_InfReport);
  ASSERT_EQ(value->GDICOInfReportOccured(&report), 0);
  EXPECT_EQ(report, gdiir_noInfReport);
  GDIDataBaseType* output = nullptr;
  ASSERT_EQ(value->GDICOGetOutputParameterData(output), 0);
  EXPECT_EQ(LongOf(output), 1234) << "the report reached the output value";

  GDICOMOBJECT* engineObject = ObjectOf(value)->GetEngineObject();
  int32_t accepted = 99;
  GDIDATA* data = engineObject->PrepareAcceptData(&accepted);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<CGDIENGINECALLBACK*>(WorkSpaceObject())->GDIECB_Accept(engineObject, data), 0);
  data->SetDataPtrWithoutRefresh(nullptr);
  ACCEPTOCCURED accept = gdiac_noAccept;
  ASSERT_EQ(value->GDICOAcceptOccured(&accept), 0);
  EXPECT_EQ(accept, gdiac_Accept);
  ASSERT_EQ(value->GDICOAcceptOccured(&accept), 0);
  EXPECT_EQ(accept, gdiac_noAccept);
  EXPECT_EQ(LongOf(output), 99);
}

// A report never waits: the workspace or the object held exclusively
// drops it at once.
TEST_F(DeviceFunctionTest, AReportFindingALockHeldIsDropped) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  for (COBJSAVE* held : {&WorkSpaceObject()->ObjSave(), &ObjectOf(value)->ObjSave()}) {
    ASSERT_EQ(held->LockExclusive(true), 0);
    EXPECT_EQ(Report(value, 5), kBusy);
    held->UnLockExclusive();
  }
  EXPECT_EQ(Report(value, 6), 0);
  std::lock_guard<std::mutex> guard(m_reports.lock);
  ASSERT_EQ(m_reports.reports.size(), 1u);
  EXPECT_EQ(m_reports.reports[0].second, 6);
}

TEST_F(DeviceFunctionTest, AFaultInTheReportCallbackBecomesOneException) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  m_reports.faultInReport = true;
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(Report(value, 7), kAccessViolation);
    ASSERT_TRUE(m_reports.WaitFor([&] { return !m_reports.exceptions.empty(); }));
  }
  m_reports.faultInReport = false;
  EXPECT_EQ(Report(value, 8), 0) << "the workspace stays usable";
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_workSpace->GDICOUnloadDriver(), 0);
  }
  std::lock_guard<std::mutex> guard(m_reports.lock);
  EXPECT_EQ(m_reports.exceptions, std::vector<int16_t>{kAccessViolation});
}

// A fault inside a completion callback is caught where the workspace hands
// the completion over: the workspace lets go of its hold on the way out,
// so that the unload after it does not wait for a hold no one gives back.
TEST_F(DeviceFunctionTest, AFaultInACompletionCallbackBecomesOneExceptionAndLeavesNoHold) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  Script(function, "value.ReadRun", {kActContinued});
  GDIERROR error{};
  ASSERT_EQ(m_connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;
  m_reports.faultInCompletion = true;
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    ASSERT_EQ(value->GDICORead(gdictASYNC, &error), 1) << error.szText;
    ASSERT_TRUE(m_reports.WaitFor([&] { return !m_reports.exceptions.empty(); }));
  }
  m_reports.faultInCompletion = false;
  auto unload = std::async(std::launch::async, [&] { return m_workSpace->GDICOUnloadDriver(); });
  if (unload.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the unload waits for the workspace hold that the faulting callback kept";
    std::fflush(stdout);
    std::_Exit(1);
  }
  EXPECT_EQ(unload.get(), 0);
  std::lock_guard<std::mutex> guard(m_reports.lock);
  EXPECT_EQ(m_reports.exceptions, std::vector<int16_t>{kAccessViolation});
  EXPECT_TRUE(m_reports.completedCO.empty());
}

// With the engine's exception handling off nothing catches the fault: it
// ends the process.
TEST_F(DeviceFunctionTest, WithExceptionHandlingOffAFaultEndsTheProcess) {
  static const char* kMarker = "GDI_TEST_FAULT_MARKER";
  if (gditest::IsChild()) {
    Open();
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    GDIComObject* value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    ASSERT_FALSE(WorkSpaceObject()->GetDriver()->IsExceptionHandlingEnabled());
    std::ofstream(std::getenv(kMarker)) << "reached";
    m_reports.faultInReport = true;
    Report(value, 1);
    // Not reached: a caught fault would let the test pass here.
    std::_Exit(0);
  }
  gditest::CTempDir dir("gdi_api_");
  const std::string marker = dir.File("reached");
  const int status =
      gditest::RunThisTestInChild({"SetGDIEngineExceptionHandling=OFF", std::string(kMarker) + "=" + marker});
  EXPECT_EQ(gditest::ReadFile(marker), "reached") << "the child got to the report";
  EXPECT_NE(status, 0);
}

// An exception callback that throws ends nothing: the coordinator catches
// what it throws on the driver's exception thread, logs it and goes on, so
// that the next report reaches the callback as well, and no exception
// counts as in progress afterwards: the unload that follows keeps its lock
// (it lets it go only for an exception callback that runs). Run in a
// child, where without the catch the process ends.
TEST_F(DeviceFunctionTest, AnExceptionCallbackThatThrowsIsCaughtLoggedAndEndsNothing) {
  if (!gditest::IsChild()) {
    EXPECT_EQ(gditest::RunThisTestInChild({}), 0) << "the child failed, or ended without exiting";
    return;
  }
  gditest::CTempDir dir("gdi_api_");
  const std::string path = dir.File("monitor.log");
  m_coordinator->GDICOStartMonitor(path.c_str());
  Open();
  m_reports.throwInException = true;
  FIFO<TException>* queue = WorkSpaceObject()->GetDriver()->GetExceptionTablePtr();
  queue->Push(nullptr, kAccessViolation);
  queue->Push(nullptr, -1999);
  ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.exceptions.size() == 2; }));
  {
    // The unload waits for the lock that the second callback still holds.
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_workSpace->GDICOUnloadDriver(), 0);
  }
  m_reports.throwInException = false;
  m_coordinator->GDICOStopMonitor();
  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    EXPECT_EQ(m_reports.exceptions, (std::vector<int16_t>{kAccessViolation, -1999}));
  }
  const std::string log = gditest::ReadFile(path);
  const std::string caught =
      "GDIECB_Exception - The application's exception callback threw an exception (thrown by the "
      "application)";
  const size_t first = log.find(caught);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(caught, first + 1), std::string::npos) << "caught once only\n" << log;
  EXPECT_FALSE(Contains(log, "GDICOUnlock Workspace for Exception")) << log;
}

// ------------------------------------------------------------ calls from a callback

// From inside an application callback of its workspace the calls that
// would wait for the callback's own hold (of the workspace, or of the
// function whose object it reports) are refused at once with -1033, change
// nothing and say so on the console and in the coordinator log; every
// other call keeps its answer. The fake driver completes a read from a
// thread of its own (the completion callback), and the driver's exception
// thread reports a fault (the exception callback).
TEST_F(DeviceFunctionTest, ACallbackIsRefusedOnlyTheCallsThatWouldWaitForItsOwnHold) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  gditest::CTempDir dir("gdi_api_");
  const std::string path = dir.File("monitor.log");
  m_coordinator->GDICOStartMonitor(path.c_str());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  GDIDeviceFunction* other = nullptr;

  enum TCallback { kCompletion, kException };
  GDIERROR record{};
  const struct {
    const char* what;
    TCallback callback;
    std::function<int16_t()> call;
    int16_t answer;
  } cases[] = {
      {"read", kCompletion, [&] { return value->GDICORead(gdictSYNC, &record); }, 0},
      {"query", kCompletion,
       [&] {
         GDIDeviceFunction* found = nullptr;
         const int16_t answer = m_workSpace->GDICOGetDevFuncByName("Func", found);
         return answer == 0 && found != function ? int16_t{-1} : answer;
       },
       0},
      {"delete its own function", kCompletion,
       [&] { return m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record); }, kLocked},
      {"delete another function", kCompletion,
       [&] {
         const int16_t answer = m_connection->GDICODeleteDeviceFunction(gdictSYNC, other, &record);
         if (answer == 0) other = nullptr;
         return answer;
       },
       0},
      {"delete the connection", kCompletion,
       [&] { return m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record); }, kLocked},
      {"unload", kCompletion, [&] { return m_workSpace->GDICOUnloadDriver(); }, kLocked},
      {"load over the loaded driver", kCompletion,
       [&] { return m_workSpace->GDICOLoadDriver(kDCD.c_str(), FAKE_DRIVER, "en_US", &record, 1); }, kLocked},
      {"delete the workspace", kCompletion,
       [&] { return m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace); }, kLocked},
      {"unload from the exception callback", kException, [&] { return m_workSpace->GDICOUnloadDriver(); },
       kLocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (other == nullptr) {
      other = Function(m_connection, "Other");
      ASSERT_NE(other, nullptr);
    }
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.callbackAnswers.clear();
      m_reports.exceptions.clear();
      m_reports.inCallback = c.call;
    }
    const uint32_t job = c.callback == kCompletion ? AcceptedRead(fake, value) : 0;
    gditest::COutputCapture output(STDOUT_FILENO);
    bool answered = false;
    if (c.callback == kCompletion) {
      auto completion = std::async(std::launch::async, [&] { return fake->completeLater(job, 0); });
      answered = completion.wait_for(kPatience) == std::future_status::ready && completion.get() == 0;
    } else {
      WorkSpaceObject()->GetDriver()->GetExceptionTablePtr()->Push(nullptr, kAccessViolation);
      answered = m_reports.WaitFor([&] { return !m_reports.exceptions.empty(); });
    }
    const std::string printed = output.Finish();
    ASSERT_TRUE(answered) << "the callback waits";
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.inCallback = nullptr;
      ASSERT_EQ(m_reports.callbackAnswers.size(), 1u);
      EXPECT_EQ(m_reports.callbackAnswers[0], c.answer);
    }
    EXPECT_EQ(Contains(printed, ">> Error: <-1033>"), c.answer == kLocked) << printed;
    // Nothing the refused call would have deleted has gone.
    GDIDeviceFunction* found = nullptr;
    EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Func", found), 0);
    EXPECT_EQ(found, function);
    GDIERROR error{};
    EXPECT_EQ(value->GDICORead(gdictSYNC, &error), 0);
    char identifier[256] = {};
    EXPECT_EQ(m_workSpace->GDICOGetIdentifier(&identifier), 0) << "the driver is loaded";
  }
  m_coordinator->GDICOStopMonitor();
  const std::string log = gditest::ReadFile(path);
  EXPECT_TRUE(Contains(log, "COERR_OBJECTLOCKED: called from an application callback of the workspace"))
      << log;
}

// The deletion of the function whose object a completion callback reports
// is refused before it waits for anything: a creation on the same
// connection, held inside the driver while the callback asks, keeps the
// connection's lock, and neither call may wait for the other (the
// callback's answer comes while the creation is still held, and the
// creation then succeeds).
TEST_F(DeviceFunctionTest, ACallbackIsRefusedTheDeletionOfItsFunctionBeforeItWaitsForTheConnection) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  GDIComObject* value = ValueOnFakeDriver();
  ASSERT_NE(value, nullptr);
  GDIDeviceFunction* function = value->GetParentObj();
  const uint32_t job = AcceptedRead(fake, value);
  GDIERROR record{};
  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    m_reports.inCallback = [&] {
      return m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
    };
  }
  fake->setHoldEntry("GDI_CreateFuncObject");
  fake->setHold(true);
  GDIDeviceFunction* made = nullptr;
  GDIERROR creationRecord{};
  auto creation = std::async(std::launch::async, [&] {
    return m_connection->GDICOCreateDeviceFunction("TestFunction", "Held", nullptr, gdictSYNC, made,
                                                   &creationRecord);
  });
  ASSERT_TRUE(fake->waitHeld(60000)) << "the creation is inside the driver";
  auto completion = std::async(std::launch::async, [&] { return fake->completeLater(job, 0); });
  const bool answered = m_reports.WaitFor([&] { return !m_reports.callbackAnswers.empty(); });
  const bool creationHeld = creation.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  fake->setHold(false);
  fake->release();
  fake->setHoldEntry(nullptr);
  EXPECT_TRUE(answered) << "the callback waits";
  EXPECT_TRUE(creationHeld) << "the callback answered only after the creation";
  EXPECT_EQ(completion.get(), 0);
  EXPECT_EQ(creation.get(), 0) << creationRecord.szText;
  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    m_reports.inCallback = nullptr;
    ASSERT_EQ(m_reports.callbackAnswers.size(), 1u);
    EXPECT_EQ(m_reports.callbackAnswers[0], kLocked);
  }
  GDIDeviceFunction* found = nullptr;
  EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Func", found), 0);
  EXPECT_EQ(found, function);
  EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Held", found), 0);
  EXPECT_EQ(found, made);
}

// A workspace is deleted, or its coordinator destroyed, while an
// application callback of the workspace runs: the deletion waits for the
// callback, which meanwhile, once the deletion has come to the workspace
// (its test point), calls the coordinator. Every call is answered at once:
// the workspace's own deletion from its callback is refused (-1033), one
// from another thread finds the workspace gone from the list (-1007), and
// another workspace's deletion, a creation and a walk (which no longer
// finds the workspace) answer as without the deletion, which then ends.
TEST_F(DeviceFunctionTest, ACallbackOfAWorkspaceBeingDeletedIsAnsweredByTheCoordinatorAtOnce) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  enum TCallback { kCompletion, kException };
  enum TTeardown { kDeletion, kDestruction };
  // The deletion of the workspace seen at its test point; the callback
  // waits for it.
  struct TDeletionSeen {
    void* workSpace = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool atDeletion = false;
  } seen;
  GDICoordinator* coordinator = nullptr;
  GDIWorkSpace* workSpace = nullptr;
  GDIWorkSpace* other = nullptr;
  GDIWorkSpace* created = nullptr;
  std::vector<GDIWorkSpace*> walked;
  auto walk = [&] {
    walked.clear();
    GDIWorkSpaceIterator* iterator = nullptr;
    if (coordinator->GDICOGetGDIWorkSpaceIterator(iterator) != 0) return int16_t{-1};
    GDIWorkSpace* item = nullptr;
    const int16_t first = iterator->GDICOGetFirstWorkSpace(item);
    for (int16_t r = first; r == 0; r = iterator->GDICOGetNextWorkSpace(item)) walked.push_back(item);
    return first;
  };
  const struct {
    const char* what;
    TCallback callback;
    TTeardown teardown;
    std::function<int16_t()> call;
    int16_t answer;
  } cases[] = {
      {"its own deletion from its completion callback", kCompletion, kDeletion,
       [&] { return coordinator->GDICODeleteGDIWorkSpace(workSpace); }, kLocked},
      {"its own deletion from its exception callback", kException, kDeletion,
       [&] { return coordinator->GDICODeleteGDIWorkSpace(workSpace); }, kLocked},
      {"its deletion on another thread at once", kCompletion, kDeletion,
       [&] {
         return std::async(std::launch::async,
                           [&] { return coordinator->GDICODeleteGDIWorkSpace(workSpace); })
             .get();
       },
       -1007},
      {"another workspace's deletion", kCompletion, kDeletion,
       [&] {
         const int16_t answer = coordinator->GDICODeleteGDIWorkSpace(other);
         if (answer == 0) other = nullptr;
         return answer;
       },
       0},
      {"a creation", kCompletion, kDeletion,
       [&] {
         return coordinator->GDICOCreateGDIWorkSpace(created, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, 30000);
       },
       0},
      {"a walk", kCompletion, kDeletion, walk, 0},
      {"its own deletion during the coordinator's destruction", kCompletion, kDestruction,
       [&] { return coordinator->GDICODeleteGDIWorkSpace(workSpace); }, kLocked},
      {"a creation during the coordinator's destruction", kException, kDestruction,
       [&] {
         return coordinator->GDICOCreateGDIWorkSpace(created, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, 30000);
       },
       0},
      {"a walk during the coordinator's destruction", kCompletion, kDestruction, walk, kEnd},
  };
  SetEngineTestHook(
      [](int32_t point, void* object, void* context) {
        auto* s = static_cast<TDeletionSeen*>(context);
        std::lock_guard<std::mutex> guard(s->lock);
        if (point == eTestPointWorkSpaceDeletion && object == s->workSpace) {
          s->atDeletion = true;
          s->changed.notify_all();
        }
      },
      &seen);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (m_coordinator == nullptr) {
      m_coordinator = std::make_unique<GDICoordinator>();
    }
    coordinator = m_coordinator.get();
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    workSpace = m_workSpace;
    created = nullptr;
    walked.clear();
    ASSERT_EQ(coordinator->GDICOCreateGDIWorkSpace(other, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, 30000),
              0);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    GDIComObject* value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    {
      std::lock_guard<std::mutex> guard(seen.lock);
      seen.workSpace = workSpace->GetDCDBaseItemPtr();
      seen.entered = false;
      seen.atDeletion = false;
    }
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.callbackAnswers.clear();
      m_reports.exceptions.clear();
      m_reports.inCallback = [&] {
        std::unique_lock<std::mutex> waiting(seen.lock);
        seen.entered = true;
        seen.changed.notify_all();
        seen.changed.wait_for(waiting, kPatience, [&] { return seen.atDeletion; });
        waiting.unlock();
        return c.call();
      };
    }
    const uint32_t job = c.callback == kCompletion ? AcceptedRead(fake, value) : 0;
    GDIDRIVER* const driver = static_cast<GDIWorkSpace_I*>(workSpace->GetDCDBaseItemPtr())->GetDriver();
    auto callback = std::async(std::launch::async, [&] {
      if (c.callback == kCompletion) return fake->completeLater(job, 0) == 0;
      driver->GetExceptionTablePtr()->Push(nullptr, kAccessViolation);
      return m_reports.WaitFor([&] { return !m_reports.exceptions.empty(); });
    });
    {
      std::unique_lock<std::mutex> guard(seen.lock);
      ASSERT_TRUE(seen.changed.wait_for(guard, kPatience, [&] { return seen.entered; })) << "no callback";
    }
    auto teardown = std::async(std::launch::async, [&] {
      if (c.teardown == kDeletion) return coordinator->GDICODeleteGDIWorkSpace(workSpace);
      delete m_coordinator.release();
      return int16_t{0};
    });
    if (callback.wait_for(kPatience) != std::future_status::ready ||
        teardown.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the callback's call and the deletion wait for each other";
      std::fflush(stdout);
      std::_Exit(1);
    }
    EXPECT_TRUE(callback.get());
    EXPECT_EQ(teardown.get(), 0);
    m_workSpace = nullptr;
    m_connection = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.inCallback = nullptr;
      EXPECT_EQ(m_reports.callbackAnswers, std::vector<int16_t>{c.answer});
    }
    EXPECT_EQ(std::find(walked.begin(), walked.end(), workSpace), walked.end()) << "the walk found it";
    if (c.teardown == kDeletion) {
      EXPECT_EQ(coordinator->GDICODeleteGDIWorkSpace(workSpace), -1007);
      if (!walked.empty()) {
        EXPECT_EQ(walked, std::vector<GDIWorkSpace*>{other});
      }
      if (created != nullptr) {
        EXPECT_EQ(coordinator->GDICODeleteGDIWorkSpace(created), 0);
      }
      if (other != nullptr) {
        EXPECT_EQ(coordinator->GDICODeleteGDIWorkSpace(other), 0);
      }
      EXPECT_EQ(walk(), kEnd) << "a workspace is left";
    }
    other = nullptr;
  }
  SetEngineTestHook(nullptr, nullptr);
}

// ------------------------------------------------------------ lookups beside a deletion

// The device-function iterator takes what it hands out while it holds the
// function: stopped once it has let go of the function (the test point),
// while another thread deletes that function to its end, it goes on
// without reading anything of the object the deletion freed (the sanitizer
// build sees such a read) and answers with what it took.
TEST_F(DeviceFunctionTest, AFunctionWalkReadsNothingOfTheFunctionItHasLetGo) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIDEVICEFUNCTION* engineFunction =
      static_cast<GDIDeviceFunction_I*>(function->GetDCDBaseItemPtr())->GetEngineObject();
  GDIDevFuncIterator* functions = nullptr;
  ASSERT_EQ(m_workSpace->GDICOGetDevFuncIterator(functions), 0);
  CStopForDeletion stop(eTestPointWalkLetsGo, eTestPointDeviceFunctionAwaitsLookups);
  GDIERROR error{};
  stop.Arm([engineFunction](void* object) { return object == engineFunction; },
           [&] { return m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error); });
  GDIDeviceFunction* item = nullptr;
  int16_t answer = 0;
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    answer = functions->GDICOGetFirstItem(item);
  }
  ASSERT_TRUE(stop.Started()) << "the walk did not hand out the function";
  EXPECT_TRUE(stop.EndedWhileStopped()) << "the deletion waited for a walk that had let go";
  EXPECT_EQ(stop.Answer(), 0) << error.szText;
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(item, function);
  EXPECT_EQ(functions->GDICOGetFirstItem(item), kEnd);
}

// The name lookup, the device-function iterator and the resolution of a
// device-function reference hold each function while they look at it: a
// deletion of it on another thread (which holds the connection, not the
// workspace) answers as it would without them, but frees the function only
// once the lookup has let go. The test point stops the lookup while it
// holds the function, and lets it go on once the deletion waits for it, or
// has ended.
TEST_F(DeviceFunctionTest, ADeletionBesideALookupFreesTheFunctionOnlyAfterIt) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  // A reference of the application's own on the function's connection,
  // pointed at each case's function.
  GDIDRIVER* driver = WorkSpaceObject()->GetDriver();
  GDIDATA* node = nullptr;
  ASSERT_EQ(driver->CreateDataTypeFuncObjRef(STRING(""), STRING("ref"), node), 0);
  node->SetVDConnection(
      static_cast<GDIDeviceConnection_I*>(m_connection->GetDCDBaseItemPtr())->GetEngineObject());
  auto value = std::make_unique<GDIDataDevFuncReference_I>();
  ASSERT_EQ(value->Bind(node, 1), 0);
  auto* reference = static_cast<GDIDataDevFuncReference*>(value->GetFacade());
  CStopForDeletion stop(eTestPointLookupHoldsFunction, eTestPointDeviceFunctionAwaitsLookups);
  const struct {
    const char* what;
    std::function<int16_t(GDIDeviceFunction*&)> lookup;
    int16_t passedOver;  // the answer of a lookup that found nothing else
  } cases[] = {
      {"the name lookup",
       [&](GDIDeviceFunction*& found) { return m_workSpace->GDICOGetDevFuncByName("Func", found); },
       kFunctionNotFound},
      {"the device-function iterator",
       [&](GDIDeviceFunction*& found) {
         GDIDevFuncIterator* functions = nullptr;
         const int16_t handed = m_workSpace->GDICOGetDevFuncIterator(functions);
         return handed != 0 ? handed : functions->GDICOGetFirstItem(found);
       },
       kEnd},
      {"the resolution of a device-function reference",
       [&](GDIDeviceFunction*& found) {
         found = reference->GDIDATAGetDevFunc();
         return found != nullptr ? 0 : kFunctionNotFound;
       },
       kFunctionNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    ASSERT_EQ(reference->GDIDATASetDevFunc(function), 0);
    void* const engineFunction =
        static_cast<GDIDeviceFunction_I*>(function->GetDCDBaseItemPtr())->GetEngineObject();
    stop.Arm([engineFunction](void* object) { return object == engineFunction; },
             [&] {
               GDIERROR record{};
               gditest::COutputCapture printed(STDOUT_FILENO);
               return m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
             });
    GDIDeviceFunction* found = nullptr;
    const int16_t answer = c.lookup(found);
    ASSERT_TRUE(stop.Started()) << "the lookup did not hold the function";
    EXPECT_FALSE(stop.EndedWhileStopped()) << "the deletion freed the function under the lookup";
    EXPECT_EQ(stop.Answer(), 0) << "the lookup's hold failed the deletion";
    // The deletion had let go of the function's object when it began to
    // wait: the lookup passed over it.
    EXPECT_EQ(answer, c.passedOver);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Func", found), kFunctionNotFound);
  }
  value.reset();
  driver->DeleteMember(node);
}

// A call that waits at the lock of an object while the object's owner
// deletes it (the fake driver holds the deletion, so that the call is seen
// waiting before the deletion goes on) gets the lock once the object is
// deactivated and answers -1021; the object goes only after it has left.
TEST_F(DeviceFunctionTest, ACallWaitingAtTheLockOfAnObjectBeingDeletedAnswersInvalid) {
  const struct {
    const char* what;
    bool connection;  // the connection is deleted, else the function
    // The object whose lock the call waits at, and the call.
    std::function<COBJSAVE&(GDIDeviceConnection*, GDIDeviceFunction*, GDIComObject*)> lock;
    std::function<int16_t(GDIDeviceConnection*, GDIDeviceFunction*, GDIComObject*)> call;
  } cases[] = {
      {"a function's lookup beside the function's deletion", false,
       [](GDIDeviceConnection*, GDIDeviceFunction* function, GDIComObject*) -> COBJSAVE& {
         return static_cast<GDIDeviceFunction_I*>(function->GetDCDBaseItemPtr())->ObjSave();
       },
       [](GDIDeviceConnection*, GDIDeviceFunction* function, GDIComObject*) {
         GDIComObject* found = nullptr;
         return function->GDICOGetComObjectByName("v", found);
       }},
      {"a read beside its function's deletion", false,
       [](GDIDeviceConnection*, GDIDeviceFunction*, GDIComObject* value) -> COBJSAVE& {
         return static_cast<GDIComObject_I*>(value->GetDCDBaseItemPtr())->ObjSave();
       },
       [](GDIDeviceConnection*, GDIDeviceFunction*, GDIComObject* value) {
         GDIERROR error{};
         return value->GDICORead(gdictSYNC, &error);
       }},
      {"a function's creation beside its connection's deletion", true,
       [](GDIDeviceConnection* connection, GDIDeviceFunction*, GDIComObject*) -> COBJSAVE& {
         return static_cast<GDIDeviceConnection_I*>(connection->GetDCDBaseItemPtr())->ObjSave();
       },
       [](GDIDeviceConnection* connection, GDIDeviceFunction*, GDIComObject*) {
         GDIDeviceFunction* made = nullptr;
         GDIERROR error{};
         return connection->GDICOCreateDeviceFunction("TestFunction", "Other", nullptr, gdictSYNC, made, &error);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    GDIComObject* value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    CTestPointSeen waits;
    waits.Watch(eTestPointObjectLockWaits, &c.lock(m_connection, function, value));
    // The deletion of the communication object on the driver is held; the
    // deletion holds the locks of the objects it deletes meanwhile.
    fake->setHold(true);
    std::future<int16_t> deletion;
    std::future<int16_t> call;
    bool held = false;
    bool waited = false;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      deletion = std::async(std::launch::async, [&] {
        GDIERROR error{};
        return c.connection ? m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &error)
                            : m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error);
      });
      held = fake->waitHeld(60000);
      if (held) {
        call = std::async(std::launch::async, [&] { return c.call(m_connection, function, value); });
        waited = waits.WaitForPass();
      }
      fake->setHold(false);
      fake->release();
      deletion.wait();
      if (call.valid()) {
        call.wait();
      }
    }
    ASSERT_TRUE(held) << "the driver did not hold the deletion";
    EXPECT_TRUE(waited) << "the call did not wait at the object's lock";
    EXPECT_EQ(deletion.get(), 0);
    EXPECT_EQ(call.get(), COERR_INVALIDOBJECT);
    int16_t deleted = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      deleted = m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace);
    }
    EXPECT_EQ(deleted, 0);
    m_workSpace = nullptr;
    m_connection = nullptr;
  }
}

// The deletion of a function and an execution of its operation at once: the
// deletion holds the connection's call step while its driver calls run (the
// fake driver holds them); the execution waits for that step. Once the
// driver has returned the deletion, the deletion lets go of the step before
// it frees the members' API objects (which wait for the execution): the
// execution finds the function in deletion and answers -1033, and the
// deletion ends. Then the connection takes calls again.
TEST_F(DeviceFunctionTest, AnExecutionBesideItsFunctionsDeletionAnswersAndTheDeletionEnds) {
  const struct {
    GDICOMMTYPE deletion;
    GDICOMMTYPE execution;
  } cases[] = {
      {gdictSYNC, gdictSYNC}, {gdictSYNC, gdictASYNC}, {gdictASYNC, gdictSYNC}, {gdictASYNC, gdictASYNC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("deletion ") + (c.deletion == gdictSYNC ? "sync" : "async") + ", execution " +
                 (c.execution == gdictSYNC ? "sync" : "async"));
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    GDIOperation* run = nullptr;
    GDIERROR error{};
    {
      gditest::COutputCapture made(STDOUT_FILENO);
      ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
    }
    GDIDeviceFunction* other = Function(m_connection, "Other");
    ASSERT_NE(other, nullptr);
    void* const engineConnection =
        static_cast<GDIDeviceConnection_I*>(m_connection->GetDCDBaseItemPtr())->GetEngineObject();
    CTestPointSeen stepWaits;
    stepWaits.Watch(eTestPointCallStepWaits, engineConnection);
    fake->setHold(true);
    std::future<int16_t> deletion;
    std::future<int16_t> execution;
    bool held = false;
    bool waited = false;
    bool ended = false;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      deletion = std::async(std::launch::async, [&] {
        GDIERROR record{};
        return m_connection->GDICODeleteDeviceFunction(c.deletion, function, &record);
      });
      held = fake->waitHeld(60000);
      if (held) {
        execution = std::async(std::launch::async, [&] {
          GDIERROR record{};
          return run->GDICOExecute(c.execution, &record);
        });
        waited = stepWaits.WaitForPass();
      }
      fake->setHold(false);
      fake->release();
      ended = deletion.wait_for(kPatience) == std::future_status::ready &&
              (!execution.valid() || execution.wait_for(kPatience) == std::future_status::ready);
    }
    if (!ended) {
      std::fprintf(stderr, "the deletion and the execution wait for each other\n");
      std::_Exit(1);
    }
    ASSERT_TRUE(held) << "the driver did not hold the deletion";
    EXPECT_TRUE(waited) << "the execution did not wait for the call step";
    EXPECT_EQ(deletion.get(), 0);
    EXPECT_EQ(execution.get(), kLocked);
    GDIOperation* runOther = nullptr;
    int16_t made = 0;
    int16_t executed = 0;
    int16_t deleted = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      made = other->GDICOCreateOperation("run", "r", runOther, &error);
      executed = made == 0 ? runOther->GDICOExecute(gdictSYNC, &error) : made;
      deleted = m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace);
    }
    EXPECT_EQ(made, 0);
    EXPECT_EQ(executed, 0) << Describe(executed, error);
    EXPECT_EQ(deleted, 0);
    m_workSpace = nullptr;
    m_connection = nullptr;
  }
}

// A function deletion that a transition defers (the fake driver accepts the
// transition) is issued again on the driver's thread when the transition
// completes. The application deletes the connection while that completion
// runs (stopped where it holds its objects): the connection and the
// function go only once the completion, which issues the deletion again on
// them, has let go. (The conclude's transitions run "ClearAllObject",
// which deletes the function first.)
TEST_F(DeviceFunctionTest, AConnectionGoesOnlyAfterTheDeferredDeletionOfItsFunctionLetsGo) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceFunction* doomed = Function(m_connection, "Doomed");
  ASSERT_NE(doomed, nullptr);
  GDIERROR error{};
  const TTakenOn taken =
      TakenOn(fake, [&] { return m_connection->GDICODeleteDeviceFunction(gdictASYNC, doomed, &error); });
  ASSERT_EQ(taken.answer, 1) << error.szText;
  const uint32_t transition = taken.job;
  CStopForDeletion stop(eTestPointCompletionHolds,
                        {eTestPointConnectionAwaitsLookups, eTestPointDeviceFunctionAwaitsLookups});
  stop.Arm([](void*) { return true; },
           [&] {
             GDIERROR record{};
             gditest::COutputCapture printed(STDOUT_FILENO);
             return m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record);
           });
  EXPECT_EQ(fake->completeLater(transition, 0), 0);
  ASSERT_TRUE(stop.Started()) << "the transition's completion did not come";
  EXPECT_FALSE(stop.EndedWhileStopped()) << "the connection went under the completion that issues its call again";
  EXPECT_EQ(stop.Answer(), 0);
  m_connection = nullptr;
}

// A creation the driver took on (answered 1) whose owner goes before the
// driver completes it: the function of a connection that is deleted, the
// communication object of a function that is deleted, a function of a
// connection that the driver's unload deletes. The object is its owner's
// and goes with it, engine and API object alike (the memory checker finds
// nothing left); the completion the driver sends afterwards finds no job
// and touches nothing that went.
TEST_F(DeviceFunctionTest, ACreationTheDriverStillRunsGoesWithItsOwner) {
  const struct {
    const char* name;
    bool comObject;  // else a function
    std::function<int16_t(GDIDeviceFunction*)> teardown;
  } cases[] = {
      {"function, connection deleted", false,
       [this](GDIDeviceFunction*) {
         GDIERROR record{};
         const int16_t answer = m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record);
         m_connection = nullptr;
         return answer;
       }},
      {"communication object, function deleted", true,
       [this](GDIDeviceFunction* function) {
         GDIERROR record{};
         return m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
       }},
      {"function, driver unloaded", false,
       [this](GDIDeviceFunction*) {
         m_connection = nullptr;
         return m_workSpace->GDICOUnloadDriver();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* owner = c.comObject ? Function(m_connection, "Owner") : nullptr;
    if (c.comObject) {
      ASSERT_NE(owner, nullptr);
    }
    GDIERROR error{};
    const TTakenOn created = TakenOn(fake, [&] {
      if (c.comObject) {
        GDIComObject* object = nullptr;
        return owner->GDICOCreateComObject("value", "v", gdictASYNC, object, &error);
      }
      GDIDeviceFunction* function = nullptr;
      return m_connection->GDICOCreateDeviceFunction("TestFunction", "Pending", nullptr, gdictASYNC, function,
                                                     &error);
    });
    ASSERT_EQ(created.answer, 1) << error.szText;
    const uint32_t job = created.job;
    int16_t torn = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      torn = c.teardown(owner);
    }
    EXPECT_EQ(torn, 0);
    int16_t completed = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      completed = fake->completeLater(job, 0);
    }
    EXPECT_EQ(completed, 0) << "the driver's callback answers an unknown job as any other";
    DeleteWorkSpace();
  }
}

// The instance name of a function or communication object whose creation
// the driver took on and has not completed is taken: a second creation
// under that name is refused as for a made one, instead of making a
// second object of one name.
TEST_F(DeviceFunctionTest, TheNameOfACreationTheDriverStillRunsIsTaken) {
  for (const bool comObject : {false, true}) {
    SCOPED_TRACE(comObject ? "communication object" : "function");
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* owner = comObject ? Function(m_connection, "Owner") : nullptr;
    GDIERROR error{};
    auto create = [&](GDICOMMTYPE commType) {
      if (comObject) {
        GDIComObject* object = nullptr;
        return owner->GDICOCreateComObject("value", "Pending", commType, object, &error);
      }
      GDIDeviceFunction* function = nullptr;
      return m_connection->GDICOCreateDeviceFunction("TestFunction", "Pending", nullptr, commType, function,
                                                     &error);
    };
    const TTakenOn first = TakenOn(fake, [&] { return create(gdictASYNC); });
    ASSERT_EQ(first.answer, 1) << error.szText;
    int16_t second = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      second = create(gdictSYNC);
    }
    EXPECT_EQ(second, comObject ? kMemberNameInUse : kFunctionNameInUse);
    EXPECT_EQ(fake->completeLater(first.job, 0), 0);
    DeleteWorkSpace();
  }
}

// The completion of a function deletion that the driver took on (answered
// 1) arrives while the deleting caller ends its deletion: the completion
// is stopped where it decides what becomes of it, the caller's deletion
// ends meanwhile. Whichever comes first, the completion is delivered (kept
// for the caller, or after it): the function goes and its name is free.
TEST_F(DeviceFunctionTest, AnAcceptedDeletionsOwnCompletionBesideTheEndOfTheDeletionIsDelivered) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceFunction* doomed = Function(m_connection, "Doomed");
  ASSERT_NE(doomed, nullptr);
  GDIERROR error{};
  // The deletion needs no transition: the driver has the call itself.
  ASSERT_EQ(m_connection->GDICOStopWorking(gdictSYNC, &error), 0) << error.szText;
  void* const engineFunction = static_cast<GDIDeviceFunction_I*>(doomed->GetDCDBaseItemPtr())->GetEngineObject();
  struct CMeeting {
    const FAKE_DRIVER_CONTROL* fake = nullptr;
    void* function = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::future<int16_t> completion;
    bool atDecision = false;
    bool deletionReturned = false;
    static void Hook(int32_t point, void* object, void* context) {
      auto* self = static_cast<CMeeting*>(context);
      if (object != self->function) return;
      std::unique_lock<std::mutex> guard(self->lock);
      if (point == eTestPointDeletionEnds && !self->completion.valid()) {
        const uint32_t job = self->fake->lastJob();
        self->completion =
            std::async(std::launch::async, [fake = self->fake, job] { return fake->completeLater(job, 0); });
        self->changed.wait_for(guard, kPatience, [self] { return self->atDecision; });
      } else if (point == eTestPointCompletionDecides) {
        self->atDecision = true;
        self->changed.notify_all();
        self->changed.wait_for(guard, kPatience, [self] { return self->deletionReturned; });
      }
    }
  } meeting;
  meeting.fake = fake.Control();
  meeting.function = engineFunction;
  SetEngineTestHook(&CMeeting::Hook, &meeting);
  fake->setResult(1, 0, 0, 0, nullptr);
  int16_t deleted = 0;
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    deleted = m_connection->GDICODeleteDeviceFunction(gdictASYNC, doomed, &error);
  }
  fake->setResult(0, 0, 0, 0, nullptr);
  {
    std::lock_guard<std::mutex> guard(meeting.lock);
    meeting.deletionReturned = true;
  }
  meeting.changed.notify_all();
  ASSERT_TRUE(meeting.completion.valid()) << "the deletion was not taken on";
  EXPECT_EQ(meeting.completion.get(), 0);
  SetEngineTestHook(nullptr, nullptr);
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(meeting.atDecision);
  EXPECT_NE(Function(m_connection, "Doomed"), nullptr) << "the deleted function keeps its name";
  EXPECT_EQ(fake->callCount("GDI_Abort"), 0u);
}

// A callback that a connection's deletion lets run beside it (the driver
// holds the deletion of the connection's function while another
// connection's read completes) asks the workspace again and is answered at
// once: the name lookup and the device-function iterator find the other
// connection's function and pass over the connection in deletion.
TEST_F(DeviceFunctionTest, ACallbackBesideAConnectionDeletionIsAnsweredAtOnce) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  ASSERT_NE(Function(m_connection, "Doomed"), nullptr);
  GDIDeviceFunction* function = nullptr;
  GDIComObject* value = nullptr;
  uint32_t job = 0;
  ASSERT_NO_FATAL_FAILURE(ReadPendingOnAnotherConnection(fake, function, value, job));
  std::vector<std::pair<int16_t, GDIDeviceFunction*>> asked;
  m_reports.inCallback = [&] {
    GDIDeviceFunction* found = nullptr;
    asked.emplace_back(m_workSpace->GDICOGetDevFuncByName("Func", found), found);
    asked.emplace_back(m_workSpace->GDICOGetDevFuncByName("Doomed", found), nullptr);
    GDIDevFuncIterator* functions = nullptr;
    asked.emplace_back(m_workSpace->GDICOGetDevFuncIterator(functions), nullptr);
    if (functions != nullptr) {
      found = nullptr;
      asked.emplace_back(functions->GDICOGetFirstItem(found), found);
      found = nullptr;
      asked.emplace_back(functions->GDICOGetNextItem(found), found);
    }
    return int16_t{0};
  };

  // Not caught: the lines of a wait for a lock would fill the pipe.
  fake->setHold(true);
  auto deletion = std::async(std::launch::async, [&] {
    GDIERROR record{};
    return m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record);
  });
  ASSERT_TRUE(fake->waitHeld(60000)) << "the deletion is inside the driver";
  auto completion = std::async(std::launch::async, [&] { return fake->completeLater(job, 0); });
  ASSERT_EQ(completion.wait_for(kPatience), std::future_status::ready);
  EXPECT_NE(deletion.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the callback's queries waited for the end of the deletion";
  fake->setHold(false);
  fake->release();
  EXPECT_EQ(deletion.get(), 0);
  EXPECT_EQ(completion.get(), 0);
  m_reports.inCallback = nullptr;
  m_connection = nullptr;
  const std::vector<std::pair<int16_t, GDIDeviceFunction*>> expected = {
      {0, function}, {kFunctionNotFound, nullptr}, {0, nullptr}, {0, function}, {kEnd, nullptr}};
  EXPECT_EQ(asked, expected);
}

// Two threads make device functions on one connection of the test driver,
// use an attribute and an operation of each, look up and walk the other
// thread's functions, and delete their own, round after round: every
// creation, use and deletion answers 0, and a lookup finds a function or
// nothing, whatever the other thread does meanwhile. (Printed, not
// caught: one capture of the output cannot serve two threads.)
TEST_F(DeviceFunctionTest, TwoThreadsMakeUseAndDeleteFunctionsOfOneConnection) {
  Open();
  constexpr int kRounds = 25;
  std::mutex failuresLock;
  std::vector<std::string> failures;
  auto work = [&](int thread) {
    auto expect = [&](bool good, const std::string& what, int16_t answer, const GDIERROR& record) {
      if (!good) {
        std::lock_guard<std::mutex> guard(failuresLock);
        failures.push_back("thread " + std::to_string(thread) + ": " + what + " " + Describe(answer, record));
      }
      return good;
    };
    for (int round = 0; round < kRounds; ++round) {
      const std::string name = "T" + std::to_string(thread) + "F" + std::to_string(round);
      GDIERROR error{};
      GDIDeviceFunction* function = nullptr;
      int16_t answer = m_connection->GDICOCreateDeviceFunction("TestFunction", name.c_str(), nullptr,
                                                               gdictSYNC, function, &error);
      if (!expect(answer == 0, name + " creation", answer, error)) continue;
      GDIComObject* value = nullptr;
      answer = function->GDICOCreateComObject("value", "v", gdictSYNC, value, &error);
      if (expect(answer == 0, name + " attribute creation", answer, error)) {
        GDIDataBaseType* input = nullptr;
        value->GDICOGetInputParameterData(input);
        static_cast<GDIDataLong*>(input)->GDIDATASetLongValue(round);
        answer = value->GDICOWrite(gdictSYNC, &error);
        expect(answer == 0, name + " write", answer, error);
        answer = value->GDICORead(gdictSYNC, &error);
        expect(answer == 0, name + " read", answer, error);
      }
      GDIOperation* run = nullptr;
      answer = function->GDICOCreateOperation("run", "r", run, &error);
      if (expect(answer == 0, name + " operation creation", answer, error)) {
        answer = run->GDICOExecute(gdictSYNC, &error);
        expect(answer == 0, name + " execution", answer, error);
      }
      const std::string otherName = "T" + std::to_string(1 - thread) + "F" + std::to_string(round);
      GDIDeviceFunction* found = nullptr;
      answer = m_workSpace->GDICOGetDevFuncByName(otherName.c_str(), found);
      expect(answer == 0 || answer == kFunctionNotFound, otherName + " lookup", answer, GDIERROR{});
      GDIDevFuncIterator* functions = nullptr;
      if (m_workSpace->GDICOGetDevFuncIterator(functions) == 0 && thread == 0) {
        // One walker: the iterator is the workspace's one.
        for (answer = functions->GDICOGetFirstItem(found); answer == 0;
             answer = functions->GDICOGetNextItem(found)) {
        }
        expect(answer == kEnd, "walk", answer, GDIERROR{});
      }
      answer = m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error);
      expect(answer == 0, name + " deletion", answer, error);
    }
  };
  std::thread other(work, 1);
  work(0);
  other.join();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// A call whose transition check found the virtual device's state right for
// it reaches the driver in that state: a call of another thread that needs
// a transition (the deletion of another function, which ends the
// definition and the working state) waits for it. The test point stops
// the execution between its check and its driver call until the deletion
// waits, or has ended.
TEST_F(DeviceFunctionTest, AnotherThreadsTransitionWaitsForACallThatFoundItsState) {
  Open();
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIDeviceFunction* doomed = Function(m_connection, "Doomed");
  ASSERT_NE(doomed, nullptr);
  GDIOperation* run = nullptr;
  GDIERROR error{};
  {
    gditest::COutputCapture made(STDOUT_FILENO);
    ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
  }
  CStopForDeletion stop(eTestPointCallStateChecked, eTestPointCallStepWaits);
  stop.Arm([](void* object) { return static_cast<GDIINSTANCE*>(object)->GetInstanceName() == STRING("r"); },
           [&] {
             GDIERROR record{};
             gditest::COutputCapture printed(STDOUT_FILENO);
             return m_connection->GDICODeleteDeviceFunction(gdictSYNC, doomed, &record);
           });
  const int16_t executed = run->GDICOExecute(gdictSYNC, &error);
  ASSERT_TRUE(stop.Started()) << "the execution did not pass its check";
  EXPECT_FALSE(stop.EndedWhileStopped())
      << "the deletion's transitions ran between the execution's check and its call";
  EXPECT_EQ(executed, 0) << Describe(executed, error);
  EXPECT_EQ(stop.Answer(), 0);
}

// ------------------------------------------------------------ unload

// A completion that arrives while the workspace unloads is dropped: the
// unload, inside the driver's deletion of a device function, would
// otherwise wait for the driver while the completion waits for the
// workspace. The fake driver holds the deletion until the test lets it go.
// Of two functions, the one the unload deletes first is in deletion, and
// the engine drops its operation's completion; the other one's finds the
// workspace gone from the driver's owners (it left them as its unload
// began) and reaches nobody.
TEST_F(DeviceFunctionTest, ACompletionDuringTheUnloadIsDropped) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const FAKE_DRIVER_CONTROL* fake =
      reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  fake->reset();
  gditest::CTempDir dir("gdi_api_");
  const std::string path = dir.File("monitor.log");
  m_coordinator->GDICOStartMonitor(path.c_str());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  uint32_t jobs[2] = {};
  GDIERROR error{};
  for (uint32_t& job : jobs) {
    GDIDeviceFunction* function = Function(m_connection, &job == jobs ? "Func" : "Other");
    ASSERT_NE(function, nullptr);
    GDIOperation* run = nullptr;
    {
      gditest::COutputCapture made(STDOUT_FILENO);
      ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
    }
    fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(run->GDICOExecute(gdictASYNC, &error), 1);
    job = fake->lastJob();
    fake->setResult(0, 0, 0, 0, nullptr);
  }
  const uint32_t timeouts = pa_testMutexTimeouts();

  fake->setHold(true);
  gditest::COutputCapture output(STDOUT_FILENO);
  auto unload = std::async(std::launch::async, [&] { return m_workSpace->GDICOUnloadDriver(); });
  ASSERT_TRUE(fake->waitHeld(60000)) << "the unload is inside the driver";
  auto completion = std::async(std::launch::async, [&] {
    return static_cast<int16_t>(fake->completeLater(jobs[0], 0) | fake->completeLater(jobs[1], 0));
  });
  EXPECT_EQ(completion.wait_for(kPatience), std::future_status::ready) << "the completion did not wait";
  fake->setHold(false);
  fake->release();
  ASSERT_EQ(unload.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(unload.get(), 0);
  completion.wait();
  output.Finish();
  EXPECT_EQ(pa_testMutexTimeouts(), timeouts);
  m_coordinator->GDICOStopMonitor();
  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    EXPECT_TRUE(m_reports.completedOP.empty());
  }
  const std::string log = gditest::ReadFile(path);
  EXPECT_FALSE(Contains(log, "GDIMSGTransferCompleteOp")) << log;
  fake->reset();
  dlclose(library);
}

// While the driver runs the deletion of one connection, the completion of a
// read on another connection of the workspace reaches the application
// without waiting for that deletion, which then ends as the driver answers
// it. The fake driver holds the conclude until the test lets it go.
TEST_F(DeviceFunctionTest, ACompletionForAnotherConnectionIsDeliveredDuringAConnectionsDeletion) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceFunction* function = nullptr;
  GDIComObject* value = nullptr;
  uint32_t job = 0;
  ASSERT_NO_FATAL_FAILURE(ReadPendingOnAnotherConnection(fake, function, value, job));

  // Not caught: the lines of a wait for a lock would fill the pipe.
  fake->setHold(true);
  auto deletion = std::async(std::launch::async, [&] {
    GDIERROR record{};
    return m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record);
  });
  ASSERT_TRUE(fake->waitHeld(60000)) << "the deletion is inside the driver";
  auto completion = std::async(std::launch::async, [&] { return fake->completeLater(job, 0); });
  ASSERT_EQ(completion.wait_for(kPatience), std::future_status::ready);
  EXPECT_NE(deletion.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the completion waited for the end of the deletion";
  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    ASSERT_EQ(m_reports.completedCO.size(), 1u);
    EXPECT_EQ(m_reports.completedCO[0].first, value);
  }
  fake->release();
  EXPECT_EQ(deletion.get(), 0);
  EXPECT_EQ(completion.get(), 0);
  m_connection = nullptr;
}

// A deletion the driver accepts (its completion follows) leaves no API
// object behind that the workspace's walks could still find: the walks
// after it, and the completion, meet only what is there.
TEST_F(DeviceFunctionTest, AnAcceptedConnectionDeletionLeavesNothingForTheWalks) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  ASSERT_NE(Function(m_connection, "Func"), nullptr);
  GDIERROR error{};
  const TTakenOn taken = TakenOn(fake, [&] {
    return m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictASYNC, &error);
  });
  ASSERT_EQ(taken.answer, 1) << error.szText;
  const uint32_t job = taken.job;
  GDIDeviceFunction* found = nullptr;
  EXPECT_EQ(m_workSpace->GDICOGetDevFuncByName("Func", found), kFunctionNotFound);
  GDIDevFuncIterator* functions = nullptr;
  ASSERT_EQ(m_workSpace->GDICOGetDevFuncIterator(functions), 0);
  EXPECT_EQ(functions->GDICOGetFirstItem(found), kEnd);
  GDIDeviceConnectionIterator* connections = nullptr;
  ASSERT_EQ(m_workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
  GDIDeviceConnection* walked = nullptr;
  EXPECT_EQ(connections->GDICOGetFirstItem(walked), kEnd) << "the deleted connection was walked";
  EXPECT_EQ(fake->completeLater(job, 0), 0);
  m_connection = nullptr;
}

// A walk of the workspace over the driver's connections holds each one
// while it looks at it: the completion of a conclude the driver accepted,
// which the driver sends from its own thread and which deletes the engine
// connection there, frees the connection only once the walk has let go.
// The test point stops the walk on the concluded connection; the
// completion comes meanwhile, and the walk goes on once the connection's
// destructor waits for it, or the completion has ended.
TEST_F(DeviceFunctionTest, AnAcceptedConcludeFreesTheConnectionOnlyAfterTheWalksLetGo) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  CStopForDeletion stop(eTestPointLookupHoldsConnection, eTestPointConnectionAwaitsLookups);
  // Each walk goes over every connection: the concluded one is passed over.
  const struct {
    const char* what;
    std::function<int16_t()> walk;
    int16_t passedOver;
  } cases[] = {
      {"the connection iterator",
       [&] {
         GDIDeviceConnectionIterator* connections = nullptr;
         int16_t step = m_workSpace->GDICOGetDeviceConnectionIterator(connections);
         if (step != 0) return step;
         GDIDeviceConnection* walked = nullptr;
         for (step = connections->GDICOGetFirstItem(walked); step == 0; step = connections->GDICOGetNextItem(walked)) {
         }
         return step;
       },
       kEnd},
      {"the device-function iterator",
       [&] {
         GDIDevFuncIterator* functions = nullptr;
         GDIDeviceFunction* found = nullptr;
         const int16_t handed = m_workSpace->GDICOGetDevFuncIterator(functions);
         return handed != 0 ? handed : functions->GDICOGetFirstItem(found);
       },
       kEnd},
      {"the name lookup",
       [&] {
         GDIDeviceFunction* found = nullptr;
         return m_workSpace->GDICOGetDevFuncByName("Func", found);
       },
       kFunctionNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDeviceConnection* doomed = Connect("doomed");
    ASSERT_NE(doomed, nullptr);
    void* const engineConnection =
        static_cast<GDIDeviceConnection_I*>(doomed->GetDCDBaseItemPtr())->GetEngineObject();
    ASSERT_NO_FATAL_FAILURE(WalkBesideAnAcceptedDeletion(
        fake, stop, engineConnection,
        [&](GDIERROR& error) { return m_workSpace->GDICODeleteDeviceConnection(doomed, gdictASYNC, &error); },
        c.walk, c.passedOver));
  }
}

// A connection's walks over its device functions (the search of
// GDICODeleteDeviceFunction, the deletion of the connection's functions)
// hold each function while they look at it: one whose deletion the driver
// accepted stays in the connection until its completion, which the driver
// sends from its own thread and which deletes the engine function there,
// only once the walk has let go. The test point stops the walk on that
// function; the completion comes meanwhile.
TEST_F(DeviceFunctionTest, AnAcceptedFunctionDeletionFreesTheFunctionOnlyAfterTheConnectionsWalksLetGo) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceConnection* second = Connect("second");
  ASSERT_NE(second, nullptr);
  GDIDeviceFunction* elsewhere = Function(second, "Elsewhere");
  ASSERT_NE(elsewhere, nullptr);
  CStopForDeletion stop(eTestPointLookupHoldsFunction, eTestPointDeviceFunctionAwaitsLookups);
  // Each walk goes over every function of the connection; the connection's
  // deletion comes last.
  const struct {
    const char* what;
    std::function<int16_t()> walk;
    int16_t passedOver;
  } cases[] = {
      {"the search for a function of another connection",
       [&] {
         GDIERROR record{};
         gditest::COutputCapture printed(STDOUT_FILENO);
         return m_connection->GDICODeleteDeviceFunction(gdictSYNC, elsewhere, &record);
       },
       kFunctionNotFound},
      {"the connection's deletion",
       [&] {
         GDIERROR record{};
         gditest::COutputCapture printed(STDOUT_FILENO);
         return m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record);
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDeviceFunction* doomed = Function(m_connection, "Doomed");
    ASSERT_NE(doomed, nullptr);
    void* const engineFunction = static_cast<GDIDeviceFunction_I*>(doomed->GetDCDBaseItemPtr())->GetEngineObject();
    ASSERT_NO_FATAL_FAILURE(WalkBesideAnAcceptedDeletion(
        fake, stop, engineFunction,
        [&](GDIERROR& error) { return m_connection->GDICODeleteDeviceFunction(gdictASYNC, doomed, &error); },
        c.walk, c.passedOver));
  }
  m_connection = nullptr;
}

// "ClearAllObject" of the driver's control device (run asynchronously, as a
// macro's transition runs it) and the application's GDICODeleteDeviceFunction
// meet on one device function, in three orders: the application's deletion
// is inside the driver when "ClearAllObject" takes the function; it begins
// once "ClearAllObject" has taken the function; and "ClearAllObject" runs
// whole while the application's deletion is on its way into the engine. One
// of them deletes the function, the other finds it gone or retired; a
// deletion of the application then releases what is retired. The test
// points stop each side where the other one comes in.
TEST_F(DeviceFunctionTest, ClearAllObjectAndTheApplicationsDeletionOfOneFunctionDeleteItOnce) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDRIVER* driver = WorkSpaceObject()->GetDriver();
  // As in a workspace a macro prepared with the hold flag clear, whose
  // "ClearAllObject" the engine follows.
  driver->ResetHoldConnections();
  auto* control = static_cast<VDCONNECTION*>(driver->GetControlVD());
  ASSERT_NE(control, nullptr);
  GDIDEVICEFUNCTION* transitions = nullptr;
  GDIERROR error{};
  {
    gditest::COutputCapture made(STDOUT_FILENO);
    ASSERT_EQ(control->CreateGDIDeviceFunction(STRING("TransitionFct"), STRING("transitions"), 0, transitions,
                                               nullptr, &error),
              0);
  }
  GDIOPERATION* clear = nullptr;
  GDIDATA* input = nullptr;
  GDIDATA* output = nullptr;
  ASSERT_EQ(transitions->InitGDIOperation(STRING("ClearAllObject"), STRING("clear"), clear, input, output),
            0);
  ASSERT_NE(input, nullptr);

  enum TOrder { kDeletionInsideTheDriver, kDeletionAfterTheTaking, kClearAllObjectDuringTheDeletion };
  // Armed on the test's thread, looked at by every thread that passes a
  // test point.
  struct TGate {
    std::mutex lock;
    int32_t point = 0;
    GDIDEVICEFUNCTION* function = nullptr;
    std::function<void()> action;
    void Arm(int32_t at, GDIDEVICEFUNCTION* of, std::function<void()> then) {
      std::lock_guard<std::mutex> guard(lock);
      point = at;
      function = of;
      action = std::move(then);
    }
    bool Armed() {
      std::lock_guard<std::mutex> guard(lock);
      return static_cast<bool>(action);
    }
  } gate;
  SetEngineTestHook(
      [](int32_t point, void* object, void* context) {
        auto* g = static_cast<TGate*>(context);
        std::function<void()> action;
        {
          std::lock_guard<std::mutex> guard(g->lock);
          if (point != g->point || object != g->function) return;
          action.swap(g->action);
        }
        if (action) action();
      },
      &gate);
  const struct {
    const char* what;
    TOrder order;
    int16_t answer;  // the application's first deletion
  } cases[] = {
      {"the application's deletion is inside the driver when ClearAllObject takes the function",
       kDeletionInsideTheDriver, 0},
      {"the application's deletion begins once ClearAllObject has taken the function",
       kDeletionAfterTheTaking, kFunctionNotFound},
      {"ClearAllObject runs while the application's deletion is on its way", kClearAllObjectDuringTheDeletion,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    GDIDEVICEFUNCTION* engineFunction =
        static_cast<GDIDeviceFunction_I*>(function->GetDCDBaseItemPtr())->GetEngineObject();
    VDCONNECTION* connection = engineFunction->GetVDObj();
    const uint32_t handle = connection->GetVDHandle();
    std::memcpy(input->GetDataPtr(), &handle, sizeof handle);
    fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(clear->Execute(1, &error), COERR_ASYNC_OK);
    const uint32_t job = fake->lastJob();
    fake->setResult(0, 0, 0, 0, nullptr);
    const uint32_t deletions = fake->callCount("GDI_DeleteFuncObject");

    auto deleteFunction = [&] {
      GDIERROR record{};
      return m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
    };
    int16_t answer = 1;
    gditest::COutputCapture printed(STDOUT_FILENO);
    switch (c.order) {
      case kDeletionInsideTheDriver: {
        fake->setHold(true);
        auto deletion = std::async(std::launch::async, deleteFunction);
        ASSERT_TRUE(fake->waitHeld(60000)) << "the deletion is inside the driver";
        gate.Arm(eTestPointClearAllObjectTakes, engineFunction, [&] {
          fake->release();
          deletion.wait();
        });
        EXPECT_EQ(fake->completeLater(job, 0), 0);
        answer = deletion.get();
        break;
      }
      case kDeletionAfterTheTaking:
        // The application's deletion runs on a thread of its own, as an
        // application's does, while the completion waits at the point.
        gate.Arm(eTestPointClearAllObjectTakes, engineFunction,
                 [&] { answer = std::async(std::launch::async, deleteFunction).get(); });
        EXPECT_EQ(fake->completeLater(job, 0), 0);
        break;
      case kClearAllObjectDuringTheDeletion:
        gate.Arm(eTestPointDeviceFunctionDeletion, engineFunction,
                 [&] { EXPECT_EQ(fake->completeLater(job, 0), 0); });
        answer = deleteFunction();
        break;
    }
    EXPECT_FALSE(gate.Armed()) << "the test point was not reached";
    gate.Arm(0, nullptr, nullptr);
    EXPECT_EQ(answer, c.answer);
    if (answer != 0) {
      EXPECT_EQ(deleteFunction(), 0) << "the retired function is released";
    }
    printed.Finish();
    EXPECT_EQ(deleteFunction(), kFunctionNotFound) << "a function deleted before";
    EXPECT_EQ(connection->DeviceFunctionCount(), 0u);
    GDIDEVICEFUNCTION* retired = nullptr;
    EXPECT_EQ(connection->GetFirstRetiredDeviceFunction(retired), kEnd) << "a retired function was left";
    EXPECT_LE(fake->callCount("GDI_DeleteFuncObject"), deletions + 1);
  }
  SetEngineTestHook(nullptr, nullptr);
}

// A deletion that answers an error frees nothing the application holds.
// The driver refuses a communication object's deletion (the fake driver),
// or the function's own deletion after its communication objects went on
// the driver (the test driver's script). What still exists on the driver
// stays usable with its values; a communication object the driver deleted
// stays deactivated (-1021) with its values, and its name is free; the
// function is deleted with 0 afterwards. The lookup by name and the walk
// hand out only what works: the deactivated object is passed over, and a
// creation for its declaration, under its name or another, makes a new
// object that reads. (A communication object busy in a completion:
// ARefusedDeletionHasDeletedNothingBeforeIt.)
TEST_F(DeviceFunctionTest, AFailedFunctionDeletionFreesNothingTheApplicationHolds) {
  const struct {
    const char* what;
    bool fakeDriver;    // the fake driver refuses every call, else the test driver's function deletion
    int16_t readAfter;  // what a read of the communication object answers afterwards
    const char* again;  // the instance name the object is made again under (the deleted one's)
  } cases[] = {
      {"the driver refuses the communication object", true, 0, nullptr},
      {"the driver refuses the function; made again under the old name", false, -1021, "v"},
      {"the driver refuses the function; made again under a new name", false, -1021, "w"},
  };
  // What the function's communication-object walk hands out, each item
  // with its instance name's answer.
  auto walk = [](GDIDeviceFunction* function) {
    std::vector<std::pair<GDIComObject*, int16_t>> items;
    GDIComObjectIterator* objects = nullptr;
    EXPECT_EQ(function->GDICOGetComObjectIterator(objects), 0);
    GDIComObject* item = nullptr;
    int16_t result = objects->GDICOGetFirstItem(item);
    for (; result == 0; result = objects->GDICOGetNextItem(item)) {
      char name[512] = {};
      items.emplace_back(item, item != nullptr ? item->GDICOGetInstanceName(&name) : 0);
    }
    EXPECT_EQ(result, kEnd);
    return items;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, c.fakeDriver ? FAKE_DRIVER : TEST_DRIVER_A);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    GDIComObject* value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    GDIDataBaseType* input = nullptr;
    GDIDataBaseType* output = nullptr;
    ASSERT_EQ(value->GDICOGetInputParameterData(input), 0);
    ASSERT_EQ(value->GDICOGetOutputParameterData(output), 0);
    GDIOperation* run = nullptr;
    GDIERROR error{};
    {
      gditest::COutputCapture made(STDOUT_FILENO);
      ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
    }
    GDIDataBaseType* runs = nullptr;
    ASSERT_EQ(run->GDICOGetOutputParameterData(runs), 0);
    if (c.fakeDriver) {
      fake->setResult(-1, 2, 3, 4, nullptr);
    } else {
      Script(function, "fn.DeleteFunction", {-5});
    }
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error), -1008);
    }
    fake->setResult(0, 0, 0, 0, nullptr);
    // The function, its operation and their lookups.
    char name[512] = {};
    EXPECT_EQ(function->GDICOGetInstanceName(&name), 0);
    GDIOperation* foundRun = nullptr;
    EXPECT_EQ(function->GDICOGetOperationByName("r", foundRun), 0);
    EXPECT_EQ(foundRun, run);
    EXPECT_EQ(run->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
    int32_t raw = 0;
    runs->GDIDATAGetValue(reinterpret_cast<unsigned char*>(&raw));
    GDIComObject* foundValue = nullptr;
    EXPECT_EQ(function->GDICOGetComObjectByName("v", foundValue), c.readAfter == 0 ? 0 : kMemberNotFound);
    EXPECT_EQ(foundValue, c.readAfter == 0 ? value : nullptr);
    bool walkedValue = false;
    for (const auto& [item, answer] : walk(function)) {
      walkedValue |= item == value;
      EXPECT_EQ(answer, 0) << "the walk handed out an object that does not work";
    }
    EXPECT_EQ(walkedValue, c.readAfter == 0);
    // The communication object and the values the application holds.
    EXPECT_EQ(value->GDICORead(gdictSYNC, &error), c.readAfter) << error.szText;
    input->GDIDATASetValue(reinterpret_cast<unsigned char*>(&raw));
    output->GDIDATAGetValue(reinterpret_cast<unsigned char*>(&raw));
    if (c.again != nullptr) {
      // Made again: a new object that works, found by its name and walked;
      // asked again under another name, the same one.
      GDIComObject* again = ComObject(function, "value", c.again);
      ASSERT_NE(again, nullptr) << "the name of the deleted object is taken";
      EXPECT_NE(again, value) << "the creation answered with the deactivated object";
      EXPECT_EQ(again->GDICORead(gdictSYNC, &error), 0) << error.szText;
      EXPECT_EQ(ComObject(function, "value", "x"), again);
      EXPECT_EQ(function->GDICOGetComObjectByName(c.again, foundValue), 0);
      EXPECT_EQ(foundValue, again);
      const auto items = walk(function);
      EXPECT_EQ(items, (std::vector<std::pair<GDIComObject*, int16_t>>{{again, 0}}));
      EXPECT_EQ(value->GDICORead(gdictSYNC, &error), -1021) << "the deactivated object stays so";
    }
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error), 0) << error.szText;
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace), 0);
    }
    m_workSpace = nullptr;
    m_connection = nullptr;
  }
}

// A connection deletion that stops at a function the driver refuses: the
// function deleted on the driver before it stays retired (its objects
// answer -1021, its deletion releases it with 0), the refused one stays
// usable, and the connection stays.
TEST_F(DeviceFunctionTest, AFailedConnectionDeletionKeepsTheFunctionsItDeletedRetired) {
  Open();
  GDIDeviceFunction* functions[] = {Function(m_connection, "first"), Function(m_connection, "second")};
  GDIComObject* values[2] = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(functions[i], nullptr);
    values[i] = ComObject(functions[i], "value", "v");
    ASSERT_NE(values[i], nullptr);
  }
  // Whichever goes first is deleted, the second refused.
  Script(functions[0], "fn.DeleteFunction", {0, -5});
  GDIERROR error{};
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &error), -1008);
  }
  char name[512] = {};
  int retired = 0;
  for (int i = 0; i < 2; ++i) {
    const int16_t answer = functions[i]->GDICOGetInstanceName(&name);
    EXPECT_TRUE(answer == 0 || answer == -1021) << answer;
    retired += answer == -1021 ? 1 : 0;
    EXPECT_EQ(values[i]->GDICORead(gdictSYNC, &error), -1021) << "deleted on the driver";
  }
  EXPECT_EQ(retired, 1);
  EXPECT_EQ(m_connection->GDICOGetInstanceName(&name), 0);
  for (GDIDeviceFunction* function : functions) {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error), 0) << error.szText;
  }
}

// A completion for a communication object of a device function that is
// being deleted, through the device function's deletion and through its
// connection's. The deletion is held inside the driver in its first call
// (the transition of the working virtual device, before the object it
// walks first goes); meanwhile the read of one of the two objects
// completes. The deletion took the function and its members before that
// call, so the completion is dropped at once, whichever object it is for:
// its callback never runs, and the deletion goes through. A read on
// another connection answers 0 afterwards. (A callback that runs before
// the deletion comes refuses it: ARefusedDeletionHasDeletedNothingBeforeIt.)
TEST_F(DeviceFunctionTest, ACompletionThatMeetsTheDeletionInsideTheDriverIsDropped) {
  const struct {
    const char* what;
    bool connection;        // the connection is deleted, else the function
    bool completesSecond;   // the read of the object walked second completes, else of the first
  } cases[] = {
      {"the object walked second, on the function's road", false, true},
      {"the object walked second, on the connection's road", true, true},
      {"the object walked first, on the function's road", false, false},
      {"the object walked first, on the connection's road", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceConnection* other = Connect("other");
    ASSERT_NE(other, nullptr);
    GDIDeviceFunction* otherFunction = Function(other, "Other");
    ASSERT_NE(otherFunction, nullptr);
    GDIComObject* otherValue = ComObject(otherFunction, "value", "v");
    ASSERT_NE(otherValue, nullptr);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    // In the order the deletion walks them.
    const std::array<GDIComObject*, 2> objects = TwoObjectsInWalkOrder(function);
    ASSERT_NE(objects[0], nullptr);
    GDIComObject* completed = objects[c.completesSecond ? 1 : 0];
    GDIDataBaseType* output = nullptr;
    ASSERT_EQ(completed->GDICOGetOutputParameterData(output), 0);
    GDIERROR error{};
    fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(completed->GDICORead(gdictASYNC, &error), 1);
    const uint32_t job = fake->lastJob();
    fake->setResult(0, 0, 0, 0, nullptr);
    m_reports.HoldNextCompletion(output);
    fake->setHold(true);
    auto deletion = std::async(std::launch::async, [&] {
      GDIERROR record{};
      return c.connection ? m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record)
                          : m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
    });
    ASSERT_TRUE(fake->waitHeld(60000)) << "the deletion is inside the driver";
    auto completion = std::async(std::launch::async, [&] { return fake->completeLater(job, 0); });
    const bool dropped = completion.wait_for(kPatience) == std::future_status::ready;
    fake->release();
    if (!dropped) {
      m_reports.ReleaseCompletion();
    }
    ASSERT_TRUE(dropped) << "the completion waited for the deletion";
    ASSERT_EQ(deletion.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(deletion.get(), 0);
    m_reports.ReleaseCompletion();
    EXPECT_EQ(completion.get(), 0);
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.holdCompletion = false;
      EXPECT_EQ(m_reports.completedCO.size(), 0u);
      EXPECT_FALSE(m_reports.inCompletion);
    }
    EXPECT_EQ(otherValue->GDICORead(gdictSYNC, &error), 0) << error.szText;
    DeleteWorkSpace();
  }
}

// A function's deletion that a member in use refuses has deleted nothing
// before it decided so: the member is an operation or a communication
// object whose completion callback runs (held) when the deletion comes,
// or a communication object whose read the driver holds, each behind
// another communication object in the deletion's walk. The deletion
// answers -1033 while that member is still in use, no communication object
// was deleted on the driver, every object reads as before, and the read
// that was accepted before the deletion completes to the application. Once
// the member is free, the deletion goes through. The connection's deletion
// decides the busy read the same way (a callback it waits for instead: see
// the test of the connection deletion beside a callback).
TEST_F(DeviceFunctionTest, ARefusedDeletionHasDeletedNothingBeforeIt) {
  enum TInUse { eOperationInCallback, eComObjectInCallback, eComObjectReading };
  const struct {
    const char* what;
    TInUse inUse;
    bool connection;  // the connection is deleted, else the function
  } cases[] = {
      {"an operation in its completion callback", eOperationInCallback, false},
      {"a communication object in its completion callback", eComObjectInCallback, false},
      {"a communication object whose read the driver holds", eComObjectReading, false},
      {"a communication object whose read the driver holds, the connection's deletion", eComObjectReading,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    // In the order the deletion walked them.
    const std::array<GDIComObject*, 2> objects = TwoObjectsInWalkOrder(function);
    ASSERT_NE(objects[0], nullptr);
    GDIOperation* run = nullptr;
    GDIERROR error{};
    {
      gditest::COutputCapture made(STDOUT_FILENO);
      ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
    }
    // The read of the first object is accepted before the deletion: its
    // completion must still reach the application after the refusal.
    fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(objects[0]->GDICORead(gdictASYNC, &error), 1);
    const uint32_t acceptedRead = fake->lastJob();
    std::future<int16_t> inUse;
    if (c.inUse == eComObjectReading) {
      fake->setResult(0, 0, 0, 0, nullptr);
      fake->setHoldEntry("GDI_Read");
      fake->setHold(true);
      inUse = std::async(std::launch::async, [&] {
        GDIERROR record{};
        return objects[1]->GDICORead(gdictSYNC, &record);
      });
      ASSERT_TRUE(fake->waitHeld(60000)) << "the read is inside the driver";
    } else {
      const int16_t started = c.inUse == eOperationInCallback ? run->GDICOExecute(gdictASYNC, &error)
                                                              : objects[1]->GDICORead(gdictASYNC, &error);
      ASSERT_EQ(started, 1);
      const uint32_t job = fake->lastJob();
      fake->setResult(0, 0, 0, 0, nullptr);
      m_reports.HoldNextCompletion();
      // Once let go, the callback calls the connection, as the Java binding
      // does in every callback.
      GDIDeviceConnection* const connectionObject = m_connection;
      {
        std::lock_guard<std::mutex> guard(m_reports.lock);
        m_reports.callbackAnswers.clear();
        m_reports.inCallback = [connectionObject]() -> int16_t {
          return connectionObject->GetParentObj() != nullptr ? 0 : -1;
        };
      }
      inUse = std::async(std::launch::async, [&fake, job] { return fake->completeLater(job, 0); });
      ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.inCompletion; }));
    }
    auto deletion = std::async(std::launch::async, [&] {
      GDIERROR record{};
      gditest::COutputCapture output(STDOUT_FILENO);
      return c.connection ? m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record)
                          : m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
    });
    const bool answered = deletion.wait_for(kPatience) == std::future_status::ready;
    // The member is let go only once the deletion has answered.
    if (c.inUse == eComObjectReading) {
      fake->setHold(false);
      fake->release();
      fake->setHoldEntry(nullptr);
    } else {
      m_reports.ReleaseCompletion();
    }
    ASSERT_TRUE(answered) << "the deletion waited for the member in use";
    EXPECT_EQ(deletion.get(), kLocked);
    EXPECT_EQ(inUse.get(), 0);
    EXPECT_EQ(fake->callCount("GDI_DeleteCommObject"), 0u)
        << "a communication object was deleted on the driver";
    EXPECT_EQ(fake->callCount("GDI_DeleteFuncObject"), 0u);
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.holdCompletion = false;
      m_reports.inCallback = nullptr;
      if (c.inUse != eComObjectReading) {
        EXPECT_EQ(m_reports.callbackAnswers, std::vector<int16_t>{0}) << "the callback found the workspace";
      }
      m_reports.completedCO.clear();
      m_reports.completedOP.clear();
    }
    EXPECT_EQ(fake->completeLater(acceptedRead, 0), 0);
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      ASSERT_EQ(m_reports.completedCO.size(), 1u) << "the accepted read's completion was lost";
      EXPECT_EQ(m_reports.completedCO[0].first, objects[0]);
    }
    for (GDIComObject* object : objects) {
      EXPECT_EQ(object->GDICORead(gdictSYNC, &error), 0) << "the refused deletion changed the object";
    }
    EXPECT_EQ(run->GDICOExecute(gdictSYNC, &error), 0) << "the refused deletion changed the operation";
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(c.connection ? m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &error)
                             : m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error),
                0);
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(m_workSpace), 0);
    }
    m_workSpace = nullptr;
    m_connection = nullptr;
  }
}

// An information report of a communication object comes while the
// object's function or connection is being deleted (the deletion is inside
// the driver, deleting the function's other communication object). Its
// callback would call the connection, as the Java binding does in every
// callback, and wait for the deletion that holds the connection, while the
// deletion comes to the object next: the report is answered -1033 at once,
// as for an object whose deletion holds its lock, never reaches the
// application, and the deletion goes through.
TEST_F(DeviceFunctionTest, AReportBesideItsObjectsDeletionIsAnsweredLocked) {
  for (const bool connection : {false, true}) {
    SCOPED_TRACE(connection ? "the connection's deletion" : "the function's deletion");
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    // In the order the deletion walks them: the report is for the second.
    const std::array<GDIComObject*, 2> objects = TwoObjectsInWalkOrder(function);
    ASSERT_NE(objects[0], nullptr);
    const uint32_t id = ObjectOf(objects[1])->GetEngineObject()->GetGlobObjId();
    GDIDeviceConnection* const connectionObject = m_connection;
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.reports.clear();
      m_reports.callbackAnswers.clear();
      m_reports.inReport = [connectionObject]() -> int16_t {
        return connectionObject->GetParentObj() != nullptr ? 0 : -1;
      };
    }
    fake->setHoldEntry("GDI_DeleteCommObject");
    fake->setHold(true);
    auto deletion = std::async(std::launch::async, [&] {
      GDIERROR record{};
      gditest::COutputCapture output(STDOUT_FILENO);
      return connection ? m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record)
                        : m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
    });
    ASSERT_TRUE(fake->waitHeld(60000)) << "the deletion is inside the driver";
    auto report = std::async(std::launch::async, [&] {
      bool released = false;
      return fake->push(true, id, 1, 1, &released);
    });
    const bool reportAnswered = report.wait_for(kPatience) == std::future_status::ready;
    fake->setHold(false);
    fake->release();
    fake->setHoldEntry(nullptr);
    if (deletion.wait_for(kPatience) != std::future_status::ready) {
      std::fprintf(stderr, "the deletion waits for the report whose callback waits for the deletion\n");
      std::_Exit(1);
    }
    ASSERT_TRUE(reportAnswered) << "the report waited for the deletion";
    EXPECT_EQ(report.get(), kLocked);
    EXPECT_EQ(deletion.get(), 0);
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.inReport = nullptr;
      EXPECT_TRUE(m_reports.reports.empty()) << "the report reached the application beside the deletion";
      EXPECT_TRUE(m_reports.callbackAnswers.empty());
    }
    DeleteWorkSpace();
  }
}

// A connection's deletion from a plain thread while the completion callback
// of one of the connection's objects runs waits for the callback at the
// workspace's lock, and then deletes everything. The callback meanwhile
// waits for another thread that calls the workspace and the connection:
// those calls answer beside the waiting deletion, so nothing hangs.
TEST_F(DeviceFunctionTest, AConnectionDeletionWaitsForACallbackOfItsObjectThatWaitsForACallerOfIt) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIComObject* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  GDIERROR error{};
  const TTakenOn read = TakenOn(fake, [&] { return value->GDICORead(gdictASYNC, &error); });
  ASSERT_EQ(read.answer, 1);
  const uint32_t job = read.job;
  GDIWorkSpace* const workSpace = m_workSpace;
  GDIDeviceConnection* const connection = m_connection;
  // The calls of the other thread, each with its answer.
  std::vector<int16_t> otherAnswers;
  m_reports.HoldNextCompletion();
  m_reports.inCompletionOf = [&](GDIComObject*) -> int16_t {
    auto other = std::async(std::launch::async, [&] {
      GDIDeviceFunction* found = nullptr;
      char name[512] = {};
      return std::vector<int16_t>{workSpace->GDICOGetDevFuncByName("Func", found),
                                  connection->GDICOGetInstanceName(&name)};
    });
    if (other.wait_for(kPatience) != std::future_status::ready) {
      std::fprintf(stderr, "the callback's caller of the workspace hangs beside the connection's deletion\n");
      std::_Exit(1);
    }
    otherAnswers = other.get();
    return 0;
  };
  auto completion = std::async(std::launch::async, [&] { return fake->completeLater(job, 0); });
  ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.inCompletion; }));
  auto* workSpaceObject = static_cast<GDIWorkSpace_I*>(m_workSpace->GetDCDBaseItemPtr());
  gditest::CTestPointSeen deletionWaits(eTestPointObjectLockWaits, &workSpaceObject->ObjSave());
  auto deletion = std::async(std::launch::async, [&] {
    GDIERROR record{};
    gditest::COutputCapture output(STDOUT_FILENO);
    return m_workSpace->GDICODeleteDeviceConnection(connection, gdictSYNC, &record);
  });
  ASSERT_TRUE(deletionWaits.WaitForPass()) << "the deletion does not wait for the callback";
  m_reports.ReleaseCompletion();
  ASSERT_EQ(deletion.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(deletion.get(), 0);
  EXPECT_EQ(completion.get(), 0);
  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    m_reports.holdCompletion = false;
    m_reports.inCompletionOf = nullptr;
    ASSERT_EQ(m_reports.completedCO.size(), 1u);
    EXPECT_EQ(m_reports.completedCO[0].first, value);
  }
  EXPECT_EQ(otherAnswers, (std::vector<int16_t>{0, 0}));
  EXPECT_EQ(fake->callCount("GDI_Conclude"), 1u);
  m_connection = nullptr;
}

// The completion of an operation's execution comes while the application
// deletes the operation's function or its connection on another thread (the
// deletion is inside the driver, deleting the function's communication
// object). The deletion took the operation with the function before its
// first driver call: the completion is dropped at once, its callback (which
// would call the connection, as the Java binding does in every callback,
// and wait for the deletion that holds it) never runs, and the deletion
// goes through.
TEST_F(DeviceFunctionTest, AnOperationsCompletionBesideItsFunctionsDeletionIsDroppedAtOnce) {
  for (const bool connection : {false, true}) {
    SCOPED_TRACE(connection ? "the connection's deletion" : "the function's deletion");
    CFakeDriver fake;
    ASSERT_TRUE(fake.IsLoaded());
    Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
    GDIDeviceFunction* function = Function(m_connection, "Func");
    ASSERT_NE(function, nullptr);
    ASSERT_NE(ComObject(function, "value", "v"), nullptr);
    GDIOperation* run = nullptr;
    GDIERROR error{};
    {
      gditest::COutputCapture made(STDOUT_FILENO);
      ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
    }
    fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(run->GDICOExecute(gdictASYNC, &error), 1);
    const uint32_t job = fake->lastJob();
    fake->setResult(0, 0, 0, 0, nullptr);
    GDIDeviceConnection* const connectionObject = m_connection;
    m_reports.HoldNextCompletion();
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.callbackAnswers.clear();
      m_reports.inCallback = [connectionObject]() -> int16_t {
        return connectionObject->GetParentObj() != nullptr ? 0 : -1;
      };
    }
    fake->setHold(true);
    auto deletion = std::async(std::launch::async, [&] {
      GDIERROR record{};
      gditest::COutputCapture output(STDOUT_FILENO);
      return connection ? m_workSpace->GDICODeleteDeviceConnection(m_connection, gdictSYNC, &record)
                        : m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &record);
    });
    ASSERT_TRUE(fake->waitHeld(60000)) << "the deletion is inside the driver";
    auto completion = std::async(std::launch::async, [&] { return fake->completeLater(job, 0); });
    const bool dropped = completion.wait_for(kPatience) == std::future_status::ready;
    fake->setHold(false);
    fake->release();
    const bool answered = deletion.wait_for(kPatience) == std::future_status::ready;
    m_reports.ReleaseCompletion();
    if (!answered) {
      std::fprintf(stderr, "the deletion waits for the callback that waits for the deletion\n");
      std::_Exit(1);
    }
    EXPECT_TRUE(dropped) << "the completion waited for the deletion";
    EXPECT_EQ(deletion.get(), 0);
    EXPECT_EQ(completion.get(), 0);
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.holdCompletion = false;
      m_reports.inCallback = nullptr;
      EXPECT_TRUE(m_reports.completedOP.empty()) << "the callback ran beside the deletion";
      EXPECT_TRUE(m_reports.callbackAnswers.empty());
    }
    DeleteWorkSpace();
  }
}

// A function's deletion is refused because the completion callback of one
// of its operations runs; the completion of its other operation arrives
// while the deletion finds the first in use. The refused deletion changed
// nothing: that completion reaches the application as it would have
// without the deletion.
TEST_F(DeviceFunctionTest, ARefusedDeletionLosesNoCompletionOfTheFunctionsOtherMembers) {
  CFakeDriver fake;
  ASSERT_TRUE(fake.IsLoaded());
  Open(&OnInformationReport, &OnAccept, FAKE_DRIVER);
  GDIDeviceFunction* function = Function(m_connection, "Func");
  ASSERT_NE(function, nullptr);
  GDIOperation* run = nullptr;
  GDIOperation* other = nullptr;
  GDIERROR error{};
  {
    gditest::COutputCapture made(STDOUT_FILENO);
    ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
    ASSERT_EQ(function->GDICOCreateOperation("run", "o", other, &error), 0);
  }
  fake->setResult(1, 0, 0, 0, nullptr);
  ASSERT_EQ(run->GDICOExecute(gdictASYNC, &error), 1);
  const uint32_t runJob = fake->lastJob();
  ASSERT_EQ(other->GDICOExecute(gdictASYNC, &error), 1);
  const uint32_t otherJob = fake->lastJob();
  fake->setResult(0, 0, 0, 0, nullptr);
  m_reports.HoldNextCompletion();
  auto running = std::async(std::launch::async, [&] { return fake->completeLater(runJob, 0); });
  ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.inCompletion; }));
  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    m_reports.holdCompletion = false;
  }
  // Where the deletion finds the first operation in use, the other's
  // completion comes and goes as far as it can: it ends, or it waits for
  // the operation.
  struct CMeeting {
    const FAKE_DRIVER_CONTROL* fake = nullptr;
    uint32_t otherJob = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::future<int16_t> completing;
    std::thread::id deletingThread;
    bool otherWaits = false;
    bool otherEnded = false;
    static void Hook(int32_t point, void*, void* context) {
      auto* self = static_cast<CMeeting*>(context);
      std::unique_lock<std::mutex> guard(self->lock);
      // The completion comes on a thread of the driver's own.
      if (point == eTestPointObjectLockWaits && self->completing.valid() &&
          std::this_thread::get_id() != self->deletingThread) {
        self->otherWaits = true;
        self->changed.notify_all();
        return;
      }
      if (point != eTestPointDeletionFindsMemberInUse || self->completing.valid()) return;
      self->deletingThread = std::this_thread::get_id();
      self->completing = std::async(std::launch::async, [self] {
        const int16_t answer = self->fake->completeLater(self->otherJob, 0);
        {
          std::lock_guard<std::mutex> own(self->lock);
          self->otherEnded = true;
        }
        self->changed.notify_all();
        return answer;
      });
      self->changed.wait_for(guard, kPatience, [self] { return self->otherWaits || self->otherEnded; });
    }
  } meeting;
  meeting.fake = fake.Control();
  meeting.otherJob = otherJob;
  SetEngineTestHook(&CMeeting::Hook, &meeting);
  int16_t deleted = 0;
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    deleted = m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error);
  }
  SetEngineTestHook(nullptr, nullptr);
  EXPECT_EQ(deleted, kLocked);
  ASSERT_TRUE(meeting.completing.valid()) << "the deletion did not find the operation in use";
  EXPECT_EQ(meeting.completing.get(), 0);
  m_reports.ReleaseCompletion();
  EXPECT_EQ(running.get(), 0);

  {
    std::lock_guard<std::mutex> guard(m_reports.lock);
    const std::vector<GDIOperation*> expected = {other, run};
    std::vector<GDIOperation*> completed;
    for (const auto& [operation, record] : m_reports.completedOP) completed.push_back(operation);
    EXPECT_EQ(completed, expected) << "the other operation's completion was lost";
  }
  gditest::COutputCapture output(STDOUT_FILENO);
  EXPECT_EQ(m_connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error), 0);
}

// The completion callbacks of two workspaces run at once, and each tears
// down the other's workspace (deletes it, unloads its driver, or deletes
// its connection), which waits for the callbacks of that workspace: the
// first one that waits is let wait, the second, which would wait for it in
// turn, is refused (-1033) instead of waiting for ever; its callback
// returns, and the first one ends.
TEST_F(DeviceFunctionTest, TwoCallbacksTearingDownEachOthersWorkspaceDoNotWaitForEachOther) {
  struct TTwo {
    GDICoordinator* coordinator;
    GDIWorkSpace* workSpaces[2];
    GDIDeviceConnection* connections[2];
  };
  using TCall = int16_t (*)(TTwo&, int target);
  const TCall deleteWorkSpace = [](TTwo& two, int target) {
    return two.coordinator->GDICODeleteGDIWorkSpace(two.workSpaces[target]);
  };
  const TCall unload = [](TTwo& two, int target) { return two.workSpaces[target]->GDICOUnloadDriver(); };
  const TCall deleteConnection = [](TTwo& two, int target) {
    GDIERROR error{};
    return two.workSpaces[target]->GDICODeleteDeviceConnection(two.connections[target], gdictSYNC, &error);
  };
  const struct {
    const char* what;
    TCall calls[2];  // the call of each workspace's callback on the other workspace
  } cases[] = {
      {"two deletions", {deleteWorkSpace, deleteWorkSpace}},
      {"two unloads", {unload, unload}},
      {"two connection deletions", {deleteConnection, deleteConnection}},
      {"a deletion and an unload", {deleteWorkSpace, unload}},
      {"a connection deletion and a deletion", {deleteConnection, deleteWorkSpace}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    TTwo two{m_coordinator.get(), {m_workSpace, nullptr}, {m_connection, nullptr}};
    ASSERT_EQ(m_coordinator->GDICOCreateGDIWorkSpace(two.workSpaces[1], &OnCompleteCO, &OnCompleteOP,
                                                     &OnInformationReport, &OnException, &OnAccept, nullptr,
                                                     nullptr, nullptr, 30000),
              0);
    GDIERROR error{};
    int16_t loaded = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      loaded = two.workSpaces[1]->GDICOLoadDriver(kDCD.c_str(), TEST_DRIVER_B, "en_US", &error, 1);
    }
    ASSERT_EQ(loaded, 0) << error.szText;
    two.connections[1] = apitest::ConnectTestModule(two.workSpaces[1], "bench");
    ASSERT_NE(two.connections[1], nullptr);
    GDIComObject* values[2] = {};
    for (int i = 0; i < 2; ++i) {
      GDIDeviceFunction* function = Function(two.connections[i], "Func");
      ASSERT_NE(function, nullptr);
      values[i] = ComObject(function, "value", "v");
      ASSERT_NE(values[i], nullptr);
      Script(function, "value.ReadRun", {kActContinued});
      ASSERT_EQ(two.connections[i]->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;
    }
    std::atomic<int16_t> answers[2] = {{1}, {1}};
    m_reports.HoldNextCompletion();
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.callbackAnswers.clear();
      m_reports.inCompletionOf = [&](GDIComObject* object) {
        const int own = object == values[0] ? 0 : 1;
        answers[own] = c.calls[own](two, 1 - own);
        return answers[own].load();
      };
    }
    for (GDIComObject* value : values) ASSERT_EQ(value->GDICORead(gdictASYNC, &error), 1) << error.szText;
    ASSERT_TRUE(m_reports.WaitFor([&] { return m_reports.completionsHeld == 2; }));
    m_reports.ReleaseCompletion();
    if (!m_reports.WaitFor([&] { return m_reports.callbackAnswers.size() == 2; })) {
      std::fprintf(stderr, "%s: the two wait for each other\n", c.what);
      std::_Exit(1);
    }
    {
      std::lock_guard<std::mutex> guard(m_reports.lock);
      m_reports.holdCompletion = false;
      m_reports.inCompletionOf = nullptr;
    }
    const int16_t answered[2] = {answers[0], answers[1]};
    EXPECT_TRUE((answered[0] == 0 && answered[1] == kLocked) || (answered[0] == kLocked && answered[1] == 0))
        << answered[0] << " " << answered[1];
    // What is left goes.
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      for (int i = 0; i < 2; ++i) {
        const bool deleted = c.calls[1 - i] == deleteWorkSpace && answered[1 - i] == 0;
        if (!deleted) {
          EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(two.workSpaces[i]), 0) << i;
        }
      }
    }
    m_workSpace = nullptr;
    m_connection = nullptr;
  }
}

}  // namespace
