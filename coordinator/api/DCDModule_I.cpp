#include "DCDModule_I.h"

#include "COErr.h"

DCDModule_I::DCDModule_I(DCDParser::CModule* module, GDIDRIVER* driver)
    : m_ConnectingData(1, 1), m_pModule(module), m_pDriver(driver) {
  m_Facade.SetDCDBaseItemPtr(this);
}

DCDModule_I::~DCDModule_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

// The bodies come with the object layer; until then the operations answer
// COERR_INVALIDOBJECT.

int16_t DCDModule_I::GDICOGetIdentifier(char (*)[256]) {
  return COERR_INVALIDOBJECT;
}

int16_t DCDModule_I::GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator) {
  iterator = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t DCDModule_I::GDICOGetConnectingData(GDIDataBaseType*& connectingData) {
  connectingData = nullptr;
  return COERR_INVALIDOBJECT;
}

int16_t DCDModule_I::GDICOCreateDeviceConnection(GDICOMMTYPE, const char* const, GDIDataBaseType*,
                                                 GDIDeviceConnection*& connection, GDIERROR*) {
  connection = nullptr;
  return COERR_INVALIDOBJECT;
}

DCDModuleIterator_I::DCDModuleIterator_I(SharedMemory<DCDModule_I*>* modules)
    : GDIListIterator_I(modules, "DCDModuleIterator_I") {
  m_Facade.SetGDIIteratorPtr(this);
}

DCDModuleIterator_I::~DCDModuleIterator_I() {
  Deactivate();
}
