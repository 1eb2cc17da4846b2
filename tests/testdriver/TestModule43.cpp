/*
 * Runs a virtual device whose steps mostly take their return code from TestScript, under a key
 * made of a prefix and the step's name. The registered factories make the virtual device; it makes
 * the device and the function objects, and the device makes the connection. Attributes and
 * operations reach that connection through their function object, its virtual device and the
 * device. A step that starts a connection job stores the action in m_PendingIO, and the next run
 * of the step collects the result instead of asking the script again. Shared counters record what
 * was created and deleted.
 */
#include "TestModule43.h"

#include <cstring>

#include "CTCtrl.h"
#include "TestScript.h"
#include "VDCtrl.h"

// A function-local static is built on the first call, so the counters are ready even when another
// static object's constructor asks for them.
TestModuleCounters& GetTestModuleCounters() {
  static TestModuleCounters counters;
  return counters;
}

namespace {

// Both factories raise the same counter, and the destructor of the common base raises vdsDeleted,
// so the two numbers cover modules 100 and 101 together.
CVD* MakeTestVD() {
  ++GetTestModuleCounters().vdsCreated;
  return new TestVD43();
}

CVD* MakeOtherHooksVD() {
  ++GetTestModuleCounters().vdsCreated;
  return new TestVD43OtherHooks();
}

// Constructed during static initialisation, which hands each factory over under its module id
// before any test asks for it.
CVDModuleRegistrar s_TestModuleRegistrar(kTestModuleId, &MakeTestVD);
CVDModuleRegistrar s_OtherHooksRegistrar(kTestOtherHooksModuleId, &MakeOtherHooksVD);

// An unchecked cast: the pointer must be null or lead to a TestInitData. Null stays null, which is
// why the callers test the result.
const TestInitData* InitDataOf(void* initData) {
  return static_cast<const TestInitData*>(initData);
}

// Reads a fixed-size field that need not end in a zero. A 4-byte field holding ABCD gives "ABCD",
// and one holding AB and two zeros gives "AB"; reading never passes size.
std::string TextOf(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

// ---- error texts ----

int16_t TestDITError43::LookupDIT(int16_t code, CCommTask*, EXE_ERROR* record) {
  // The accepted span runs from -32600 to -32452, errors and warnings together. A code outside it
  // leaves the record and the text unchanged.
  if (code < GetErrorLowerBound() || code > GetMessageUpperBound()) return -1;
  if (record) {
    record->Qual = 3;
    record->Grade = 1;
    // Code -32590 becomes -32590 + 32600 = 10, and the first warning, -32482, becomes 118. The
    // largest result is 148, so the cast loses nothing.
    record->Code = static_cast<int16_t>(code - GetErrorLowerBound());
  }
  SetText("device error @1@");
  // An error and an unknown code both return -1, so the return value alone does not tell them
  // apart.
  return IsError(code) ? -1 : 0;
}

// ---- connection and device ----

TestConnection43::TestConnection43(uint32_t connectId, CDevice* device)
    : CConnection("TestConnection", connectId, device, 0) {}

// The error object goes to the base class and the destructor here does not free it;
// TestVD43Base::DeleteDevice does that.
TestDevice43::TestDevice43(const std::string& name, uint32_t maxVDs, CGDIError* errorObject)
    : CDevice("TestDevice43", name.c_str(), "1234", errorObject), m_MaxVDs(maxVDs) {}

TestDevice43::~TestDevice43() = default;

int16_t TestDevice43::_CreateConnection(CVD*, void*, uint32_t connectId, CConnection** connection,
                                        CCommTask* task, EXE_ERROR*) {
  // The script is asked before anything is allocated, so a refusal leaves *connection unwritten
  // and nothing to free.
  int16_t r = TestScript::Get().Act(nullptr, "device._CreateConnection", task);
  if (r != 0) return r;
  *connection = new TestConnection43(connectId, this);
  return 0;
}

int16_t TestDevice43::_DeleteConnection(uint32_t, CConnection* connection, CCommTask* task, EXE_ERROR*) {
  int16_t r = TestScript::Get().Act(nullptr, "device._DeleteConnection", task);
  // A refusal returns before the connection is touched, so it stays open and usable.
  if (r != 0) return r;
  // Closed first, then parted from its extension, then freed. The results of both calls are
  // ignored, so a failure in either does not keep the object alive.
  connection->CloseConnection(task, nullptr);
  connection->ConcludeExtension(task, nullptr);
  delete connection;
  return 0;
}

int16_t TestDevice43::OnIODeviceComplete(CCommTask* task, EXE_ERROR*) {
  return TestScript::Get().Act(nullptr, "device.OnIODeviceComplete", task);
}

bool TestDevice43::CanAttachVD(CVD* vd) {
  // The hook is given no task, so a local one serves the count.
  CCommTask task(Placeholder_Call);
  uint32_t count = 0;
  CountVDs(vd->GetModuleId(), &count, &task, nullptr);
  // Only virtual devices of vd's own module are counted. With a limit of 2, a count of 0 or 1
  // admits vd and a count of 2 refuses it.
  return count < m_MaxVDs;
}

// ---- virtual devices ----

TestVD43Base::TestVD43Base(const char* name, uint32_t moduleId) : CVD(name, moduleId, 1, 0) {
  CCommTask task(Placeholder_Call);
  // The second argument is the number of objects allowed: 2, then the largest uint32_t for no
  // practical limit, then 0 for two classes. kTestUnregisteredNotCreatableClass is left out on
  // purpose of the test, although GetFuncObjectClass lists it.
  RegisterFuncObjectClass(kTestFunctionClass, 2, &task, nullptr);
  RegisterFuncObjectClass(kTestUnlimitedClass, static_cast<uint32_t>(-1), &task, nullptr);
  RegisterFuncObjectClass(kTestNoObjectClass, 0, &task, nullptr);
  RegisterFuncObjectClass(kTestNotCreatableClass, 0, &task, nullptr);
}

// Takes back the registrations of the constructor with the same classes and numbers; a change to
// one list has to be made in the other.
TestVD43Base::~TestVD43Base() {
  CCommTask task(Placeholder_Call);
  UnregisterFuncObjectClass(kTestFunctionClass, 2, &task, nullptr);
  UnregisterFuncObjectClass(kTestUnlimitedClass, static_cast<uint32_t>(-1), &task, nullptr);
  UnregisterFuncObjectClass(kTestNoObjectClass, 0, &task, nullptr);
  UnregisterFuncObjectClass(kTestNotCreatableClass, 0, &task, nullptr);
  ++GetTestModuleCounters().vdsDeleted;
}

uint32_t TestVD43Base::GetFuncObjectClass(uint32_t index) {
  static const uint32_t kClasses[] = {kTestFunctionClass, kTestUnlimitedClass, kTestNoObjectClass,
                                      kTestNotCreatableClass, kTestUnregisteredNotCreatableClass};
  // The bound has to agree with the array and with GetFuncObjectClassCount, which also says 5. An
  // index of 5 or more gives 0.
  return index < 5 ? kClasses[index] : 0;
}

int16_t TestVD43Base::Step(const char* name, CCommTask* task) {
  // The key is the prefix plus the step name, so Step("_Initiate", task) looks up "vd._Initiate".
  return TestScript::Get().Act(this, std::string(kKeyVD) + name, task);
}

int16_t TestVD43Base::Poll(const char* transition, bool* repeat, CCommTask* task) {
  std::string key = std::string(kKeyVD) + transition + "Poll";
  int16_t r = TestScript::Get().Act(this, key, task);
  // A second script entry decides the repeat flag: "vd.StartWorkingPoll" gives the return code and
  // "vd.StartWorkingPoll.repeat" the flag. The entry is taken only when the caller passed a
  // pointer, and the flag is written even if the step failed.
  if (repeat) *repeat = TestScript::Get().Next(key + ".repeat") != 0;
  return r;
}

std::string TestVD43Base::GetDeviceName(void* initData) {
  const TestInitData* data = InitDataOf(initData);
  // Without init data, or with an empty name field, the name is "TestDevice", so all virtual
  // devices set up that way ask for the same device.
  return (data && data->deviceName[0]) ? TextOf(data->deviceName, sizeof(data->deviceName))
                                       : std::string("TestDevice");
}

int16_t TestVD43Base::CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                                   EXE_ERROR* record) {
  const TestInitData* data = InitDataOf(initData);
  // A refusal in the init data comes before the script, so it uses up no scripted answer. Both
  // refusals return before any allocation and leave *device alone.
  if (data && data->refuse) return SetError(static_cast<int16_t>(data->refuse), task, record);
  if (int16_t r = Step("CreateDevice", task); r != 0) return r;
  // Copied into the virtual device because GetVDInitData hands out the address of m_InitData.
  // Without init data the member is left as it was.
  if (data) m_InitData = *data;
  // The device's error object goes with the device (DeleteDevice).
  auto* errorObject = new TestDITError43(this);
  *device = new TestDevice43(deviceName, (data && data->maxVDs) ? data->maxVDs : 2, errorObject);
  ++GetTestModuleCounters().devicesCreated;
  return 0;
}

int16_t TestVD43Base::DeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR*) {
  // A scripted refusal keeps both the device and its error object.
  int16_t r = Step("DeleteDevice", task);
  if (r != 0) return r;
  // A null device counts as success but does not raise devicesDeleted.
  if (!device) return 0;
  // Fetched while the device still exists, and freed after it, so the device has its error object
  // throughout its own destruction.
  CGDIError* errorObject = device->GetErrorObject();
  delete device;
  delete errorObject;
  ++GetTestModuleCounters().devicesDeleted;
  return 0;
}

