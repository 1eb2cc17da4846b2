/*
 * Supplies the skeleton with a complete artificial module whose steps a test can script. The
 * kTestModule table hands over the functions that create and delete devices and VDs; a TestVD
 * creates TestFunction objects, which look up members and operations by number and pass the calls
 * on. The steps ask the shared TestScript for an action under a text key such as "value.ReadRun",
 * and data is moved only when the answer is 0. Tests fill the script by writing the script member,
 * which therefore has to be created first. Shared counters record what was created and deleted.
 */
#include "TestModule.h"

#include <cstring>

#include "CTCtrl.h"
#include "TestScript.h"
#include "VDCtrl.h"

// The static is built at the first call, whichever code makes it. It is returned by reference
// because failingDeleteVD is an input that a caller sets, not just a count to read.
TestModuleCounters& GetTestModuleCounters() {
  static TestModuleCounters counters;
  return counters;
}

namespace {

int16_t CheckInitData(bool, void* initData, uint32_t, std::string& deviceName, CCommTask* task,
                      EXE_ERROR* record) {
  const auto* data = static_cast<const TestInitData*>(initData);
  // A nonzero refuse value turns the initiation down with that very code, before a device name is
  // set.
  if (data && data->refuse) return task->SetError(static_cast<int16_t>(data->refuse), record);
  // Null init data or an empty name gives "TestDevice". Otherwise at most 32 characters are read,
  // so a name without a terminator ends there; "HarnessDevice" yields its 13 characters.
  deviceName = (data && data->deviceName[0]) ? std::string(data->deviceName, strnlen(data->deviceName, 32))
                                             : std::string("TestDevice");
  return 0;
}

int16_t CreateDevice(bool, void* initData, uint32_t, const std::string& deviceName, CDevice** device,
                     CCommTask* task, EXE_ERROR* record) {
  const auto* data = static_cast<const TestInitData*>(initData);
  // Two VDs are allowed when there is no init data or its maxVDs is 0, as in Session::Open by
  // default. TestDriverDevice::CanAddVD applies the limit.
  uint32_t maxVDs = (data && data->maxVDs) ? data->maxVDs : 2;
  // An int16_t thrown during construction is a GDI error code and becomes the return value. Other
  // exceptions, such as std::bad_alloc, pass through. Neither the assignment nor the count below
  // happens after a throw.
  try {
    *device = new TestDriverDevice(deviceName, maxVDs);
  } catch (int16_t code) {
    return task->SetError(code, record);
  }
  ++GetTestModuleCounters().devicesCreated;
  return 0;
}

int16_t CreateVD(bool, void*, CDevice* device, uint32_t handle, CVD** vd, CCommTask* task,
                 EXE_ERROR* record) {
  // Handled as in CreateDevice; the AddFuncObject calls in the TestVD constructor are covered by
  // the catch too.
  try {
    *vd = new TestVD(device, handle);
  } catch (int16_t code) {
    return task->SetError(code, record);
  }
  ++GetTestModuleCounters().vdsCreated;
  return 0;
}

int16_t DeleteVD(bool, CVD** vd, CCommTask* task, EXE_ERROR* record) {
  // Each call made while the counter is above zero uses up one planned failure and leaves both the
  // VD and the caller's pointer as they were. With a value of 2, two deletions fail and the third
  // goes through.
  if (GetTestModuleCounters().failingDeleteVD > 0) {
    --GetTestModuleCounters().failingDeleteVD;
    return task->SetError(GDIERROR_EXE_RE_OTHER, record);
  }
  delete *vd;
  *vd = nullptr;
  ++GetTestModuleCounters().vdsDeleted;
  return 0;
}

int16_t DeleteDevice(bool, CDevice** device, CCommTask*, EXE_ERROR*) {
  // The caller's pointer is cleared along with the object, so it does not keep pointing at freed
  // memory.
  delete *device;
  *device = nullptr;
  ++GetTestModuleCounters().devicesDeleted;
  return 0;
}

int16_t DeviceReleased(bool, uint32_t, const std::string&, CCommTask*, EXE_ERROR*) {
  ++GetTestModuleCounters().deviceReleased;
  return 0;
}

// Filled by position: the functions must stay in the order of the fields of VDModuleEntry.
const VDModuleEntry kTestModule = {kTestModuleId, &CheckInitData, &CreateDevice,  &CreateVD,
                                   &DeleteVD,     &DeleteDevice,  &DeviceReleased};

// Constructed while the library's globals are built, before an entry point can be called. It has
// to stay below kTestModule, since globals of one source file are initialised in order of
// definition.
CVDModuleRegistrar s_TestModuleRegistrar(kTestModule);

}  // namespace

// ---- device ----

