/*
 * Builds up, opens and tears down the xm virtual device, and turns events of the instrument layer
 * into status changes on its channels. An event first registers its thread as a user of channels,
 * so that a channel being removed waits for it, then decides on a status and hands it on channel
 * by channel. The status loops carry on past a failing channel and return the first failure code.
 * Activation status covers the ready channels that collect() finds, while calibration status and
 * data loss go to the channels of the current measurement. Ticks of the data spread can reach the
 * object between enterSpreadTable() and leaveSpreadTable(), which fixes the order of steps in
 * constructor and destructor.
 */
#include "VD5000_xm.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>
#include <type_traits>

#include "CTCtrl.h"
#include "DITError.h"
#include "GdiLog.h"
#include "Halden_Device.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "ID5000_fnCS_ControlCallBack.h"
#include "ID5000_fnCS_InspStatus.h"
#include "PA_API4.h"
#include "VDCtrl.h"
#include "XmDevice.h"

namespace {

// The registered classes with the most objects of each (9100 is left
// unregistered: no limit).
struct TClassLimit {
  uint32_t classId;
  uint32_t number;
};
// The constructor registers these rows and the destructor removes the same rows with the same
// numbers, so both sides stay matched as long as they walk this one table.
constexpr TClassLimit kClassLimits[] = {
    {kHaldenDeviceClass, 1}, {kHaldenChannelClass, 0xFFFFFFFFu}, {kHaldenControlCallBackClass, 0}};

// Indexed by the value of the global measurement state, so the order must follow that enum in the
// header; measStateName() checks the index against a fixed 4.
const char* const kStateNames[] = {"eBasic", "ePreparedForDataStream", "ePreparedForSingleData", "eMeasuring"};
// Indexed by the eOp... values of the header. A new operation needs an entry here, a column in
// kStateTable, and the bounds of 10 and 9 in measOperationName() and determineNewMeasState()
// raised.
const char* const kOperationNames[] = {"setRange",  "getValue",
                                       "start",     "stop",
                                       "calibrate", "setFilter",
                                       "prepareForDataStream", "prepareForSingleData",
                                       "finish",    "setCoupling"};

// The global measurement state table: new state by state and operation,
// -1 where the operation is not allowed.
constexpr int32_t kNo = -1;
// Rows are the current state, columns the operation, both by enum value. A data stream runs eBasic
// (0), prepareForDataStream (6) to state 1, start (2) to eMeasuring (3), stop (3) back to state 1,
// finish (8) to eBasic. finish is refused while measuring, so a stop has to come first.
const int32_t kStateTable[4][10] = {
    // setRange getValue start stop calibrate setFilter prepStream prepSingle finish setCoupling
    {eBasic, kNo, kNo, kNo, kNo, eBasic, ePreparedForDataStream, ePreparedForSingleData, kNo, eBasic},
    {kNo, kNo, eMeasuring, kNo, ePreparedForDataStream, kNo, kNo, kNo, eBasic, kNo},
    {kNo, ePreparedForSingleData, kNo, kNo, ePreparedForSingleData, kNo, kNo, kNo, eBasic, kNo},
    {kNo, eMeasuring, kNo, ePreparedForDataStream, kNo, kNo, kNo, kNo, kNo, kNo},
};

#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

// The minimum run of a scope measurement before its stop, in ms.
constexpr int64_t kMinScopeRunMs = 100;

// Gives null instead of throwing when the memory for the object itself is not there.
CVD* MakeXmVD() {
  return new (std::nothrow) CVD5000_xm();
}

// Constructed during static initialization, so the module id and its factory are handed over
// without a call from the code below.
CVDModuleRegistrar s_XmModule(kHaldenXmModuleId, &MakeXmVD);

}  // namespace

// m_Zelib is the first member and receives this object before the mutexes, the lists and the
// status members exist. Its constructor may keep the pointer but must not call back through it
// yet.
CVD5000_xm::CVD5000_xm()
    : m_Zelib(this),
      m_ChannelStatusMutex(30000, "Channel-Status-InfReport-Mutex"),
      m_CalibSyncMutex(0xFFFFFFFFu, "Calibration-Status-Sync-Mutex"),
      m_DestroyMutex(30000, "Destroy-Protection-Mutex[xm]"),
      m_ResetMutex(30000, "Reset-Protection-Mutex"),
      m_InfReportMutex(5000, "InfReport-Mutex") {
  for (ZEB_SIGNAL* s : {&m_ScopeTable.meaSignal1, &m_ScopeTable.meaSignal2, &m_ScopeTable.trigSignal}) {
    *s = ZEB_SIGNAL{0, 0, 99, 1, 0, 0};
  }
  // The scope table points into this same object. That holds because copying is deleted, so the
  // buffer cannot end up belonging to another instance.
  m_ScopeTable.result = &m_ScopeResult;
  // Construction has no calling task, so a local placeholder stands in for it.
  CCommTask task(Placeholder_Call);
  for (const TClassLimit& c : kClassLimits) AddFuncObject(c.classId, c.number, &task, nullptr);
  // Comes last: from here on a data-spread tick can find this object, and what the tick uses must
  // be set up by then.
  enterSpreadTable();
}

