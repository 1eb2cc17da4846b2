// The members of a device function: communication objects (GDICOMOBJECT,
// the DCD attributes and parameters that are read and written) and
// operations (GDIOPERATION, executed). Both derive from
// GDIDEVICEFUNCMEMBER, which holds the member's connection, device
// function and its two data objects: a communication object's write and
// read data (possibly one object), an operation's input and output.
#pragma once

#include <cstdint>

#include "GDIInstance.h"
#include "Strings/GdiString.h"

namespace DCDParser {
class CAttParam;
class COperation;
}  // namespace DCDParser

class GDIDEVICEFUNCMEMBER : public GDIINSTANCE {
 public:
  GDIDEVICEFUNCMEMBER(const STRING& name, const STRING& instanceName, int32_t kind, GDIDRIVER* driver,
                      VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction);
  GDIDEVICEFUNCMEMBER(uint32_t id, const STRING& instanceName, int32_t kind, GDIDRIVER* driver,
                      VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction);
  // Deletes both data objects (one shared object once).
  ~GDIDEVICEFUNCMEMBER() override;

  uint32_t GetVDHandle() override;
  void LeaveComplete(TAsyncCom& job, GDIERROR& record) override;
  VDCONNECTION* GetVDObj() override { return m_pVDConnection; }
  // What the order thread reads, without the object's lock.
  uint32_t GetVDId() override;
  uint32_t GetFOHandle() override;
  uint32_t GetDevFuncMemberId() override { return m_Id; }
  GDIDATA* GetInDataObj() override { return m_pFirstData; }
  GDIDATA* GetOutDataObj() override { return m_pSecondData; }
  GDIINSTANCE* GetGDIDeviceFunctionObject() override;

  GDIDEVICEFUNCTION* GetDeviceFunction() const { return m_pDeviceFunction; }
  // Out of use for good, with its data: its function was deleted while the
  // application holds API objects of it, and it stays, answering -1021,
  // until the function goes.
  virtual void Retire();
  // Replaces the first data object; the previous one is deleted unless it
  // is also the second.
  void ReplaceDataObj(GDIDATA* data);

 protected:
  // Tells a data object the member's connection and device function.
  void Adopt(GDIDATA* data);
  // Brings the data up to date from its block and, with the data monitor
  // on, writes its values under the member's instance name.
  void RefreshAndMonitor(GDIDATA* data);
  // After a "ClearAllObject" (17) that ran without error while the hold
  // flag is clear: the connection named by the first value of the input
  // block deletes its device functions.
  void ClearAllObjectEffect();
  // The call pattern of a read, write or execute: entry line, the shared
  // lock, validity, the transition check, the driver call, the data brought
  // up to date, the exit entry.
  int16_t RunCall(const char* function, const char* memberPart, int32_t callKind, int32_t callCode, uint8_t async,
                  GDIERROR* error);
  // Entry line and exit entry of the API protocol.
  void LogEntry(const char* function, const char* memberPart);
  int16_t LogExit(const char* function, const char* memberPart, GDIERROR* error, int16_t code,
                  const char* name = nullptr);

  VDCONNECTION* m_pVDConnection;
  GDIDEVICEFUNCTION* m_pDeviceFunction;
  GDIDATA* m_pFirstData = nullptr;
  GDIDATA* m_pSecondData = nullptr;
};

class GDICOMOBJECT : public GDIDEVICEFUNCMEMBER {
 public:
  // Takes the next global object id and enters the engine's map of
  // communication objects, through which accepts and reports find it.
  GDICOMOBJECT(const STRING& name, const STRING& instanceName, GDIDRIVER* driver, VDCONNECTION* connection,
               GDIDEVICEFUNCTION* deviceFunction, int32_t kind, uint8_t readOnly);
  GDICOMOBJECT(uint32_t id, const STRING& name, const STRING& instanceName, GDIDRIVER* driver,
               VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction, int32_t kind, uint8_t readOnly);
  ~GDICOMOBJECT() override;

  void EnterComplete(TAsyncCom& job, GDIERROR& record) override;
  // Also out of the engine's maps: accepts and reports find it no more.
  void Retire() override;
  uint32_t GetGlobObjId() override { return m_GlobObjId; }
  uint32_t* GetGlobObjIdPtr() override { return &m_GlobObjId; }