// Looks the connection up by its id on each call and stores no pointer, so there is none to reset
// when the connection is deleted. The result starts as null and callers must test it.
CConnection* TestVD43Base::GetConnection() {
  if (!m_pDevice) return nullptr;
  CCommTask task(Placeholder_Call);
  CConnection* connection = nullptr;
  m_pDevice->GetConnectionByConnectId(kTestConnectId, &connection, &task, nullptr);
  return connection;
}

int16_t TestVD43Base::_Initiate(void* initData, CCommTask* task, EXE_ERROR* record) {
  int16_t r = Step("_Initiate", task);
  if (r != 0) return r;
  const TestInitData* data = InitDataOf(initData);
  CConnection* connection = GetConnection();
  // Missing init data, an empty extension name or a missing connection is not an error: the
  // virtual device then works without an open connection.
  if (!data || !data->extension[0] || !connection) return 0;
  std::string module = TextOf(data->extension, sizeof(data->extension));
  // The extension is initiated before the connection is opened on it, and a failure here returns
  // before the opening is tried.
  r = connection->InitiateExtension(0, module.c_str(), "GDI_EIP:3.0", task, record);
  if (r != 0) return r;
  return connection->OpenConnection(true, "SOCK1", nullptr, 0, task, record);
}

int16_t TestVD43Base::_Conclude(CCommTask* task, EXE_ERROR*) {
  int16_t r = Step("_Conclude", task);
  if (r != 0) return r;
  if (CConnection* connection = GetConnection()) {
    // The reverse order of _Initiate, with the results ignored. The connection object itself
    // remains; _DeleteConnection frees it.
    connection->CloseConnection(task, nullptr);
    connection->ConcludeExtension(task, nullptr);
  }
  return 0;
}

