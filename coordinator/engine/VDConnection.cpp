#include "VDConnection.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "COErr.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "OrderThread.h"
#include "PABinding.h"

using enginetext::ClearRecord;
using enginetext::Text;

namespace {

constexpr const char* kTeardown = "VDCONNECTION::~VDCONNECTION";
constexpr size_t kTextBufferSize = 256;

template <class... Args>
void TeardownStep(const char* format, Args... args) {
  char text[400];
  std::snprintf(text, sizeof text, format, args...);
  g_DriverProtocol.LogLine(kTeardown, text);
}

// A member node of a record struct, out of the driver's member map.
GDIDATA* Member(GDIDRIVER* driver, GDIDATA* parent, const char* instanceName, int32_t type) {
  GDIDATA* node = nullptr;
  const STRING name("");
  const int16_t made = type == dt_Short  ? driver->CreateDataTypeShort(name, STRING(instanceName), node)
                       : type == dt_Long ? driver->CreateDataTypeLong(name, STRING(instanceName), node)
                                         : driver->CreateDataTypeULong(name, STRING(instanceName), node);
  if (made != 0) {
    return nullptr;
  }
  driver->RemoveMember(node);
  if (type == dt_PointerSlot) {
    node->SetDataType(dt_PointerSlot);
    node->UpdateSize();
  }
  if (parent->AddStructMember(node) != 0) {
    delete node;
    return nullptr;
  }
  return node;
}

// A record struct owned by its maker, with the system's layout.
GDIDATA* RecordStruct(GDIDRIVER* driver, const char* typeName, const char* prefix, const void* owner) {
  char instanceName[64];
  std::snprintf(instanceName, sizeof instanceName, "%s%" PRIuPTR, prefix, reinterpret_cast<uintptr_t>(owner));
  GDIDATA* node = nullptr;
  if (driver->CreateDataTypeStruct(STRING(typeName), STRING(instanceName), node) != 0) {
    return nullptr;
  }
  driver->RemoveMember(node);
  return node;
}

}  // namespace

namespace {

// The living connections by their numbers: a hold is taken under the
// list's lock, and a destructor leaves the list before it waits for the
// holds.
struct TLiveConnections {
  CCheckedMutex lock{"list of living connections"};
  std::unordered_map<uint64_t, VDCONNECTION*> bySerial;
  uint64_t last = 0;
};

TLiveConnections& LiveConnections() {
  static TLiveConnections* const live = new TLiveConnections();
  return *live;
}

uint64_t EnterLiveConnection(VDCONNECTION* connection) {
  TLiveConnections& live = LiveConnections();
  std::lock_guard<CCheckedMutex> guard(live.lock);
  const uint64_t serial = ++live.last;
  live.bySerial.emplace(serial, connection);
  return serial;
}

}  // namespace

VDCONNECTION::VDCONNECTION(GDIDRIVER* driver, const STRING& name, const STRING& instanceName)
    : GDIINSTANCE(name, instanceName, eKindVDConnection, driver), m_Serial(EnterLiveConnection(this)) {
  FillStateTable();
  InitStatusAndIdent();
}

THeld<VDCONNECTION> VDCONNECTION::HoldBySerial(uint64_t serial) {
  TLiveConnections& live = LiveConnections();
  std::lock_guard<CCheckedMutex> guard(live.lock);
  const auto found = live.bySerial.find(serial);
  if (found == live.bySerial.end()) {
    return THeld<VDCONNECTION>();
  }
  found->second->Hold();
  return THeld<VDCONNECTION>(found->second);
}

// ------------------------------------------------------------ trees

