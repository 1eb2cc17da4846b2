#include "GDIDeviceFunction.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "COErr.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDriver.h"
#include "OrderThread.h"
#include "VDConnection.h"

using enginetext::ClearRecord;
using enginetext::Text;

namespace {

const char* CodeName(int16_t code) {
  return code <= -1000 ? COErrName(code) : (code == COERR_ASYNC_OK ? "COERR_ASYNC_OK" : nullptr);
}

}  // namespace

GDIDEVICEFUNCTION::GDIDEVICEFUNCTION(const STRING& name, const STRING& instanceName, GDIDRIVER* driver,
                                     VDCONNECTION* connection, uint8_t dynamic)
    : GDIINSTANCE(name, instanceName, eKindDeviceFunction, driver),
      m_pVDConnection(connection),
      m_bDynamic(dynamic) {}

GDIDEVICEFUNCTION::~GDIDEVICEFUNCTION() {
  TakeOverTeardown();
  // Out of the maps and the job table first, so that no lookup, walk or
  // completion takes it any more (a completion the driver sends later
  // finds no job of the function); one that holds it already uses it to
  // the end of its step.
  if (m_pVDConnection != nullptr) {
    m_pVDConnection->RemoveDeviceFunction(this);
  }
  GDIDRIVER::ForgetJobs(this);
  AwaitLetGo(eTestPointDeviceFunctionAwaitsLookups);
  // An API object made for the function alone (the resolution of a
  // reference to a function the driver made) goes with it.
  ReleaseOwnedAPIObject();
  m_ObjSave.LockNonExclusive(true);
  if (m_pVDConnection != nullptr) {
    m_pVDConnection->RemoveDeviceFunction(this);
  }
  // No object is registered from now on: one whose creation the driver
  // has not completed goes with the function, after the registered ones,
  // with nothing deleted on the driver (the driver gave no handle); its
  // completion, should it come, finds no job.
  m_ComObjects.Lock();
  const std::vector<GDICOMOBJECT*> creating = m_CreatingComObjects.Close();
  m_ComObjects.Unlock();
  GDICOMOBJECT* comObject = nullptr;
  while (m_ComObjects.GetFirst(comObject) == 0) {
    m_ComObjectsByGlobalId.Remove(comObject->GetGlobObjId());
    m_ComObjects.Remove(comObject);
    delete comObject;
  }
  for (GDICOMOBJECT* pending : creating) {
    pending->Deactivate();
    delete pending;
  }
  GDIOPERATION* operation = nullptr;
  while (m_Operations.GetFirst(operation) == 0) {
    m_Operations.Remove(operation);
    delete operation;
  }
  if (IsObjectValid() != 0 && m_pVDConnection != nullptr && m_pVDConnection->IsObjectValid() != 0) {
    m_pVDConnection->CheckTransition(m_bDynamic != 0 ? eCallDeleteDynFuncObject : eCallDeleteFuncObject, 0, this,
                                     nullptr);
    AwaitDriverCallEnd(CallDriver(CGDIORDERTHREAD::eDeleteFuncObject, 0, 0, nullptr));
  }
  delete m_pCreateData.exchange(nullptr);
  m_ObjSave.UnLockNonExclusive();
  Deactivate();
  // Taken, it kept its connection (VDCONNECTION::TakeDeviceFunction).
  if (m_Lifetime.IsTaken() && m_pVDConnection != nullptr) {
    m_pVDConnection->LetGoForChild();
  }
}

void GDIDEVICEFUNCTION::Retire() {
  MarkRetired();
  // Gathered first: a member deactivates under its own lock, never under
  // the map's.
  std::vector<GDIDEVICEFUNCMEMBER*> members;
  m_ComObjects.Visit([&](GDICOMOBJECT*, GDICOMOBJECT* comObject) {
    members.push_back(comObject);
    return true;
  });
  m_Operations.Visit([&](GDIOPERATION*, GDIOPERATION* operation) {
    members.push_back(operation);
    return true;
  });
  for (GDIDEVICEFUNCMEMBER* member : members) {
    member->Retire();
  }
}

