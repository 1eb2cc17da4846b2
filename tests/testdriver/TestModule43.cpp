#include "TestModule43.h"

#include <cstring>

#include "CTCtrl.h"
#include "TestScript.h"
#include "VDCtrl.h"

TestModuleCounters& GetTestModuleCounters() {
  static TestModuleCounters counters;
  return counters;
}

namespace {

CVD* MakeTestVD() {
  ++GetTestModuleCounters().vdsCreated;
  return new TestVD43();
}

CVD* MakeOtherHooksVD() {
  ++GetTestModuleCounters().vdsCreated;
  return new TestVD43OtherHooks();
}

CVDModuleRegistrar s_TestModuleRegistrar(kTestModuleId, &MakeTestVD);
CVDModuleRegistrar s_OtherHooksRegistrar(kTestOtherHooksModuleId, &MakeOtherHooksVD);

const TestInitData* InitDataOf(void* initData) {
  return static_cast<const TestInitData*>(initData);
}

std::string TextOf(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

// ---- error texts ----

int16_t TestDITError43::LookupDIT(int16_t code, CCommTask*, EXE_ERROR* record) {
  if (code < GetErrorLowerBound() || code > GetMessageUpperBound()) return -1;
  if (record) {
    record->Qual = 3;
    record->Grade = 1;
    record->Code = static_cast<int16_t>(code - GetErrorLowerBound());
  }
  SetText("device error @1@");
  return IsError(code) ? -1 : 0;
}

// ---- connection and device ----

TestConnection43::TestConnection43(uint32_t connectId, CDevice* device)
    : CConnection("TestConnection", connectId, device, 0) {}

TestDevice43::TestDevice43(const std::string& name, uint32_t maxVDs, CGDIError* errorObject)
    : CDevice("TestDevice43", name.c_str(), "1234", errorObject), m_MaxVDs(maxVDs) {}

TestDevice43::~TestDevice43() = default;

int16_t TestDevice43::_CreateConnection(CVD*, void*, uint32_t connectId, CConnection** connection,
                                        CCommTask* task, EXE_ERROR*) {
  int16_t r = TestScript::Get().Act(nullptr, "device._CreateConnection", task);
  if (r != 0) return r;
  *connection = new TestConnection43(connectId, this);
  return 0;
}

int16_t TestDevice43::_DeleteConnection(uint32_t, CConnection* connection, CCommTask* task, EXE_ERROR*) {
  int16_t r = TestScript::Get().Act(nullptr, "device._DeleteConnection", task);
  if (r != 0) return r;
  connection->CloseConnection(task, nullptr);
  connection->ConcludeExtension(task, nullptr);
  delete connection;
  return 0;
}

int16_t TestDevice43::OnIODeviceComplete(CCommTask* task, EXE_ERROR*) {
  return TestScript::Get().Act(nullptr, "device.OnIODeviceComplete", task);
}

bool TestDevice43::CanAttachVD(CVD* vd) {
  CCommTask task(Placeholder_Call);
  uint32_t count = 0;
  CountVDs(vd->GetModuleId(), &count, &task, nullptr);
  return count < m_MaxVDs;
}

// ---- virtual devices ----

TestVD43Base::TestVD43Base(const char* name, uint32_t moduleId) : CVD(name, moduleId, 1, 0) {
  CCommTask task(Placeholder_Call);
  RegisterFuncObjectClass(kTestFunctionClass, 2, &task, nullptr);
  RegisterFuncObjectClass(kTestUnlimitedClass, static_cast<uint32_t>(-1), &task, nullptr);
  RegisterFuncObjectClass(kTestNoObjectClass, 0, &task, nullptr);
  RegisterFuncObjectClass(kTestNotCreatableClass, 0, &task, nullptr);
}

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
  return index < 5 ? kClasses[index] : 0;
}

int16_t TestVD43Base::Step(const char* name, CCommTask* task) {
  return TestScript::Get().Act(this, std::string("vd.") + name, task);
}

int16_t TestVD43Base::Poll(const char* transition, bool* repeat, CCommTask* task) {
  std::string key = std::string("vd.") + transition + "Poll";
  int16_t r = TestScript::Get().Act(this, key, task);
  if (repeat) *repeat = TestScript::Get().Next(key + ".repeat") != 0;
  return r;
}

std::string TestVD43Base::GetDeviceName(void* initData) {
  const TestInitData* data = InitDataOf(initData);
  return (data && data->deviceName[0]) ? TextOf(data->deviceName, sizeof(data->deviceName))
                                       : std::string("TestDevice");
}

int16_t TestVD43Base::CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                                   EXE_ERROR* record) {
  const TestInitData* data = InitDataOf(initData);
  if (data && data->refuse) return SetError(static_cast<int16_t>(data->refuse), task, record);
  if (int16_t r = Step("CreateDevice", task); r != 0) return r;
  if (data) m_InitData = *data;
  // The device's error object goes with the device (DeleteDevice).
  auto* errorObject = new TestDITError43(this);
  *device = new TestDevice43(deviceName, (data && data->maxVDs) ? data->maxVDs : 2, errorObject);
  ++GetTestModuleCounters().devicesCreated;
  return 0;
}

