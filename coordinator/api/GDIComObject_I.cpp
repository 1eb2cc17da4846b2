/*
 * Answers the application's calls on one communication object, either from its DCD declaration
 * alone or with an engine object behind it. Attach ties the object to a GDICOMOBJECT,
 * SetParameterObjects and the two event setters bind value objects to engine nodes, and reads and
 * writes run through Transfer. The GDICO methods open a CMethodFrame first and answer
 * COERR_INVALIDOBJECT when the object is no longer active. Teardown takes m_ObjSave exclusively,
 * so it waits or gives up while a method runs; it starts in Deactivate or, for a device function's
 * deletion, in TakeForFunctionDeletion, which LetGoAfterFunctionDeletion completes.
 */
#include "GDIComObject_I.h"

#include "COErr.h"
#include "GDIDataBaseType_I.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "VDConnection.h"

namespace {

constexpr const char* kComObjectClass = "GDIComObject_I";

}  // namespace

// The declaration may be null: GDIComObject_I starts that way until Attach supplies one, and
// GDICOGetProperties then reports an attribute with read and write access.
DCDComObject_I::DCDComObject_I(DCDParser::CAttParam* declaration) : m_pDeclaration(declaration) {
  m_DCDFacade.SetDCDBaseItemPtr(this);
}

DCDComObject_I::~DCDComObject_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t DCDComObject_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, "DCDComObject_I", "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (identifier != nullptr) {
    const char* name = m_pDeclaration != nullptr ? m_pDeclaration->GetName() : nullptr;
    CopyBoundedText(*identifier, sizeof *identifier, Text(name));
  }
  return 0;
}

int16_t DCDComObject_I::GDICOGetProperties(COMOBJECTTYPE* type, GDIACCRIGHTS* accessRights) {
  CMethodFrame frame(this, __LINE__, "DCDComObject_I", "GDICOGetProperties");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // Only a flag of exactly 1 counts; anything else is an attribute with
  // read and write access.
  const bool parameter = m_pDeclaration != nullptr && m_pDeclaration->IsParameter() == 1;
  const bool readOnly = m_pDeclaration != nullptr && m_pDeclaration->IsReadOnly() == 1;
  // Either pointer may be null, so a caller can ask for just one of the two.
  if (type != nullptr) {
    *type = parameter ? gdicot_Parameter : gdicot_Attribute;
  }
  if (accessRights != nullptr) {
    *accessRights = readOnly ? gdiarReadOnly : gdiarReadWrite;
  }
  return 0;
}

// ------------------------------------------------------------ live object

GDIComObject_I::GDIComObject_I() : DCDComObject_I(nullptr) {
  m_Facade.SetDCDBaseItemPtr(this);
}

GDIComObject_I::~GDIComObject_I() {
  // Waits for running methods, deletes the engine object and the values.
  Deactivate();
}

// Links both directions: the engine object learns its API object here, and Deactivate undoes that
// link. A null argument only clears m_pComObject; name and declaration stay as they were.
void GDIComObject_I::Attach(GDICOMOBJECT* comObject) {
  m_pComObject = comObject;
  if (comObject != nullptr) {
    comObject->SetAPIObject(static_cast<GDIComObject_I*>(this));
    m_InstanceName = comObject->GetInstanceName();
    m_pDeclaration = const_cast<DCDParser::CAttParam*>(comObject->GetDCDParserObj());
  }
}

GDIDeviceFunction* GDIComObject_I::GetParentObj() {
  TraceCall(__LINE__, kComObjectClass, "GetParentObj");
  GDIDeviceFunction* parent = IsActivated() ? GDIDeviceFunction_I::FacadeOfMemberFunction(m_pComObject) : nullptr;
  TraceReturn(__LINE__, kComObjectClass, "GetParentObj");
  return parent;
}

const char* GDIComObject_I::GetInstanceNameText() {
  return m_InstanceName.AsCharPtr();
}

DATAINSTANCEVERSION GDIComObject_I::ValueVersion() {
  return m_pComObject != nullptr && m_pComObject->IsParameter() ? div_Parameter : div_Attribute;
}