void VDCONNECTION::InitStatusAndIdent() {
  GDIDRIVER* driver = m_pDriver;
  if (driver == nullptr) {
    return;
  }
  // The status record: log, phys, phase and the device's EXE_ERROR at 8,
  // 24 bytes whatever the driver's alignment.
  GDIDATA* status = RecordStruct(driver, "Stat", "GDIStatus", this);
  if (status == nullptr) {
    return;
  }
  m_pStatusTree = status;
  GDIDATA* log = Member(driver, status, "log", dt_Short);
  GDIDATA* phys = log != nullptr ? Member(driver, status, "phys", dt_Short) : nullptr;
  GDIDATA* phase = phys != nullptr ? Member(driver, status, "phase", dt_Short) : nullptr;
  if (phase == nullptr) {
    return;
  }
  char resultName[64];
  std::snprintf(resultName, sizeof resultName, "GDIResultPtr%" PRIuPTR, reinterpret_cast<uintptr_t>(status));
  GDIDATA* result[4] = {};
  GDIDATA* resultTree = BuildResultStruct(driver, STRING(resultName), result);
  if (resultTree == nullptr || status->AddStructMember(resultTree) != 0) {
    delete resultTree;
    return;
  }
  m_pStatusResultTree = resultTree;
  status->SetFixedLayout(8);
  if (status->AllocateData() != 0) {
    return;
  }
  m_pStatusRef = new (std::nothrow) TGDIStatusRef{
      reinterpret_cast<int16_t*>(log->GetDataPtr()), reinterpret_cast<int16_t*>(phys->GetDataPtr()),
      reinterpret_cast<int16_t*>(phase->GetDataPtr()),
      TGDIResultRef::Make(reinterpret_cast<int16_t*>(result[0]->GetDataPtr()),
                          reinterpret_cast<int16_t*>(result[1]->GetDataPtr()),
                          reinterpret_cast<int16_t*>(result[2]->GetDataPtr()),
                          reinterpret_cast<void**>(result[3]->GetDataPtr()), resultTree->GetDataPtr()),
      status->GetDataPtr()};
  if (m_pStatusRef != nullptr) {
    *m_pStatusRef->log = 0;
    *m_pStatusRef->phys = 0;
    *m_pStatusRef->phase = 0;
  }

  // The identify record: the two numbers and the two text pointers at 0,
  // 8, 16 and 24 of 32 bytes.
  GDIDATA* ident = RecordStruct(driver, "Ident", "GDIIdent", this);
  if (ident == nullptr) {
    return;
  }
  m_pIdentTree = ident;
  GDIDATA* deviceVersion = Member(driver, ident, "DeviceVersion", dt_Long);
  GDIDATA* driverName = deviceVersion != nullptr ? Member(driver, ident, "DriverName", dt_PointerSlot) : nullptr;
  GDIDATA* driverVersion = driverName != nullptr ? Member(driver, ident, "DriverVersion", dt_Long) : nullptr;
  GDIDATA* factory = driverVersion != nullptr ? Member(driver, ident, "Factory", dt_PointerSlot) : nullptr;
  if (factory == nullptr) {
    return;
  }
  ident->SetFixedLayout(8);
  if (ident->AllocateData() != 0) {
    return;
  }
  m_pIdentRef = new (std::nothrow) TGDIIdentRef{
      reinterpret_cast<int32_t*>(deviceVersion->GetDataPtr()), reinterpret_cast<char**>(driverName->GetDataPtr()),
      reinterpret_cast<int32_t*>(driverVersion->GetDataPtr()), reinterpret_cast<char**>(factory->GetDataPtr()),
      ident->GetDataPtr()};
  if (m_pIdentRef == nullptr) {
    return;
  }
  *m_pIdentRef->deviceVersion = 0;
  *m_pIdentRef->driverName = nullptr;
  *m_pIdentRef->driverVersion = 0;
  *m_pIdentRef->factory = nullptr;

  // Drivers before GDI 4.4 write their texts into buffers of the caller.
  if (driver->IsVersion44_45() == 0) {
    m_pNameBuffer = new (std::nothrow) char[kTextBufferSize]();
    m_pFactoryBuffer = new (std::nothrow) char[kTextBufferSize]();
    if (m_pNameBuffer != nullptr && m_pFactoryBuffer != nullptr) {
      *m_pIdentRef->driverName = m_pNameBuffer;
      *m_pIdentRef->factory = m_pFactoryBuffer;
      g_DriverProtocol.Write("Switched to enable XOB-Skeleton-Bugfixing.");
    } else {
      g_DriverProtocol.Write("Memory-Error! Switch to enable XOB-Skeleton-Bugfixing is not possible.");
    }
  }
}

