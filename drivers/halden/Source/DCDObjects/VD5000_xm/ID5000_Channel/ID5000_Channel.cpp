// The channel object: its members, creation and deletion, the lookups in
// the device object and the binding of the channel to its socket.
#include "ID5000_Channel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "ID5000_Device.h"
#include "InstrumentSection.h"
#include "VD5000_xm.h"

#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

namespace {

// Maps a quantity to the function of the URDI input. A result of 0 means that this input cannot
// measure the quantity, as with 2 and 4, and bindSocket() turns it into HALDEN_ERR_PHYS_UNIT.
int32_t urdiFunction(int32_t quantity) {
  switch (quantity) {
    case 0: return ZEB_VOLTAGE;
    case 1: return ZEB_CURRENT;
    case 3: return ZEB_RESISTANCE;
    case 5: return ZEB_DIODE;
    default: return 0;
  }
}

}  // namespace

// field[4] takes precedence; field[5] counts only while field[4] is 0. The result is 0 when both
// are 0.
uint32_t clampType(const ZeCableInfo& info) {
  return info.field[4] != 0 ? info.field[4] : info.field[5];
}

// Finds input and function for a socket from the cable answer. The cable is checked before the
// quantity, so a missing cable hides a wrong quantity. On success both outputs are written; on
// refusal function keeps its old value, and source is still set when the input is known. "DSO1"
// with field[1] set and quantity 0 gives ZEB_DSO1 and ZEB_VOLTAGE; with quantity 1 it gives
// ZEB_DSO1 and HALDEN_ERR_PHYS_UNIT.
int16_t bindSocket(const char* socket, int32_t quantity, const ZeCableInfo& info, int32_t* source,
                   int32_t* function) {
  struct TRow {
    const char* socket;
    int field;  // index into the cable answer
    int32_t source;
  };
  // The plain sockets: one cable, one input, voltage only (URDI: its own
  // functions).
  static const TRow kRows[] = {{"URDI", 0, ZEB_URD}, {"DSO1", 1, ZEB_DSO1}, {"DSO2", 2, ZEB_DSO2},
                               {"KV", 3, ZEB_KV}};
  // An input of 0 stands for "not known" and leaves the caller's source as it was.
  auto refuse = [&](int32_t input, int16_t code) {
    if (input != 0) *source = input;
    return code;
  };
  for (const TRow& row : kRows) {
    if (std::strcmp(row.socket, socket) != 0) continue;
    if (info.field[row.field] == 0) return refuse(row.source, HALDEN_ERR_NOCABLE);
    // URDI translates the quantity; the other three rows accept quantity 0 alone, and anything
    // else ends as 0 and is refused below.
    const int32_t f = row.source == ZEB_URD ? urdiFunction(quantity) : quantity == 0 ? int32_t(ZEB_VOLTAGE) : 0;
    if (f == 0) return refuse(row.source, HALDEN_ERR_PHYS_UNIT);
    *source = row.source;
    *function = f;
    return 0;
  }
  if (std::strcmp(socket, "SZ") == 0) {
    // Indexed by clamp type, so entry 0 is only a filler: type 2 selects input 19, type 4 input
    // 20.
    static const int32_t kClampInputs[] = {0, 13, 19, 18, 20};
    const uint32_t type = clampType(info);
    // This check also keeps the index into kClampInputs within 1 to 4. Without a valid type no
    // input is known, hence the 0.
    if (type < 1 || type > 4) return refuse(0, HALDEN_ERR_NOCABLE);
    if (quantity != 1) return refuse(kClampInputs[type], HALDEN_ERR_PHYS_UNIT);
    *source = kClampInputs[type];
    *function = ZEB_CURRENT;
    return 0;
  }
  if (std::strcmp(socket, "T/D") == 0) {
    // One socket serves two inputs. field[6] is looked at first and decides alone when set: only
    // quantity 2 is then accepted. field[7] matters only when field[6] is 0.
    if (info.field[6] != 0) {
      if (quantity != 2) return refuse(14, HALDEN_ERR_PHYS_UNIT);
      *source = 14;
      *function = ZEB_TEMPERATURE;
      return 0;
    }
    if (info.field[7] == 0) return refuse(0, HALDEN_ERR_NOCABLE);
    if (quantity != 4) return refuse(15, HALDEN_ERR_PHYS_UNIT);
    *source = 15;
    *function = ZEB_PRESSURE;
    return 0;
  }
  if (std::strcmp(socket, "TZ") == 0) {
    // This socket has a single input, so source becomes 11 even when the cable is missing.
    if (info.field[8] == 0) return refuse(11, HALDEN_ERR_NOCABLE);
    if (quantity != 0) return refuse(11, HALDEN_ERR_PHYS_UNIT);
    *source = 11;
    *function = ZEB_VOLTAGE;
    return 0;
  }
  // Reached by a name that matches no socket, including an empty one; source and function stay
  // untouched.
  return HALDEN_ERR_NOCABLE;
}