// The order matters: first the timer is stopped and its ticks are waited out, then the function
// objects are unregistered, then the instrument is closed and its listener ended. Each step
// removes a caller that could otherwise still reach what the next steps take away. No failure
// stops the destruction.
CVD5000_xm::~CVD5000_xm() {
  static const char* const kLabel = "CVD5000_xm::~CVD5000_xm";
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  m_bDestroyRequested = true;
  if (const int16_t r = _PA_stopCyclicDataSpread(); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : _PA_stopCyclicDataSpread failed (%d) : ignore", kLabel, r);
  }
  // No data-spread tick reaches this virtual device from here on, and none
  // is still inside it.
  leaveSpreadTable();
  // Gives a holder of this mutex up to 30000 ms to finish. Without it the destruction goes on, and
  // the result is kept because it decides about the unlock at the end.
  const int16_t locked = m_DestroyMutex.Lock(30000);
  if (locked != 0) {
    XM_LOG(HLOG_ERROR,
           "%s : Didn't get Destroy-Protection-Mutex[xm] in %d ms : returned with (%d) : ignore and destroy object",
           kLabel, 30000, locked);
  }
  CCommTask task(Placeholder_Call);
  for (const TClassLimit& c : kClassLimits) RemoveFuncObject(c.classId, c.number, &task, nullptr);
  m_Zelib.ZEbCloseZECO();
  // The link's listener calls this object: it ends before the members do.
  m_Zelib.getDev().shutdown();
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, locked);
  // Unlocks only what was really locked above, and does so before the mutex itself is destroyed
  // with the other members.
  if (locked == 0) m_DestroyMutex.Unlock();
}

// The byte is read as signed, so the simulation's 0xFF becomes -1 and the name ends in "_-1",
// while a mode byte of 3 ends in "_3". to_string() gets the value promoted to int and therefore
// prints a number, not a character.
std::string CVD5000_xm::GetDeviceName(void* initData) {
  if (initData == nullptr) return std::string();
  const int8_t mode = static_cast<int8_t>(*static_cast<const uint8_t*>(initData));
  return std::string(HaldenDeviceNamePrefix()) + "_" + std::to_string(mode);
}

int16_t CVD5000_xm::CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                                 EXE_ERROR* record) {
  // Cleared before any check, so a caller never finds an old pointer after a failure.
  if (device != nullptr) *device = nullptr;
  // The mode lives in the first byte: without init data there is no mode
  // and no device to make.
  if (initData == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  // Kept for isSimulation() and GetVDInitData(). It is stored before the remaining checks, so it
  // changes even when no device comes out of this call.
  m_InitByte = *static_cast<const uint8_t*>(initData);
  if (device == nullptr) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  CHalden_Device* made = MakeXmDevice<CHalden_Device, CDITError>(this, deviceName);
  if (made == nullptr) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  *device = made;
  return 0;
}

int16_t CVD5000_xm::DeleteDevice(CDevice* device, CCommTask*, EXE_ERROR*) {
  DeleteXmDevice(device);
  return 0;
}

// Tells two failures apart: creation that did not take place gives GDIERROR_CALL_NOTEXE, while
// creation reported as done but without an object counts as missing memory.
int16_t CVD5000_xm::CheckDeviceCreated(CDevice* device, bool created, CCommTask* task, EXE_ERROR* record) {
  if (!created) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  return device != nullptr ? 0 : SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
}

int16_t CVD5000_xm::CheckDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) {
  return device != nullptr ? 0 : SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
}