void VDCONNECTION::FillIdentData(GDIIdentData* record) {
  if (m_pIdentRef == nullptr) {
    return;
  }
  const bool keepTexts = m_pDriver->IsVersion42() != 0;
  char** texts[2] = {m_pIdentRef->driverName, m_pIdentRef->factory};
  char* const buffers[2] = {m_pNameBuffer, m_pFactoryBuffer};
  if (record != nullptr) {
    record->DeviceVersion = static_cast<uint32_t>(*m_pIdentRef->deviceVersion);
    record->DriverVersion = static_cast<uint32_t>(*m_pIdentRef->driverVersion);
    STRING* targets[2] = {&record->DriverName, &record->Factory};
    for (int i = 0; i < 2; ++i) {
      if (*texts[i] != nullptr) {
        *targets[i] = STRING(*texts[i]);
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (*texts[i] != nullptr && !keepTexts && *texts[i] != buffers[i]) {
      PaFree(*texts[i]);
      *texts[i] = nullptr;
    }
  }
  if (m_pDriver->IsVersion44_45() == 0 && m_pNameBuffer != nullptr && m_pFactoryBuffer != nullptr) {
    *m_pIdentRef->driverName = m_pNameBuffer;
    *m_pIdentRef->factory = m_pFactoryBuffer;
  }
}

void VDCONNECTION::FillStatusData(GDIStatusData* record) {
  if (m_pStatusRef == nullptr) {
    return;
  }
  const TGDIResultRef& result = m_pStatusRef->result;
  if (record != nullptr) {
    record->log = *m_pStatusRef->log;
    record->phys = *m_pStatusRef->phys;
    record->phase = *m_pStatusRef->phase;
    record->spare = 0;
    record->qual = *result.qual;
    record->grade = *result.grade;
    record->code = *result.code;
  }
  // GDI 4.2 drivers put a handle there, not a text.
  if (*result.textList != nullptr && m_pDriver->IsVersion42() == 0) {
    if (record != nullptr) {
      record->text = STRING(static_cast<const char*>(*result.textList));
    }
    PaFree(*result.textList);
    *result.textList = nullptr;
  }
}

void VDCONNECTION::DeleteStatusAndIdent() {
  delete m_pStatusRef;
  m_pStatusRef = nullptr;
  delete m_pStatusTree;  // with the result tree inside
  m_pStatusTree = nullptr;
  m_pStatusResultTree = nullptr;
  if (m_pIdentRef != nullptr) {
    char** texts[2] = {m_pIdentRef->driverName, m_pIdentRef->factory};
    char* const buffers[2] = {m_pNameBuffer, m_pFactoryBuffer};
    for (int i = 0; i < 2; ++i) {
      if (*texts[i] != nullptr && *texts[i] != buffers[i] && m_pDriver->IsVersion42() == 0) {
        PaFree(*texts[i]);
      }
      *texts[i] = nullptr;
    }
  }
  delete[] m_pNameBuffer;
  m_pNameBuffer = nullptr;
  delete[] m_pFactoryBuffer;
  m_pFactoryBuffer = nullptr;
  delete m_pIdentRef;
  m_pIdentRef = nullptr;
  delete m_pIdentTree;
  m_pIdentTree = nullptr;
}

// ------------------------------------------------------------ protocol

// The lines are made only while the API protocol is on, as a member's are.
void VDCONNECTION::LogEntry(const char* function, bool withVD) {
  if (g_APIProtocol.GetOpenCount() == 0) {
    return;
  }
  const STRING text = withVD ? STRING("VD: ") + m_InstanceName : STRING("");
  g_APIProtocol.LogLine(function, Text(text));
}

int16_t VDCONNECTION::LogExit(const char* function, GDIERROR* error, int16_t code, bool withVD) {
  if (g_APIProtocol.GetOpenCount() == 0) {
    return code;
  }
  const STRING vd = withVD ? STRING("VD: ") + m_InstanceName : STRING("");
  const char* name = code <= -1000 ? COErrName(code) : (code == COERR_ASYNC_OK ? "COERR_ASYNC_OK" : nullptr);
  g_APIProtocol.LogError(vd, STRING(""), STRING(""), function, error, code, name);
  return code;
}

// ------------------------------------------------------------ calls

void VDCONNECTION::DeactivateHeldShared() {
  m_ObjSave.UnLockNonExclusive();
  Deactivate();
}

GDIDATA* VDCONNECTION::GetInitiateData() {
  return IsObjectValid() != 0 ? m_pInitiateData : nullptr;
}

void VDCONNECTION::SetDCDParserObj(const DCDParser::CModule* module, uint32_t moduleId) {
  m_pDCDModule = module;
  SetId(moduleId);
  m_ModuleId.store(moduleId, std::memory_order_release);
}

bool VDCONNECTION::IsControlVD() {
  return m_ModuleId.load(std::memory_order_acquire) == 0;
}

bool VDCONNECTION::IsGlobalVD() {
  return m_ModuleId.load(std::memory_order_acquire) == 1;
}

int16_t VDCONNECTION::OpenVDConnection(uint8_t async, GDIERROR* error, GDIDATA* initiateData) {
  constexpr const char* kFunction = "VDCONNECTION::OpenVDConnection";
  LogEntry(kFunction);
  m_ObjSave.LockNonExclusive(true);
  ClearRecord(error);
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockNonExclusive();
    return LogExit(kFunction, error, COERR_INVALIDOBJECT);
  }
  // A failed open leaves the data with the caller as it was: its nodes
  // name no connection that may be deleted.
  const TVDBinding dataConnection = initiateData != nullptr ? initiateData->GetVDBinding() : TVDBinding{};
  if (initiateData != nullptr) {
    initiateData->SetVDConnection(this);
  }
  m_pInitiateData = initiateData;
  const int16_t code = CallDriver(CGDIORDERTHREAD::eInitiate, async, 0, error);
  if (code == 0 || code < 0) {
    // A failed connection is registered too: its driver deletes it.
    m_pDriver->RegisterVDConnection(this);
  }
  if (code < 0) {
    if (initiateData != nullptr) {
      initiateData->SetVDBinding(dataConnection);
    }
    m_pInitiateData = nullptr;
    DeactivateHeldShared();
  } else {
    m_ObjSave.UnLockNonExclusive();
  }
  return LogExit(kFunction, error, code);
}

int16_t VDCONNECTION::CloseVDConnection(uint8_t async, GDIERROR* error, const TDeletionLetGo& letGo) {
  constexpr const char* kFunction = "VDCONNECTION::CloseVDConnection";
  LogEntry(kFunction);
  ClearRecord(error);
  if (!m_ObjSave.LockNonExclusive(false)) {
    return LogExit(kFunction, error, m_pDriver->PrintDriverError(COERR_OBJECTLOCKED, nullptr, error));
  }
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockNonExclusive();
    return LogExit(kFunction, error, COERR_INVALIDOBJECT);
  }
  // Completions for the connection, its device functions and their
  // members that arrive from here on are dropped: all of it goes with the
  // conclude.
  BeginDeletion();
  int16_t code = CheckTransition(eCallConclude, async, this, error);
  if (code > 0) {
    // Taken on: out of use for good while it stays (no refresh or walk
    // gives it a new API object), gone when the conclude completes.
    MarkRetired();
    letGo();
  }
  if (code != 0) {
    m_ObjSave.UnLockNonExclusive();
    EndDeletion(false);
    return LogExit(kFunction, error, code > 0 ? COERR_ASYNC_OK : m_pDriver->PrintDriverError(code, m_pResultRef, error));
  }
  code = CallDriverDeleting(CGDIORDERTHREAD::eConclude, async, error);
  LogExit(kFunction, error, code);
  if (code > 0) {
    MarkRetired();
  }
  if (code >= 0) {
    letGo();
  }
  if (code != 0) {
    m_ObjSave.UnLockNonExclusive();
    // Its own completion may come now: the connection may be gone.
    EndDeletion(code > 0);
    return code;
  }
  EndDeletion(false);
  DeactivateHeldShared();
  delete this;
  return 0;
}