// Tells only whether a cable is present and binds nothing. The quantity matters for "T/D" alone,
// where it selects the field to look at; for the other sockets a wrong quantity does not change
// the answer.
bool isSocketPlugged(const char* socket, int32_t quantity, const ZeCableInfo& info) {
  static const char* const kPlain[] = {"URDI", "DSO1", "DSO2", "KV"};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(kPlain[i], socket) == 0) return info.field[i] != 0;
  }
  if (std::strcmp(socket, "SZ") == 0) return clampType(info) != 0;
  if (std::strcmp(socket, "T/D") == 0) {
    if (quantity == 2) return info.field[6] != 0;
    if (quantity == 4) return info.field[7] != 0;
    return false;
  }
  if (std::strcmp(socket, "TZ") == 0) return info.field[8] != 0;
  return false;
}

// ---- the interface part ----

CDCD_ID5000_Channel::CDCD_ID5000_Channel() : m_ValueMutex(30000, "Measurement-Value-Mutex") {
  // Both status words start with all bits set, so an untouched result differs from one whose
  // status is 0.
  m_Result.status0 = 0xFFFFFFFFu;
  m_Result.status1 = 0xFFFFFFFFu;
  m_Table.signal.range = ZEB_R_AUTO;
  m_Table.signal.coupling = 1;
  m_Table.mode.key = 1;
  m_Table.mode.noCycCal = 1;
  m_Table.mode.meaMode = 16;
  m_Table.mode.timeout = 10000;
  // The table points into this same object, so m_Result has to live as long as the table is in
  // use.
  m_Table.result = &m_Result;
  // Gives getSampleBuffer() a buffer from the start; it grows there when more values are asked
  // for.
  m_Samples.assign(kMinSampleBufferValues, 0);
}

CDCD_ID5000_Channel::~CDCD_ID5000_Channel() {
  DestroyMembers();
}

// The cast is unchecked: it relies on the channel having been created with a CVD5000_xm, as the
// CID5000_Channel constructor requires.
CVD5000_xm* CDCD_ID5000_Channel::getXmVD() const {
  return static_cast<CVD5000_xm*>(GetVD());
}

