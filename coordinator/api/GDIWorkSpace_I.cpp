#include "GDIWorkSpace_I.h"

#include "COErr.h"

GDIWorkSpace_I::GDIWorkSpace_I(uint32_t timeout, GDICB_COMPLETECO completeCO, GDICB_COMPLETEOP completeOP,
                               GDICB_INFREPORT informationReport, GDICB_EXCEPTION exception,
                               GDICB_ACCEPT accept, GDICB_WORKSPACERESULT initiate,
                               GDICB_WORKSPACERESULT createFO, GDICB_WORKSPACERESULT createCO)
    : m_Modules(1, 1),
      m_Timeout(timeout),
      m_pfnCompleteCO(completeCO),
      m_pfnCompleteOP(completeOP),
      m_pfnInformationReport(informationReport),
      m_pfnException(exception),
      m_pfnAccept(accept),
      m_pfnInitiate(initiate),
      m_pfnCreateFO(createFO),
      m_pfnCreateCO(createCO) {
  m_Facade.SetDCDBaseItemPtr(this);
}

GDIWorkSpace_I::~GDIWorkSpace_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

int16_t GDIWorkSpace_I::GetCreationStatus() {
  return m_WorkSpaceCreationStatus;
}

// Loading, the walks and the callbacks come with the workspace layer;
// until then the operations answer COERR_INVALIDOBJECT and the callbacks 0.

int16_t GDIWorkSpace_I::GDICOGetIdentifier(char (*)[256]) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOPrepareInstances(const char*, GDIERROR*, uint16_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOLoadDriver(const char*, const char*, const char*, GDIERROR*, uint16_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOExtendWorkspace(const char*, GDIERROR*, uint16_t) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOUnloadDriver() {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOGetDevFuncByName(const char*, GDIDeviceFunction*& deviceFunction) {
  deviceFunction = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOGetDevFuncIterator(GDIDevFuncIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOGetDeviceConnectionIterator(GDIDeviceConnectionIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOGetDCDModuleIterator(DCDModuleIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICODriverIdentify(GDIIDENT*, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICODeleteDeviceConnection(GDIDeviceConnection*, GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDICOGetGDIError(GDIDITERRORPARAMETER&, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::Refresh() {
  return COERR_INVALIDOBJECT;
}

int16_t GDIWorkSpace_I::GDIECB_Accept(GDICOMOBJECT*, GDIDATA*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_CreateCO(GDICOMOBJECT*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_InformationReport(GDICOMOBJECT*, GDIDATA*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_CompleteCO(GDICOMOBJECT*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_CompleteOP(GDIOPERATION*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_DeleteCO(GDIINSTANCE*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_CreateFO(GDIDEVICEFUNCTION*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_DeleteFO(GDIINSTANCE*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_Exception(GDIINSTANCE*, int16_t) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_Initiate(VDCONNECTION*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_Conclude(GDIINSTANCE*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_Ident(GDIINSTANCE*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_Status(GDIINSTANCE*, GDIERROR*) {
  return 0;
}

int16_t GDIWorkSpace_I::GDIECB_Cancel(GDIINSTANCE*, GDIERROR*) {
  return 0;
}