std::vector<GDIDEVICEFUNCMEMBER*> GDIDEVICEFUNCTION::ValidMembers() {
  std::vector<GDIDEVICEFUNCMEMBER*> members;
  m_ComObjects.Visit([&](GDICOMOBJECT*, GDICOMOBJECT* comObject) {
    if (comObject->IsObjectValid() != 0) {
      members.push_back(comObject);
    }
    return true;
  });
  m_Operations.Visit([&](GDIOPERATION*, GDIOPERATION* operation) {
    if (operation->IsObjectValid() != 0) {
      members.push_back(operation);
    }
    return true;
  });
  return members;
}

bool GDIDEVICEFUNCTION::TakeMembersForDeletion(std::vector<GDIDEVICEFUNCMEMBER*>& taken) {
  taken.clear();
  for (GDIDEVICEFUNCMEMBER* member : ValidMembers()) {
    if (!member->LockExclusive(false)) {
      EngineTestPoint(eTestPointDeletionFindsMemberInUse, member);
      for (GDIDEVICEFUNCMEMBER* each : taken) {
        each->UnLockExclusive();
      }
      taken.clear();
      return false;
    }
    // Invalidated before the lock was taken: its own teardown has it.
    if (member->IsObjectValid() == 0) {
      member->UnLockExclusive();
      continue;
    }
    taken.push_back(member);
  }
  return true;
}

uint32_t GDIDEVICEFUNCTION::GetVDHandle() {
  return m_pVDConnection != nullptr ? m_pVDConnection->GetVDHandle() : 0;
}

uint32_t GDIDEVICEFUNCTION::GetVDId() {
  return m_pVDConnection != nullptr ? m_pVDConnection->GetVDId() : 0;
}

void GDIDEVICEFUNCTION::SetDCDParserObj(const DCDParser::CInterface* interface, uint32_t id) {
  m_pDCDInterface = interface;
  SetId(id);
}

STRING GDIDEVICEFUNCTION::VDPart() const {
  return STRING("VD: ") + (m_pVDConnection != nullptr ? m_pVDConnection->GetInstanceName() : STRING(""));
}

STRING GDIDEVICEFUNCTION::FOPart() const {
  return STRING("FO: ") + m_InstanceName;
}

// ------------------------------------------------------------ on the driver

int16_t GDIDEVICEFUNCTION::CreateOnDriver(uint8_t async, GDIDATA* createData, GDIERROR* error) {
  auto step = m_pVDConnection->LockCallStep();
  m_ObjSave.LockNonExclusive(true);
  ClearRecord(error);
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_INVALIDOBJECT;
  }
  // Stored before the transition check: a creation deferred by a
  // transition is issued again with it. A failed creation leaves the data
  // with the caller as it was: its nodes name no function that is deleted.
  const TVDBinding dataConnection = createData != nullptr ? createData->GetVDBinding() : TVDBinding{};
  GDIDEVICEFUNCTION* const dataFunction = createData != nullptr ? createData->GetGDIDevFunction() : nullptr;
  if (createData != nullptr) {
    createData->SetVDConnection(m_pVDConnection);
    createData->SetGDIDevFunction(this);
  }
  m_pCreateData = createData;
  int16_t code = m_pVDConnection->CheckTransition(eCallCreateFuncObject, async, this, error);
  if (code > 0) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_ASYNC_OK;
  }
  code = code < 0 ? m_pDriver->PrintDriverError(code, m_pResultRef, error)
                  : CallDriver(CGDIORDERTHREAD::eCreateFuncObject, async, 0, error, &step);
  if (code == 0) {
    m_pVDConnection->AddDeviceFunction(this);
  }
  m_ObjSave.UnLockNonExclusive();
  if (code < 0) {
    // The caller keeps its create data, and the function is its caller's
    // to delete.
    if (createData != nullptr) {
      createData->SetVDBinding(dataConnection);
      createData->SetGDIDevFunction(dataFunction);
    }
    m_pCreateData = nullptr;
    Deactivate();
  }
  return code;
}

bool GDIDEVICEFUNCTION::TakeFromConnection() {
  return m_pVDConnection == nullptr || m_pVDConnection->TakeDeviceFunction(this);
}

int16_t GDIDEVICEFUNCTION::SetFOHandle(uint32_t handle) {
  CInstanceSharedLock lock(*this);
  m_FOHandle = handle;
  return 0;
}

