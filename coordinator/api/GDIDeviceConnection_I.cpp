#include "GDIDeviceConnection_I.h"

#include <cstring>
#include <vector>

#include "COErr.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "GDIDriver.h"
#include "GDIWorkSpace_I.h"
#include "VDConnection.h"

namespace {

constexpr const char* kDeviceConnectionClass = "GDIDeviceConnection_I";
constexpr const char* kProtocolSource = "gdicoo_obj";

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
  // A connection deleted through the workspace is no longer active here,
  // so Deactivate left the create parameters that no creation took.
  DeleteValueObjects(m_CreateParameters);
}

GDIDeviceConnection_I* GDIDeviceConnection_I::OwnedBy(VDCONNECTION* connection, const GDIWorkSpace_I* owner) {
  auto* object = connection != nullptr ? static_cast<GDIDeviceConnection_I*>(connection->GetAPIObject()) : nullptr;
  return object != nullptr && object->m_pOwner == owner ? object : nullptr;
}

bool GDIDeviceConnection_I::IsWalkedBy(VDCONNECTION* connection, const GDIWorkSpace_I* owner) {
  return connection != nullptr && (connection->GetAPIObject() == nullptr || OwnedBy(connection, owner) != nullptr);
}

void GDIDeviceConnection_I::Attach(VDCONNECTION* connection) {
  m_pConnection = connection;
  if (connection != nullptr) {
    connection->SetAPIObject(static_cast<GDIDeviceConnection_I*>(this));
  }
}

GDIWorkSpace* GDIDeviceConnection_I::GetParentObj() {
  TraceCall(__LINE__, kDeviceConnectionClass, "GetParentObj");
  GDIWorkSpace* parent = IsActivated() && m_pOwner != nullptr ? m_pOwner->GetFacade() : nullptr;
  TraceReturn(__LINE__, kDeviceConnectionClass, "GetParentObj");
  return parent;
}

const char* GDIDeviceConnection_I::InstanceNameText() const {
  return m_pConnection != nullptr ? Text(m_pConnection->GetInstanceName()) : "";
}

int16_t GDIDeviceConnection_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, kDeviceConnectionClass, "GDICOGetIdentifier");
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
  CMethodFrame frame(this, __LINE__, kDeviceConnectionClass, "GDICOGetInstanceName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (instanceName != nullptr) {
    CopyBoundedText(*instanceName, sizeof *instanceName, InstanceNameText());
  }
  return 0;
}

int16_t GDIDeviceConnection_I::GDICOVDIdentify(GDIIDENT* ident, GDIERROR* error) {
  CMethodFrame frame(this, __LINE__, kDeviceConnectionClass, "GDICOVDIdentify");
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
  CMethodFrame frame(this, __LINE__, kDeviceConnectionClass, "GDICOVDStatus");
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
  CMethodFrame frame(this, __LINE__, kDeviceConnectionClass, method);
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  const TLogContext context{InstanceNameText(), nullptr, nullptr, nullptr};
  return CallEngine(method, error, context, nullptr, [&](GDIERROR& local) -> int16_t {
    return m_pConnection != nullptr ? (m_pConnection->*transition)(&local) : COERR_INVALIDOBJECT;
  });
}

