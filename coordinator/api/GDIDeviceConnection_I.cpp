#include "GDIDeviceConnection_I.h"

#include <cstring>

#include "COErr.h"
#include "EngineProtocol.h"
#include "GDIDataBaseType_I.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "GDIDriver.h"
#include "GDIWorkSpace_I.h"
#include "VDConnection.h"

namespace {

constexpr const char* kClass = "GDIDeviceConnection_I";
constexpr const char* kProtocolSource = "gdicoo_obj";

const char* Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

}  // namespace

GDIDeviceConnection_I::GDIDeviceConnection_I(GDIDRIVER* driver)
    : m_CreateParameters(1, 1), m_pDriver(driver) {
  m_Facade.SetDCDBaseItemPtr(this);
  ProtocolPrintf(kProtocolSource, __LINE__, false, "GDIDeviceConnection::GDIDeviceConnection(%p)",
                 static_cast<void*>(&m_Facade));
}

GDIDeviceConnection_I::~GDIDeviceConnection_I() {
  ProtocolPrintf(kProtocolSource, __LINE__, false, "GDIDeviceConnection::~GDIDeviceConnection(%p)",
                 static_cast<void*>(&m_Facade));
  Deactivate();
}

void GDIDeviceConnection_I::Attach(VDCONNECTION* connection) {
  m_pConnection = connection;
  if (connection != nullptr) {
    connection->SetAPIObject(static_cast<GDIDeviceConnection_I*>(this));
  }
}

GDIWorkSpace* GDIDeviceConnection_I::GetParentObj() {
  TraceCall(__LINE__, kClass, "GetParentObj");
  GDIWorkSpace* parent = IsActivated() && m_pOwner != nullptr ? m_pOwner->GetFacade() : nullptr;
  TraceReturn(__LINE__, kClass, "GetParentObj");
  return parent;
}

const char* GDIDeviceConnection_I::InstanceNameText() const {
  return m_pConnection != nullptr ? Text(m_pConnection->GetInstanceName()) : "";
}

int16_t GDIDeviceConnection_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, kClass, "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (identifier != nullptr) {
    CopyBoundedText(*identifier, sizeof *identifier,
                    m_pConnection != nullptr ? Text(m_pConnection->GetName()) : "");
  }
  return 0;
}

int16_t GDIDeviceConnection_I::GDICOGetInstanceName(char (*instanceName)[512]) {
  CMethodFrame frame(this, __LINE__, kClass, "GDICOGetInstanceName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (instanceName != nullptr) {
    CopyBoundedText(*instanceName, sizeof *instanceName, InstanceNameText());
  }
  return 0;
}

int16_t GDIDeviceConnection_I::GDICOVDIdentify(GDIIDENT* ident, GDIERROR* error) {
  CMethodFrame frame(this, __LINE__, kClass, "GDICOVDIdentify");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (ident != nullptr) {
    std::memset(ident, 0, sizeof *ident);
  }
  const TLogContext context{InstanceNameText(), nullptr, nullptr, nullptr};
  return CallEngine("GDICOVDIdentify", error, context, nullptr, [&](GDIERROR& local) -> int16_t {
    if (m_pConnection == nullptr) {
      return COERR_INVALIDOBJECT;
    }
    GDIIdentData record;
    const int16_t result = m_pConnection->Identify(&record, 0, &local);
    if (result == 0 && ident != nullptr) {
      ident->DeviceVersion = static_cast<int32_t>(record.DeviceVersion);
      CopyBoundedText(ident->DriverName, sizeof ident->DriverName, Text(record.DriverName));
      ident->DriverVersion = static_cast<int32_t>(record.DriverVersion);
      CopyBoundedText(ident->Factory, sizeof ident->Factory, Text(record.Factory));
    }
    return result;
  });
}

int16_t GDIDeviceConnection_I::GDICOVDStatus(GDISTAT* status, GDIERROR* error) {
  CMethodFrame frame(this, __LINE__, kClass, "GDICOVDStatus");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  const TLogContext context{InstanceNameText(), nullptr, nullptr, nullptr};
  return CallEngine("GDICOVDStatus", error, context, nullptr, [&](GDIERROR& local) -> int16_t {
    if (m_pConnection == nullptr) {
      return COERR_INVALIDOBJECT;
    }
    GDIStatusData record;
    const int16_t result = m_pConnection->VDStatus(&record, 0, &local);
    if (status != nullptr) {
      // The fourth word stays the caller's; the driver's status text is not
      // passed on.
      status->iLog = record.log;
      status->iPhys = record.phys;
      status->iPhase = record.phase;
      status->iQual = record.qual;
      status->iGrade = record.grade;
      status->iCode = record.code;
      CopyBoundedText(status->szText, sizeof status->szText, "*");
    }
    return result;
  });
}