int16_t GDIDEVICEFUNCTION::DeleteGDIDeviceFunction(uint8_t async, GDIERROR* error,
                                                   const TDeletionLetGo& letGo, bool retire,
                                                   const std::vector<GDICOMOBJECT*>& deleteFirst) {
  constexpr const char* kFunction = "GDIDEVICEFUNCTION::DeleteGDIDeviceFunction";
  const STRING vd = VDPart();
  const STRING fo = FOPart();
  g_APIProtocol.LogLine(kFunction, Text(vd + STRING(" ") + fo));
  auto exitEntry = [&](int16_t code, const char* name) {
    g_APIProtocol.LogError(vd, fo, STRING(""), kFunction, error, code, name);
    return code;
  };
  auto step = m_pVDConnection->LockCallStep();
  TTakenFunction taken;
  const int16_t refused = TakeForDeletion(taken, error, deleteFirst);
  if (refused != 0) {
    return exitEntry(refused, CodeName(refused));
  }
  const int16_t code = DeleteTakenOnDriver(taken, async, error);
  // The driver has had its calls (the transitions, then the deletion): the
  // step goes before the members' API objects do, whose deletion waits for
  // the calls that wait for the step.
  if (step.owns_lock()) {
    step.unlock();
  }
  if (code < 0) {
    GiveUpDeletion(taken);
    return exitEntry(code, code <= -1000 ? CodeName(code) : "ERROR");
  }
  int16_t answer = code;
  EndTakenDeletion(taken, letGo, retire, [&](int16_t ended) {
    answer = ended;
    exitEntry(ended, CodeName(ended));
  });
  return answer;
}

int16_t GDIDEVICEFUNCTION::TakeForDeletion(TTakenFunction& taken, GDIERROR* error,
                                           const std::vector<GDICOMOBJECT*>& deleteFirst) {
  taken = TTakenFunction{};
  EngineTestPoint(eTestPointDeviceFunctionDeletion, this);
  if (m_ObjSave.LockExclusive(false) != 0) {
    return m_pDriver->PrintDriverError(COERR_OBJECTLOCKED, nullptr, error);
  }
  ClearRecord(error);
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockExclusive();
    return COERR_INVALIDOBJECT;
  }
  // A member whose callback runs may call what the caller holds (the
  // connection's API object): refused, as a read in progress is, instead of
  // waiting for it at the member's end. Refused before the deletion
  // begins, so that a refusal drops no completion of the other members.
  std::vector<GDIDEVICEFUNCMEMBER*> members;
  if (!TakeMembersForDeletion(members)) {
    std::printf("$ Error DeleteGDIDeviceFunction %s <-> %s <-> %d\n", Text(m_Name), Text(m_InstanceName),
                COERR_OBJECTLOCKED);
    std::fflush(stdout);
    m_ObjSave.UnLockExclusive();
    return m_pDriver->PrintDriverError(COERR_OBJECTLOCKED, nullptr, error);
  }
  // From here on a completion for the function or its members is dropped
  // (the driver may end their jobs as part of the deletion or its
  // transition and wait for that, while this holds them), a report finds
  // them going, and a call on them answers -1033 without waiting for them.
  BeginDeletion();
  taken.function = this;
  // Only what is deleted on the driver before the function stays taken:
  // the others go with the function, and the transitions that lead to its
  // deletion take the control device's operations, whose kind the check
  // must not find held.
  for (GDIDEVICEFUNCMEMBER* member : members) {
    const auto first = std::find_if(
        deleteFirst.begin(), deleteFirst.end(),
        [member](GDICOMOBJECT* comObject) { return static_cast<GDIDEVICEFUNCMEMBER*>(comObject) == member; });
    if (first != deleteFirst.end()) {
      taken.members.push_back(*first);
    } else {
      member->UnLockExclusive();
    }
  }
  return 0;
}

