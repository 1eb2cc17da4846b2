// The test driver's virtual-device module 100: a device shared by name, a
// virtual device offering function class 200, and a function object with an
// attribute, a read-only attribute, a parameter, a script attribute and an
// operation whose phases answer what TestScript says.
#pragma once

#include <cstdint>
#include <string>

#include "CommObj.h"
#include "Device.h"
#include "FuncObj.h"
#include "GDIError.h"
#include "Operation.h"
#include "TestModuleDefs.h"
#include "VD.h"

// Its own hooks answer 0 at once without looking at the task or the error record, so they neither
// delay nor refuse a step.
class TestDriverDevice : public CDevice {
 public:
  TestDriverDevice(const std::string& name, uint32_t maxVDs);
  ~TestDriverDevice() override;
  bool CanAddVD(uint32_t moduleId) override;
  int16_t CheckVDInitData(CDCDObject*, uintptr_t, uintptr_t, int32_t*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
  int16_t DriverHookA(uintptr_t, uintptr_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DriverHookB(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnIODeviceComplete(CCommTask*, EXE_ERROR*) override { return 0; }

 private:
  // Held by value, so it is destroyed after the destructor body and before the CDevice base:
  // nothing the base destructor does may reach for it.
  CDITError m_OwnError{'@'};
  uint32_t m_MaxVDs;
};

// Most steps reduce to a call of Step or Poll with the step's own name as text, so the answer is
// decided by name and not by code in the step itself.
class TestVD : public CVD {
 public:
  TestVD(CDevice* device, uint32_t handle);
  ~TestVD() override;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetVDInitData() override { return nullptr; }
  int32_t GetVDType() override { return 1; }
  uint32_t GetFuncObjectClass(uint32_t index) override;

// Writes the four overrides of one transition. #T turns the argument into text and joins it to the
// literal beside it, so StartWorking gives StartWorkingBegin, which calls
// Step("StartWorkingBegin", task). The poll override passes the bare "StartWorking", because Poll
// also has a repeat flag to answer.
#define TEST_VD_STEPS(T)                                                \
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
  // Each argument must spell a transition of CVD exactly: with override on the generated methods,
  // a misspelt name does not compile.
  TEST_VD_STEPS(StartDefinition)
  TEST_VD_STEPS(EndDefinition)
  TEST_VD_STEPS(AddDefinition)
  TEST_VD_STEPS(StartWorking)
  TEST_VD_STEPS(EndWorking)
  TEST_VD_STEPS(ChangeDefinition)
  TEST_VD_STEPS(ClearAllObject)
#undef TEST_VD_STEPS

  int16_t Initiate(void* initData, CCommTask* task, EXE_ERROR* record) override;
  int16_t Conclude(CCommTask* task, EXE_ERROR*) override {
    return Step("Conclude", task);
  }
  int16_t Abort(CCommTask* task, EXE_ERROR*) override {
    return Step("Abort", task);
  }
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, bool dynamic, CFuncObject** object,
                            CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteFuncObject(uint32_t classId, CFuncObject** object, CCommTask* task,
                            EXE_ERROR* record) override;
  // Returns 0 without writing to the record or the other outputs, so the caller finds in them what
  // it put there.
  int16_t GetStatus(GDI_STATUS_RECORD*, int16_t*, EXE_ERROR*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }
  int16_t GetIdentification(GDI_IDENT_RECORD*, CCommTask*, EXE_ERROR*) override {
    return 0;
  }

 private:
  // The name is the method's own name as text; renaming a step therefore also changes the name it
  // is looked up by.
  int16_t Step(const char* name, CCommTask* task);
  // Takes the transition without the "Poll" ending, unlike Step, which is given the full step
  // name.
  int16_t Poll(const char* transition, bool* repeat, CCommTask* task);
};

// Declared ahead because the attribute and operation classes take pointers to the function, while
// the function holds them by value and so has to be defined after both.
class TestFunction;

// A read and a write each have four phases: prepare, run, poll and finish. The bool references are
// answers to the caller beside the return code.
class TestAttribute : public CCommObject {
 public:
  TestAttribute(const char* name, uint32_t member, CVD* vd, TestFunction* function, bool parameter,
                bool readOnly);

  int16_t ReadPrepare(CCommTask* task, EXE_ERROR* record) override;
  int16_t ReadRun(CCommTask* task, EXE_ERROR* record) override;
  int16_t ReadPoll(bool& repeat, bool& report, CCommTask* task, EXE_ERROR* record) override;
  int16_t ReadFinish(bool& finish, CCommTask* task, EXE_ERROR* record) override;
  int16_t WritePrepare(CCommTask* task, EXE_ERROR* record) override;
  int16_t WriteRun(CCommTask* task, EXE_ERROR* record) override;
  int16_t WritePoll(bool& repeat, bool& acceptReport, CCommTask* task, EXE_ERROR* record) override;
  int16_t WriteFinish(bool& finish, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnDelete(CCommTask* task, EXE_ERROR*) override { return Act("OnDelete", task); }
  int16_t OnCreate(CCommTask* task, EXE_ERROR*) override { return Act("OnCreate", task); }
  // The switches and the two stop hooks answer 0 directly and do not go through Act, unlike
  // OnCreate and OnDelete.
  int16_t OnAcceptSwitch(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnInfoReportSwitch(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnAcceptStart(void*, uint32_t, uint32_t, uint32_t, CCommTask* task, EXE_ERROR*) override;
  int16_t OnAcceptStop(uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnInfoReportStart(void*, uint32_t, uint32_t, uint32_t, CCommTask* task, EXE_ERROR*) override;
  int16_t OnInfoReportStop(uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }

  int32_t m_Value = 0;
  int32_t m_CycleData = 0;
  // What the last finish phase was handed.
  EXE_ERROR* m_LastFinishRecord = nullptr;
  // The code is kept by value, so it can be read without following m_LastFinishRecord.
  int16_t m_LastFinishCode = 0;

 private:
  int16_t Act(const char* phase, CCommTask* task);
  std::string m_Short;
};

class TestOperation : public COperation {
 public:
  TestOperation(const char* name, uint32_t id, CVD* vd, TestFunction* function);
  int16_t Prepare(CCommTask* task, EXE_ERROR* record) override;
  int16_t Run(CCommTask* task, EXE_ERROR* record) override;
  int16_t Poll(bool& repeat, CCommTask* task, EXE_ERROR* record) override;
  int16_t Finish(bool& finish, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnCreate(CCommTask* task, EXE_ERROR*) override { return Act("OnCreate", task); }
  int16_t OnDelete(CCommTask* task, EXE_ERROR*) override { return Act("OnDelete", task); }

 private:
  int16_t Act(const char* phase, CCommTask* task);
  std::string m_Short;
  // A pointer back to the function that holds this operation by value; it must not be deleted
  // here.
  TestFunction* m_pFunction;
};

// CFuncObject is a virtual base, so the most derived class constructs it: a class derived from
// this one must initialise CFuncObject itself. A CFuncObject pointer also cannot be turned into a
// TestFunction pointer with static_cast; that takes dynamic_cast.
class TestFunction : public virtual CFuncObject {
 public:
  TestFunction(CVD* vd, uint32_t classId, bool dynamic);
  ~TestFunction() override;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetInitData() override { return nullptr; }
  // True for the object's own class id and no other: an object made for class 200 answers true to
  // 200 and false to 201.
  bool IsFunctionClass(uint32_t classId) override { return classId == GetFuncClassId(); }
  CCommObject* GetCommObject(uint32_t member) override;
  COperation* GetOperation(uint32_t operationId) override;
  int32_t GetFlagA() override { return 1; }
  int32_t GetFlagB() override { return 1; }
  int32_t GetCountA() override { return 2; }
  int32_t GetCountB() override { return 2; }
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) override;
  int16_t CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task, EXE_ERROR* record) override;
  int16_t Execute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) override;
  int16_t Read(uint32_t member, CCommTask* task, EXE_ERROR* record) override;
  int16_t Write(uint32_t member, CCommTask* task, EXE_ERROR* record) override;

  // The members live inside the function object and are built in this order, before the
  // constructor body runs. A pointer to the function handed to them at that time refers to an
  // object still under construction, so they may store it but not rely on members further down.
  TestAttribute m_Value;
  TestAttribute m_Serial;
  TestAttribute m_Gain;
  TestAttribute m_Script;
  TestOperation m_Run;
  TestOperation m_StartCycle;
};
