// The test driver's value module 102 on the 4.3 generation of the skeleton
// (tests/data/dcd/testvalues43.dcd): a virtual device like module 100's
// that also offers the function class Values, whose four attributes hold a
// value of every data type (scalars, arrays, sequences, composite values)
// and whose operation "echo" hands its input back as its output. What is
// written to an attribute is kept, sequence elements included, and handed
// back by the next read, so that each value travels from the application
// to the driver and back. A job the coordinator asked for asynchronously
// goes on once on a timer of the driver, so that its completion reaches
// the application through the coordinator's callback.
#pragma once

#include <cstdint>
#include <vector>

#include "CommObj.h"
#include "FuncObj.h"
#include "Operation.h"
#include "TestModule43.h"

inline constexpr uint32_t kTestValuesModuleId = 102;
inline constexpr uint32_t kTestValuesClass = 205;
inline constexpr uint32_t kOperationEcho = 30;

// A part of a value's flat block as the coordinator lays it out for this
// driver (alignment 1): plain bytes, or a sequence record {capacity,
// length, element pointer} whose elements are elementSize bytes each.
struct TestValueSegment {
  uint32_t bytes;
  uint32_t elementSize;  // 0: plain bytes
};

// A value the driver keeps: its plain bytes and the elements of each of its
// sequences.
class TestValueStore {
 public:
  explicit TestValueStore(std::vector<TestValueSegment> layout);
  // Takes a copy of a block the coordinator wrote.
  void Take(const void* block);
  // Writes the value kept into a block the coordinator reads; a sequence
  // buffer too small is replaced by one of the platform adapter (the
  // coordinator frees it). False when no buffer could be had.
  bool Give(void* block) const;

 private:
  std::vector<TestValueSegment> m_Layout;
  std::vector<uint8_t> m_Plain;
  std::vector<std::vector<uint8_t>> m_Elements;
};

// The first step of an asynchronous job (one with a coordinator's job
// number) goes on on a timer (2), once per job.
class TestLaterOnce {
 public:
  int16_t Begin(CCommTask* task);
  int16_t End() {
    m_bWent = false;
    return 0;
  }

 private:
  bool m_bWent = false;
};

class TestValuesFunction43;

class TestValueAttribute43 : public CCommObject {
 public:
  TestValueAttribute43(const char* name, uint32_t member, TestValuesFunction43* owner,
                       std::vector<TestValueSegment> layout);

  int16_t _StartAccept(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _StartInfoReport(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR*) override { return m_Later.Begin(task); }
  int16_t _ReadStateRequest(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateEnd(CCommTask*, EXE_ERROR*) override { return m_Later.End(); }
  int16_t _WriteStateBegin(CCommTask* task, EXE_ERROR*) override { return m_Later.Begin(task); }
  int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateResponse(bool* more, bool* accept, CCommTask*, EXE_ERROR*) override;
  int16_t _WriteStateEnd(CCommTask*, EXE_ERROR*) override { return m_Later.End(); }
  int16_t _DeleteCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _CreateCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackAccept(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }

 private:
  TestValueStore m_Store;
  TestLaterOnce m_Later;
};

class TestEchoOperation43 : public COperation {
 public:
  TestEchoOperation43(TestValuesFunction43* owner, std::vector<TestValueSegment> layout);

  int16_t Prepare(CCommTask* task, EXE_ERROR*) override { return m_Later.Begin(task); }
  int16_t Run(CCommTask* task, EXE_ERROR* record) override;
  int16_t Poll(bool* repeat, CCommTask*, EXE_ERROR*) override;
  int16_t Finish(int16_t result, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnCreate(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnDelete(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnKill(CCommTask*, EXE_ERROR*) override { return 0; }

 private:
  TestValueStore m_Store;
  TestLaterOnce m_Later;
};

class TestValuesFunction43 : public TestFuncObject43 {
 public:
  TestValuesFunction43(CVD* vd, uint32_t classId);
  ~TestValuesFunction43() override;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetInitData() override { return nullptr; }
  bool IsFunctionClass(uint32_t classId) override { return classId == GetFuncClassId(); }
  CCommObject* GetCommObject(uint32_t member) override;
  COperation* GetOperation(uint32_t operationId) override;
  int32_t GetOwnCommObjectCount() override { return 4; }
  int32_t GetCommObjectCount() override { return 4; }
  int32_t GetOwnOperationCount() override { return 1; }
  int32_t GetOperationCount() override { return 1; }
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;
  int16_t DeleteFunction(CCommTask* task, EXE_ERROR* record) override;
  int16_t KillFunction(CCommTask* task, EXE_ERROR* record) override;

  TestValueAttribute43 m_Scalars;
  TestValueAttribute43 m_Arrays;
  TestValueAttribute43 m_Sequences;
  TestValueAttribute43 m_Composite;
  TestEchoOperation43 m_Echo;
};

// Module 102: module 100's virtual device, offering Values besides.
class TestValuesVD43 : public TestVD43Base {
 public:
  TestValuesVD43();
  ~TestValuesVD43() override;
  uint32_t GetFuncObjectClassCount() override { return 6; }
  uint32_t GetFuncObjectClass(uint32_t index) override;
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object, CCommTask* task,
                            EXE_ERROR* record) override;
};