int16_t GDIDEVICEFUNCTION::DeleteTakenOnDriver(TTakenFunction& taken, uint8_t async, GDIERROR* error) {
  for (GDICOMOBJECT* comObject : taken.members) {
    taken.code = comObject->DeleteTakenOnDriver(error);
    if (taken.code != 0) {
      std::printf("$ Error DeleteGDIDeviceFunction %s <-> %s <-> %d\n", Text(m_Name), Text(m_InstanceName),
                  taken.code);
      std::fflush(stdout);
      return taken.code;
    }
    taken.deleted.push_back(comObject);
  }
  const int32_t kind = m_bDynamic != 0 ? eCallDeleteDynFuncObject : eCallDeleteFuncObject;
  const int16_t check = m_pVDConnection->CheckTransition(kind, async, this, error);
  if (check > 0) {
    taken.deferred = true;
    taken.code = COERR_ASYNC_OK;
    return taken.code;
  }
  taken.code = check < 0 ? m_pDriver->PrintDriverError(check, m_pResultRef, error)
                         : CallDriverDeleting(CGDIORDERTHREAD::eDeleteFuncObject, async, error);
  if (taken.code < 0) {
    std::printf("$ Error DeleteGDIDeviceFunction %s <-> %s <-> %d\n", Text(m_Name), Text(m_InstanceName),
                taken.code);
    std::fflush(stdout);
  }
  return taken.code;
}

void GDIDEVICEFUNCTION::LetGoOfMembers(TTakenFunction& taken, bool close) {
  for (GDICOMOBJECT* member : taken.members) {
    if (close) {
      member->CloseTakenForDeletion();
    } else {
      member->UnLockExclusive();
    }
  }
  // Retired once let go: the retirement deactivates each under its lock.
  for (GDICOMOBJECT* comObject : taken.deleted) {
    taken.function->RetireComObj(comObject);
  }
  taken.members.clear();
  taken.deleted.clear();
}

void GDIDEVICEFUNCTION::GiveUpDeletion(TTakenFunction& taken) {
  GDIDEVICEFUNCTION* const function = taken.function;
  if (function == nullptr) {
    return;
  }
  LetGoOfMembers(taken, false);
  function->m_ObjSave.UnLockExclusive();
  function->EndDeletion(false);
  taken.function = nullptr;
}

void GDIDEVICEFUNCTION::EndTakenDeletion(TTakenFunction& taken, const TDeletionLetGo& letGo, bool retire,
                                         const std::function<void(int16_t)>& answered) {
  GDIDEVICEFUNCTION* const self = taken.function;
  const int16_t code = taken.code;
  const bool deferred = taken.deferred;
  // The members go with the function (its completion, or its end here):
  // closed for good before the application's objects of them go.
  LetGoOfMembers(taken, true);
  taken.function = nullptr;
  auto answer = [&answered](int16_t with) {
    if (answered) {
      answered(with);
    }
  };
  if (deferred) {
    // Taken on: out of use for good while it stays (no refresh or walk
    // gives it a new API object), gone when the call issued again completes.
    self->MarkRetired();
    letGo();
    self->ForgetApplicationObject();
    self->m_ObjSave.UnLockExclusive();
    self->EndDeletion(false);
    answer(COERR_ASYNC_OK);
    return;
  }
  // A function kept retired keeps the application's object, which
  // releases it later.
  const bool keep = retire && code == 0;
  if (!keep) {
    letGo();
    // A deletion the driver took on leaves the function without the
    // application's object, which its owner deletes now: no completion,
    // walk or "ClearAllObject" after it finds that object.
    self->ForgetApplicationObject();
  }
  if (code > 0) {
    self->MarkRetired();
    self->m_ObjSave.UnLockExclusive();
    answer(COERR_ASYNC_OK);
    // Its own completion may come now: the function may be gone. The kept
    // completion runs the application's callback, without the step.
    self->EndDeletion(true);
    return;
  }
  // Marked invalid under the exclusive lock it holds: the destructor then
  // calls the driver no more. Held on shared while it is taken from its
  // connection: a "ClearAllObject" that took it first deletes it itself.
  self->InvalidateLocked();
  self->m_ObjSave.JoinShared();
  self->m_ObjSave.UnLockExclusive();
  const bool takenFromConnection = self->TakeFromConnection();
  self->EndDeletion(false);
  self->m_ObjSave.UnLockNonExclusive();
  answer(0);
  if (takenFromConnection && keep && self->m_pVDConnection != nullptr) {
    self->m_pVDConnection->KeepRetiredDeviceFunction(self);
  } else if (takenFromConnection) {
    delete self;
  }
}

// ------------------------------------------------------------ members

