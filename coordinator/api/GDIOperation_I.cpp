#include "GDIOperation_I.h"

#include "COErr.h"
#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction_I.h"
#include "VDConnection.h"

namespace {

constexpr const char* kOperationClass = "GDIOperation_I";

// An operation side without parameters has no node, or a node without a
// type: it gets no value object. A side with parameters gets its block
// before its value is handed out: a member written first would otherwise
// make a block of its own, which the record's block, made later for the
// driver, replaces.
int16_t BindParameterValue(GDIDATA* node, DATAINSTANCEVERSION version, GDIDataBaseType_I*& value) {
  value = nullptr;
  if (node == nullptr || node->GetDataType() == -1) {
    return 0;
  }
  const int16_t result = node->AllocateData();
  return result != 0 ? result : BindNewValue(node, version, value);
}

}  // namespace

DCDOperation_I::DCDOperation_I(DCDParser::COperation* declaration) : m_pDeclaration(declaration) {
  m_DCDFacade.SetDCDBaseItemPtr(this);
}

DCDOperation_I::~DCDOperation_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t DCDOperation_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, "DCDOperation_I", "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (identifier != nullptr) {
    const char* name = m_pDeclaration != nullptr ? m_pDeclaration->GetName() : nullptr;
    CopyBoundedText(*identifier, sizeof *identifier, Text(name));
  }
  return 0;
}

// ------------------------------------------------------------ live operation

GDIOperation_I::GDIOperation_I() : DCDOperation_I(nullptr) {
  m_Facade.SetDCDBaseItemPtr(this);
}

GDIOperation_I::~GDIOperation_I() {
  // Waits for running methods before the values go.
  Deactivate();
}

// The engine operation stays: the engine deletes operations with their
// device function, which detaches this object first.
void GDIOperation_I::Deactivate() {
  TraceCall(__LINE__, kOperationClass, "Deactivate");
  DCDBaseItem_I::Deactivate();
  CExclusiveLock lock(m_ObjSave);
  DeleteValueObject(m_pInputValue);
  m_pInputValue = nullptr;
  DeleteValueObject(m_pOutputValue);
  m_pOutputValue = nullptr;
  TraceReturn(__LINE__, kOperationClass, "Deactivate");
}

bool GDIOperation_I::IsActivated() {
  CSharedLock lock(m_ObjSave);
  return DCDOperation_I::IsActivated() && (m_pOperation == nullptr || !m_pOperation->IsRetired());
}

void GDIOperation_I::Attach(GDIOPERATION* operation) {
  m_pOperation = operation;
  if (operation != nullptr) {
    operation->SetAPIObject(static_cast<GDIOperation_I*>(this));
    m_InstanceName = operation->GetInstanceName();
    m_pDeclaration = const_cast<DCDParser::COperation*>(operation->GetDCDParserObj());
  }
}

GDIDeviceFunction* GDIOperation_I::GetParentObj() {
  TraceCall(__LINE__, kOperationClass, "GetParentObj");
  GDIDeviceFunction* parent = IsActivated() ? GDIDeviceFunction_I::FacadeOfMemberFunction(m_pOperation) : nullptr;
  TraceReturn(__LINE__, kOperationClass, "GetParentObj");
  return parent;
}

const char* GDIOperation_I::GetInstanceNameText() {
  return m_InstanceName.AsCharPtr();
}

int16_t GDIOperation_I::GDICOGetInstanceName(char (*instanceName)[512]) {
  CMethodFrame frame(this, __LINE__, kOperationClass, "GDICOGetInstanceName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (instanceName != nullptr) {
    CopyBoundedText(*instanceName, sizeof *instanceName,
                    m_pOperation != nullptr ? InstanceNameOf(m_pOperation) : Text(m_InstanceName));
  }
  return 0;
}

int16_t GDIOperation_I::GDICOGetInputParameterData(GDIDataBaseType*& value) {
  CMethodFrame frame(this, __LINE__, kOperationClass, "GDICOGetInputParameterData");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  value = m_pInputValue != nullptr ? m_pInputValue->GetFacade() : nullptr;
  return 0;
}

int16_t GDIOperation_I::GDICOGetOutputParameterData(GDIDataBaseType*& value) {
  CMethodFrame frame(this, __LINE__, kOperationClass, "GDICOGetOutputParameterData");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  value = m_pOutputValue != nullptr ? m_pOutputValue->GetFacade() : nullptr;
  return 0;
}

int16_t GDIOperation_I::SetParameterObjects(GDIDATA* input, GDIDATA* output) {
  TraceCall(__LINE__, kOperationClass, "SetParameterObjects");
  CSharedLock lock(m_ObjSave);
  int16_t result = BindParameterValue(input, div_InValue, m_pInputValue);
  if (result == 0) {
    result = BindParameterValue(output, div_OutValue, m_pOutputValue);
  }
  TraceReturn(__LINE__, kOperationClass, "SetParameterObjects");
  return result;
}

// No console line: the caller has the record.
int16_t GDIOperation_I::GDICOExecute(GDICOMMTYPE commType, GDIERROR* error) {
  CMethodFrame frame(this, __LINE__, kOperationClass, "GDICOExecute");
  if (!frame.IsActive() || m_pOperation == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  GDIERROR local;
  ClearGDIError(local);
  const int16_t result = m_pOperation->Execute(commType == gdictASYNC ? 1 : 0, &local);
  CopyGDIError(error, local);
  if (g_MonitorLog.GetStartCount() != 0) {
    const TLogContext context{InstanceNameOf(m_pOperation->GetVDObj()),
                              InstanceNameOf(m_pOperation->GetGDIDeviceFunctionObject()), "OP: ",
                              InstanceNameOf(m_pOperation)};
    LogGDIError(context, "GDICOExecute", local, result, nullptr);
  }
  return result;
}
