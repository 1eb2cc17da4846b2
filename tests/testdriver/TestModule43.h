// The test driver's module 100 on the 4.3 generation of the skeleton: a
// virtual device whose factory the module registers, a device made and
// shared under the name its init data gives, holding one connection on the
// loopback I/O extension, and function objects of class 200 (and of classes
// that test the limits of function-object classes) with the members of the
// reference module: an attribute, a read-only attribute, a parameter, the
// script attribute and the operations "run" and "startCycle". Every step
// answers what TestScript says for "vd.<step>", "device.<step>",
// "fn.<step>" or "<member>.<step>".
//
// Module 101 is the same virtual device with the other reading of the
// device and function-object hooks (a check of a new device, a check
// before a device is deleted, a step before a function object is deleted)
// in place of the connection step, the check before deletion and the class
// check.
#pragma once

#include <cstdint>
#include <string>

#include "CommObj.h"
#include "Connection.h"
#include "Device.h"
#include "FuncObj.h"
#include "GDIError.h"
#include "Operation.h"
#include "TestModuleDefs.h"
#include "VD.h"

inline constexpr uint32_t kTestOtherHooksModuleId = 101;
// Classes of the 4.3 module besides kTestFunctionClass (at most two
// objects): any number of objects, none at all, a not-creatable class
// registered for none, and a not-creatable class not registered.
inline constexpr uint32_t kTestUnlimitedClass = kTestDynamicClass;
inline constexpr uint32_t kTestNoObjectClass = 202;
inline constexpr uint32_t kTestNotCreatableClass = 203;
inline constexpr uint32_t kTestUnregisteredNotCreatableClass = 204;
// The id of the device's connection.
inline constexpr uint32_t kTestConnectId = 0;
// The extension function the "run" operation executes on the connection
// when scripted to, and the time-out of the connection's jobs.
inline constexpr uint32_t kTestExecuteFunction = 7;
inline constexpr uint32_t kTestConnectionTimeoutMs = 20000;

// The device's error texts: codes -32482 to -32452 are warnings, the codes
// from -32600 to -32483 the device's own errors.
class TestDITError43 : public CGDIError {
 public:
  explicit TestDITError43(CVD* owner) : CGDIError(owner, '@') {}
  int16_t GetErrorLowerBound() override { return -32600; }
  int16_t GetErrorUpperBound() override { return -32483; }
  int16_t GetWarningLowerBound() override { return -32482; }
  int16_t GetWarningUpperBound() override { return -32452; }
  int16_t GetMessageLowerBound() override { return -32452; }
  int16_t GetMessageUpperBound() override { return -32452; }
  // Qualifier 3, grade 1, the distance from the lower bound as code; a
  // warning returns 0, an error -1.
  int16_t LookupDIT(int16_t code, CCommTask* task, EXE_ERROR* record) override;
};

class TestConnection43 : public CConnection {
 public:
  TestConnection43(uint32_t connectId, CDevice* device);
  int16_t OnOpened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnReopened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnClosing(bool, CCommTask*, EXE_ERROR*) override { return 0; }
};

class TestDevice43 : public CDevice {
 public:
  TestDevice43(const std::string& name, uint32_t maxVDs, CGDIError* errorObject);
  ~TestDevice43() override;

  int16_t _CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                            CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteConnection(uint32_t connectId, CConnection* connection, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t OnIODeviceComplete(CCommTask* task, EXE_ERROR* record) override;
  int16_t DriverHookB(CCommTask*, EXE_ERROR*) override { return 0; }
  bool CanAttachVD(CVD* vd) override;

 private:
  uint32_t m_MaxVDs;
};

// What the virtual devices of both modules share.
class TestVD43Base : public CVD {
 public:
  TestVD43Base(const char* name, uint32_t moduleId);
  ~TestVD43Base() override;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetVDInitData() override { return &m_InitData; }
  uint32_t GetFuncObjectClassCount() override { return 5; }
  uint32_t GetFuncObjectClass(uint32_t index) override;

#define TEST_VD43_STEPS(T)                                              \
  int16_t T##Begin(CCommTask* task, EXE_ERROR*) override {              \
    return Step(#T "Begin", task);                                      \
  }                                                                     \
  int16_t T##Execute(CCommTask* task, EXE_ERROR*) override {            \
    return Step(#T "Execute", task);                                    \
  }                                                                     \
  int16_t T##Poll(bool* repeat, CCommTask* task, EXE_ERROR*) override { \
    return Poll(#T, repeat, task);                                      \
  }                                                                     \
  int16_t T##Finish(CCommTask* task, EXE_ERROR*) override {             \
    return Step(#T "Finish", task);                                     \
  }
  TEST_VD43_STEPS(StartDefinition)
  TEST_VD43_STEPS(EndDefinition)
  TEST_VD43_STEPS(AddDefinition)
  TEST_VD43_STEPS(StartWorking)
  TEST_VD43_STEPS(EndWorking)
  TEST_VD43_STEPS(ChangeDefinition)
  TEST_VD43_STEPS(ClearAllObject)
#undef TEST_VD43_STEPS