int16_t VDCONNECTION::Abort(GDIERROR* error) {
  m_ObjSave.LockNonExclusive(true);
  ClearRecord(error);
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_INVALIDOBJECT;
  }
  int16_t code = CheckTransition(eCallAbort, 0, this, error);
  if (code != 0) {
    m_ObjSave.UnLockNonExclusive();
    return code > 0 ? COERR_ASYNC_OK : m_pDriver->PrintDriverError(code, m_pResultRef, error);
  }
  code = CallDriver(CGDIORDERTHREAD::eAbort, 0, 0, error);
  if (code < 0) {
    m_ObjSave.UnLockNonExclusive();
    return code;
  }
  DeactivateHeldShared();
  delete this;
  return 0;
}

int16_t VDCONNECTION::RunIdentOrStatus(int32_t callKind, uint8_t async, void* record, GDIERROR* error) {
  if (async != 0) {
    // Filled when the job completes, also one a transition defers.
    std::lock_guard<std::mutex> blocks(m_IdentStatusLock);
    if (callKind == eCallIdentify) {
      m_pIdentData = static_cast<GDIIdentData*>(record);
    } else {
      m_pStatusData = static_cast<GDIStatusData*>(record);
    }
  }
  const int16_t check = CheckTransition(callKind, async, this, error);
  if (check > 0) {
    return COERR_ASYNC_OK;
  }
  if (check < 0) {
    return m_pDriver->PrintDriverError(check, m_pResultRef, error);
  }
  void* block = callKind == eCallIdentify ? GetIdentBlock() : GetStatusBlock();
  if (block == nullptr) {
    return COERR_MEMORY;
  }
  // A synchronous call keeps the block until its record is filled; an
  // asynchronous one only for the copy, since its completion, which takes
  // the lock too, may come while the call still runs.
  std::unique_lock<std::mutex> blocks(m_IdentStatusLock, std::defer_lock);
  if (async == 0) {
    blocks.lock();
  }
  const int16_t code = CallDriver(callKind == eCallIdentify ? CGDIORDERTHREAD::eIdentify : CGDIORDERTHREAD::eStatus,
                                  async, reinterpret_cast<uintptr_t>(block), error);
  if (code == 0) {
    if (!blocks.owns_lock()) {
      blocks.lock();
    }
    if (callKind == eCallIdentify) {
      FillIdentData(static_cast<GDIIdentData*>(record));
    } else {
      FillStatusData(static_cast<GDIStatusData*>(record));
    }
  }
  return code;
}