// Takes the mode from the init data passed in, not from the byte CreateDevice() kept, so both
// calls must be given the same data for isSimulation() to agree with how the instrument was
// opened.
int16_t CVD5000_xm::_Initiate(void* initData, CCommTask* task, EXE_ERROR* record) {
  if (initData == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  const bool simulation = *static_cast<const uint8_t*>(initData) == kHaldenSimulationMode;
  if (simulation) {
    XM_LOG(HLOG_INFO, "!!! Simulation Mode (no device required)!!!");
  } else {
    XM_LOG(HLOG_INFO, "--- Normal Mode (device required) ---");
  }
  // The instrument layer is opened with 0 for the simulation and 1 for a real device. Its code
  // goes through SetError() whether or not the opening worked.
  return SetError(m_Zelib.ZEbOpenZECO(simulation ? 0 : 1), task, record);
}

int16_t CVD5000_xm::_Conclude(CCommTask* task, EXE_ERROR* record) {
  return SetError(m_Zelib.ZEbCloseZECO(), task, record);
}

// Tries the regular close first and closes the connections directly only when that fails. Both
// codes are just logged, at error level even when they are 0, because an abort must not be held up
// by them.
int16_t CVD5000_xm::_Abort(CCommTask*, EXE_ERROR*) {
  const int16_t r = m_Zelib.ZEbCloseZECO();
  XM_LOG(HLOG_ERROR, "CZelib::ZEbCloseZECO() : %d", r);
  if (r != 0) {
    const int16_t c = m_Zelib.getDev().closeConnections();
    XM_LOG(HLOG_ERROR, "CZebDev::close() : %d", c);
  }
  return 0;
}

// Creates the object for a class id and hands its ownership to the caller. The inspection class
// can be created here although kClassLimits has no row for it.
int16_t CVD5000_xm::_CreateFuncObject(uint32_t classId, void*, CFuncObject** object, CCommTask* task,
                                      EXE_ERROR* record) {
  if (object != nullptr) *object = nullptr;
  CFuncObject* made = nullptr;
  switch (classId) {
    case kHaldenDeviceClass: made = new (std::nothrow) CID5000_Device(this); break;
    case kHaldenChannelClass: made = new (std::nothrow) CID5000_Channel(this); break;
    case kHaldenControlCallBackClass: made = new (std::nothrow) CID5000_fnCS_ControlCallBack(this); break;
    case kHaldenInspectionClass: made = new (std::nothrow) CID5000_fnCS_Inspection(this); break;
    default: return SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
  }
  if (made == nullptr) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  if (object != nullptr) {
    *object = made;
  } else {
    // With nowhere to put the object, it is deleted again and the call still succeeds, so it only
    // shows that the class can be created.
    delete made;
  }
  return 0;
}

// Frees nothing: it only confirms that the class id is a known one and answers an unknown id with
// the undefined-function code.
int16_t CVD5000_xm::_DeleteFuncObject(uint32_t classId, CCommTask* task, EXE_ERROR* record) {
  for (uint32_t id : kXmClasses) {
    if (id == classId) return 0;
  }
  return SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
}

// Starts the reports in two passes, channels first and then device objects. A report that cannot
// be started is logged and skipped, since it may be running already; only a failed channel query
// ends the method with an error.
int16_t CVD5000_xm::StartWorkingFinish(CCommTask* task, EXE_ERROR*) {
  std::vector<IXmChannel*> channels;
  if (const int16_t r = collect(kHaldenChannelClass, channels); r != 0) {
    XM_LOG(HLOG_ERROR, "GetAllFuncObjects() failed (%d) : abort", r);
    return r;
  }
  for (IXmChannel* channel : channels) {
    // IsCallbackInfoReportAllowed() answers 0 for "allowed", so the comparison with 0 is the
    // positive case.
    if (CCommObject* status = channel->getActivationStatusAttribute();
        status != nullptr && status->IsCallbackInfoReportAllowed(task, nullptr) == 0) {
      if (const int16_t r = status->StartCallbackInfoReport(100, 0, 0, task, nullptr); r != 0) {
        XM_LOG(HLOG_WARN,
               "Channel::ActivationStatus.StartCallbackInfoReport() failed (%d) , perhaps activated already : ignore",
               r);
      }
    }
    // Besides being allowed, this report must be pending on the channel. The activation status
    // above has no such condition and is started for each channel that allows it.
    if (CCommObject* calib = channel->getCalibrationStateAttribute();
        calib != nullptr && calib->IsCallbackInfoReportAllowed(task, nullptr) == 0 &&
        channel->isCalibrationReportPending()) {
      if (const int16_t r = calib->StartCallbackInfoReport(1, 1, 0, task, nullptr); r != 0) {
        XM_LOG(HLOG_WARN,
               "Channel::calibrationState.StartCallbackInfoReport() failed (%d) , perhaps activated already : ignore",
               r);
      }
    }
  }
  std::vector<IXmDeviceObject*> devices;
  // The code is not looked at: a failed query leaves the list empty, the loop below does nothing
  // and the method returns 0.
  collect(kHaldenDeviceClass, devices);
  for (IXmDeviceObject* device : devices) {
    CCommObject* state = device->getDeviceStateAttribute();
    if (state == nullptr || state->IsCallbackInfoReportAllowed(task, nullptr) != 0 ||
        !device->isDeviceStateReportPending()) {
      continue;
    }
    if (const int16_t r = state->StartCallbackInfoReport(1, 1, 0, task, nullptr); r != 0) {
      XM_LOG(HLOG_ERROR, "StartCallbackInfoReport() failed (%d) , perhaps activated already : ignore", r);
    }
  }
  return 0;
}

// ---- the shared xm control layer ----

int16_t CVD5000_xm::xmCallbackCode(EXmCallbackCode which) const {
  switch (which) {
    case EXmCallbackCode::NoReference: return HALDEN_ERR_CS_ECB_NOREF;
    case EXmCallbackCode::NoInfoReport: return HALDEN_ERR_CS_ECB_NOINF;
    case EXmCallbackCode::NoAccept: return HALDEN_ERR_CS_ECB_NOACC;
    case EXmCallbackCode::NotSupported: return HALDEN_ERR_CS_ECB_NOTSUP;
  }
  // Reached only for a value outside the enumerators, which is then answered as not supported.
  return HALDEN_ERR_CS_ECB_NOTSUP;
}

bool CVD5000_xm::xmLogPasses(int32_t level) {
  // Asks the same logger that XM_LOG writes to, so the answer holds for a following xmLogLine().
  return CGdiLog::getLogger(HLOG_GENER)->accepts(level);
}

void CVD5000_xm::xmLogLine(int32_t level, const char* text) {
  // The text is passed as an argument, not as the format, so a percent sign in it is printed as it
  // is.
  XM_LOG(level, "%s", text);
}

bool CVD5000_xm::xmIsConnected() {
  return m_Zelib.ZeIsOpen();
}

// Sends the report on the caller's thread and lists the attribute as in flight for that time. The
// lock is released during the send, so other reports can go out meanwhile and xmWithdrawReports()
// can wait for this one.
int16_t CVD5000_xm::xmQueueReport(CXmReportHooks* attribute, CCommTask* task, EXE_ERROR* record) {
  if (attribute == nullptr) return 0;
  {
    std::lock_guard<std::mutex> guard(m_ReportLock);
    m_ReportsInFlight.push_back(attribute);
  }
  const int16_t r = attribute->sendNextInfReport(task, record);
  {
    std::lock_guard<std::mutex> guard(m_ReportLock);
    // Erases a single entry, because the same attribute may be listed once for each thread sending
    // it. find() cannot miss, since this call added an entry of its own above.
    m_ReportsInFlight.erase(std::find(m_ReportsInFlight.begin(), m_ReportsInFlight.end(), attribute));
  }
  // Wakes the waiters after each send; each of them checks for its own attribute and sleeps on if
  // that is still listed.
  m_ReportSent.notify_all();
  if (r != 0) XM_LOG(HLOG_ERROR, "CID9100_ARO_InspStatus::StartCallbackInfoReport() failed (%d) : ignore", r);
  return r;
}

// Returns at once when the attribute is not listed. It must not be called from inside a report of
// the same attribute, since it would wait for its own caller to finish. A later xmQueueReport() is
// not held back, so whoever removes an attribute must see to it that no new report is started.
void CVD5000_xm::xmWithdrawReports(CXmReportHooks* attribute) {
  std::unique_lock<std::mutex> lock(m_ReportLock);
  m_ReportSent.wait(lock, [&] {
    return std::find(m_ReportsInFlight.begin(), m_ReportsInFlight.end(), attribute) == m_ReportsInFlight.end();
  });
}

// ---- state and status ----

const char* CVD5000_xm::measStateName(int32_t state) {
  return state >= 0 && state < 4 ? kStateNames[state] : "unknown";
}

const char* CVD5000_xm::measOperationName(int32_t operation) {
  return operation >= 0 && operation < 10 ? kOperationNames[operation] : "unknown";
}

std::string CVD5000_xm::activationStatusName(int32_t status) {
  static const char* const kNames[] = {"eRunning", "eFrozen", "eNotReady", "eNotConnected"};
  if (status >= 0 && status < 4) return kNames[status];
  // An unknown status is printed unsigned, so -1 appears as 4294967295.
  return "Unknown Status : " + std::to_string(static_cast<uint32_t>(status));
}

std::string CVD5000_xm::calibStatusName(int32_t status) {
  static const char* const kNames[] = {"eCalOk", "eCalIncomplete", "eCalRequired", "eCalBusy"};
  if (status >= 0 && status < 4) return kNames[status];
  return "Unknown Status : " + std::to_string(static_cast<uint32_t>(status));
}

// Only looks the transition up; the stored global state stays as it is until the caller passes the
// result to setGlobalMeasState(). Each output pointer may be null. The names of the operation and
// the current state are filled in before the checks, so a caller can use them in its message after
// a refusal too.
int16_t CVD5000_xm::determineNewMeasState(int32_t state, int32_t operation, int32_t* newState,
                                          const char** operationName, const char** stateName,
                                          const char** newStateName) {
  static const char* const kLabel = "CVD5000_xm::determineNewMeasState";
  const char* op = measOperationName(operation);
  const char* current = measStateName(state);
  if (operationName != nullptr) *operationName = op;
  if (stateName != nullptr) *stateName = current;
  if (newStateName != nullptr) *newStateName = "unknown";
  // Must come before the table access, which has no bounds check of its own. newState is left
  // untouched here, whereas a refused operation within the ranges sets it to -1.
  if (state < 0 || state > 3 || operation < 0 || operation > 9) {
    XM_LOG(HLOG_ERROR, "     %s : operation '%s' not possible in global measurement state '%s' : abort (%d)", kLabel,
           op, current, HALDEN_ERR_STATE);
    return HALDEN_ERR_STATE;
  }
  const int32_t next = kStateTable[state][operation];
  if (next == kNo) {
    XM_LOG(HLOG_ERROR, "     %s : operation '%s' not possible in measurement state '%s' : abort", kLabel, op,
           current);
    if (newState != nullptr) *newState = -1;
    return HALDEN_ERR_STATE;
  }
  if (newState != nullptr) *newState = next;
  if (newStateName != nullptr) *newStateName = measStateName(next);
  return 0;
}

// Stores the status and passes it to every ready channel except skip. setDeviceStatus() and
// onTaster() call this while they already hold the same mutex, so the mutex has to stay re-entrant
// for one thread.
int16_t CVD5000_xm::setActivationStatus(int32_t status, IXmChannel* skip) {
  const std::string label = "CVD5000_xm::setActivationStatus(" + activationStatusName(status) + ")";
  CGDIMutexLock lock(m_ChannelStatusMutex);
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_TRACE, "%s : Didn't get 'Channel-Status-Mutex : %d : abort", label.c_str(), lock.GetResult());
    return lock.GetResult();
  }
  XM_LOG(HLOG_TRACE, "-->> %s", label.c_str());
  // Stored before the channels are told, and kept even if the channel query or single channels
  // fail.
  m_ActivationStatus = status;
  int16_t result = 0;
  std::vector<IXmChannel*> channels;
  if (const int16_t r = collect(kHaldenChannelClass, channels); r != 0) result = r;
  for (IXmChannel* channel : channels) {
    if (channel == skip) continue;
    if (const int16_t r = channel->setActivationStatus(status); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : setActivationStatus on a channel failed (%d) : ignore", label.c_str(), r);
      if (result == 0) result = r;
    }
  }
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", label.c_str(), result);
  return result;
}