// Checks everything that can refuse the channel first (unique name, device state, logical
// connector, cable and quantity), and only then makes members and operations. The instrument
// section is held throughout, so its mutexes cover both the checks and the creation. m_bReady is
// set last, after each step has succeeded.
int16_t CDCD_ID5000_Channel::CreateDCDFuncObject(const ChannelCreateParam* param, CCommTask* task,
                                                 EXE_ERROR* record) {
  static const char* const kLabel = "CDCD_ID5000_Channel::CreateDCDFuncObject";
  KeepCreateParam(param);
  XM_LOG(HLOG_TRACE, "==========");
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  CVD5000_xm& vd = *getXmVD();
  // The steps run in a lambda so that each early return still passes the closing trace line, and
  // the section is released before that line.
  int16_t result = [&]() -> int16_t {
    // The cable request and the resets inside take the reset mutex before
    // the API mutex: so does the creation.
    CInstrumentSection section(vd.getResetMutex(), vd.getZelib().getApiMutex(), kLabel,
                               "Didn't get Zelib-API-Mutex");
    if (section.result() != 0) return SetFuncObjectError(section.result(), task, record);
    std::vector<CFuncObject*> channels;
    if (const int16_t r = vd.GetAllFuncObjects(5200, channels, task, nullptr); r != 0) {
      XM_LOG(HLOG_ERROR, "GetAllFuncObjects() failed (%d) : abort", r);
      return SetFuncObjectError(r, task, record);
    }
    for (CFuncObject* object : channels) {
      auto* other = dynamic_cast<IXmChannel*>(object);
      // The channel being created may itself be in the list and must not count as its own
      // duplicate. Objects that are not an IXmChannel have no channel name to compare.
      if (object == GetObjectRef() || other == nullptr) continue;
      if (std::strcmp(other->getChannelName(), m_CreateParam.channelName) != 0) continue;
      XM_LOG(HLOG_ERROR, "Channel '%s' already exists : abort (%d)", m_CreateParam.channelName,
             HALDEN_ERR_CHANNEL_EXIST);
      return GetObjectRef()->SetErrorText(HALDEN_ERR_CHANNEL_EXIST, task, record, "'%s'", m_CreateParam.channelName);
    }
    // The preset matters: getDeviceState() succeeds without writing when the device has no state
    // member, and the creation is then refused as eBasicState.
    int32_t state = eBasicState;
    if (const int16_t r = getDeviceState(&state); r != 0) {
      XM_LOG(HLOG_ERROR, "getDeviceState() failed (%d) : abort", r);
      return SetFuncObjectError(r, task, record);
    }
    if (state != eReadyForMeasurement) {
      XM_LOG(HLOG_ERROR, "Wrong state of device : eReadyForMeasurement required : abort");
      return GetObjectRef()->SetErrorText(HALDEN_ERR_STATE, task, record, "'%s'@'%s'", kLabel,
                                          state == eBasicState ? "eBasicState" : "eCommError");
    }
    const tLogicalConnector* connector = nullptr;
    // Looked up here only to refuse an unknown name early, before the cable request;
    // zebSetConnector() fetches the connector again for its own use.
    if (const int16_t r = getLogicalConnector(m_CreateParam.logicalConnector, &connector); r != 0) {
      XM_LOG(HLOG_ERROR, "getLogicalConnector() failed (%d) : abort", r);
      return SetFuncObjectError(r, task, record);
    }
    // Fills the socket name and the signal's source and function, on which later calls such as
    // actualizeConnector() and isConnected() build.
    if (const int16_t r = zebSetConnector(); r != 0) {
      XM_LOG(HLOG_ERROR, "zebSetConnector() failed (%d) : abort", r);
      return SetFuncObjectError(r, task, record);
    }
    if (const int16_t r = vd._Reset(); r != 0) XM_LOG(HLOG_WARN, "_Reset() failed (%d) : ignore", r);
    CID5000_Channel* owner = m_pChannel;
    if (const int16_t r = MakeMembers(owner, this, task, record); r != 0) return r;
    // The operations exist only once MakeMembers() has succeeded, so this loop has to follow it.
    for (auto& operation : m_pOperations) {
      if (const int16_t r = operation->Create(task, record); r != 0) return r;
    }
    if (const int16_t r = CreateControlOperations(task, record); r != 0) return r;
    m_pName->setValue(m_CreateParam.channelName);
    // The release order makes the members written above visible to a thread that reads the flag
    // with acquire order and finds it true.
    m_bReady.store(true, std::memory_order_release);
    return 0;
  }();
  XM_LOG(HLOG_TRACE, "<<-- %s (%d)", kLabel, result);
  return result;
}

int16_t CDCD_ID5000_Channel::DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  // Clears the flag before the first deletion and keeps its earlier value in one step, for the
  // case of a refusal.
  const bool ready = m_bReady.exchange(false);
  int16_t first = 0;
  // Empty slots and operations that are not enabled are skipped. Of several failures the first
  // code is returned.
  for (auto& operation : m_pOperations) {
    if (!operation || !operation->IsEnabled()) continue;
    if (const int16_t r = operation->Delete(task, record); r != 0 && first == 0) first = r;
  }
  if (const int16_t r = DeleteControlOperations(task, record); r != 0 && first == 0) first = r;
  // A refused deletion leaves the channel as it was.
  if (first != 0) m_bReady = ready;
  return first;
}