int16_t VDCONNECTION::Identify(GDIIdentData* record, uint8_t async, GDIERROR* error) {
  constexpr const char* kFunction = "VDCONNECTION::Identify";
  LogEntry(kFunction);
  int16_t code = COERR_INVALIDOBJECT;
  {
    CInstanceSharedLock lock(*this);
    ClearRecord(error);
    if (lock.IsValid()) {
      code = RunIdentOrStatus(eCallIdentify, async, record, error);
    }
  }
  return LogExit(kFunction, error, code);
}

int16_t VDCONNECTION::IdentifyName(STRING& name, GDIERROR* error) {
  CInstanceSharedLock lock(*this);
  ClearRecord(error);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  const int16_t check = CheckTransition(eCallIdentify, 0, this, error);
  if (check != 0) {
    return check > 0 ? COERR_ASYNC_OK : m_pDriver->PrintDriverError(check, m_pResultRef, error);
  }
  void* block = GetIdentBlock();
  if (block == nullptr) {
    return COERR_MEMORY;
  }
  std::lock_guard<std::mutex> blocks(m_IdentStatusLock);
  char** texts[2] = {m_pIdentRef->driverName, m_pIdentRef->factory};
  char* const kept[2] = {*texts[0], *texts[1]};
  char* lent[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    void* buffer = nullptr;
    if (PaAllocate(kTextBufferSize, buffer) != 0 || buffer == nullptr) {
      for (int j = 0; j < i; ++j) {
        PaFree(lent[j]);
        *texts[j] = kept[j];
      }
      return COERR_MEMORY;
    }
    std::memset(buffer, 0, kTextBufferSize);
    lent[i] = static_cast<char*>(buffer);
    *texts[i] = lent[i];
  }
  const int16_t code = CallDriver(CGDIORDERTHREAD::eIdentify, 0, reinterpret_cast<uintptr_t>(block), error);
  if (code == 0 && *texts[0] != nullptr) {
    // A buffer written into holds at most its size; a reallocated text is
    // the driver's, ended by its own terminator.
    name = *texts[0] == lent[0] ? STRING(std::string(lent[0], strnlen(lent[0], kTextBufferSize)).c_str())
                                : STRING(*texts[0]);
  }
  const bool keepTexts = m_pDriver->IsVersion42() != 0;
  for (int i = 0; i < 2; ++i) {
    // The buffer itself, or what the driver reallocated it to (a GDI 4.2
    // driver's own texts stay its own).
    if (*texts[i] == lent[i] || (*texts[i] != nullptr && !keepTexts)) {
      PaFree(*texts[i]);
    }
    *texts[i] = kept[i];
  }
  return code;
}