int16_t TestVD43Base::_CreateFuncObject(uint32_t classId, void*, CFuncObject** object, CCommTask* task,
                                        EXE_ERROR* record) {
  *object = nullptr;
  // The output was set to null first, so a scripted refusal and an unknown class both leave the
  // caller with null.
  if (int16_t r = Step("_CreateFuncObject", task); r != 0) return r;
  // The limits given at registration are not checked here: a class registered for 0 objects gets
  // its object if the call comes this far.
  switch (classId) {
    case kTestFunctionClass:
    case kTestUnlimitedClass:
    case kTestNoObjectClass:
    case kTestNotCreatableClass:
    case kTestUnregisteredNotCreatableClass:
      *object = new TestFunction43(this, classId);
      return 0;
    default:
      return SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
  }
}

int16_t TestVD43::_CreateDeviceConnection(CDevice* device, void* initData, CCommTask* task, EXE_ERROR* record) {
  if (int16_t r = Step("_CreateDeviceConnection", task); r != 0) return r;
  // Uses the same id that GetConnection looks up; with a different one the members would not find
  // the connection.
  return device->CreateConnection(this, initData, kTestConnectId, nullptr, task, record);
}

// ---- attributes ----

TestAttribute43::TestAttribute43(const char* name, uint32_t member, TestFunction43* owner, bool parameter,
                                 bool readOnly)
    : CCommObject(name, owner->GetVDHandle(), owner->GetFuncHandle(), member, owner, parameter, readOnly, false,
                  false, true),
      m_Short(name),
      m_pOwner(owner) {}