// Unlike the deletion, this also kills the created attributes, before the operations, and leaves
// m_bReady false even when a step fails. A failure does not stop the remaining steps; the first
// code is returned.
int16_t CDCD_ID5000_Channel::KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) {
  m_bReady = false;
  int16_t first = 0;
  for (CCommObject* attribute : Attributes()) {
    if (attribute == nullptr || !attribute->IsCreated()) continue;
    if (const int16_t r = attribute->Kill(task, record); r != 0 && first == 0) first = r;
  }
  for (auto& operation : m_pOperations) {
    if (!operation || !operation->IsEnabled()) continue;
    if (const int16_t r = operation->Kill(task, record); r != 0 && first == 0) first = r;
  }
  if (const int16_t r = KillControlOperations(task, record); r != 0 && first == 0) first = r;
  return first;
}

// ---- lookups ----

int16_t CDCD_ID5000_Channel::getDevice(CID5000_Device** device) {
  *device = nullptr;
  std::vector<CFuncObject*> objects;
  // The lookup has no caller's task to work with, so it brings its own, and errors are reported by
  // return code and log alone.
  CCommTask query(Placeholder_Call);
  if (const int16_t r = getXmVD()->GetAllFuncObjects(kHaldenDeviceClass, objects, &query, nullptr); r != 0) {
    XM_LOG(HLOG_ERROR, "GetAllFuncObjects() failed (%d) : abort", r);
    return r;
  }
  if (objects.empty()) {
    XM_LOG(HLOG_ERROR, "Missing function object for 'Device'=%d : abort", static_cast<int32_t>(kHaldenDeviceClass));
    // Two failures are kept apart: no device object at all gives HALDEN_ERR_NODEV, while a first
    // object of another type gives GDIERROR_EXE_DE_FUNCMEM_UNDEF below.
    return HALDEN_ERR_NODEV;
  }
  *device = dynamic_cast<CID5000_Device*>(objects.front());
  if (*device == nullptr) {
    XM_LOG(HLOG_ERROR, "Function object %d doesn't exist : abort", static_cast<int32_t>(kHaldenDeviceClass));
    return GDIERROR_EXE_DE_FUNCMEM_UNDEF;
  }
  return 0;
}

// Hands out a pointer obtained from the device object, not a copy. It is null after every failure,
// and a return of 0 guarantees that it is set.
int16_t CDCD_ID5000_Channel::getLogicalConnector(const char* name, const tLogicalConnector** connector) {
  *connector = nullptr;
  CID5000_Device* device = nullptr;
  if (const int16_t r = getDevice(&device); r != 0) return r;
  if (device->getLogicalConnectors() == nullptr) {
    XM_LOG(HLOG_ERROR, "FuncMember 'LogicalConnector'=%d doesn't exist : abort", 3);
    return GDIERROR_EXE_DE_FUNCMEM_UNDEF;
  }
  *connector = device->findLogicalConnector(name);
  if (*connector == nullptr) {
    XM_LOG(HLOG_ERROR, "Logical connector '%s' not found : abort", name);
    return HALDEN_ERR_LOGICAL_NAME;
  }
  return 0;
}

// Leaves *state alone when the device has no state member and still returns 0, so the caller must
// preset it.
int16_t CDCD_ID5000_Channel::getDeviceState(int32_t* state) {
  CID5000_Device* device = nullptr;
  if (const int16_t r = getDevice(&device); r != 0) return r;
  if (device->getDeviceState() != nullptr) *state = device->getCurrentDeviceState();
  return 0;
}

// ---- socket binding ----

int16_t CDCD_ID5000_Channel::zebSetConnector() {
  ZeCableInfo info{};
  if (const int16_t r = getXmVD()->retrieveCableStatus(&info, false); r != 0) {
    XM_LOG(HLOG_ERROR, "ZEbCableZECO() failed (%d) : abort", r);
    return r;
  }
  const tLogicalConnector* connector = nullptr;
  if (const int16_t r = getLogicalConnector(m_CreateParam.logicalConnector, &connector); r != 0) {
    XM_LOG(HLOG_ERROR, "getLogicalConnector() failed (%d) : abort", r);
    return r;
  }
  // The first physical socket; the connectors cannot change while a
  // channel refers to them (deinit refuses), so the name is kept.
  std::memset(m_Socket, 0, sizeof(m_Socket));
  // Only the first socket of a connector is used. With none, the name stays empty and bindSocket()
  // answers HALDEN_ERR_NOCABLE.
  if (connector->sockets.current > 0 && connector->sockets.elements != nullptr) {
    std::memcpy(m_Socket, connector->sockets.elements[0].socket, sizeof(connector->sockets.elements[0].socket));
  }
  const int16_t r = bindSocket(m_Socket, m_CreateParam.quantity, info, &m_Table.signal.source,
                               &m_Table.signal.function);
  if (r == HALDEN_ERR_NOCABLE) XM_LOG(HLOG_ERROR, "Cable not connected (%d) : abort", r);
  if (r == HALDEN_ERR_PHYS_UNIT) XM_LOG(HLOG_ERROR, "Wrong physical quantity (%d) : abort", r);
  return r;
}

