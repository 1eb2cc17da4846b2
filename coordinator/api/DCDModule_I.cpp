/*
 * Represents one module of a loaded driver to the application and turns its requests into engine
 * calls. Connecting data is made first: the engine's node tree is wrapped in a value object and
 * kept in a list of the module. Creating a connection then looks up the value the application
 * passes in that list, opens the engine connection with its node, and on success drops the
 * wrapper. Methods run inside a frame that holds the object's lock and answers -1021 once the
 * module is deactivated. A list iterator over modules closes the code.
 */
#include "DCDModule_I.h"

#include <cstdio>
#include <new>

#include "COErr.h"
#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDriver.h"
#include "GDIWorkSpace_I.h"
#include "ObjectIterators_I.h"
#include "VDConnection.h"

namespace {

constexpr const char* kDCDModuleClass = "DCDModule_I";

}  // namespace

// A failed iterator leaves the facade unbound and the status at COERR_MEMORY, so the creator must
// check GetCreationStatus before using the object. The workspace starts as null, and connection
// creation later passes it on as owner and report receiver.
DCDModule_I::DCDModule_I(DCDParser::CModule* module, GDIDRIVER* driver)
    : m_ConnectingData(1, 1), m_pModule(module), m_pDriver(driver) {
  TraceCall(__LINE__, kDCDModuleClass, "DCDModule_I");
  try {
    m_pDevFuncIterator = new (std::nothrow) DCDDevFuncIterator_I(module);
  } catch (int) {
    m_pDevFuncIterator = nullptr;  // its lock could not be made
  }
  if (m_pDevFuncIterator == nullptr) {
    m_CreationStatus = COERR_MEMORY;
    TraceEarlyReturn(__LINE__, kDCDModuleClass, "DCDModule_I");
    return;
  }
  m_Facade.SetDCDBaseItemPtr(this);
  m_pWorkSpace = nullptr;
  TraceReturn(__LINE__, kDCDModuleClass, "DCDModule_I");
}

// The iterator goes only after Deactivate has waited for running methods, because
// GDICOGetDCDDevFuncIterator reads that pointer under the lock.
DCDModule_I::~DCDModule_I() {
  Deactivate();
  delete m_pDevFuncIterator;
  m_pDevFuncIterator = nullptr;
}

// The root call comes first: it clears the flag and lets callers leave, so no method can add or
// look up a value while the list is emptied.
void DCDModule_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
  CExclusiveLock lock(m_ObjSave);
  DeleteValueObjects(m_ConnectingData);
}

int16_t DCDModule_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, kDCDModuleClass, "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // A null identifier still answers 0; a name of 300 characters arrives as its first 255 plus the
  // terminator.
  if (identifier != nullptr) {
    CopyBoundedText(*identifier, sizeof *identifier,
                    Text(m_pModule != nullptr ? m_pModule->GetName() : nullptr));
  }
  return 0;
}

int16_t DCDModule_I::GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator) {
  CMethodFrame frame(this, __LINE__, kDCDModuleClass, "GDICOGetDCDDevFuncIterator");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (m_pDevFuncIterator == nullptr) {
    return COERR_MEMORY;
  }
  // Each call hands out the same iterator, so callers share its position, and it dies with the
  // module.
  iterator = m_pDevFuncIterator->GetFacade();
  return 0;
}

int16_t DCDModule_I::GDICOGetConnectingData(GDIDataBaseType*& connectingData) {
  CMethodFrame frame(this, __LINE__, kDCDModuleClass, "GDICOGetConnectingData");
  connectingData = nullptr;
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (m_pDriver == nullptr || m_pModule == nullptr) {
    return COCODE_DATA_NOT_FOUND;
  }
  GDIDATA* node = nullptr;
  int16_t result = m_pDriver->CreateConnectingData(m_pModule->GetID(), node);
  // A result of 0 without a node is passed on as 0, so connectingData can be null on success.
  if (result != 0 || node == nullptr) {
    return result;
  }
  // The tree gets its block before any value binds to it: a member written
  // while the tree has none would get a block of its own, which the tree's
  // later block would not hold.
  result = node->AllocateData();
  if (result != 0) {
    m_pDriver->DeleteMember(node);
    return result;
  }
  GDIDataBaseType_I* value = nullptr;
  result = BindNewValue(node, div_InitData, value);
  if (result != 0) {
    // Nobody could reach this node.
    m_pDriver->DeleteMember(node);
    return result;
  }
  // Until the list has taken the value, this method must undo both parts itself: first the
  // wrapper, then the node it is bound to.
  if (m_ConnectingData.Add(value) == -1) {
    DeleteValueObject(value);
    m_pDriver->DeleteMember(node);
    return COERR_MEMORY;
  }
  connectingData = value->GetFacade();
  return 0;
}