int16_t TestAttribute43::Act(const char* step, CCommTask* task, EXE_ERROR* record) {
  // Draws the action separately from performing it, because the connection actions must be caught
  // in between. The range test relies on their constants being consecutive.
  int32_t action = TestScript::Get().Next(m_Short + "." + step);
  if (action >= kActConnectionRead && action <= kActConnectionExecute) return ConnectionIO(action, task, record);
  return TestScript::Get().Perform(this, action, task);
}

// Starts a connection job or collects its result; the adapter's answer tells which. A result of 1
// means the job is under way and the step will run again, 0 means it is done, and other values are
// failures. A read thus passes here twice: first with 1, leaving m_PendingIO set, then with 0,
// which clears it and marks m_Bytes as the value to deliver.
int16_t TestAttribute43::ConnectionIO(int32_t action, CCommTask* task, EXE_ERROR* record) {
  CConnection* connection = m_pOwner->GetConnection();
  if (!connection) return SetError(GDIERROR_RUN_IOHND_ERR, task, record);
  // A job the adapter took on runs the step again to collect its result,
  // on the adapter's thread and possibly before the call below returns:
  // what that run reads is written first, and nothing after the adapter
  // took the job on.
  m_PendingIO = action;
  int16_t r;
  if (action == kActConnectionRead) {
    m_bReadFromConnection = false;
    r = connection->IOReadASYNC(task, &m_IO, kTestConnectionTimeoutMs, record);
    // Left alone when the answer is 1: the collecting run may already have set the flag to true on
    // the other thread, and writing here would undo that.
    if (r != 1) m_bReadFromConnection = r == 0;
  } else {
    // Sends a copy in m_Bytes, the buffer m_IO was set up with, and not m_Value itself. The length
    // is set for each write.
    std::memcpy(m_Bytes, &m_Value, sizeof(m_Bytes));
    m_IO.ulLength = sizeof(m_Bytes);
    r = connection->IOWriteASYNC(task, &m_IO, kTestConnectionTimeoutMs, record);
  }
  // With 1 the field belongs to the collecting run, which needs the action and clears it when the
  // job is over.
  if (r != 1) m_PendingIO = 0;
  return r;
}

int16_t TestAttribute43::_StartAccept(CCommTask* task, EXE_ERROR* record) {
  // The timer gets the address of m_CycleData, not a copy, and the span and count last given to
  // SetCycle, or 5 and 0 if there were none.
  return StartAcceptTimer(&m_CycleData, m_CycleSpan, m_CycleCount, task, record);
}

int16_t TestAttribute43::_StartInfoReport(CCommTask* task, EXE_ERROR* record) {
  return StartInfoReportTimer(&m_CycleData, m_CycleSpan, m_CycleCount, task, record);
}

int16_t TestAttribute43::_ReadStateBegin(CCommTask* task, EXE_ERROR* record) {
  // Cleared at the start of each read, so that bytes from an earlier connection read are not taken
  // for the new value.
  m_bReadFromConnection = false;
  return Act("_ReadStateBegin", task, record);
}

int16_t TestAttribute43::_ReadStateRequest(CCommTask* task, EXE_ERROR* record) {
  // A run that collects a job must not ask the script again: that would use up the next scripted
  // action and leave the job's result uncollected.
  if (m_PendingIO != 0) return ConnectionIO(m_PendingIO, task, record);
  return Act("_ReadStateRequest", task, record);
}