// Changes the stored status only; no channel is told. setActivationStatus() is the variant that
// passes it on.
int16_t CVD5000_xm::setChannelStatusOnVD(int32_t status) {
  const std::string label = "CVD5000_xm::setChannelStatusOnVD(" + activationStatusName(status) + ")";
  CGDIMutexLock lock(m_ChannelStatusMutex);
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_TRACE, "%s : Didn't get 'Channel-Status-Mutex : %d : abort", label.c_str(), lock.GetResult());
    return lock.GetResult();
  }
  m_ActivationStatus = status;
  return 0;
}

// Handles a connection change reported by the instrument layer: first the device object learns it,
// then the activation status of the channels follows. The mutex is held from reading the old
// status to setting the new one, so no other change gets in between.
int16_t CVD5000_xm::setDeviceStatus(int32_t connected) {
  CChannelUse use(m_ChannelUsers);
  const std::string label =
      std::string("CVD5000_xm::setDeviceStatus(") + (connected != 0 ? "Connected" : "DisConnected") + ")";
  CGDIMutexLock lock(m_ChannelStatusMutex);
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_TRACE, "%s : Didn't get 'Channel-Status-Mutex : %d : abort", label.c_str(), lock.GetResult());
    return lock.GetResult();
  }
  std::vector<IXmDeviceObject*> devices;
  collect(kHaldenDeviceClass, devices);
  // Only the first device object is told. If it refuses, the method ends before any channel status
  // changes; without a device object the channels are still updated.
  if (!devices.empty()) {
    if (const int16_t r = devices.front()->setDeviceConnectionState(connected != 0); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : setDeviceConnectionState failed : %d : abort", label.c_str(), r);
      return r;
    }
  }
  const int32_t current = m_ActivationStatus;
  int32_t next = current;
  // A lost connection leads to eNotConnected from any status. A restored one leads to eFrozen, not
  // to eRunning, and only from eNotConnected, so a repeated "connected" changes nothing.
  if (connected == 0) {
    next = eNotConnected;
  } else if (current == eNotConnected) {
    next = eFrozen;
  } else {
    XM_LOG(HLOG_WARN, "%s : new connection state already registered : ignore", label.c_str());
  }
  // An unchanged status is not sent again: a second disconnect finds eNotConnected already set and
  // returns 0.
  return next != current ? setActivationStatus(next, nullptr) : int16_t(0);
}

