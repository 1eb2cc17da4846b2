#include "GDIComObject_I.h"

#include "COErr.h"

DCDComObject_I::DCDComObject_I(DCDParser::CAttParam* declaration) : m_pDeclaration(declaration) {
  m_DCDFacade.SetDCDBaseItemPtr(this);
}

DCDComObject_I::~DCDComObject_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

GDIComObject_I::GDIComObject_I() : DCDComObject_I(nullptr) {
  m_Facade.SetDCDBaseItemPtr(this);
}

GDIComObject_I::~GDIComObject_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIComObject_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
}

void GDIComObject_I::SetInfReportOccured() {
  m_InfReportOccured = gdiir_InfReport;
}

void GDIComObject_I::SetAcceptOccured() {
  m_AcceptOccured = gdiac_Accept;
}

GDIDataBaseType_I* GDIComObject_I::GetInfReportValue() {
  return m_pInfReportValue;
}

GDIDataBaseType_I* GDIComObject_I::GetAcceptValue() {
  return m_pAcceptValue;
}

const char* GDIComObject_I::GetInstanceNameText() {
  return m_InstanceName.AsCharPtr();
}

void GDIComObject_I::Attach(GDICOMOBJECT* comObject) {
  m_pComObject = comObject;
}

GDIDeviceFunction* GDIComObject_I::GetParentObj() {
  return nullptr;
}

int16_t DCDComObject_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, "DCDComObject_I", "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (identifier != nullptr) {
    const char* name = m_pDeclaration != nullptr ? m_pDeclaration->GetName() : nullptr;
    CopyBoundedText(*identifier, sizeof *identifier, name != nullptr ? name : "");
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
  if (type != nullptr) {
    *type = parameter ? gdicot_Parameter : gdicot_Attribute;
  }
  if (accessRights != nullptr) {
    *accessRights = readOnly ? gdiarReadOnly : gdiarReadWrite;
  }
  return 0;
}

// The live objects' bodies come with the object layer; until then the operations answer
// COERR_INVALIDOBJECT.

int16_t GDIComObject_I::GDICOGetInstanceName(char (*)[512]) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  value = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  value = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::GDICOWrite(GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::GDICORead(GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::GDICOAcceptOccured(ACCEPTOCCURED*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::GDICOInfReportOccured(INFREPORTOCCURED*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::SetParameterObjects(GDIDATA*, GDIDATA*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::SetAcceptParameter(GDIDATA*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::SetInfReportParameter(GDIDATA*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIComObject_I::Deactivate(GDIERROR*, bool) {
  return COERR_INVALIDOBJECT;
}