int16_t TestAttribute43::_ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) {
  int16_t r = Act("_ReadStateResponse", task, record);
  *more = TestScript::Get().Next(m_Short + "._ReadStateResponse.more") != 0;
  // 1 raises the flag, 2 lowers it, and any other answer keeps what the caller had set.
  switch (TestScript::Get().Next(m_Short + "._ReadStateResponse.report")) {
    case 1:
      *report = true;
      break;
    case 2:
      *report = false;
      break;
    default:
      break;
  }
  // The flags above are answered even for a failed step, but data is delivered only on 0 and only
  // into a buffer the caller supplied.
  if (r != 0 || !task->m_ptDataRead) return r;
  // For the script attribute the buffer works both ways: the caller puts a key in it and finds the
  // number of calls for that key in the same record.
  if (GetMemberId() == kMemberScript) {
    auto* script = static_cast<TestScriptRecord*>(task->m_ptDataRead);
    // The key comes from the caller and may fill its field, so a terminator is forced into the
    // last byte before it is used as a string.
    script->key[sizeof(script->key) - 1] = '\0';
    script->calls = TestScript::Get().Calls(script->key);
    return 0;
  }
  // The bytes read replace m_Value, so a later read without the connection returns them too.
  if (m_bReadFromConnection) std::memcpy(&m_Value, m_Bytes, sizeof(m_Value));
  std::memcpy(task->m_ptDataRead, &m_Value, sizeof(m_Value));
  return 0;
}

int16_t TestAttribute43::_ReadStateEnd(CCommTask* task, EXE_ERROR* record) {
  m_LastEndRecord = record;
  // The code is copied while the record is at hand; a null record is noted as code 0.
  m_LastEndCode = record ? record->Code : 0;
  return Act("_ReadStateEnd", task, record);
}

int16_t TestAttribute43::_WriteStateBegin(CCommTask* task, EXE_ERROR* record) {
  return Act("_WriteStateBegin", task, record);
}

int16_t TestAttribute43::_WriteStateRequest(CCommTask* task, EXE_ERROR* record) {
  // As in _ReadStateRequest, a pending job is collected first, before the value is stored or a new
  // action drawn.
  if (m_PendingIO != 0) return ConnectionIO(m_PendingIO, task, record);
  if (task->m_ptDataWrite) {
    if (GetMemberId() == kMemberScript) {
      auto* script = static_cast<const TestScriptRecord*>(task->m_ptDataWrite);
      std::string key(script->key, strnlen(script->key, sizeof(script->key)));
      // A count of 0 empties the whole script, not just the entries of this key.
      if (script->count == 0) TestScript::Get().Clear();
      // At most 8 actions are taken from one record: a count of 3 pushes three, a count of 10
      // pushes eight, and a negative count pushes none.
      for (int32_t i = 0; i < script->count && i < 8; ++i) TestScript::Get().Push(key, script->actions[i]);
      return 0;
    }
    // Stored before the script is asked, because a connection write scripted for this step sends
    // m_Value. The new value stays even if the step then fails.
    std::memcpy(&m_Value, task->m_ptDataWrite, sizeof(m_Value));
  }
  return Act("_WriteStateRequest", task, record);
}

int16_t TestAttribute43::_WriteStateResponse(bool* more, bool* accept, CCommTask* task, EXE_ERROR* record) {
  // Uses up to three script entries: the return code, then ".more" and ".accept". Both flags are
  // written whatever the return code is.
  int16_t r = Act("_WriteStateResponse", task, record);
  *more = TestScript::Get().Next(m_Short + "._WriteStateResponse.more") != 0;
  *accept = TestScript::Get().Next(m_Short + "._WriteStateResponse.accept") != 0;
  return r;
}

int16_t TestAttribute43::_WriteStateEnd(CCommTask* task, EXE_ERROR* record) {
  m_LastEndRecord = record;
  m_LastEndCode = record ? record->Code : 0;
  return Act("_WriteStateEnd", task, record);
}

// ---- operations ----

TestOperation43::TestOperation43(const char* name, uint32_t id, TestFunction43* owner)
    : COperation(name, owner->GetVDHandle(), owner->GetFuncHandle(), id, owner, false, false, true),
      m_Short(name),
      m_pOwner(owner) {}

int16_t TestOperation43::Act(const char* step, CCommTask* task) {
  return TestScript::Get().Act(this, m_Short + "." + step, task);
}