// Reaches the channels of the current measurement only, and keeps the calibration table in step
// with what they are told.
int16_t CVD5000_xm::setCalibState(int32_t status) {
  const std::string label = "CVD5000_xm::setCalibState(" + calibStatusName(status) + ")";
  m_CalibStatus = status;
  int16_t result = 0;
  // A copy of the list: a measurement's setup replaces it meanwhile.
  for (IXmChannel* channel : getMeasurementChannels()) {
    const char* socket = channel->getSocketName();
    const ZEB_SIGNAL range = channel->getZeRangeRecord();
    // These two exceptions leave the loop before the table and the channel are touched, so such a
    // channel keeps its former calibration state. For "URDI" this depends on the range: function 3
    // with range 40 or 41 is left out, other ranges are treated like any other socket.
    if (std::strcmp(socket, "SZ") == 0) continue;
    if (std::strcmp(socket, "URDI") == 0 && range.function == 3 && (range.range == 40 || range.range == 41)) continue;
    // Only eCalOk records the socket with its measurement state and range. Any other status drops
    // the entry, including eCalBusy, so a calibration in progress first removes what its end
    // enters again.
    if (status == eCalOk) {
      m_CalibTable.remember(socket, channel->getMeasState(), range);
    } else {
      m_CalibTable.forget(socket);
    }
    if (const int16_t r = channel->setCalibState(status); r != 0) {
      XM_LOG(HLOG_ERROR, "%s : setCalibState on a channel failed (%d) : ignore", label.c_str(), r);
      if (result == 0) result = r;
    }
  }
  return result;
}