bool GDIDEVICEFUNCTION::IsMemberNameUsed(const STRING& instanceName) {
  if (instanceName.IsBlank()) {
    return false;
  }
  bool used = false;
  m_ComObjects.Visit([&](GDICOMOBJECT*, GDICOMOBJECT* comObject) {
    used = !comObject->IsRetired() && comObject->GetInstanceName() == instanceName;
    return !used;
  });
  if (!used) {
    m_Operations.Visit([&](GDIOPERATION*, GDIOPERATION* operation) {
      used = operation->GetInstanceName() == instanceName;
      return !used;
    });
  }
  // An object whose creation the driver still runs has its name already.
  return used || m_CreatingComObjects.Any([&](GDICOMOBJECT* comObject) {
           return !comObject->IsRetired() && comObject->GetInstanceName() == instanceName;
         });
}

template <class F>
int16_t GDIDEVICEFUNCTION::CreateMember(const char* function, const char* memberPart, const STRING& instanceName,
                                        GDIERROR* error, F&& make) {
  const STRING vd = VDPart();
  const STRING fo = FOPart();
  const STRING member = STRING(memberPart) + instanceName;
  g_APIProtocol.LogLine(function, Text(vd + STRING(" ") + fo + STRING(" ") + member));
  int16_t code = 0;
  const char* name = nullptr;
  {
    CInstanceSharedLock lock(*this);
    if (!lock.IsValid()) {
      code = COERR_INVALIDOBJECT;
    } else if (IsMemberNameUsed(instanceName)) {
      code = COERR_INITIALIZEDEVFUNCMEMBER;
      name = "COERR_INITIALIZEDEVFUNCMEMBER";
    } else {
      code = make(name);
    }
  }
  g_APIProtocol.LogError(vd, fo, member, function, error, code, name != nullptr ? name : CodeName(code));
  return code;
}

int16_t GDIDEVICEFUNCTION::CreateGDIComObj(const STRING& name, const STRING& instanceName, uint8_t async,
                                           GDICOMOBJECT*& comObject, GDIDATA*& writeData, GDIDATA*& readData,
                                           GDIERROR* error) {
  constexpr const char* kFunction = "GDIDEVICEFUNCTION::CreateGDIComObj";
  comObject = nullptr;
  writeData = nullptr;
  readData = nullptr;
  ClearRecord(error);
  const int16_t code = CreateMember(kFunction, "CO: ", instanceName, error, [&](const char*& codeName) -> int16_t {
    DCDParser::CAttParam* declaration = nullptr;
    auto* interface = const_cast<DCDParser::CInterface*>(m_pDCDInterface);
    if (interface == nullptr || !interface->GetAttParamByName(declaration, Text(name)) || declaration == nullptr) {
      codeName = "COERR_COMOBJNOTFOUND";
      return COERR_COMOBJNOTFOUND;
    }
    const int32_t kind = declaration->IsParameter() != 0 ? eKindParameter : eKindAttribute;
    GDICOMOBJECT* made = nullptr;
    try {
      made = new GDICOMOBJECT(name, instanceName, m_pDriver, m_pVDConnection, this, kind,
                              declaration->IsReadOnly());
    } catch (...) {
      codeName = "COERR_MEMORY";
      return COERR_MEMORY;
    }
    made->SetAttParam(declaration, declaration->GetID());
    if (!TakeComObjectName(made)) {
      GDIINSTANCE::DiscardUncreated(made);
      codeName = "COERR_INITIALIZEDEVFUNCMEMBER";
      return COERR_INITIALIZEDEVFUNCMEMBER;
    }
    const int16_t created = m_CreatingComObjects.Run(
        made, [&] { return made->CreateOnDriver(async, writeData, readData, error); });
    if (created < 0) {
      GDIINSTANCE::DeleteFailedCreation(made);
      writeData = nullptr;
      readData = nullptr;
      return created;
    }
    comObject = made;
    return created;
  });
  return code;
}