TestDriverDevice::TestDriverDevice(const std::string& name, uint32_t maxVDs)
    : CDevice(&m_OwnError, "TestDriverDevice", name.c_str(), "1234", false), m_MaxVDs(maxVDs) {}

TestDriverDevice::~TestDriverDevice() = default;

bool TestDriverDevice::CanAddVD(uint32_t moduleId) {
  uint32_t count = 0;
  // Only VDs of the module asked for are counted. With a limit of 2, counts of 0 and 1 let another
  // VD in and a count of 2 does not.
  CountVDs(moduleId, count);
  return count < m_MaxVDs;
}

// ---- virtual device ----

TestVD::TestVD(CDevice* device, uint32_t handle) : CVD(device, "TestVD", kTestModuleId, handle, false, true) {
  // The destructor removes each class with the same number it was added with, so change both
  // together. A new class also needs a place in GetFuncObjectClass and in the check of
  // _CreateFuncObject.
  AddFuncObject(kTestFunctionClass, 2);
  AddFuncObject(kTestDynamicClass, 4);
}

TestVD::~TestVD() {
  RemoveFuncObject(kTestFunctionClass, 2);
  RemoveFuncObject(kTestDynamicClass, 4);
}

uint32_t TestVD::GetFuncObjectClass(uint32_t index) {
  // An index beyond the two classes gives 0, meaning no class.
  return index == 0 ? kTestFunctionClass : index == 1 ? kTestDynamicClass : 0;
}

int16_t TestVD::Step(const char* name, CCommTask* task) {
  // The prefix makes "Initiate" the key "vd.Initiate", under which HarnessTest scripts an
  // asynchronous initiation.
  return TestScript::Get().Act(this, std::string(kKeyVD) + name, task);
}

int16_t TestVD::Poll(const char* transition, bool* repeat, CCommTask* task) {
  // Two script entries steer a poll: the key itself gives the result, and the key with ".repeat"
  // says by a nonzero value that another poll is wanted. Without a repeat pointer the second entry
  // is not taken from the script.
  std::string key = std::string(kKeyVD) + transition + "Poll";
  int16_t r = TestScript::Get().Act(this, key, task);
  if (repeat) *repeat = TestScript::Get().Next(key + ".repeat") != 0;
  return r;
}

int16_t TestVD::Initiate(void*, CCommTask* task, EXE_ERROR*) {
  return Step("Initiate", task);
}

int16_t TestVD::_CreateFuncObject(uint32_t classId, void*, bool, CFuncObject** object, CCommTask* task,
                                  EXE_ERROR* record) {
  *object = nullptr;
  // The output pointer is already null here, so a refused class or a throwing constructor leaves
  // the caller without an object.
  if (classId != kTestFunctionClass && classId != kTestDynamicClass)
    return task->SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, record);
  try {
    *object = new TestFunction(this, classId, classId == kTestDynamicClass);
  } catch (int16_t code) {
    return task->SetError(code, record);
  }
  return 0;
}

int16_t TestVD::_DeleteFuncObject(uint32_t, CFuncObject** object, CCommTask*, EXE_ERROR*) {
  delete *object;
  *object = nullptr;
  return 0;
}

// ---- attributes ----

TestAttribute::TestAttribute(const char* name, uint32_t member, CVD* vd, TestFunction* function,
                             bool parameter, bool readOnly)
    : CCommObject(name, vd->GetModuleId(), function->GetFuncClassId(), member, vd, function, parameter,
                  readOnly, false, false, false, true),
      m_Short(name) {}

int16_t TestAttribute::Act(const char* phase, CCommTask* task) {
  // The short name "value" and the phase "ReadRun" make the key "value.ReadRun".
  return TestScript::Get().Act(this, m_Short + "." + phase, task);
}

int16_t TestAttribute::ReadPrepare(CCommTask* task, EXE_ERROR*) {
  return Act("ReadPrepare", task);
}

int16_t TestAttribute::ReadRun(CCommTask* task, EXE_ERROR*) {
  // The scripted action comes first, and any result other than 0 leaves the caller's buffer
  // untouched.
  int16_t r = Act("ReadRun", task);
  if (r == 0 && task->m_ptDataRead) {
    // Reading the script member is a query: the caller puts a key into the record and gets back
    // how often that step was called. The last byte is forced to zero so that a key filling the
    // whole field still ends.
    if (GetMemberId() == kMemberScript) {
      auto* script = static_cast<TestScriptRecord*>(task->m_ptDataRead);
      script->key[sizeof(script->key) - 1] = '\0';
      script->calls = TestScript::Get().Calls(script->key);
    } else {
      std::memcpy(task->m_ptDataRead, &m_Value, sizeof(m_Value));
    }
  }
  return r;
}

