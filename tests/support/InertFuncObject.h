// A function object of the 4.3 skeleton that only stands in for an owner or
// a channel in a test: it has no members, and none of its steps does
// anything.
#pragma once

#include <cstdint>

#include "FuncObj.h"

class CInertFuncObject : public CFuncObject {
 public:
  using CFuncObject::CFuncObject;

  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return 0; }
  void* GetInitData() override { return nullptr; }
  bool IsFunctionClass(uint32_t classId) override { return classId == GetFuncClassId(); }
  CCommObject* GetCommObject(uint32_t) override { return nullptr; }
  COperation* GetOperation(uint32_t) override { return nullptr; }
  int32_t GetOwnCommObjectCount() override { return 0; }
  int32_t GetCommObjectCount() override { return 0; }
  int32_t GetOwnOperationCount() override { return 0; }
  int32_t GetOperationCount() override { return 0; }
  int16_t CreateFunction(void*, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DeleteFunction(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t KillFunction(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t CreateCommObject(uint32_t, uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DeleteCommObject(uint32_t, uint32_t*, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t Execute(uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t Read(uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t Write(uint32_t, CCommTask*, EXE_ERROR*) override { return 0; }
};