// ---- device events ----

int16_t CVD5000_xm::onTaster(const UsbDeviceState&) {
  // Toggles between eRunning and eFrozen. eNotReady and eNotConnected are kept, though they are
  // still sent to the channels once more.
  CChannelUse use(m_ChannelUsers);
  CGDIMutexLock lock(m_ChannelStatusMutex);
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_TRACE, "CVD5000_xm::onTaster : Didn't get 'Channel-Status-Mutex : %d : abort", lock.GetResult());
    return lock.GetResult();
  }
  int32_t status = m_ActivationStatus;
  if (status == eRunning) {
    status = eFrozen;
  } else if (status == eFrozen) {
    status = eRunning;
  }
  return setActivationStatus(status, nullptr);
}

// Recognises the end of a calibration from two events. With the status at eCalRequired, an event
// with m_bCAL set gives eCalBusy, the next one with it clear gives eCalOk, and a further clear one
// does nothing because the status is no longer eCalBusy.
int16_t CVD5000_xm::onCalib(const UsbDeviceState& state) {
  CChannelUse use(m_ChannelUsers);
  if (!m_bAutoSignal) {
    XM_LOG(HLOG_INFO, "CVD5000_xm::onCalib : auto-signal on all channels deactivated : abort with no error");
    return 0;
  }
  if (state.m_bCAL) return setCalibState(eCalBusy);
  if (m_CalibStatus == eCalBusy) return setCalibState(eCalOk);
  return 0;
}