  std::string GetDeviceName(void* initData) override;
  int16_t CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                       EXE_ERROR* record) override;
  int16_t DeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) override;
  int16_t _Initiate(void* initData, CCommTask* task, EXE_ERROR* record) override;
  int16_t _Conclude(CCommTask* task, EXE_ERROR* record) override;
  int16_t _Abort(CCommTask* task, EXE_ERROR*) override { return Step("_Abort", task); }
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t GetStatus(GDI_STATUS_RECORD*, CCommTask* task, EXE_ERROR*) override { return Step("GetStatus", task); }
  int16_t GetIdentification(GDI_IDENT_RECORD*, CCommTask* task, EXE_ERROR*) override {
    return Step("GetIdentification", task);
  }

  // The device's connection; null without one.
  CConnection* GetConnection();

 protected:
  int16_t Step(const char* name, CCommTask* task);
  int16_t Poll(const char* transition, bool* repeat, CCommTask* task);

  TestInitData m_InitData{};
};

// Module 100: makes the device's connection once the device is registered,
// checks the device before deleting it and checks each function object's
// class before it goes.
class TestVD43 : public TestVD43Base {
 public:
  TestVD43() : TestVD43Base("TestVD", kTestModuleId) {}
  int16_t _CreateDeviceConnection(CDevice* device, void* initData, CCommTask* task, EXE_ERROR* record) override;
  int16_t _CheckDeleteDevice(CDevice*, CCommTask* task, EXE_ERROR*) override {
    return Step("_CheckDeleteDevice", task);
  }
  int16_t _CheckFuncObjectClass(uint32_t, CCommTask* task, EXE_ERROR*) override {
    return Step("_CheckFuncObjectClass", task);
  }
};

// Module 101: the other reading of the same three steps.
class TestVD43OtherHooks : public TestVD43Base {
 public:
  TestVD43OtherHooks() : TestVD43Base("OtherHooksVD", kTestOtherHooksModuleId) {}
  int16_t CheckDeviceCreated(CDevice*, bool created, CCommTask* task, EXE_ERROR*) override {
    return Step(created ? "CheckDeviceCreated" : "CheckDeviceCreated.notCreated", task);
  }
  int16_t CheckDevice(CDevice*, CCommTask* task, EXE_ERROR*) override { return Step("CheckDevice", task); }
  int16_t _DeleteFuncObject(uint32_t, CCommTask* task, EXE_ERROR*) override {
    return Step("_DeleteFuncObject", task);
  }
};

class TestFunction43;

class TestAttribute43 : public CCommObject {
 public:
  TestAttribute43(const char* name, uint32_t member, TestFunction43* owner, bool parameter, bool readOnly);