int16_t TestOperation43::Run(CCommTask* task, EXE_ERROR* record) {
  // A run that collects a job takes up the stored action; only a fresh run draws one from the
  // script.
  int32_t action = m_PendingIO;
  if (action == 0) action = TestScript::Get().Next(m_Short + ".Run");
  if (action == kActConnectionExecute) {
    CConnection* connection = m_pOwner->GetConnection();
    if (!connection) return SetError(GDIERROR_RUN_IOHND_ERR, task, record);
    // Written before the adapter may run the collecting step (as in
    // TestAttribute43::ConnectionIO).
    m_PendingIO = action;
    // Input and output are members and not locals, since the job may still use them after this
    // call has returned.
    int16_t r = connection->IOExecuteASYNC(task, 0, kTestExecuteFunction, &m_ExecuteInput, m_ExecuteOutput, 0,
                                           kTestConnectionTimeoutMs, record);
    if (r != 1) m_PendingIO = 0;
    return r;
  }
  int16_t r = TestScript::Get().Perform(this, action, task);
  // Only "startCycle" goes on to RunCycle, and only when its scripted action answered 0.
  if (r != 0 || GetMemberId() != kOperationStartCycle) return r;
  return RunCycle(task, record);
}

// The operation's input is a TestCycleRecord naming the attribute, the kind of cycle and whether
// to start or stop it. Missing input and an unknown member are refused with different errors
// before any timer is touched.
int16_t TestOperation43::RunCycle(CCommTask* task, EXE_ERROR* record) {
  const auto* cycle = static_cast<const TestCycleRecord*>(task->m_ptDataWrite);
  if (!cycle) return SetError(GDIERROR_EXE_AE_DOM_ERROR, task, record);
  // The cast holds because every object TestFunction43::GetCommObject returns is a
  // TestAttribute43.
  auto* attribute = static_cast<TestAttribute43*>(m_pOwner->GetCommObject(cycle->member));
  if (!attribute) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  // Stopping uses only the member and the kind; the period and count in the record are ignored and
  // the callback switch is not changed.
  if (cycle->stop) {
    return cycle->infoReport ? attribute->StopInfoReportTimer(task, record)
                             : attribute->StopAcceptTimer(task, record);
  }
  // The switch goes on before the cycle starts, so that its first tick
  // already reaches the coordinator.
  attribute->SetCycle(cycle->period, static_cast<int32_t>(cycle->count));
  // The infoReport field picks the same kind for the switch and for the timer. If the switch is
  // refused, the timer is not started.
  int16_t r = cycle->infoReport ? attribute->EnableCallbackInfoReport(1, task, record)
                                : attribute->EnableCallbackAccept(1, task, record);
  if (r != 0) return r;
  return cycle->infoReport ? attribute->_StartInfoReport(task, record) : attribute->_StartAccept(task, record);
}

int16_t TestOperation43::Poll(bool* repeat, CCommTask* task, EXE_ERROR*) {
  int16_t r = Act("Poll", task);
  *repeat = TestScript::Get().Next(m_Short + ".Poll.repeat") != 0;
  return r;
}

int16_t TestOperation43::Finish(int16_t result, CCommTask* task, EXE_ERROR* record) {
  m_LastFinishResult = result;
  m_LastFinishRecord = record;
  m_LastFinishCode = record ? record->Code : 0;
  int16_t r = Act("Finish", task);
  // The output is filled only when both the operation's result and the scripted answer are 0; the
  // caller's buffer must hold an int32_t.
  if (r == 0 && result == 0 && task->m_ptDataRead) {
    int32_t runs = TestScript::Get().Calls(m_Short + ".Run");
    std::memcpy(task->m_ptDataRead, &runs, sizeof(runs));
  }
  return r;
}

// ---- function objects ----

TestFunction43::TestFunction43(CVD* vd, uint32_t classId)
    : TestFuncObject43("TestFunction", vd->GetVDHandle(), classId, vd,
                       classId == kTestNotCreatableClass || classId == kTestUnregisteredNotCreatableClass,
                       true, true, false),
      m_Value(kNameValue, kMemberValue, this, false, false),
      m_Serial(kNameSerial, kMemberSerial, this, false, true),
      m_Gain(kNameGain, kMemberGain, this, true, false),
      m_Script(kNameScript, kMemberScript, this, false, false),
      m_Run(kNameRun, kOperationRun, this),
      m_StartCycle(kNameStartCycle, kOperationStartCycle, this) {}