int16_t VDCONNECTION::VDStatus(GDIStatusData* record, uint8_t async, GDIERROR* error) {
  constexpr const char* kFunction = "VDCONNECTION::VDStatus";
  LogEntry(kFunction, false);
  int16_t code = COERR_INVALIDOBJECT;
  {
    CInstanceSharedLock lock(*this);
    ClearRecord(error);
    if (lock.IsValid()) {
      code = RunIdentOrStatus(eCallStatus, async, record, error);
    }
  }
  return LogExit(kFunction, error, code, false);
}

int16_t VDCONNECTION::IdentifyAsync(GDIERROR* error) {
  return Identify(m_pIdentData, 1, error);
}

int16_t VDCONNECTION::VDStatusAsync(GDIERROR* error) {
  return VDStatus(m_pStatusData, 1, error);
}

// ------------------------------------------------------------ completion

void VDCONNECTION::LeaveComplete(TAsyncCom& job, GDIERROR&) {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return;
  }
  switch (job.callCode) {
    case CGDIORDERTHREAD::eInitiate:
      m_pDriver->RegisterVDConnection(this);
      break;
    case CGDIORDERTHREAD::eCancel:
      m_pDriver->RemoveJob(GetLastJobId());
      break;
    case CGDIORDERTHREAD::eIdentify: {
      std::lock_guard<std::mutex> blocks(m_IdentStatusLock);
      FillIdentData(m_pIdentData);
      break;
    }
    case CGDIORDERTHREAD::eStatus: {
      std::lock_guard<std::mutex> blocks(m_IdentStatusLock);
      FillStatusData(m_pStatusData);
      break;
    }
    default:
      break;
  }
}

void VDCONNECTION::EnterComplete(TAsyncCom& job, GDIERROR&) {
  if (job.callCode == CGDIORDERTHREAD::eConclude && IsObjectValid() != 0) {
    Deactivate();
    delete this;
  }
}

// ------------------------------------------------------------ teardown