  int16_t _StartAccept(CCommTask* task, EXE_ERROR* record) override;
  int16_t _StartInfoReport(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  // "<member>._ReadStateResponse.more" asks for more; ".report" 1 sets the
  // report flag, 2 clears it.
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateEnd(CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateResponse(bool* more, bool* accept, CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateEnd(CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteCommObject(CCommTask* task, EXE_ERROR*) override { return Act("_DeleteCommObject", task); }
  int16_t _CreateCommObject(CCommTask* task, EXE_ERROR*) override { return Act("_CreateCommObject", task); }
  int16_t _KillCommObject(CCommTask* task, EXE_ERROR*) override { return Act("_KillCommObject", task); }
  int16_t _AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR*) override {
    return Act("_AllowCallbackAccept", task);
  }
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR*) override {
    return Act("_AllowCallbackInfoReport", task);
  }

  // The accept and information report of "startCycle".
  void SetCycle(uint32_t span, int32_t count) {
    m_CycleSpan = span;
    m_CycleCount = count;
  }

  int32_t m_Value = 0;
  int32_t m_CycleData = 0;
  // What the last end step was handed.
  EXE_ERROR* m_LastEndRecord = nullptr;
  int16_t m_LastEndCode = 0;

 private:
  // The step's next action; the connection actions start a job on the
  // device's connection, whose completion runs the step again to collect.
  int16_t Act(const char* step, CCommTask* task, EXE_ERROR* record = nullptr);
  int16_t ConnectionIO(int32_t action, CCommTask* task, EXE_ERROR* record);

  std::string m_Short;
  TestFunction43* m_pOwner;
  uint32_t m_CycleSpan = 5;
  int32_t m_CycleCount = 0;
  int32_t m_PendingIO = 0;
  bool m_bReadFromConnection = false;
  uint8_t m_Bytes[4] = {};
  T_IO_BUFFER m_IO{sizeof(m_Bytes), 0, m_Bytes};
};

class TestOperation43 : public COperation {
 public:
  TestOperation43(const char* name, uint32_t id, TestFunction43* owner);

  int16_t Prepare(CCommTask* task, EXE_ERROR*) override { return Act("Prepare", task); }
  int16_t Run(CCommTask* task, EXE_ERROR* record) override;
  int16_t Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) override;
  int16_t Finish(int16_t result, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnCreate(CCommTask* task, EXE_ERROR*) override { return Act("OnCreate", task); }
  int16_t OnDelete(CCommTask* task, EXE_ERROR*) override { return Act("OnDelete", task); }
  int16_t OnKill(CCommTask* task, EXE_ERROR*) override { return Act("OnKill", task); }

  // What the last Finish was handed.
  int16_t m_LastFinishResult = 0;
  EXE_ERROR* m_LastFinishRecord = nullptr;
  int16_t m_LastFinishCode = 0;
  // The output of the execute on the connection.
  uint8_t m_ExecuteOutput[4] = {};

 private:
  int16_t Act(const char* step, CCommTask* task);
  int16_t RunCycle(CCommTask* task, EXE_ERROR* record);

  std::string m_Short;
  TestFunction43* m_pOwner;
  int32_t m_PendingIO = 0;
  uint32_t m_ExecuteInput = 0x01020304;
};

// What the function objects of the 4.3 modules share: each request for a
// member or an operation goes to the one GetCommObject or GetOperation
// finds (an unknown one is refused).
class TestFuncObject43 : public CFuncObject {
 public:
  using CFuncObject::CFuncObject;
  int16_t CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task, EXE_ERROR* record) override;
  int16_t Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) override;
  int16_t Read(uint32_t member, CCommTask* task, EXE_ERROR* record) override;
  int16_t Write(uint32_t member, CCommTask* task, EXE_ERROR* record) override;
};

class TestFunction43 : public TestFuncObject43 {
 public:
  TestFunction43(CVD* vd, uint32_t classId);
  ~TestFunction43() override;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetInitData() override { return m_pCreateParam; }
  bool IsFunctionClass(uint32_t classId) override { return classId == GetFuncClassId(); }
  CCommObject* GetCommObject(uint32_t member) override;
  COperation* GetOperation(uint32_t operationId) override;
  int32_t GetOwnCommObjectCount() override { return 4; }
  int32_t GetCommObjectCount() override { return 4; }
  int32_t GetOwnOperationCount() override { return 2; }
  int32_t GetOperationCount() override { return 2; }
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) override;
  int16_t KillFunction(CCommTask* task, EXE_ERROR* record) override;

  // The device's connection; null without one.
  CConnection* GetConnection();

  TestAttribute43 m_Value;
  TestAttribute43 m_Serial;
  TestAttribute43 m_Gain;
  TestAttribute43 m_Script;
  TestOperation43 m_Run;
  TestOperation43 m_StartCycle;

 private:
  int16_t Act(const char* step, CCommTask* task);
  void* m_pCreateParam = nullptr;
};