int16_t TestAttribute::ReadPoll(bool& repeat, bool&, CCommTask* task, EXE_ERROR*) {
  int16_t r = Act("ReadPoll", task);
  // Asked for whatever the action returned, so a failing poll also takes its repeat entry.
  repeat = TestScript::Get().Next(m_Short + ".ReadPoll.repeat") != 0;
  return r;
}

int16_t TestAttribute::ReadFinish(bool&, CCommTask* task, EXE_ERROR* record) {
  // Kept before the scripted action, so a test can see what the step was given even if the action
  // throws. The code is a copy and outlasts the record; 0 can also mean that there was no record.
  m_LastFinishRecord = record;
  m_LastFinishCode = record ? record->Code : 0;
  return Act("ReadFinish", task);
}

int16_t TestAttribute::WritePrepare(CCommTask* task, EXE_ERROR*) {
  return Act("WritePrepare", task);
}

int16_t TestAttribute::WriteRun(CCommTask* task, EXE_ERROR*) {
  int16_t r = Act("WriteRun", task);
  if (r == 0 && task->m_ptDataWrite) {
    if (GetMemberId() == kMemberScript) {
      auto* script = static_cast<const TestScriptRecord*>(task->m_ptDataWrite);
      // The length is bounded by the field, so a key without a terminator is taken whole.
      std::string key(script->key, strnlen(script->key, sizeof(script->key)));
      // A count of 0 clears the whole script, not just the entries of this key.
      if (script->count == 0) TestScript::Get().Clear();
      // At most eight actions are taken, whatever count says, and a negative count adds none. They
      // are queued in order: accepted followed by bad_alloc gives the first call the one and the
      // second call the other.
      for (int32_t i = 0; i < script->count && i < 8; ++i) TestScript::Get().Push(key, script->actions[i]);
    } else {
      std::memcpy(&m_Value, task->m_ptDataWrite, sizeof(m_Value));
    }
  }
  return r;
}

int16_t TestAttribute::WritePoll(bool& repeat, bool&, CCommTask* task, EXE_ERROR*) {
  int16_t r = Act("WritePoll", task);
  repeat = TestScript::Get().Next(m_Short + ".WritePoll.repeat") != 0;
  return r;
}

int16_t TestAttribute::WriteFinish(bool&, CCommTask* task, EXE_ERROR* record) {
  // Shares its fields with ReadFinish, so they show the latest finish of either direction.
  m_LastFinishRecord = record;
  m_LastFinishCode = record ? record->Code : 0;
  return Act("WriteFinish", task);
}

int16_t TestAttribute::OnAcceptStart(void*, uint32_t, uint32_t, uint32_t, CCommTask* task, EXE_ERROR*) {
  // The switch goes on before the scripted action and stays on even when that action returns an
  // error; OnInfoReportStart does the same with its own switch.
  SetAcceptSwitch(true);
  return Act("OnAcceptStart", task);
}

int16_t TestAttribute::OnInfoReportStart(void*, uint32_t, uint32_t, uint32_t, CCommTask* task, EXE_ERROR*) {
  SetInfoReportSwitch(true);
  return Act("OnInfoReportStart", task);
}

// ---- operations ----

TestOperation::TestOperation(const char* name, uint32_t id, CVD* vd, TestFunction* function)
    : COperation(name, vd->GetModuleId(), function->GetFuncClassId(), id, vd, function, false, false, true),
      m_Short(name),
      m_pFunction(function) {}

int16_t TestOperation::Act(const char* phase, CCommTask* task) {
  return TestScript::Get().Act(this, m_Short + "." + phase, task);
}

int16_t TestOperation::Prepare(CCommTask* task, EXE_ERROR*) {
  return Act("Prepare", task);
}

int16_t TestOperation::Run(CCommTask* task, EXE_ERROR* record) {
  int16_t r = Act("Run", task);
  // The remaining steps are for the start-cycle operation alone, and only after its action
  // answered 0.
  if (r != 0 || GetMemberId() != kOperationStartCycle) return r;
  const auto* cycle = static_cast<const TestCycleRecord*>(task->m_ptDataWrite);
  if (!cycle) return GDIERROR_EXE_AE_DOM_ERROR;
  // The cast relies on GetCommObject handing out nothing but TestAttribute members. An unknown
  // number gives null, which the cast preserves for the check below.
  auto* attribute = static_cast<TestAttribute*>(m_pFunction->GetCommObject(cycle->member));
  if (!attribute) return GDIERROR_EXE_AE_NO_FUNCMEM;
  // The switch goes on before the cycle starts, so that its first tick
  // already reaches the coordinator.
  if (!cycle->stop) {
    if (cycle->infoReport)
      attribute->SetInfoReportSwitch(true);
    else
      attribute->SetAcceptSwitch(true);
  }
  // Stopping leaves the switch as it is; the infoReport field only picks which of the two cycles
  // to stop.
  if (cycle->stop)
    return cycle->infoReport ? attribute->StopInfoReport(PA_WAIT_FOREVER, true)
                             : attribute->StopAccept(PA_WAIT_FOREVER, true);
  // The cycle gets a pointer to data inside the attribute and not to a local of this call, so it
  // stays valid while ticks go on after Run has returned.
  return cycle->infoReport ? attribute->StartInfoReport(&attribute->m_CycleData, cycle->period, cycle->count,
                                                        PA_WAIT_FOREVER, task, record)
                           : attribute->StartAccept(&attribute->m_CycleData, cycle->period, cycle->count,
                                                    PA_WAIT_FOREVER, task, record);
}

