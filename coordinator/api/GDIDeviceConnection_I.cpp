#include "GDIDeviceConnection_I.h"

#include "COErr.h"

GDIDeviceConnection_I::GDIDeviceConnection_I(GDIDRIVER* driver)
    : m_CreateParameters(1, 1), m_pDriver(driver) {
  m_Facade.SetDCDBaseItemPtr(this);
}

GDIDeviceConnection_I::~GDIDeviceConnection_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

void GDIDeviceConnection_I::Attach(VDCONNECTION* connection) {
  m_pConnection = connection;
}

GDIWorkSpace* GDIDeviceConnection_I::GetParentObj() {
  return nullptr;
}

// The bodies come with the object layer; until then the operations answer
// COERR_INVALIDOBJECT.

int16_t GDIDeviceConnection_I::GDICOGetIdentifier(char (*)[256]) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICOGetInstanceName(char (*)[512]) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICOVDIdentify(GDIIDENT*, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICOVDStatus(GDISTAT*, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICOCheckVDPreparation(GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICOStopWorking(GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICOCreateDeviceFunction(const char*, const char* const, GDIDataBaseType*,
                                                         GDICOMMTYPE, GDIDeviceFunction*& deviceFunction,
                                                         GDIERROR*) {
  deviceFunction = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICOGetCreateParameterData(const char*, GDIDataBaseType*& createParameters) {
  createParameters = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::GDICODeleteDeviceFunction(GDICOMMTYPE, GDIDeviceFunction*, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::DeleteGDIDeviceConnection(GDICOMMTYPE, GDIERROR*) {
  return COERR_INVALIDOBJECT;
}

int16_t GDIDeviceConnection_I::Refresh() {
  return COERR_INVALIDOBJECT;
}