// Reports a data loss to the measured channels, but only for a running scope without trigger. In
// the other cases it is logged as a warning and answered with 0. The API mutex is held from these
// checks to the last report.
int16_t CVD5000_xm::onDataLost(const UsbDeviceState&) {
  CChannelUse use(m_ChannelUsers);
  CGDIMutexLock lock(m_Zelib.getApiMutex());
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_ERROR, "CVD5000_xm::onDataLost : Didn't get 'API-Mutex : %d : abort", lock.GetResult());
    return lock.GetResult();
  }
  if (!isScopeRunning()) {
    XM_LOG(HLOG_WARN, "scope not active : ignore losing of data : ignore and return (0)");
    return 0;
  }
  if (isTriggeredMeasurement()) {
    XM_LOG(HLOG_WARN, "triggered measurement : ignore losing of data : ignore and return (0)");
    return 0;
  }
  XM_LOG(HLOG_ERROR,
         "data loss on non-triggered measurement (seq.no.=%d) : signalizing on inspection status : ignore and continue",
         static_cast<int32_t>(m_MeasList.m_SeqNo));
  for (IXmChannel* channel : getMeasurementChannels()) channel->reportInspectionStatus(HALDEN_ERR_DATA_LOST);
  return 0;
}

int16_t CVD5000_xm::resetConnectorSettings(bool all) {
  // Without all, the calibration table stays as it is.
  if (all) m_CalibTable.clearAll();
  return 0;
}

// ---- channel lookups ----

IXmChannel* CVD5000_xm::findChannelByName(const char* name) {
  // Returns the first ready channel of that name. A null name, a failed query and an unknown name
  // all come back as null, and only the failed query is logged.
  if (name == nullptr) return nullptr;
  std::vector<IXmChannel*> channels;
  if (const int16_t r = collect(kHaldenChannelClass, channels); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : GetAllFuncObjects() failed (%d) : abort with NULL-object",
           "CVD5000_xm::findChannelByName", r);
    return nullptr;
  }
  for (IXmChannel* channel : channels) {
    if (std::strcmp(channel->getChannelName(), name) == 0) return channel;
  }
  return nullptr;
}

int16_t CVD5000_xm::findChannelBySocket(const char* socket, std::vector<IXmChannel*>& list) {
  return findChannelsOnSocket("CVD5000_xm::findChannelBySocket", socket, nullptr, list);
}

int16_t CVD5000_xm::findChannelBySocket_Unit(const char* socket, int32_t unit, std::vector<IXmChannel*>& list) {
  // The unit goes down by address, so that null can mean "any unit" and each value, 0 included,
  // can be asked for.
  return findChannelsOnSocket("CVD5000_xm::findChannelBySocket_Unit", socket, &unit, list);
}

int16_t CVD5000_xm::findChannelsOnSocket(const char* label, const char* socket, const int32_t* unit,
                                         std::vector<IXmChannel*>& list) {
  // Cleared first, so an earlier content never survives a null socket or a failed query. An empty
  // list with code 0 means that no channel matched.
  list.clear();
  if (socket == nullptr) return 0;
  std::vector<IXmChannel*> channels;
  if (const int16_t r = collect(kHaldenChannelClass, channels); r != 0) {
    XM_LOG(HLOG_ERROR, "%s : GetAllFuncObjects() failed (%d) : abort with NULL-object", label, r);
    return r;
  }
  for (IXmChannel* channel : channels) {
    if (std::strcmp(channel->getSocketName(), socket) != 0) continue;
    if (unit != nullptr && channel->getPhysicalQuantity() != *unit) continue;
    list.push_back(channel);
  }
  return 0;
}

// Counts the registered objects directly instead of using collect(), so channels that are not
// ready yet are included here while the lookups above leave them out.
int16_t CVD5000_xm::getChannelCount(uint32_t* count) {
  if (count != nullptr) *count = 0;
  std::vector<CFuncObject*> objects;
  CCommTask task(Placeholder_Call);
  if (const int16_t r = GetAllFuncObjects(kHaldenChannelClass, objects, &task, nullptr); r != 0) {
    XM_LOG(HLOG_ERROR, "GetAllFuncObjects() failed (%d) : abort", r);
    return r;
  }
  if (count != nullptr) *count = static_cast<uint32_t>(objects.size());
  return 0;
}

// Takes the channel out of the measurement list and out of the trigger role. Threads that copied
// the list earlier still hold the pointer, so the channel may go only after they have left too.
void CVD5000_xm::forgetChannel(IXmChannel* channel) {
  CGDIMutexLock lock(m_InfReportMutex);
  if (!lock.IsTaken()) {
    XM_LOG(HLOG_ERROR, "CVD5000_xm::forgetChannel : Didn't get %s (%d) : continue", m_InfReportMutex.GetNameCStr(),
           lock.GetResult());
  }
  // Taken after "InfReport-Mutex", and other code that needs both must keep this order to avoid a
  // deadlock. If the mutex above was not obtained, this lock still guards the list against its
  // readers under the same lock.
  std::lock_guard<std::mutex> guard(m_MeasListLock);
  std::vector<IXmChannel*>& list = m_MeasList.m_Channels;
  // Removes every entry of the channel, should it be listed more than once.
  list.erase(std::remove(list.begin(), list.end(), channel), list.end());
  if (m_pTriggerChannel == channel) m_pTriggerChannel = nullptr;
}