// Binds the stored socket again to a new cable answer, without asking the instrument. A channel
// that is not in eBasic is put back there whether or not the binding succeeded. The return value
// is the binding's code; a failed state change is only logged.
int16_t CDCD_ID5000_Channel::actualizeConnector(const ZeCableInfo& info) {
  const int16_t r = bindSocket(getSocketName(), m_CreateParam.quantity, info, &m_Table.signal.source,
                               &m_Table.signal.function);
  if (r == HALDEN_ERR_NOCABLE) XM_LOG(HLOG_WARN, "Cable not connected (%d) : abort", r);
  if (r == HALDEN_ERR_PHYS_UNIT) XM_LOG(HLOG_WARN, "Wrong physical quantity (%d) : abort", r);
  if (getMeasState() != eBasic) {
    // The state change needs a task and an error record, and this method is given neither, so it
    // uses local ones.
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    if (const int16_t s = setMeasState(&task, &record, eBasic, true); s != 0) {
      XM_LOG(HLOG_ERROR,
             "CDCD_ID5000_Channel::actualizeConnector : setMeasState() failed (%d : %s) : ignore and continue", s,
             task.GetErrorText().c_str());
    }
    ResetGDIError(&record);
  }
  return r;
}

// A closed instrument counts as not connected and is no error. An unknown connector is an error,
// but a failed cable request is not.
int16_t CDCD_ID5000_Channel::isConnected(bool* connected) {
  *connected = false;
  CVD5000_xm& vd = *getXmVD();
  if (!vd.getZelib().ZeIsOpen()) return 0;
  const tLogicalConnector* connector = nullptr;
  // The connector itself is not used further; the lookup only reports a name that the device no
  // longer knows.
  if (const int16_t r = getLogicalConnector(m_CreateParam.logicalConnector, &connector); r != 0) {
    XM_LOG(HLOG_ERROR, "getLogicalConnector() failed (%d) : abort", r);
    return r;
  }
  ZeCableInfo info{};
  if (const int16_t r = vd.retrieveCableStatus(&info, true); r != 0) {
    XM_LOG(HLOG_WARN,
           "CVD5000_xm::retrieveCableStatus() failed (%d) : use last result of request : continue with no error", r);
    // Falls back on the last known answer, so a failed request does not by itself make a plugged
    // cable look unplugged.
    info = vd.getLastCableInfo();
  }
  *connected = isSocketPlugged(getSocketName(), m_CreateParam.quantity, info);
  return 0;
}

// ---- the channel's side of the virtual device ----

int32_t CDCD_ID5000_Channel::getMeasState() {
  // The member objects may not exist yet, so this and the following methods test the pointer
  // first. Without the member a getter returns a fixed default, here eBasic, and a setter or
  // report does nothing; those with a return code give 0.
  return m_pChannelState ? m_pChannelState->getValue() : int32_t(eBasic);
}

int32_t CDCD_ID5000_Channel::getActivationStatus() {
  return m_pActivationStatus ? m_pActivationStatus->getValue() : int32_t(eRunning);
}

int16_t CDCD_ID5000_Channel::setActivationStatus(int32_t status) {
  return m_pActivationStatus ? m_pActivationStatus->setStatus(status) : int16_t(0);
}

int16_t CDCD_ID5000_Channel::setNotConnected() {
  if (m_pActivationStatus) m_pActivationStatus->setNotConnected();
  return 0;
}

int16_t CDCD_ID5000_Channel::reportActivationStatus() {
  return m_pActivationStatus ? m_pActivationStatus->report() : int16_t(0);
}

int32_t CDCD_ID5000_Channel::getCalibrationStateValue() {
  return m_pCalibrationState ? m_pCalibrationState->getTarget() : int32_t(eCalOk);
}