TestFunction43::~TestFunction43() = default;

CConnection* TestFunction43::GetConnection() {
  // The cast relies on these objects being made by TestVD43Base::_CreateFuncObject, which passes
  // itself as the virtual device.
  auto* vd = static_cast<TestVD43Base*>(GetVD());
  return vd ? vd->GetConnection() : nullptr;
}

// Gives the address of a member held by value, so the caller must not delete it. Null for an
// unknown id is what TestFuncObject43 turns into an error.
CCommObject* TestFunction43::GetCommObject(uint32_t member) {
  switch (member) {
    case kMemberValue:
      return &m_Value;
    case kMemberSerial:
      return &m_Serial;
    case kMemberGain:
      return &m_Gain;
    case kMemberScript:
      return &m_Script;
    default:
      return nullptr;
  }
}

COperation* TestFunction43::GetOperation(uint32_t operationId) {
  switch (operationId) {
    case kOperationRun:
      return &m_Run;
    case kOperationStartCycle:
      return &m_StartCycle;
    default:
      return nullptr;
  }
}

int16_t TestFunction43::Act(const char* step, CCommTask* task) {
  return TestScript::Get().Act(this, std::string(kKeyFunction) + step, task);
}

int16_t TestFunction43::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) {
  // Kept even if the script then refuses. Only the pointer is stored, so the data must outlive the
  // use of GetInitData.
  m_pCreateParam = createParam;
  int16_t r = Act("CreateFunction", task);
  if (r != 0) return r;
  // Both operations are created with the function, while attributes are created one at a time
  // through CreateCommObject.
  r = m_Run.Create(task, record);
  if (r != 0) return r;
  return m_StartCycle.Create(task, record);
}

int16_t TestFunction43::DeleteFunction(CCommTask* task, EXE_ERROR* record) {
  // The script can refuse before any operation is deleted; after that the first failure ends the
  // deletion, unlike KillFunction, which carries on.
  int16_t r = Act("DeleteFunction", task);
  if (r != 0) return r;
  r = m_Run.Delete(task, record);
  if (r != 0) return r;
  return m_StartCycle.Delete(task, record);
}

int16_t TestFunction43::KillFunction(CCommTask* task, EXE_ERROR* record) {
  // The members first (those created), then the operations (those enabled);
  // the first failure is answered.
  int16_t result = Act("KillFunction", task);
  for (CCommObject* member : {static_cast<CCommObject*>(&m_Value), static_cast<CCommObject*>(&m_Serial),
                              static_cast<CCommObject*>(&m_Gain), static_cast<CCommObject*>(&m_Script)}) {
    int16_t r = member->Kill(task, record);
    // A later failure does not replace an earlier one: with answers 0, -1 and -2 the result is -1,
    // and the remaining objects are still killed.
    if (result == 0) result = r;
  }
  for (COperation* op : {static_cast<COperation*>(&m_Run), static_cast<COperation*>(&m_StartCycle)}) {
    if (!op->IsEnabled()) continue;
    int16_t r = op->Kill(task, record);
    if (result == 0) result = r;
  }
  return result;
}

int16_t TestFuncObject43::CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task,
                                           EXE_ERROR* record) {
  // The lookup is virtual, so these request methods serve any derived class that supplies
  // GetCommObject and GetOperation.
  CCommObject* object = GetCommObject(member);
  if (!object) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  return object->Create(globObjId, task, record);
}

int16_t TestFuncObject43::DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task,
                                           EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (!object) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  return object->Delete(globObjId, task, record);
}

int16_t TestFuncObject43::Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) {
  COperation* op = GetOperation(operationId);
  if (!op) return SetError(GDIERROR_EXE_AE_NO_OPID, task, record);
  // Passes the operation's answer on unchanged; scripted results reach the caller this way.
  return op->Execute(task, record);
}

int16_t TestFuncObject43::Read(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (!object) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  return object->ReadData(task, record);
}

int16_t TestFuncObject43::Write(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (!object) return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
  // Nothing here tests for a read-only member such as m_Serial: the request goes to the object,
  // which was told so when constructed.
  return object->WriteData(task, record);
}
