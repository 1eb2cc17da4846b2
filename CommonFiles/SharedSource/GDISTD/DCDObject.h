// Base of the four kinds of object a DCD file describes: virtual devices,
// function objects, communication objects and operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "GDITypes.h"
#include "NamedObject.h"

class CCommTask;
class CDevice;
class CGDIError;

class CDCDObject : public CNamedObject {
 public:
  // Short form (virtual devices).
  CDCDObject(CDevice* device, const char* name, int32_t kind, int32_t access, uint32_t moduleId,
             bool transaction, bool log);
  // Full form (function objects, communication objects, operations).
  CDCDObject(CDevice* device, const char* name, int32_t kind, int32_t access, uint32_t moduleId,
             uint32_t funcClassId, uint32_t memberId, bool transaction, bool log);
  ~CDCDObject() override;

  virtual int16_t Enable();
  virtual int16_t Disable();
  virtual int16_t ProcessAsyncResult(CCommTask* task, EXE_ERROR* record);
  virtual int16_t RunStep(CCommTask* task, EXE_ERROR* record) = 0;

  void BindTask(CCommTask* task);
  uint32_t GetLogId() const;
  std::string GetSerialNumber() const;
  std::string GetLogPrefix() const;
  void GetLogPrefix(std::string& out) const { out = GetLogPrefix(); }
  int16_t ScheduleNextStep(CCommTask* task, EXE_ERROR* record);

  int32_t GetKind() const { return m_Kind; }
  int32_t GetAccess() const { return m_Access; }
  bool IsReadOnly() const { return m_Access == 1; }
  bool IsEnabled() const { return m_bEnabled; }
  uint32_t GetVDHandle() const { return m_VDHandle; }
  uint32_t GetFuncHandle() const { return m_FuncHandle; }
  uint32_t GetGlobObjId() const { return m_GlobObjId; }
  uint32_t GetModuleId() const { return m_ModuleId; }
  uint32_t GetFuncClassId() const { return m_FuncClassId; }
  uint32_t GetMemberId() const { return m_MemberId; }
  CDevice* GetDevice() const { return m_pDevice; }
  CGDIError* GetErrorObject() const { return m_pError; }
  bool GetLogFlag() const { return m_bLog; }
  bool GetTransactionFlag() const { return m_bTransaction; }
  void SetLogFlag(bool on) { m_bLog = on; }

 protected:
  int32_t m_Kind;
  int32_t m_Access;
  std::atomic<bool> m_bEnabled;
  uint32_t m_VDHandle;
  uint32_t m_FuncHandle;
  uint32_t m_GlobObjId;
  uint32_t m_ModuleId;
  uint32_t m_FuncClassId;
  uint32_t m_MemberId;
  CDevice* m_pDevice;
  CGDIError* m_pError;
  bool m_bLog;
  bool m_bTransaction;
};
