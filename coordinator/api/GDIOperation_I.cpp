#include "GDIOperation_I.h"

#include "COErr.h"

DCDOperation_I::DCDOperation_I(DCDParser::COperation* declaration) : m_pDeclaration(declaration) {
  m_DCDFacade.SetDCDBaseItemPtr(this);
}

DCDOperation_I::~DCDOperation_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

GDIOperation_I::GDIOperation_I() : DCDOperation_I(nullptr) {
  m_Facade.SetDCDBaseItemPtr(this);
}

GDIOperation_I::~GDIOperation_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIOperation_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
}

const char* GDIOperation_I::GetInstanceNameText() {
  return m_InstanceName.AsCharPtr();
}

void GDIOperation_I::Attach(GDIOPERATION* operation) {
  m_pOperation = operation;
}

GDIDeviceFunction* GDIOperation_I::GetParentObj() {
  return nullptr;
}

int16_t DCDOperation_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, "DCDOperation_I", "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (identifier != nullptr) {
    const char* name = m_pDeclaration != nullptr ? m_pDeclaration->GetName() : nullptr;
    CopyBoundedText(*identifier, sizeof *identifier, name != nullptr ? name : "");
  }
  return 0;
}

// The live objects' bodies come with the object layer; until then the operations answer
// COERR_INVALIDOBJECT.

int16_t GDIOperation_I::GDICOGetInstanceName(char (*)[512]) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIOperation_I::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  value = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIOperation_I::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  value = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIOperation_I::GDICOExecute(GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIOperation_I::SetParameterObjects(GDIDATA*, GDIDATA*) {
  return COERR_INVALIDOBJECT;
}