int16_t GDIComObject_I::GDICOGetInstanceName(char (*instanceName)[512]) {
  CMethodFrame frame(this, __LINE__, kComObjectClass, "GDICOGetInstanceName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (instanceName != nullptr) {
    CopyBoundedText(*instanceName, sizeof *instanceName,
                    m_pComObject != nullptr ? InstanceNameOf(m_pComObject) : Text(m_InstanceName));
  }
  return 0;
}

int16_t GDIComObject_I::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  CMethodFrame frame(this, __LINE__, kComObjectClass, "GDICOGetInputParameterData");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // A missing input value is answered with COERR_MEMORY, a missing output value below with
  // COERR_INVALIDOBJECT; in both cases value is left as the caller passed it.
  if (m_pInputValue == nullptr) {
    return COERR_MEMORY;
  }
  value = m_pInputValue->GetFacade();
  return 0;
}

int16_t GDIComObject_I::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  CMethodFrame frame(this, __LINE__, kComObjectClass, "GDICOGetOutputParameterData");
  if (!frame.IsActive() || m_pOutputValue == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  value = m_pOutputValue->GetFacade();
  return 0;
}

int16_t GDIComObject_I::GDICOWrite(GDICOMMTYPE commType, GDIERROR* error) {
  return Transfer("GDICOWrite", commType, error, &GDICOMOBJECT::Write);
}

int16_t GDIComObject_I::GDICORead(GDICOMMTYPE commType, GDIERROR* error) {
  return Transfer("GDICORead", commType, error, &GDICOMOBJECT::Read);
}