int16_t DCDModule_I::GDICOCreateDeviceConnection(GDICOMMTYPE commType, const char* const instanceName,
                                                 GDIDataBaseType* connectingData,
                                                 GDIDeviceConnection*& connection, GDIERROR* error) {
  connection = nullptr;
  CMethodFrame frame(this, __LINE__, kDCDModuleClass, "GDICOCreateDeviceConnection");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // Held to the end: creations on one module run one after the other, and
  // the value passed stays in the list until the connection has it.
  CListLock listLock(m_ConnectingData);
  GDIDataBaseType_I* value = nullptr;
  uint32_t valueIndex = 0;
  // Null means a connection without connecting data; any other pointer must be found in this
  // module's list.
  if (connectingData != nullptr) {
    const int16_t found = FindValueByFacade(m_ConnectingData, connectingData, value, valueIndex);
    if (found != 0) {
      return found;
    }
  }

  GDIDeviceConnection_I* created = nullptr;
  try {
    created = new (std::nothrow) GDIDeviceConnection_I(m_pDriver);
  } catch (int) {
    created = nullptr;
  }
  if (created == nullptr) {
    return COERR_MEMORY;
  }
  created->SetOwner(m_pWorkSpace);
  const int16_t status = created->GetCreationStatus();
  if (status != 0) {
    delete created;
    return status;
  }
  // Set before the engine call because the log text prints this address; a failure resets it.
  connection = created->GetFacade();

  GDIERROR local;
  ClearGDIError(local);
  GDIINSTANCE* engineConnection = nullptr;
  // The workspace owns the connection's reports (CReportSinks).
  const int16_t result = m_pDriver->OpenVDConnection(m_pModule->GetID(), STRING(Text(instanceName)),
                                                     commType == gdictASYNC ? 1 : 0, engineConnection, &local,
                                                     value != nullptr ? value->GetNode() : nullptr, m_pWorkSpace);
  CopyGDIError(error, local);

  char objectText[1200] = {};
  if (g_MonitorLog.GetStartCount() != 0) {
    std::snprintf(objectText, sizeof objectText, "VD: %s(%p)", Text(instanceName),
                  static_cast<void*>(connection));
  } else {
    std::snprintf(objectText, sizeof objectText, "(%p)", static_cast<void*>(connection));
  }
  g_MonitorLog.LogError(m_pDriver->GetDriverName(), m_pDriver->GetInstanceName(), STRING(objectText),
                        "GDICOCreateDeviceConnection", &local, result, Text(m_pModule->GetName()));
  PrintGDIError("GDICOCreateDeviceConnection", result, &local);

  // Only 0 (finished) and 1 (accepted) count as success, so a 2 would end here too. The value
  // stays in the list, and the application can pass it again.
  if (result != 0 && result != 1) {
    connection = nullptr;
    delete created;
    STRING line = STRING("Error->Module:") + STRING(Text(m_pModule->GetName()));
    g_MonitorLog.Write(line.AsCharPtr());
    return result;
  }
  auto* vd = static_cast<VDCONNECTION*>(engineConnection);
  created->Attach(vd);
  const char* vdName = vd != nullptr ? vd->GetInstanceName().AsCharPtr() : nullptr;
  PrintCreationLine(result, "# DeviceConnection <%s> successfully created.\n",
                    "# Request of [GDICOCreateDeviceConnection] <%s> successfully.\n", vdName);
  // The index is still right because the list lock has been held since the search. The facade is
  // part of the deleted wrapper, so the application's connectingData pointer is dead after a
  // success.
  if (value != nullptr) {
    // The engine connection owns the node now.
    m_ConnectingData.Delete(valueIndex);
    DeleteValueObject(value);
  }
  return result;
}

DCDModuleIterator_I::DCDModuleIterator_I(SharedMemory<DCDModule_I*>* modules)
    : GDIListIterator_I(modules, "DCDModuleIterator_I") {
  m_Facade.SetGDIIteratorPtr(this);
}

// Deactivates while the derived part, facade included, is still whole.
DCDModuleIterator_I::~DCDModuleIterator_I() {
  Deactivate();
}