CFuncObject* CVD5000_xm::getDeviceObject() {
  std::vector<CFuncObject*> objects;
  CCommTask task(Placeholder_Call);
  // A failed query and an empty class both give null; the caller cannot tell them apart.
  if (GetAllFuncObjects(kHaldenDeviceClass, objects, &task, nullptr) != 0 || objects.empty()) return nullptr;
  return objects.front();
}

// Appends to the list without clearing it, so callers pass an empty one. Objects of the class that
// do not implement the interface are passed over silently, and on a failed query nothing is added.
template <class T>
int16_t CVD5000_xm::collect(uint32_t classId, std::vector<T*>& list) {
  std::vector<CFuncObject*> objects;
  CCommTask task(Placeholder_Call);
  if (const int16_t r = GetAllFuncObjects(classId, objects, &task, nullptr); r != 0) return r;
  for (CFuncObject* object : objects) {
    T* t = dynamic_cast<T*>(object);
    if (t == nullptr) continue;
    // Decided at compile time, because isReady() is asked of channels only. A channel that is not
    // ready stays hidden from everything built on collect().
    if constexpr (std::is_same_v<T, IXmChannel>) {
      if (!t->isReady()) continue;
    }
    list.push_back(t);
  }
  return 0;
}
// The measurement control and the cable status reach both kinds.
template int16_t CVD5000_xm::collect<IXmChannel>(uint32_t, std::vector<IXmChannel*>&);
// The template's body exists only in this source, so an interface that another source collects
// needs its own instantiation here, or the program does not link.
template int16_t CVD5000_xm::collect<IXmDeviceObject>(uint32_t, std::vector<IXmDeviceObject*>&);

// ---- the scope's minimum run ----

void CVD5000_xm::stampScopeStart() {
  PA_TIME now{};
  GetPA().os_time(&now);
  // Seconds and microseconds in one number, so that a single atomic store sets both: 12 s and
  // 345678 us become 12345678. The value 0 is reserved for "no scope runs".
  m_ScopeStartUs = static_cast<int64_t>(now.seconds) * 1000000 + now.microseconds;
}

void CVD5000_xm::clearScopeStart() {
  m_ScopeStartUs = 0;
}

bool CVD5000_xm::isScopeRunning() const {
  return m_ScopeStartUs.load() != 0;
}

// Blocks the calling thread for what is left of the minimum run, at most 100 ms, and returns at
// once when no scope runs.
void CVD5000_xm::waitForStopPermission() {
  // Read once into a local, so the test for 0 and the calculation use the same value even if
  // another thread clears the start meanwhile.
  const int64_t start = m_ScopeStartUs;
  if (start == 0) return;
  PA_TIME now{};
  GetPA().os_time(&now);
  const int32_t startSeconds = static_cast<int32_t>(start / 1000000);
  const int32_t startMicroseconds = static_cast<int32_t>(start % 1000000);
  // Both times are cut to milliseconds before subtracting. A start at 12 s 950000 us and a stop at
  // 13 s 20000 us give 13020 - 12950 = 70, so the wait below is 30 ms.
  const int64_t diff = (static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000) -
                       (static_cast<int64_t>(startSeconds) * 1000 + startMicroseconds / 1000);
  // True from a difference of 100 ms on, so the wait computed further down is at least 1 ms.
  if (diff > kMinScopeRunMs - 1) {
    XM_LOG(HLOG_INFO, "waitForStopPermission : start(%d,%d) : curr(%d,%d) : min.delay(%d) : diff(%d) : no wait",
           startSeconds, startMicroseconds, now.seconds, static_cast<int32_t>(now.microseconds),
           static_cast<int32_t>(kMinScopeRunMs), static_cast<int32_t>(diff));
    return;
  }
  // A clock set back gives a negative difference: the wait stays within
  // the minimum run.
  const int64_t wait = kMinScopeRunMs - (diff < 0 ? 0 : diff);
  XM_LOG(HLOG_INFO, "waitForStopPermission : start(%d,%d) : curr(%d,%d) : min.delay(%d) : diff(%d) : delay(%d ms)",
         startSeconds, startMicroseconds, now.seconds, static_cast<int32_t>(now.microseconds),
         static_cast<int32_t>(kMinScopeRunMs), static_cast<int32_t>(diff), static_cast<int32_t>(wait));
  GetPA().os_delay(static_cast<uint32_t>(wait));
}