  // GDI_CreateCommObject with separate write and read data (built from the
  // declaration when none is handed in and handed back), or with one data
  // object for both.
  int16_t CreateOnDriver(uint8_t async, GDIDATA*& writeData, GDIDATA*& readData, GDIERROR* error);
  int16_t CreateOnDriverOneData(uint8_t async, GDIDATA*& data, GDIERROR* error);
  // GDI_DeleteCommObject: 0 and the object is gone, 1 (gone at completion),
  // -1033 while it is locked, or the failure. With retire, a synchronous
  // deletion keeps the object retired (invalid, its data too) in its
  // device function, which deletes it when it goes: the application's
  // values stay bound until their owner releases them, also when the
  // function's own deletion then fails.
  int16_t DeleteOnDriver(uint8_t async, GDIERROR* error, bool retire = false);
  // GDI_DeleteCommObject within its function's deletion, which has taken
  // this object (its lock held exclusively) and holds the call step:
  // synchronous, 0 and the object deleted on the driver (invalid; its
  // function retires it), or the failure with the object as it was.
  int16_t DeleteTakenOnDriver(GDIERROR* error);
  int16_t Write(uint8_t async, GDIERROR* error);
  int16_t Read(uint8_t async, GDIERROR* error);
  bool IsParameter();
  void SetAttParam(const DCDParser::CAttParam* declaration, uint32_t id);
  // The value object of an accept or an information report, pointed at
  // the block the driver delivered; made on the first one. Null when the
  // object is no longer valid or the value cannot be made.
  GDIDATA* PrepareAcceptData(void* block);
  GDIDATA* PrepareIRData(void* block);

  const DCDParser::CAttParam* GetDCDParserObj() const { return m_pDCDAttParam; }
  GDIDATA* GetIRDataObj() const { return m_pIRData; }
  GDIDATA* GetAcceptDataObj() const { return m_pAcceptData; }
  GDIDATA* GetWriteDataObj() const { return m_pFirstData; }
  GDIDATA* GetReadDataObj() const { return m_pSecondData; }
  uint8_t IsReadOnly() const { return m_bReadOnly; }
  void SetReadOnly(uint8_t readOnly) { m_bReadOnly = readOnly; }

 private:
  void Register();
  int16_t CreateCommon(uint8_t async, GDIERROR* error, std::unique_lock<CCheckedRecursiveMutex>& callStep);
  GDIDATA* PrepareValue(GDIDATA*& value, bool ownBlock, void* block);

  const DCDParser::CAttParam* m_pDCDAttParam = nullptr;
  uint32_t m_GlobObjId = 0;
  GDIDATA* m_pIRData = nullptr;
  GDIDATA* m_pAcceptData = nullptr;
  uint8_t m_bReadOnly = 0;
};

class GDIOPERATION : public GDIDEVICEFUNCMEMBER {
 public:
  GDIOPERATION(const STRING& name, const STRING& instanceName, GDIDRIVER* driver, VDCONNECTION* connection,
               GDIDEVICEFUNCTION* deviceFunction);
  GDIOPERATION(uint32_t id, const STRING& instanceName, GDIDRIVER* driver, VDCONNECTION* connection,
               GDIDEVICEFUNCTION* deviceFunction);
  ~GDIOPERATION() override;

  // GDI_Execute through the call pattern, and without logging and
  // transition check for the transitions themselves.
  int16_t Execute(uint8_t async, GDIERROR* error);
  int16_t ExecuteTransition(uint8_t async, GDIERROR* error);
  // Input and output data: built from the DCD operation when none is
  // handed in (null for a side without parameters), else the handed ones;
  // the operation then enters its device function's map.
  int16_t InitOperation(GDIDATA*& inputData, GDIDATA*& outputData);

  const DCDParser::COperation* GetDCDParserObj() const { return m_pDCDOperation; }
  void SetDCDParserObj(const DCDParser::COperation* operation, uint32_t id);

 private:
  const DCDParser::COperation* m_pDCDOperation = nullptr;
};