// No console line: the caller has the record.
int16_t GDIComObject_I::Transfer(const char* method, GDICOMMTYPE commType, GDIERROR* error,
                                 int16_t (GDICOMOBJECT::*transfer)(uint8_t, GDIERROR*)) {
  CMethodFrame frame(this, __LINE__, kComObjectClass, method);
  if (!frame.IsActive() || m_pComObject == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  // The engine fills a record local to this call, so the log entry below does not depend on the
  // caller's pointer, and transfers on two threads do not mix their details.
  GDIERROR local;
  ClearGDIError(local);
  // Only gdictASYNC becomes 1; every other communication type reaches the engine as 0.
  const int16_t result = (m_pComObject->*transfer)(commType == gdictASYNC ? 1 : 0, &local);
  CopyGDIError(error, local);
  if (g_MonitorLog.GetStartCount() != 0) {
    const TLogContext context{InstanceNameOf(m_pComObject->GetVDObj()),
                              InstanceNameOf(m_pComObject->GetGDIDeviceFunctionObject()), "CO: ",
                              InstanceNameOf(m_pComObject)};
    LogGDIError(context, method, local, result, nullptr);
  }
  return result;
}

int16_t GDIComObject_I::GDICOAcceptOccured(ACCEPTOCCURED* occured) {
  CMethodFrame frame(this, __LINE__, kComObjectClass, "GDICOAcceptOccured");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // Asking also resets the flag, even when occured is null. After one accept, the first query gets
  // gdiac_Accept and the next gdiac_noAccept.
  const ACCEPTOCCURED seen = m_AcceptOccured.exchange(gdiac_noAccept);
  if (occured != nullptr) {
    *occured = seen;
  }
  return 0;
}

int16_t GDIComObject_I::GDICOInfReportOccured(INFREPORTOCCURED* occured) {
  CMethodFrame frame(this, __LINE__, kComObjectClass, "GDICOInfReportOccured");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  const INFREPORTOCCURED seen = m_InfReportOccured.exchange(gdiir_noInfReport);
  if (occured != nullptr) {
    *occured = seen;
  }
  return 0;
}

// A flag, not a counter: three reports before a query are seen as one.
void GDIComObject_I::SetInfReportOccured() {
  m_InfReportOccured.store(gdiir_InfReport);
}

void GDIComObject_I::SetAcceptOccured() {
  m_AcceptOccured.store(gdiac_Accept);
}

// Null until SetInfReportParameter has made the value; this object keeps ownership and deletes it
// in Deactivate.
GDIDataBaseType_I* GDIComObject_I::GetInfReportValue() {
  return m_pInfReportValue.load();
}

GDIDataBaseType_I* GDIComObject_I::GetAcceptValue() {
  return m_pAcceptValue.load();
}

// The values are bound to the engine's nodes: what the application sets
// goes straight into the node, what the driver writes there is read
// through the value.
int16_t GDIComObject_I::SetParameterObjects(GDIDATA* input, GDIDATA* output) {
  TraceCall(__LINE__, kComObjectClass, "SetParameterObjects");
  CSharedLock lock(m_ObjSave);
  const DATAINSTANCEVERSION version = ValueVersion();
  // The output is bound only if the input succeeded. If the output then fails, the input value
  // stays in m_pInputValue until Deactivate deletes it.
  int16_t result = input != nullptr ? BindNewValue(input, version, m_pInputValue) : COCODE_NODE_MISSING;
  if (result == 0) {
    result = output != nullptr ? BindNewValue(output, version, m_pOutputValue) : COCODE_NODE_MISSING;
  }
  TraceReturn(__LINE__, kComObjectClass, "SetParameterObjects");
  return result;
}

int16_t GDIComObject_I::SetEventParameter(std::atomic<GDIDataBaseType_I*>& value, GDIDATA* data) {
  // Held shared while the value is made, so that a teardown cannot run in between; this lock comes
  // first, then m_EventValueLock.
  CSharedLock lock(m_ObjSave);
  std::lock_guard<CCheckedMutex> making(m_EventValueLock);
  // A value made by an earlier event is kept and data is not looked at: a later call with null
  // data still returns 0.
  if (value.load() != nullptr) {
    return 0;
  }
  if (data == nullptr) {
    return COCODE_NODE_MISSING;
  }
  GDIDataBaseType_I* made = nullptr;
  const int16_t result = BindNewValue(data, ValueVersion(), made);
  value.store(made);
  return result;
}

int16_t GDIComObject_I::SetAcceptParameter(GDIDATA* data) {
  TraceCall(__LINE__, kComObjectClass, "SetAcceptParameter");
  const int16_t result = SetEventParameter(m_pAcceptValue, data);
  TraceReturn(__LINE__, kComObjectClass, "SetAcceptParameter");
  return result;
}

int16_t GDIComObject_I::SetInfReportParameter(GDIDATA* data) {
  TraceCall(__LINE__, kComObjectClass, "SetInfReportParameter");
  const int16_t result = SetEventParameter(m_pInfReportValue, data);
  TraceReturn(__LINE__, kComObjectClass, "SetInfReportParameter");
  return result;
}

bool GDIComObject_I::IsActivated() {
  CSharedLock lock(m_ObjSave);
  // Without an engine object the base alone decides. The qualified call keeps this override from
  // calling itself.
  return DCDComObject_I::IsActivated() && (m_pComObject == nullptr || !m_pComObject->IsRetired());
}

// This form waits for the lock and goes through with the teardown even if the driver refuses; the
// result is dropped.
void GDIComObject_I::Deactivate() {
  TraceCall(__LINE__, kComObjectClass, "Deactivate");
  GDIERROR none;
  ClearGDIError(none);
  Deactivate(&none, true);
  TraceReturn(__LINE__, kComObjectClass, "Deactivate");
}

GDIComObject_I::TNames GDIComObject_I::LogNames() {
  TNames names;
  if (g_MonitorLog.GetStartCount() != 0 && m_pComObject != nullptr) {
    names.vd = STRING(InstanceNameOf(m_pComObject->GetVDObj()));
    names.fo = STRING(InstanceNameOf(m_pComObject->GetGDIDeviceFunctionObject()));
    names.co = STRING(InstanceNameOf(m_pComObject));
  }
  return names;
}

// When locked comes back true the lock is still held, whatever the result, and the caller must let
// it go.
int16_t GDIComObject_I::LockAndDeleteEngineObject(GDIERROR* record, bool wait, bool& locked) {
  const TNames names = LogNames();
  const TLogContext context{Text(names.vd), Text(names.fo), "CO: ", Text(names.co)};
  locked = m_ObjSave.LockExclusive(wait) == 0;
  if (!locked) {
    LogGDIError(context, "ERROR-DeleteGDIComObj", *record, COERR_OBJECTLOCKED, nullptr);
    return COERR_OBJECTLOCKED;
  }
  // Retired with its function, or deleted on the driver before: nothing
  // to delete. Without its engine object every method answers -1021, and a
  // report or accept no longer reaches it.
  if (m_pComObject == nullptr || m_pComObject->IsRetired()) {
    m_ObjSave.Close();
    return 0;
  }
  // Kept retired: the values stay bound to its nodes until they go.
  GDIDEVICEFUNCTION* function = m_pComObject->GetDeviceFunction();
  const int16_t result =
      function != nullptr ? function->DeleteGDIComObj(0, m_pComObject, record, true) : COERR_INVALIDOBJECT;
  LogGDIError(context, result != 0 ? "ERROR-DeleteGDIComObj" : "DeleteGDIComObj", *record, result, nullptr);
  // After a refusal the lock is not closed, so without wait the object works on once the lock is
  // let go.
  if (result == 0) {
    m_ObjSave.Close();
  }
  return result;
}

// True leaves the exclusive lock held, also when engineObject is null, so each success must be
// followed by LetGoAfterFunctionDeletion. After false nothing is held.
bool GDIComObject_I::TakeForFunctionDeletion(GDICOMOBJECT*& engineObject) {
  engineObject = nullptr;
  if (m_ObjSave.LockExclusive(false) != 0) {
    const TNames names = LogNames();
    const TLogContext context{Text(names.vd), Text(names.fo), "CO: ", Text(names.co)};
    GDIERROR none;
    ClearGDIError(none);
    LogGDIError(context, "ERROR-DeleteGDIComObj", none, COERR_OBJECTLOCKED, nullptr);
    return false;
  }
  if (m_pComObject != nullptr && !m_pComObject->IsRetired()) {
    engineObject = m_pComObject;
  }
  return true;
}

void GDIComObject_I::LetGoAfterFunctionDeletion(bool engineObjectGone, bool deletedNow) {
  if (deletedNow) {
    const TNames names = LogNames();
    const TLogContext context{Text(names.vd), Text(names.fo), "CO: ", Text(names.co)};
    GDIERROR none;
    ClearGDIError(none);
    LogGDIError(context, "DeleteGDIComObj", none, 0, nullptr);
  }
  // Without its engine object every method answers -1021, and a report or
  // accept no longer reaches it.
  if (engineObjectGone) {
    // Closed before it is let go, so that no method gets in between. If the engine object is still
    // there, the lock is only released and the object stays usable.
    m_ObjSave.Close();
  }
  m_ObjSave.UnLockExclusive();
}

int16_t GDIComObject_I::Deactivate(GDIERROR* error, bool wait) {
  TraceCall(__LINE__, kComObjectClass, "Deactivate");
  GDIERROR local;
  ClearGDIError(local);
  GDIERROR* record = error != nullptr ? error : &local;
  ClearGDIError(*record);
  // The values go only after the engine object: a deletion refused on the
  // driver leaves the object as it was, unless it goes anyway (wait).
  bool locked = false;
  const int16_t result = LockAndDeleteEngineObject(record, wait, locked);
  // A busy lock without wait gives -1033 and changes nothing; a driver's refusal without wait
  // releases the lock and keeps the object; a refusal with wait falls through to the teardown, and
  // its code is still returned at the end.
  if (!locked || (result != 0 && !wait)) {
    if (locked) {
      m_ObjSave.UnLockExclusive();
    }
    TraceReturn(__LINE__, kComObjectClass, "Deactivate");
    return result;
  }
  m_bObjActivated = false;
  // Null on a second call, for example from the destructor after an explicit Deactivate, so the
  // values are not deleted twice.
  if (m_pComObject != nullptr) {
    DeleteValueObject(m_pInputValue);
    m_pInputValue = nullptr;
    DeleteValueObject(m_pOutputValue);
    m_pOutputValue = nullptr;
    // The exchange empties the pointer before the value is deleted, so the getters answer null
    // from then on.
    DeleteValueObject(m_pInfReportValue.exchange(nullptr));
    DeleteValueObject(m_pAcceptValue.exchange(nullptr));
    // Comes after the deletion of the values, which are bound to this engine object's nodes.
    m_pComObject->SetAPIObject(nullptr);
    m_pComObject = nullptr;
  }
  m_ObjSave.UnLockExclusive();
  DCDBaseItem_I::Deactivate();
  TraceReturn(__LINE__, kComObjectClass, "Deactivate");
  return result;
}