VDCONNECTION::~VDCONNECTION() {
  TakeOverTeardown();
  // Out of the driver's maps and the job table first, so that no walk or
  // completion takes it any more (a completion the driver sends later
  // finds no job of the connection, and a call deferred for it is not
  // issued again); one that holds it already uses it to the end of its
  // step.
  if (m_pDriver != nullptr) {
    m_pDriver->DeleteMember(this);
  }
  GDIDRIVER::ForgetJobs(this);
  {
    TLiveConnections& live = LiveConnections();
    std::lock_guard<CCheckedMutex> guard(live.lock);
    live.bySerial.erase(m_Serial);
  }
  AwaitLetGo(eTestPointConnectionAwaitsLookups);
  m_ObjSave.LockNonExclusive(true);
  TeardownStep("Start (%s) -> ...", Text(m_InstanceName));
  TeardownStep("Start m_pGDIDriver->DeleteMember(this) -> ...");
  if (m_pDriver != nullptr) {
    m_pDriver->DeleteMember(this);
  }
  TeardownStep("End   m_pGDIDriver->DeleteMember(this) <-");
  TeardownStep("Start delete Status, Result, IdentData -> ...");
  DeleteStatusAndIdent();
  TeardownStep("End   delete Status, Result, IdentData <-");
  TeardownStep("Start delete DeviceFunctions (count=%lu) -> ...",
               static_cast<unsigned long>(m_DeviceFunctions.Count()));
  // No function is registered from now on: one whose creation the driver
  // has not completed goes with the connection, after the registered ones,
  // taken in the same step (a deletion of its own that took it first has
  // taken it out of the set).
  std::vector<GDIDEVICEFUNCTION*> creating;
  m_DeviceFunctions.Lock();
  for (GDIDEVICEFUNCTION* pending : m_CreatingDeviceFunctions.Close()) {
    if (TakeDeviceFunction(pending)) {
      creating.push_back(pending);
    }
  }
  m_DeviceFunctions.Unlock();
  // Each is taken as its other deleters take it: one that another thread
  // took first (its deletion, the completion of its deletion) is that
  // thread's to delete, and the connection waits for it at its end.
  GDIDEVICEFUNCTION* function = nullptr;
  while (m_DeviceFunctions.GetFirst(function) == 0) {
    if (!TakeDeviceFunction(function)) {
      RemoveDeviceFunction(function);
      continue;
    }
    if (IsObjectValid() == 0) {
      function->Deactivate();
    }
    delete function;
  }
  while (m_RetiredDeviceFunctions.GetFirst(function) == 0) {
    m_RetiredDeviceFunctions.Remove(function);
    delete function;
  }
  // Nothing of them is deleted on the driver: the driver gave no handle.
  // Its completion, should it come, finds no job.
  for (GDIDEVICEFUNCTION* pending : creating) {
    pending->Deactivate();
    delete pending;
  }
  TeardownStep("End   delete DeviceFunctions (count=%lu) <-", static_cast<unsigned long>(m_DeviceFunctions.Count()));
  if (m_pInitiateData != nullptr) {
    TeardownStep("Start deleting of CreateParameter -> ...");
    delete m_pInitiateData;
    m_pInitiateData = nullptr;
    TeardownStep("End   deleting of CreateParameter <-");
  }
  if (IsObjectValid() != 0) {
    TeardownStep("Start calling of GDI_Abort -> ...");
    CheckTransition(eCallAbort, 0, this, nullptr);
    m_ObjSave.UnLockNonExclusive();
    Deactivate();
    CGDIORDERTHREAD* thread = m_pDriver != nullptr ? m_pDriver->GetOrderThread() : nullptr;
    if (thread != nullptr) {
      thread->GDI_Abort(this);
    }
    TeardownStep("End   calling of GDI_Abort <-");
    TeardownStep("End   (%s) <-", Text(m_InstanceName));
  } else {
    TeardownStep("End   (%s) <-", Text(m_InstanceName));
    m_ObjSave.UnLockNonExclusive();
  }
  AwaitChildren();
}