int16_t TestOperation::Poll(bool& repeat, CCommTask* task, EXE_ERROR*) {
  int16_t r = Act("Poll", task);
  repeat = TestScript::Get().Next(m_Short + ".Poll.repeat") != 0;
  return r;
}

int16_t TestOperation::Finish(bool&, CCommTask* task, EXE_ERROR*) {
  int16_t r = Act("Finish", task);
  if (r == 0 && task->m_ptDataRead) {
    // Counts Run steps and not jobs: a job continued once adds 2, so a thousand of them make 2000
    // in HarnessTest.
    int32_t runs = TestScript::Get().Calls(m_Short + ".Run");
    std::memcpy(task->m_ptDataRead, &runs, sizeof(runs));
  }
  return r;
}

// ---- function object ----

TestFunction::TestFunction(CVD* vd, uint32_t classId, bool dynamic)
    : CFuncObject("TestFunction", vd->GetModuleId(), classId, vd, false, dynamic, nullptr, false, true),
      m_Value(kNameValue, kMemberValue, vd, this, false, false),
      m_Serial(kNameSerial, kMemberSerial, vd, this, false, true),
      m_Gain(kNameGain, kMemberGain, vd, this, true, false),
      m_Script(kNameScript, kMemberScript, vd, this, false, false),
      m_Run(kNameRun, kOperationRun, vd, this),
      m_StartCycle(kNameStartCycle, kOperationStartCycle, vd, this) {}

TestFunction::~TestFunction() = default;

// The objects are parts of the function object and exist from its construction, so a pointer comes
// back even for a member not yet created. Null means only that the number is unknown.
CCommObject* TestFunction::GetCommObject(uint32_t member) {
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

COperation* TestFunction::GetOperation(uint32_t operationId) {
  switch (operationId) {
    case kOperationRun:
      return &m_Run;
    case kOperationStartCycle:
      return &m_StartCycle;
    default:
      return nullptr;
  }
}

int16_t TestFunction::CreateFunction(void*, CCommTask* task, EXE_ERROR* record) {
  // Both operations are created along with the function object, whereas members wait for
  // CreateCommObject. The first nonzero result ends the sequence.
  int16_t r = TestScript::Get().Act(this, std::string(kKeyFunction) + "CreateFunction", task);
  if (r != 0) return r;
  r = m_Run.Create(task, record);
  if (r != 0) return r;
  return m_StartCycle.Create(task, record);
}

int16_t TestFunction::DeleteFunction(CCommTask* task, EXE_ERROR* record) {
  // A nonzero scripted result returns before either operation has been deleted.
  int16_t r = TestScript::Get().Act(this, std::string(kKeyFunction) + "DeleteFunction", task);
  if (r != 0) return r;
  r = m_Run.Delete(task, record);
  if (r != 0) return r;
  return m_StartCycle.Delete(task, record);
}

int16_t TestFunction::CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task,
                                       EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (!object) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  return object->Create(globObjId, task, record);
}

int16_t TestFunction::DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task,
                                       EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (!object) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  // The number is fetched before Delete is called on the object; the caller may pass null if it
  // does not want it.
  if (globObjId) *globObjId = object->GetGlobObjId();
  return object->Delete(globObjId, task, record);
}

int16_t TestFunction::Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) {
  COperation* op = GetOperation(operationId);
  // Operations have a lookup and an error code of their own, apart from those of the members.
  if (!op) return task->SetError(GDIERROR_EXE_AE_NO_OPID, record);
  return op->Execute(task, record);
}

int16_t TestFunction::Read(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  if (!object) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  return object->Read(task, record);
}

int16_t TestFunction::Write(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  CCommObject* object = GetCommObject(member);
  // Catches unknown numbers only. A known member that was never created, like serial in the
  // harness tests, gets past this lookup.
  if (!object) return task->SetError(GDIERROR_EXE_AE_NO_FUNCMEM, record);
  return object->Write(task, record);
}