int16_t TestVD43Base::DeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR*) {
  int16_t r = Step("DeleteDevice", task);
  if (r != 0) return r;
  if (!device) return 0;
  CGDIError* errorObject = device->GetErrorObject();
  delete device;
  delete errorObject;
  ++GetTestModuleCounters().devicesDeleted;
  return 0;
}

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
  if (!data || !data->extension[0] || !connection) return 0;
  std::string module = TextOf(data->extension, sizeof(data->extension));
  r = connection->InitiateExtension(0, module.c_str(), "GDI_EIP:3.0", task, record);
  if (r != 0) return r;
  return connection->OpenConnection(true, "SOCK1", nullptr, 0, task, record);
}

int16_t TestVD43Base::_Conclude(CCommTask* task, EXE_ERROR*) {
  int16_t r = Step("_Conclude", task);
  if (r != 0) return r;
  if (CConnection* connection = GetConnection()) {
    connection->CloseConnection(task, nullptr);
    connection->ConcludeExtension(task, nullptr);
  }
  return 0;
}

int16_t TestVD43Base::_CreateFuncObject(uint32_t classId, void*, CFuncObject** object, CCommTask* task,
                                        EXE_ERROR* record) {
  *object = nullptr;
  if (int16_t r = Step("_CreateFuncObject", task); r != 0) return r;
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
  return device->CreateConnection(this, initData, kTestConnectId, nullptr, task, record);
}

// ---- function objects ----

TestFunction43::TestFunction43(CVD* vd, uint32_t classId)
    : CFuncObject("TestFunction", vd->GetVDHandle(), classId, vd,
                  classId == kTestNotCreatableClass || classId == kTestUnregisteredNotCreatableClass, true, true,
                  false) {}

TestFunction43::~TestFunction43() = default;

int16_t TestFunction43::Act(const char* step, CCommTask* task) {
  return TestScript::Get().Act(this, std::string("fn.") + step, task);
}

int16_t TestFunction43::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR*) {
  m_pCreateParam = createParam;
  return Act("CreateFunction", task);
}

int16_t TestFunction43::DeleteFunction(CCommTask* task, EXE_ERROR*) {
  return Act("DeleteFunction", task);
}

int16_t TestFunction43::KillFunction(CCommTask* task, EXE_ERROR*) {
  return Act("KillFunction", task);
}

int16_t TestFunction43::CreateCommObject(uint32_t, uint32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
}

int16_t TestFunction43::DeleteCommObject(uint32_t, uint32_t*, CCommTask* task, EXE_ERROR* record) {
  return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
}

int16_t TestFunction43::Execute(uint32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(GDIERROR_EXE_AE_NO_OPID, task, record);
}

int16_t TestFunction43::Read(uint32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
}

int16_t TestFunction43::Write(uint32_t, CCommTask* task, EXE_ERROR* record) {
  return SetError(GDIERROR_EXE_AE_NO_FUNCMEM, task, record);
}