int16_t GDIDEVICEFUNCTION::CreateGDIComObjById(uint32_t attributeId, int32_t kind, const STRING& name,
                                               const STRING& instanceName, uint8_t async, GDICOMOBJECT*& comObject,
                                               GDIDATA* data, uint8_t readOnly, GDIERROR* error) {
  constexpr const char* kFunction = "GDIDEVICEFUNCTION::CreateGDIComObjById";
  comObject = nullptr;
  ClearRecord(error);
  const int16_t code = CreateMember(kFunction, "CO: ", instanceName, error, [&](const char*& codeName) -> int16_t {
    GDICOMOBJECT* made = nullptr;
    try {
      made = new GDICOMOBJECT(attributeId, name, instanceName, m_pDriver, m_pVDConnection, this, kind, readOnly);
    } catch (...) {
      codeName = "COERR_MEMORY";
      return COERR_MEMORY;
    }
    if (!TakeComObjectName(made)) {
      GDIINSTANCE::DiscardUncreated(made);
      codeName = "COERR_INITIALIZEDEVFUNCMEMBER";
      return COERR_INITIALIZEDEVFUNCMEMBER;
    }
    GDIDATA* one = data;
    const int16_t created =
        m_CreatingComObjects.Run(made, [&] { return made->CreateOnDriverOneData(async, one, error); });
    if (created < 0) {
      GDIINSTANCE::DeleteFailedCreation(made);
      return created;
    }
    DCDParser::CAttParam* declaration = nullptr;
    auto* interface = const_cast<DCDParser::CInterface*>(m_pDCDInterface);
    if (interface != nullptr && interface->GetAttParamByID(declaration, attributeId) && declaration != nullptr) {
      made->SetAttParam(declaration, attributeId);
    }
    comObject = made;
    return created;
  });
  return code;
}

int16_t GDIDEVICEFUNCTION::DeleteGDIComObj(uint8_t async, GDICOMOBJECT* comObject, GDIERROR* error, bool retire) {
  constexpr const char* kFunction = "GDIDEVICEFUNCTION::DeleteGDIComObj";
  STRING co("");
  STRING fo("");
  STRING vd("");
  // The names are read only from a com object of this device function:
  // the pointer may name one that is gone.
  GDICOMOBJECT* known = nullptr;
  if (comObject != nullptr && m_ComObjects.Find(comObject, known) == 0) {
    co = STRING("CO: ") + comObject->GetInstanceName();
    GDIDEVICEFUNCTION* function = comObject->GetDeviceFunction();
    if (function != nullptr) {
      fo = STRING("FO: ") + function->GetInstanceName();
      vd = function->VDPart();
    }
  }
  g_APIProtocol.LogLine(kFunction, Text(vd + STRING(" ") + fo + STRING(" ") + co));
  int16_t code = 0;
  {
    CInstanceSharedLock lock(*this);
    ClearRecord(error);
    GDICOMOBJECT* registered = nullptr;
    if (!lock.IsValid()) {
      code = COERR_INVALIDOBJECT;
    } else if (comObject == nullptr || m_ComObjects.Find(comObject, registered) != 0) {
      code = COERR_COMOBJNOTFOUND;
    } else {
      code = comObject->DeleteOnDriver(async, error, retire);
    }
  }
  g_APIProtocol.LogError(STRING(""), STRING(""), STRING(""), kFunction, error, code, CodeName(code));
  return code;
}

const DCDParser::COperation* GDIDEVICEFUNCTION::FindDCDOperation(uint32_t id) const {
  DCDParser::COperation* operation = nullptr;
  auto* interface = const_cast<DCDParser::CInterface*>(m_pDCDInterface);
  if (interface == nullptr || !interface->GetOperationByID(operation, id)) {
    return nullptr;
  }
  return operation;
}

int16_t GDIDEVICEFUNCTION::FinishOperation(GDIOPERATION* operation, GDIDATA*& inputData, GDIDATA*& outputData,
                                           bool handed, GDIOPERATION*& out) {
  GDIDATA* input = handed ? inputData : nullptr;
  GDIDATA* output = handed ? outputData : nullptr;
  const int16_t code = operation->InitOperation(input, output);
  if (code < 0) {
    delete operation;
    return code;
  }
  inputData = input;
  outputData = output;
  out = operation;
  return code;
}