bool CDCD_ID5000_Channel::isCalibrationReportPending() {
  return m_pCalibrationState && m_pCalibrationState->isChanged();
}

int16_t CDCD_ID5000_Channel::setCalibState(int32_t status) {
  return m_pCalibrationState ? m_pCalibrationState->setCalibState(status) : int16_t(0);
}

// Form with an output parameter for callers that expect a return code; it cannot fail.
int16_t CDCD_ID5000_Channel::getCalibState(int32_t* status) {
  *status = getCalibState();
  return 0;
}

int16_t CDCD_ID5000_Channel::copyValuesToAttribute() {
  return m_pMeasurementCycle ? m_pMeasurementCycle->CopyValuesToAttribute() : int16_t(0);
}

int16_t CDCD_ID5000_Channel::reportMeasurementCycle() {
  return m_pMeasurementCycle ? m_pMeasurementCycle->report() : int16_t(0);
}

int16_t CDCD_ID5000_Channel::reportInspectionStatus(int16_t code) {
  return m_pInspStatus ? m_pInspStatus->signalizeCode(code, nullptr) : int16_t(0);
}

tHaldenRangeRecord CDCD_ID5000_Channel::getRangeValue() {
  // Without the member the caller gets a value-initialised record, which cannot be told from a
  // real range by a return code.
  return m_pRangeAndResolution ? m_pRangeAndResolution->getValue() : tHaldenRangeRecord{};
}

void CDCD_ID5000_Channel::setRangeValue(const tHaldenRangeRecord& range) {
  if (m_pRangeAndResolution) m_pRangeAndResolution->setValue(range);
}

int16_t CDCD_ID5000_Channel::reportRange() {
  return m_pRangeAndResolution ? m_pRangeAndResolution->report() : int16_t(0);
}

void CDCD_ID5000_Channel::setSampleRate(double rate) {
  if (m_pSampleRate) m_pSampleRate->setValue(rate);
}

// Returns room for at least the given number of values, or null when the limit is exceeded or
// memory runs out; the existing buffer then stays as it was. The buffer never shrinks here and
// earlier values are not cleared. A call that enlarges it may move it, so pointers from earlier
// calls must not be used after that.
uint16_t* CDCD_ID5000_Channel::getSampleBuffer(uint32_t values) {
  if (values > kMaxSampleBufferValues) return nullptr;
  if (m_Samples.size() < values) {
    try {
      m_Samples.resize(values, 0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return m_Samples.data();
}

// ---- class 5200 ----

CID5000_Channel::CID5000_Channel(CVD5000_xm* vd) : CXmFuncObject("Channel", vd, 5200, false, true), m_pXmVD(vd) {
  // CreateDCDFuncObject() passes this pointer to MakeMembers() as the owner, so it has to be set
  // before the creation.
  m_pChannel = this;
  // A constructor has no return code, so a failed reset is only logged.
  if (const int16_t r = vd->_Reset(); r != 0) XM_LOG(HLOG_WARN, "_Reset() failed (%d) : ignore", r);
}

// This body runs before the destructor of CDCD_ID5000_Channel, so the members are still there
// while the passes mentioned below finish.
CID5000_Channel::~CID5000_Channel() {
  static const char* const kLabel = "CID5000_Channel::~CID5000_Channel";
  XM_LOG(HLOG_TRACE, "-->> %s", kLabel);
  if (const int16_t r = m_pXmVD->_Reset(); r != 0) XM_LOG(HLOG_WARN, "_Reset() failed (%d) : ignore", r);
  // Out of the skeleton's lists already; out of the measurement now, and
  // gone once the listener and timer passes that may hold it have left.
  m_pXmVD->forgetChannel(this);
  if (!m_pXmVD->getChannelUsers().waitForEarlier(kXmUsersWaitMs)) {
    XM_LOG(HLOG_ERROR, "%s : channel still in use after %d ms : destroy object", kLabel,
           static_cast<int32_t>(kXmUsersWaitMs));
  }
  XM_LOG(HLOG_TRACE, "<<-- %s", kLabel);
}

// The parameter arrives untyped: null is refused, anything else is taken as a ChannelCreateParam
// without a further check.
int16_t CID5000_Channel::CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) {
  if (createParam == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  return CreateDCDFuncObject(static_cast<const ChannelCreateParam*>(createParam), task, record);
}