// Both transitions run synchronously, whatever the communication type.
int16_t GDIDeviceConnection_I::GDICOCheckVDPreparation(GDICOMMTYPE, GDIERROR* error) {
  return Transition("GDICOCheckVDPreparation", error, &VDCONNECTION::GoToWorking);
}

int16_t GDIDeviceConnection_I::GDICOStopWorking(GDICOMMTYPE, GDIERROR* error) {
  return Transition("GDICOStopWorking", error, &VDCONNECTION::GoToEvaluation);
}

int16_t GDIDeviceConnection_I::Transition(const char* method, GDIERROR* error,
                                          int16_t (VDCONNECTION::*transition)(GDIERROR*)) {
  CMethodFrame frame(this, __LINE__, kClass, method);
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  const TLogContext context{InstanceNameText(), nullptr, nullptr, nullptr};
  return CallEngine(method, error, context, nullptr, [&](GDIERROR& local) -> int16_t {
    return m_pConnection != nullptr ? (m_pConnection->*transition)(&local) : COERR_INVALIDOBJECT;
  });
}

// Device functions come with their own layer; until then a connection has
// none to create, hand parameters for or delete.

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

int16_t GDIDeviceConnection_I::DeleteGDIDeviceConnection(GDICOMMTYPE commType, GDIERROR* error) {
  TraceCall(__LINE__, kClass, "DeleteGDIDeviceConnection");
  GDIERROR local;
  ClearGDIError(local);
  g_MonitorLog.LogMessage("GDIDeviceConnection::DeleteGDIDeviceConnection", "Start");
  CExclusiveLock lock(m_ObjSave);
  if (!m_bObjActivated) {
    return COERR_INVALIDOBJECT;
  }
  // The instance name outlives the engine connection, which a successful
  // close deletes.
  const STRING instanceName(InstanceNameText());
  int16_t result = 0;
  if (m_pConnection != nullptr) {
    // The functions go first, each on the driver; one that cannot stops the
    // deletion with the connection as it is.
    const int16_t deleted = DeleteFunctionObjects([&](GDIDEVICEFUNCTION*, GDIDeviceFunction_I* function) {
      const int16_t code = function->DeleteDevFunc(gdictSYNC, error);
      return code == 0 || code == 1 ? int16_t{0} : code;
    });
    if (deleted != 0) {
      return deleted;
    }
    result = m_pConnection->CloseVDConnection(commType == gdictASYNC ? 1 : 0, &local);
    CopyGDIError(error, local);
  }
  const TLogContext context{Text(instanceName), nullptr, nullptr, nullptr};
  LogGDIError(context, "DeleteGDIDeviceConnection", local, result, nullptr);
  if (result == 0 || result == 1) {
    m_pConnection = nullptr;
    m_bObjActivated = false;
    PrintCreationLine(result, "# DeviceConnection <%s> successfully deleted.\n",
                      "# Request of [DeleteGDIDeviceConnection] <%s> successfully.\n", Text(instanceName));
  }
  TraceReturn(__LINE__, kClass, "DeleteGDIDeviceConnection");
  return result;
}

template <class TBeforeDelete>
int16_t GDIDeviceConnection_I::DeleteFunctionObjects(TBeforeDelete&& beforeDelete) {
  // Each deletion changes the connection's map: the walk starts again from
  // the first function after every one; functions without an API object
  // are passed over.
  GDIDEVICEFUNCTION* function = nullptr;
  int16_t found = m_pConnection->GetFirstDeviceFunction(function);
  while (found == 0) {
    auto* object =
        function != nullptr ? static_cast<GDIDeviceFunction_I*>(function->GetExternObjPtr()) : nullptr;
    if (object == nullptr) {
      found = m_pConnection->GetNextDeviceFunction(function);
      continue;
    }
    const int16_t result = beforeDelete(function, object);
    if (result != 0) {
      return result;
    }
    delete object;
    found = m_pConnection->GetFirstDeviceFunction(function);
  }
  return 0;
}

void GDIDeviceConnection_I::Deactivate() {
  TraceCall(__LINE__, kClass, "Deactivate");
  {
    CSharedLock lock(m_ObjSave);
    if (!m_bObjActivated) {
      return;
    }
  }
  DCDBaseItem_I::Deactivate();
  CExclusiveLock lock(m_ObjSave);
  if (m_pConnection != nullptr) {
    // The API objects go without the driver; the engine's functions go
    // with the connection.
    DeleteFunctionObjects([](GDIDEVICEFUNCTION* engineFunction, GDIDeviceFunction_I*) {
      engineFunction->SetAPIObject(nullptr);
      return int16_t{0};
    });
    GDIERROR none;
    ClearGDIError(none);
    m_pConnection->SetAPIObject(nullptr);
    m_pConnection->CloseVDConnection(0, &none);
    m_pConnection = nullptr;
  }
  DeleteValueObjects(m_CreateParameters);
  TraceReturn(__LINE__, kClass, "Deactivate");
}
