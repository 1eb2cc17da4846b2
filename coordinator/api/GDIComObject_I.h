// DCDComObject_I: one attribute or parameter as the DCD declares it;
// GDIComObject_I: the API object of one communication object (GDICOMOBJECT)
// of a device function, with its values and its accept and report flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ApiFrame.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "Strings/GdiString.h"
#include "TolvGDIObjAPI.h"

class GDIDataBaseType_I;

class DCDComObject_I : public DCDBaseItem_I {
 public:
  explicit DCDComObject_I(DCDParser::CAttParam* declaration);
  ~DCDComObject_I() override;

  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetProperties(COMOBJECTTYPE* type, GDIACCRIGHTS* accessRights);

  DCDComObject* GetFacade() { return &m_DCDFacade; }

 protected:
  DCDParser::CAttParam* m_pDeclaration;
  DCDComObject m_DCDFacade;
};

class GDIComObject_I : public DCDComObject_I {
 public:
  GDIComObject_I();
  ~GDIComObject_I() override;

  void Deactivate() override;
  // Also false once the engine object is out of use for good (its function
  // deleted by "ClearAllObject"): every method then answers -1021.
  bool IsActivated() override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOGetInputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOGetOutputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOWrite(GDICOMMTYPE commType, GDIERROR* error);
  // Two reads of the object on two threads share its output value; each
  // gets its own result and error record (see the public class).
  virtual int16_t GDICORead(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t GDICOAcceptOccured(ACCEPTOCCURED* occured);
  virtual int16_t GDICOInfReportOccured(INFREPORTOCCURED* occured);
  virtual int16_t SetParameterObjects(GDIDATA* input, GDIDATA* output);
  virtual void SetInfReportOccured();
  virtual void SetAcceptOccured();
  virtual GDIDataBaseType_I* GetInfReportValue();
  virtual GDIDataBaseType_I* GetAcceptValue();
  virtual const char* GetInstanceNameText();
  virtual int16_t SetAcceptParameter(GDIDATA* data);
  virtual int16_t SetInfReportParameter(GDIDATA* data);
  virtual void Attach(GDICOMOBJECT* comObject);

  // The full deactivation, with the engine object's deletion. Without
  // wait, a deletion that a lock or the driver refuses changes nothing.
  int16_t Deactivate(GDIERROR* error, bool wait);
  // For its device function's deletion, which deletes the engine object on
  // the driver before the function: the lock taken exclusively without
  // waiting (false: busy, a read or a write runs on it), and the engine
  // object to delete (null: retired with its function or deleted before,
  // nothing to delete).
  bool TakeForFunctionDeletion(GDICOMOBJECT*& engineObject);
  // The lock let go at that deletion's end. Once its engine object is gone
  // on the driver (deleted, which the log says, or retired before), the
  // lock is closed for good: the engine object stays retired and this
  // object deactivated with its values, which go with this object.
  void LetGoAfterFunctionDeletion(bool engineObjectGone, bool deletedNow);
  GDIDeviceFunction* GetParentObj();

  GDIComObject* GetComObjectFacade() { return &m_Facade; }
  GDICOMOBJECT* GetEngineObject() const { return m_pComObject; }

 private:
  // The value of the instance version every value object of this object
  // carries.
  DATAINSTANCEVERSION ValueVersion();
  // The accept or report value made once, on the first one.
  int16_t SetEventParameter(std::atomic<GDIDataBaseType_I*>& value, GDIDATA* data);
  // Takes the exclusive lock (locked tells whether it was had, -1033 when
  // not) and deletes the engine object on the driver, kept retired, with
  // the log entries.
  int16_t LockAndDeleteEngineObject(GDIERROR* record, bool wait, bool& locked);
  // The names of the log entries, taken before the engine object may go.
  struct TNames {
    STRING vd;
    STRING fo;
    STRING co;
  };
  TNames LogNames();
  // The engine call of a read or a write with its log entry.
  int16_t Transfer(const char* method, GDICOMMTYPE commType, GDIERROR* error,
                   int16_t (GDICOMOBJECT::*transfer)(uint8_t, GDIERROR*));

  STRING m_InstanceName;
  GDIDataBaseType_I* m_pInputValue = nullptr;
  GDIDataBaseType_I* m_pOutputValue = nullptr;
  // Made by the engine callbacks while application threads may read them.
  std::atomic<GDIDataBaseType_I*> m_pInfReportValue{nullptr};
  // Read and cleared by one exchange, so that a report recorded between
  // the read and the clear of a query is not lost.
  std::atomic<ACCEPTOCCURED> m_AcceptOccured{gdiac_noAccept};
  std::atomic<INFREPORTOCCURED> m_InfReportOccured{gdiir_noInfReport};
  std::atomic<GDIDataBaseType_I*> m_pAcceptValue{nullptr};
  // Two first accepts or reports make one value. Held while the new
  // value's lock is taken (docs/object-lifetimes.md, "Lock order").
  CCheckedMutex m_EventValueLock{"creation of a communication object's event value"};
  GDICOMOBJECT* m_pComObject = nullptr;
  GDIComObject m_Facade;
};