namespace {

// A new operation, null when its lock cannot be made.
template <class... Args>
GDIOPERATION* NewOperation(Args&&... args) {
  try {
    return new GDIOPERATION(static_cast<Args&&>(args)...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

int16_t GDIDEVICEFUNCTION::InitDeclaredOperation(const char* function, const STRING& instanceName, bool byName,
                                                 const STRING& name, uint32_t operationId,
                                                 GDIOPERATION*& operation, GDIDATA*& inputData,
                                                 GDIDATA*& outputData) {
  operation = nullptr;
  inputData = nullptr;
  outputData = nullptr;
  return CreateMember(function, "OP: ", instanceName, nullptr, [&](const char*& codeName) -> int16_t {
    GDIOPERATION* made = byName ? NewOperation(name, instanceName, m_pDriver, m_pVDConnection, this)
                                : NewOperation(operationId, instanceName, m_pDriver, m_pVDConnection, this);
    if (made == nullptr) {
      codeName = "COERR_MEMORY";
      return COERR_MEMORY;
    }
    // By name the interface must know the operation; by id only when the
    // device function has an interface.
    const DCDParser::COperation* declaration = nullptr;
    if (byName) {
      DCDParser::COperation* found = nullptr;
      auto* interface = const_cast<DCDParser::CInterface*>(m_pDCDInterface);
      if (interface != nullptr && interface->GetOperationByName(found, Text(name))) {
        declaration = found;
      }
    } else if (m_pDCDInterface != nullptr) {
      declaration = FindDCDOperation(operationId);
    }
    if (declaration == nullptr && (byName || m_pDCDInterface != nullptr)) {
      delete made;
      codeName = "COERR_OPERATIONNOTFOUND";
      return COERR_OPERATIONNOTFOUND;
    }
    if (declaration != nullptr) {
      made->SetDCDParserObj(declaration, declaration->GetID());
    }
    return FinishOperation(made, inputData, outputData, false, operation);
  });
}

int16_t GDIDEVICEFUNCTION::InitGDIOperation(const STRING& name, const STRING& instanceName,
                                            GDIOPERATION*& operation, GDIDATA*& inputData, GDIDATA*& outputData) {
  return InitDeclaredOperation("GDIDEVICEFUNCTION::InitGDIOperation", instanceName, true, name, 0, operation,
                               inputData, outputData);
}

int16_t GDIDEVICEFUNCTION::InitDCDOperationById(uint32_t operationId, const STRING& instanceName,
                                                GDIOPERATION*& operation, GDIDATA*& inputData,
                                                GDIDATA*& outputData) {
  return InitDeclaredOperation("GDIDEVICEFUNCTION::InitDCDOperationById", instanceName, false, STRING(""),
                               operationId, operation, inputData, outputData);
}

int16_t GDIDEVICEFUNCTION::InitGDIOperationById(uint32_t operationId, const STRING& name,
                                                const STRING& instanceName, GDIOPERATION*& operation,
                                                GDIDATA* inputData, GDIDATA* outputData) {
  operation = nullptr;
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  if (IsMemberNameUsed(instanceName)) {
    return COERR_INITIALIZEDEVFUNCMEMBER;
  }
  GDIOPERATION* made = nullptr;
  try {
    made = new GDIOPERATION(name, instanceName, m_pDriver, m_pVDConnection, this);
  } catch (...) {
    return COERR_MEMORY;
  }
  made->SetId(operationId);
  // A data object of type -1 stands for none.
  GDIDATA* input = inputData != nullptr && inputData->GetDataType() != -1 ? inputData : nullptr;
  GDIDATA* output = outputData != nullptr && outputData->GetDataType() != -1 ? outputData : nullptr;
  const bool handed = input != nullptr || output != nullptr;
  const int16_t code = FinishOperation(made, input, output, handed, operation);
  if (code >= 0 && m_pDCDInterface != nullptr) {
    const DCDParser::COperation* declaration = FindDCDOperation(operationId);
    if (declaration != nullptr) {
      made->SetDCDParserObj(declaration, operationId);
    }
  }
  return code;
}

// ------------------------------------------------------------ maps

int16_t GDIDEVICEFUNCTION::AddComObj(GDICOMOBJECT* comObject) {
  m_ComObjects.Lock();
  const bool open = m_CreatingComObjects.Register(comObject);
  if (open) {
    m_ComObjects.Insert(comObject, comObject);
    m_ComObjectsByGlobalId.Insert(comObject->GetGlobObjId(), comObject);
  }
  m_ComObjects.Unlock();
  return open ? 0 : COERR_INVALIDOBJECT;
}

bool GDIDEVICEFUNCTION::TakeComObjectName(GDICOMOBJECT* comObject) {
  m_ComObjects.Lock();
  const bool free = !IsMemberNameUsed(comObject->GetInstanceName());
  if (free) {
    m_CreatingComObjects.Enter(comObject);
  }
  m_ComObjects.Unlock();
  if (free) {
    EngineTestPoint(eTestPointMemberNameTaken, comObject);
  }
  return free;
}

std::vector<THeld<GDICOMOBJECT>> GDIDEVICEFUNCTION::HoldCreatingComObjects() {
  return m_CreatingComObjects.HoldAll();
}

int16_t GDIDEVICEFUNCTION::RemoveComObj(GDICOMOBJECT* comObject) {
  // A pending object deleted on its own: not the destructor's to delete.
  m_ComObjects.Lock();
  m_CreatingComObjects.Remove(comObject);
  m_ComObjects.Unlock();
  m_ComObjectsByGlobalId.Remove(comObject->GetGlobObjId());
  m_ComObjects.Remove(comObject);
  return 0;
}

void GDIDEVICEFUNCTION::RetireComObj(GDICOMOBJECT* comObject) {
  m_ComObjectsByGlobalId.Remove(comObject->GetGlobObjId());
  comObject->Retire();
}

int16_t GDIDEVICEFUNCTION::AddOperation(GDIOPERATION* operation) {
  m_Operations.Insert(operation, operation);
  return 0;
}

GDICOMOBJECT* GDIDEVICEFUNCTION::FindComObjByGlobObjId(uint32_t globalObjectId) {
  CInstanceSharedLock lock(*this);
  GDICOMOBJECT* found = nullptr;
  if (!lock.IsValid() || m_ComObjectsByGlobalId.Find(globalObjectId, found) != 0) {
    return nullptr;
  }
  return found;
}

// The next step of a walk starts after the member the walk reached (its
// own position, in out), so that walks do not disturb each other.
// A retired function is walked still: its API object lets go of its
// members' objects with it.
template <class T>
static int16_t Iterate(GDIINSTANCE& owner, bool retired, SharedMap<T*, T*>& map, T*& out, bool first) {
  T* const after = out;
  out = nullptr;
  CInstanceSharedLock lock(owner);
  if (!lock.IsValid() && !retired) {
    return COERR_INVALIDOBJECT;
  }
  T* value = nullptr;
  if ((first ? map.GetFirst(value) : map.GetAfter(after, value)) != 0) {
    return COCODE_END_OF_ITERATION;
  }
  out = value;
  return 0;
}

int16_t GDIDEVICEFUNCTION::GetFirstComObject(GDICOMOBJECT*& comObject) {
  return Iterate(*this, IsRetired(), m_ComObjects, comObject, true);
}

int16_t GDIDEVICEFUNCTION::GetNextComObject(GDICOMOBJECT*& comObject) {
  return Iterate(*this, IsRetired(), m_ComObjects, comObject, false);
}

int16_t GDIDEVICEFUNCTION::GetFirstOperation(GDIOPERATION*& operation) {
  return Iterate(*this, IsRetired(), m_Operations, operation, true);
}

int16_t GDIDEVICEFUNCTION::GetNextOperation(GDIOPERATION*& operation) {
  return Iterate(*this, IsRetired(), m_Operations, operation, false);
}

// ------------------------------------------------------------ completion

void GDIDEVICEFUNCTION::LeaveComplete(TAsyncCom& job, GDIERROR&) {
  if (job.callCode == CGDIORDERTHREAD::eDeleteFuncObject) {
    // Taken from its connection while the completion still holds it, and
    // held on until EnterComplete: a "ClearAllObject" that took it first
    // deletes it as soon as it is let go, and one that comes later finds
    // it no more.
    m_ObjSave.JoinShared();
    job.targetTaken = IsObjectValid() != 0 && TakeFromConnection();
    return;
  }
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return;
  }
  if (job.callCode == CGDIORDERTHREAD::eCreateFuncObject) {
    m_pVDConnection->AddDeviceFunction(this);
  } else if (job.callCode == CGDIORDERTHREAD::eCancel) {
    m_pDriver->RemoveJob(GetLastJobId());
  }
}

void GDIDEVICEFUNCTION::EnterComplete(TAsyncCom& job, GDIERROR&) {
  if (job.callCode != CGDIORDERTHREAD::eDeleteFuncObject) {
    return;
  }
  const bool taken = job.targetTaken;
  m_ObjSave.UnLockNonExclusive();
  if (taken) {
    Deactivate();
    delete this;
  }
}