int16_t GDIDeviceConnection_I::GDICOGetCreateParameterData(const char* name, GDIDataBaseType*& createParameters) {
  CMethodFrame frame(this, __LINE__, kDeviceConnectionClass, "GDICOGetCreateParameterData");
  createParameters = nullptr;
  if (!frame.IsActive() || m_pConnection == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  GDIDATA* node = nullptr;
  int16_t result = m_pConnection->GetCreateParameterData(STRING(Text(name)), node);
  if (result != 0 || node == nullptr) {
    // A type without create parameters has none to hand out.
    return result;
  }
  // The tree gets its block before any value binds to it, as the module's
  // connecting data does.
  result = node->AllocateData();
  GDIDataBaseType_I* value = nullptr;
  if (result == 0) {
    result = BindNewValue(node, div_CreateParameter, value);
  }
  if (result == 0 && m_CreateParameters.Add(value) == -1) {
    DeleteValueObject(value);
    result = COERR_MEMORY;
  }
  if (result != 0) {
    m_pDriver->DeleteMember(node);
    return result;
  }
  createParameters = value->GetFacade();
  return 0;
}

DCDParser::CInterface* GDIDeviceConnection_I::FindInterface(const char* name) {
  DCDParser::CInterface* interface = nullptr;
  if (m_pConnection->IsControlVD() || m_pConnection->IsGlobalVD()) {
    DCDParser::CDCD* dcd = m_pDriver != nullptr ? m_pDriver->GetDCDParser() : nullptr;
    return dcd != nullptr && dcd->GetInterfaceByName(interface, Text(name)) ? interface : nullptr;
  }
  const DCDParser::CModule* module = m_pConnection->GetDCDParserObj();
  return module != nullptr && module->GetInterfaceByName(interface, Text(name)) ? interface : nullptr;
}

int16_t GDIDeviceConnection_I::GDICOCreateDeviceFunction(const char* name, const char* const instanceName,
                                                         GDIDataBaseType* createParameters, GDICOMMTYPE commType,
                                                         GDIDeviceFunction*& deviceFunction, GDIERROR* error) {
  GDIERROR local;
  ClearGDIError(local);
  deviceFunction = nullptr;
  CMethodFrame frame(this, __LINE__, kDeviceConnectionClass, "GDICOCreateDeviceFunction");
  if (!frame.IsActive() || m_pConnection == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  // Held to the end: creations on one connection run one after the other,
  // and the value passed stays in the list until the engine has it.
  CListLock listLock(m_CreateParameters);
  GDIDataBaseType_I* value = nullptr;
  uint32_t valueIndex = 0;
  if (createParameters != nullptr) {
    const int16_t found = FindValueByFacade(m_CreateParameters, createParameters, value, valueIndex);
    if (found != 0) {
      return found;
    }
  }
  DCDParser::CInterface* interface = FindInterface(name);
  if (interface == nullptr) {
    return COERR_DEVFUNCNOTFOUND;
  }
  auto* created = NewObject<GDIDeviceFunction_I>(interface);
  if (created == nullptr) {
    return COERR_MEMORY;
  }
  const int16_t status = created->GetCreationStatus();
  if (status != 0) {
    delete created;
    return status;
  }
  GDIDEVICEFUNCTION* engineFunction = nullptr;
  const int16_t result = m_pConnection->CreateGDIDeviceFunction(
      STRING(Text(name)), STRING(Text(instanceName)), commType == gdictASYNC ? 1 : 0, engineFunction,
      value != nullptr ? value->GetNode() : nullptr, &local);
  CopyGDIError(error, local);
  const TLogContext context{InstanceNameText(), Text(instanceName), nullptr, nullptr};
  LogGDIError(context, "GDICOCreateDeviceFunction", local, result, Text(name));
  PrintGDIError("GDICOCreateDeviceFunction", result, &local);
  if (result != 0 && result != 1) {
    // The value stays, so that the application may try again with it.
    delete created;
    return result;
  }
  created->Attach(engineFunction);
  deviceFunction = created->GetDeviceFunctionFacade();
  if (value != nullptr) {
    // The engine function owns the node now.
    m_CreateParameters.Delete(valueIndex);
    DeleteValueObject(value);
  }
  PrintCreationLine(result, "# GDIDeviceFunction <%s> successfully created.\n",
                    "# Request of [GDICOCreateDeviceFunction] <%s> successfully.\n", Text(name));
  return result;
}

int16_t GDIDeviceConnection_I::GDICODeleteDeviceFunction(GDICOMMTYPE commType, GDIDeviceFunction* deviceFunction,
                                                         GDIERROR* error) {
  TraceCall(__LINE__, kDeviceConnectionClass, "GDICODeleteDeviceFunction");
  g_MonitorLog.LogMessage("GDICODeleteDeviceFunction", "Start");
  // A callback that reports an object of the function holds it, and the
  // driver's thread that runs the callback waits for its answer: decided
  // before the connection's lock, which waits for every call on the
  // connection, also those that wait for that driver thread.
  if (CApplicationCallback::Reports(deviceFunction)) {
    TraceReturn(__LINE__, kDeviceConnectionClass, "GDICODeleteDeviceFunction");
    return CApplicationCallback::Refuse("GDICODeleteDeviceFunction", "GDICODeleteDeviceFunction");
  }
  CExclusiveLock lock(m_ObjSave);
  if (!m_bObjActivated) {
    return COERR_INVALIDOBJECT;
  }
  int16_t answer = COERR_DEVFUNCNOTFOUND;
  // Each function is held while it is looked at: one whose deletion the
  // driver took on goes at its completion, on the driver's thread, only
  // afterwards. One with this connection's object attached has no such
  // deletion in flight.
  GDIDEVICEFUNCTION* function = nullptr;
  while (m_pConnection != nullptr && m_pConnection->HoldNextDeviceFunction(function) == 0) {
    EngineTestPoint(eTestPointLookupHoldsFunction, function);
    // Read without the function's lock: a walk waits for nothing while it
    // holds a function, so that no deletion waits for it in turn.
    auto* object = static_cast<GDIDeviceFunction_I*>(function->GetAPIObject());
    const bool named = object != nullptr && object->GetDeviceFunctionFacade() == deviceFunction;
    function->LetGo();
    if (!named) {
      continue;
    }
    const int16_t result = object->DeleteDevFunc(commType, error);
    if (result == 0 || result == 1) {
      delete object;
    }
    // -1021: "ClearAllObject" took the function under the deletion, and
    // keeps it retired for this object, which is released below.
    if (result != COERR_INVALIDOBJECT) {
      TraceReturn(__LINE__, kDeviceConnectionClass, "GDICODeleteDeviceFunction");
      return result;
    }
    answer = result;
    break;
  }
  // A function the engine deleted under its object ("ClearAllObject") is
  // released with it; nothing of it is left on the driver.
  GDIDEVICEFUNCTION* retired =
      m_pConnection != nullptr ? m_pConnection->FindRetiredDeviceFunction([&](GDIDEVICEFUNCTION* candidate) {
        auto* object = static_cast<GDIDeviceFunction_I*>(candidate->GetExternObjPtr());
        return object != nullptr && object->GetDeviceFunctionFacade() == deviceFunction;
      })
                               : nullptr;
  if (retired != nullptr) {
    auto* object = static_cast<GDIDeviceFunction_I*>(retired->GetExternObjPtr());
    const STRING fo = STRING("FO: ") + STRING(Text(object->GetInstanceNameText()));
    ReleaseRetiredFunction(retired);
    if (error != nullptr) {
      ClearGDIError(*error);
    }
    PrintCreationLine(0, "# DeviceFunction <%s> successfully deleted.\n", nullptr, Text(fo));
    TraceReturn(__LINE__, kDeviceConnectionClass, "GDICODeleteDeviceFunction");
    return 0;
  }
  return answer;
}

void GDIDeviceConnection_I::ReleaseRetiredFunction(GDIDEVICEFUNCTION* function) {
  auto* object = static_cast<GDIDeviceFunction_I*>(function->GetExternObjPtr());
  function->SetAPIObject(nullptr);
  // Its members' objects and values go while the engine's nodes are there.
  delete object;
  m_pConnection->ReleaseRetiredDeviceFunction(function);
}

void GDIDeviceConnection_I::ReleaseRetiredFunctions() {
  // Gathered first: one that a driver call still runs for stays retired.
  std::vector<GDIDEVICEFUNCTION*> retired;
  m_pConnection->FindRetiredDeviceFunction([&](GDIDEVICEFUNCTION* function) {
    retired.push_back(function);
    return false;
  });
  for (GDIDEVICEFUNCTION* function : retired) {
    ReleaseRetiredFunction(function);
  }
}

int16_t GDIDeviceConnection_I::DeleteGDIDeviceConnection(GDICOMMTYPE commType, GDIERROR* error) {
  TraceCall(__LINE__, kDeviceConnectionClass, "DeleteGDIDeviceConnection");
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
    // deletion with the connection as it is. Those the driver deleted stay
    // retired with their objects until the conclude is taken on: after a
    // failure the application's objects answer -1021 and its
    // GDICODeleteDeviceFunction releases them.
    const int16_t deleted = DeleteFunctionsOnDriver(error);
    if (deleted != 0) {
      return deleted;
    }
    // Detached first: a conclude the driver completes later leaves the
    // engine connection without a pointer to this object, which the
    // workspace deletes now.
    m_pConnection->SetAPIObject(nullptr);
    result = m_pConnection->CloseVDConnection(
        commType == gdictASYNC ? 1 : 0, &local,
        TDeletionLetGo{[](void* object) { static_cast<GDIDeviceConnection_I*>(object)->ReleaseRetiredFunctions(); },
                       this});
    CopyGDIError(error, local);
    if (result != 0 && result != 1) {
      m_pConnection->SetAPIObject(static_cast<GDIDeviceConnection_I*>(this));
    }
  }
  const TLogContext context{Text(instanceName), nullptr, nullptr, nullptr};
  LogGDIError(context, "DeleteGDIDeviceConnection", local, result, nullptr);
  if (result == 0 || result == 1) {
    m_pConnection = nullptr;
    m_bObjActivated = false;
    PrintCreationLine(result, "# DeviceConnection <%s> successfully deleted.\n",
                      "# Request of [DeleteGDIDeviceConnection] <%s> successfully.\n", Text(instanceName));
  }
  TraceReturn(__LINE__, kDeviceConnectionClass, "DeleteGDIDeviceConnection");
  return result;
}

void GDIDeviceConnection_I::RetirePendingFunctions() {
  // Before anything frees a function: one still pending is retired, its
  // members too, so that its API object deletes nothing on the driver
  // (which gave no handle); the engine function goes with the connection.
  // One registered since is the walk's.
  for (const THeld<GDIDEVICEFUNCTION>& pending : m_pConnection->HoldCreatingDeviceFunctions()) {
    auto* object = static_cast<GDIDeviceFunction_I*>(pending->GetAPIObject());
    if (object != nullptr && m_pConnection->IsCreatingDeviceFunction(pending.get())) {
      pending->Retire();
      pending->SetAPIObject(nullptr);
      CDeferredFrees::Dispose(object);
    }
  }
}

std::vector<GDIDeviceFunction_I*> GDIDeviceConnection_I::FunctionObjects() {
  // Each function is held while it is looked at: one whose deletion the
  // driver took on goes at its completion, on the driver's thread, only
  // afterwards; one with an API object attached has no such deletion in
  // flight, and its object is this connection's until this deletes it.
  std::vector<GDIDeviceFunction_I*> objects;
  GDIDEVICEFUNCTION* function = nullptr;
  while (m_pConnection->HoldNextDeviceFunction(function) == 0) {
    EngineTestPoint(eTestPointLookupHoldsFunction, function);
    auto* object = static_cast<GDIDeviceFunction_I*>(function->GetAPIObject());
    function->LetGo();
    if (object != nullptr) {
      objects.push_back(object);
    }
  }
  return objects;
}

int16_t GDIDeviceConnection_I::DeleteFunctionsOnDriver(GDIERROR* error) {
  RetirePendingFunctions();
  const std::vector<GDIDeviceFunction_I*> objects = FunctionObjects();
  // Each takes its function object's lock, waiting for the methods that
  // run on it, then (without waiting) its members' and engine locks. No
  // other thread holds the locks of two functions of the connection: a
  // function's deletion needs this connection's lock, which this holds
  // exclusively, and the deactivations hold the workspace exclusively, as
  // this holds it beside the reports it lets in. So the functions' locks,
  // of one kind each, are a nesting of their own.
  const lockorder::CNested nested(nullptr, "the functions of a connection in its deletion");
  std::vector<std::unique_ptr<GDIDeviceFunction_I::CDeletion>> deletions;
  deletions.reserve(objects.size());
  for (GDIDeviceFunction_I* object : objects) {
    deletions.push_back(std::make_unique<GDIDeviceFunction_I::CDeletion>(*object));
  }
  // Every refusal before the first driver call: the one that refuses says
  // so, the others are given up as they were.
  auto refuse = [&](size_t which, int16_t code) {
    const int16_t answer = deletions[which]->End(code, true, error);
    deletions.clear();
    return answer;
  };
  for (size_t which = 0; which < deletions.size(); ++which) {
    const int16_t code = deletions[which]->TakeObjects();
    if (code != 0) {
      return refuse(which, code);
    }
  }
  std::vector<int16_t> answers;
  {
    auto step = m_pConnection->LockCallStep();
    for (size_t which = 0; which < deletions.size(); ++which) {
      const int16_t code = deletions[which]->TakeEngine(error);
      if (code != 0) {
        step = {};
        return refuse(which, code);
      }
    }
    for (const auto& deletion : deletions) {
      answers.push_back(deletion->DeleteOnDriver(gdictSYNC, error));
      if (answers.back() < 0) {
        break;
      }
    }
  }
  // The step is let go: what the driver took on ends, the rest is given up.
  int16_t result = 0;
  for (size_t which = 0; which < deletions.size(); ++which) {
    if (which < answers.size()) {
      result = deletions[which]->End(answers[which], true, error);
    }
    deletions[which].reset();
    // A function the driver deleted at once stays retired with its object;
    // one it took on has left it, and the object goes once unlocked.
    if (which < answers.size() && result == 1) {
      CDeferredFrees::Dispose(objects[which]);
    }
    if (result < 0) {
      break;
    }
  }
  return result;
}

void GDIDeviceConnection_I::ReleaseFunctionObjects() {
  RetirePendingFunctions();
  for (GDIDeviceFunction_I* object : FunctionObjects()) {
    if (GDIDEVICEFUNCTION* engineFunction = object->GetEngineObject()) {
      engineFunction->SetAPIObject(nullptr);
    }
    CDeferredFrees::Dispose(object);
  }
}

void GDIDeviceConnection_I::Deactivate() {
  TraceCall(__LINE__, kDeviceConnectionClass, "Deactivate");
  {
    CSharedLock lock(m_ObjSave);
    if (!m_bObjActivated) {
      lock.Release();
      // Its deletion cleared the flag: a caller that waited meanwhile
      // leaves before the object goes.
      AwaitLeaving();
      return;
    }
  }
  DCDBaseItem_I::Deactivate();
  CExclusiveLock lock(m_ObjSave);
  if (m_pConnection != nullptr) {
    // The API objects go without the driver; the engine's functions go
    // with the connection.
    ReleaseFunctionObjects();
    ReleaseRetiredFunctions();
    GDIERROR none;
    ClearGDIError(none);
    m_pConnection->SetAPIObject(nullptr);
    m_pConnection->CloseVDConnection(0, &none);
    m_pConnection = nullptr;
  }
  DeleteValueObjects(m_CreateParameters);
  TraceReturn(__LINE__, kDeviceConnectionClass, "Deactivate");
}
