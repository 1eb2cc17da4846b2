/*
 * Opens and closes the TCP connection to a module, runs the flash program over a connection class
 * of its own, and keeps the state that virtual devices share on one byte stream. Creating a
 * connection completes the endpoint from the environment or the built-in default, initiates the
 * extension and opens the socket; deleting closes, concludes and frees in that order. The stream
 * holds bytes read ahead, which a reader must use up before it reads the connection again, as well
 * as the held reply, the listen turn and the list of listeners.
 */
#include "Morvik_Device.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "VD.h"
#include "VD5000_xm.h"

namespace {

// The loopback address: with no setting and no endpoint given, the driver connects to the machine
// it runs on.
constexpr uint8_t kBuiltInAddress[4] = {127, 0, 0, 1};
constexpr uint16_t kBuiltInPort = 55555;

// The form GDI_MORVIK_ENDPOINT takes, as its reports name it.
constexpr const char* kEndpointForm = "a.b.c.d:port (port 1 to 65535, no host names)";

// Up to `digits` decimal digits (no sign, no blank) at text, at most
// `most`; text moves past them.
bool ParseNumber(const char*& text, int digits, unsigned most, unsigned& value) {
  value = 0;
  int n = 0;
  for (; n < digits && *text >= '0' && *text <= '9'; ++n, ++text) value = value * 10 + unsigned(*text - '0');
  // At least one digit is required, so an empty field fails. With five digits at most the value
  // stays below 100000 and cannot overflow before it is compared with `most`.
  return n > 0 && value <= most;
}

// "a.b.c.d:port" exactly: four octets 0..255 and the port 1..65535, in
// decimal digits and nothing else.
bool ParseEndpoint(const char* text, T_XM_INIT_DATA& endpoint) {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    // A digit too many is left in the text and fails the separator test: of "1234." the number 123
    // is read, and '4' stands where '.' must. The terminating zero fails it too, so nothing behind
    // the text is read.
    if (!ParseNumber(text, 3, 255, value) || *text++ != (i < 3 ? '.' : ':')) return false;
    endpoint.ucIpAddress[i] = static_cast<uint8_t>(value);
  }
  // Port 0 is refused because NeedsMorvikDefaultEndpoint takes it to mean that no port was given.
  if (!ParseNumber(text, 5, 65535, value) || value == 0 || *text != '\0') return false;
  endpoint.usPort = static_cast<uint16_t>(value);
  return true;
}

// The setting as it can be shown on one line: control characters as '?',
// at most 200 characters.
std::string Printable(const std::string& setting) {
  std::string shown = setting.substr(0, 200);
  for (char& c : shown) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // shown as '?' as well.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  // Characters are replaced one for one, so shown is shorter than the setting only if the cut at
  // 200 took something off.
  if (setting.size() > shown.size()) shown += "...";
  return shown;
}

// What the TCP extension's answer to an open says about the module.
const char* OpenFailureMeaning(int16_t answer) {
  switch (answer) {
    case PA_ERR_DEVICE_OPEN:
      return "the connection was refused";
    case PA_ERR_TIMEOUT:
      return "the connection timed out";
    case PA_ERR_HARDWARE:
      return "the address is unreachable";
    // Other codes still get a sentence, since _CreateConnection prints the result with %s; the
    // number itself is logged beside it.
    default:
      return "the connection was not opened";
  }
}

bool SameEndpoint(const T_XM_INIT_DATA& a, const T_XM_INIT_DATA& b) {
  return std::memcmp(a.ucIpAddress, b.ucIpAddress, 4) == 0 && a.usPort == b.usPort;
}

}  // namespace

// Unset and empty both mean the built-in endpoint, and setting is then left untouched. False comes
// back only for a value that cannot be parsed: endpoint is then all zero, and setting, if asked
// for, holds the text for the report.
bool GetMorvikDefaultEndpoint(T_XM_INIT_DATA& endpoint, std::string* setting) {
  const char* value = std::getenv("GDI_MORVIK_ENDPOINT");
  if (value == nullptr || *value == '\0') {
    std::memcpy(endpoint.ucIpAddress, kBuiltInAddress, 4);
    endpoint.usPort = kBuiltInPort;
    return true;
  }
  if (setting != nullptr) *setting = value;
  T_XM_INIT_DATA parsed{};
  // A value that names no endpoint must not send the driver to the
  // built-in one, where some other module may listen.
  const bool read = ParseEndpoint(value, parsed);
  endpoint = read ? parsed : T_XM_INIT_DATA{};
  return read;
}

// One missing half is enough: an address without a port still needs the default's port.
// _CreateConnection fills the two halves separately.
bool NeedsMorvikDefaultEndpoint(const T_XM_INIT_DATA& initData) {
  static const uint8_t kZero[4] = {};
  return std::memcmp(initData.ucIpAddress, kZero, 4) == 0 || initData.usPort == 0;
}

void ReportMalformedMorvikEndpoint(CGdiLog* log, const char* label, const std::string& setting) {
  const std::string shown = Printable(setting);
  XM_LOG(log, XM_LOG_ERROR, "     %s : GDI_MORVIK_ENDPOINT '%s' is not of the form %s : abort (%d)", label,
         shown.c_str(), kEndpointForm, GDIERROR_EXE_AE_DOM_ERROR);
  std::fprintf(stderr,
               "Morvik_Device: GDI_MORVIK_ENDPOINT '%s' is not of the form %s; the connection is refused\n",
               shown.c_str(), kEndpointForm);
}

std::string MorvikDeviceName(const T_XM_INIT_DATA* initData) {
  std::string name = "Morvik_Device@";
  if (initData != nullptr) {
    T_XM_INIT_DATA d;
    std::memcpy(&d, initData, sizeof(d));
    char text[64];
    // The longest text, four octets of 255 and a five-digit port, has 30 characters and fits the
    // array. Without initData the name ends at the '@'.
    std::snprintf(text, sizeof(text), "TCP/IP4: %hu.%hu.%hu.%hu:%hu", static_cast<unsigned short>(d.ucIpAddress[0]),
                  static_cast<unsigned short>(d.ucIpAddress[1]), static_cast<unsigned short>(d.ucIpAddress[2]),
                  static_cast<unsigned short>(d.ucIpAddress[3]), static_cast<unsigned short>(d.usPort));
    name += text;
  }
  return name;
}

// ---- connections ----

CMorvik_CommandConnection::CMorvik_CommandConnection(const char* name, uint32_t connectId, CDevice* device,
                                                     uint32_t value)
    : CConnection(name, connectId, device, value) {}

CMorvik_CommandConnection::~CMorvik_CommandConnection() = default;

T_XM_OPEN_RECORD CMorvik_CommandConnection::GetOpenRecord() const {
  T_XM_OPEN_RECORD open{};
  // A configuration that is missing or shorter than the record gives an all-zero record, never a
  // partly filled one.
  if (m_pConfig != nullptr && m_ConfigLength >= sizeof(open)) std::memcpy(&open, m_pConfig, sizeof(open));
  return open;
}

CMorvik_UpdateConnection::CMorvik_UpdateConnection(const char* name, uint32_t connectId, CDevice* device,
                                                   uint32_t value)
    : CConnection(name, connectId, device, value) {}

CMorvik_UpdateConnection::~CMorvik_UpdateConnection() = default;

// Each step runs only if the one before it succeeded: extension, connection, function id, flash.
// Close and conclude run in every case, even after a failed initiate, and their failures do not
// change the result, which tells of the flash alone.
int16_t CMorvik_UpdateConnection::StartFlashProgram(CCommTask* task, EXE_ERROR* record, uint16_t requiredVersion) {
  static CGdiLog s_Fallback("DD_ZUV_Varnel_Device_Temp", 4);
  CGdiLog* log = m_pLog;
  if (log == nullptr) {
    auto* device = dynamic_cast<CMorvik_Device*>(GetDevice());
    log = device != nullptr ? &device->GetLog() : &s_Fallback;
  }
  const CXmLabel label(this, "CMorvik_UpdateConnection", "StartFlashProgram");
  const char* l = label.c_str();
  const char* kModule = "zuv_tessin_paext_433";
  const char* kInterface = "SYSTEM";
  const char* kDevice = "FlashProgram";
  const char* kFunction = "ExecuteFlashProgram";
  XM_LOG(log, XM_LOG_TRACE, "===API===========================");
  XM_LOG(log, XM_LOG_TRACE, "-->> %s", l);

  // Puts a code into words with a task and record of its own, so that logging leaves the caller's
  // task and record as they are. The text is taken before the record is reset.
  const auto text = [&](int16_t code) {
    EXE_ERROR scratch{};
    CCommTask describe(Placeholder_Call);
    describe.SetErrorObject(GetOwnerErrorObject());
    describe.SetError(code, &scratch);
    std::string t = describe.GetErrorText();
    ResetGDIError(&scratch);
    return t;
  };

  int16_t result = InitiateExtension(0, kModule, kInterface, task, record);
  if (result != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : InitiateExtension <%s::%s> failed (%d - %s) : abort", l, kModule, kInterface,
           result, text(result).c_str());
  } else {
    XM_LOG(log, XM_LOG_INFO, "     %s : InitiateExtension <%s::%s> successful finished.", l, kModule, kInterface);
    uint8_t openParameter[2] = {};
    result = OpenConnection(true, kDevice, openParameter, sizeof(openParameter), task, record);
    if (result != 0) {
      XM_LOG(log, XM_LOG_ERROR, "     %s : OpenConnection <%s> failed (%d - %s) : abort (%d)", l, kDevice, result,
             text(result).c_str(), result);
    } else {
      XM_LOG(log, XM_LOG_INFO, "     %s : OpenConnection <%s> successful finished.", l, kDevice);
      uint32_t functionId = 0;
      // The function is reached in two calls: this one hands over its name and receives its id,
      // the next one executes that id.
      result = IOExecuteSYNC(task, 1, 0, const_cast<char*>(kFunction), &functionId, 0, 3000, record);
      if (result != 0) {
        XM_LOG(log, XM_LOG_ERROR, "     %s : IOExecuteSYNC-GetFuncID <%s> failed (%d - %s) : abort (%d)", l, kFunction,
               result, text(result).c_str(), result);
      } else {
        XM_LOG(log, XM_LOG_INFO, "     %s : IOExecuteSYNC-GetFuncID <%s> successful finished.", l, kFunction);
#pragma pack(push, 1)
        // Packed to eight bytes: the version in the first two, zeros in the other six.
        struct {
          uint16_t version;
          uint8_t unset[2];
          uint32_t zero;
        } flash{requiredVersion, {}, 0};
#pragma pack(pop)
        // Kept apart from result: whatever code the execution fails with, the caller gets
        // GDIERROR_RUN_IOERR_EXECUTE.
        const int16_t flashed = IOExecuteSYNC(task, 1, functionId, &flash, nullptr, 0, 0xFFFFFFFFu, record);
        if (flashed != 0) {
          result = GDIERROR_RUN_IOERR_EXECUTE;
          if (task != nullptr) {
            task->SetErrorObject(GetOwnerErrorObject());
            task->SetError(result, record);
          }
          XM_LOG(log, XM_LOG_ERROR, "     %s : IOExecuteSYNC <%s> failed (%d - %s) : abort", l, kFunction, result,
                 text(result).c_str());
        } else {
          XM_LOG(log, XM_LOG_INFO, "     %s : IOExecuteSYNC <%s> successful finished.", l, kFunction);
        }
      }
    }
  }
  // No record is passed here or to ConcludeExtension, so the clean-up cannot write over the error
  // the caller's record may hold.
  const int16_t closed = CloseConnection(task, nullptr);
  if (closed != 0) {
    XM_LOG(log, XM_LOG_WARN, "     %s : CloseConnection <%s> failed (%d - %s) : continue", l, kDevice, closed,
           text(closed).c_str());
  } else {
    XM_LOG(log, XM_LOG_INFO, "     %s : CloseConnection <%s> successful finished.", l, kDevice);
  }
  const int16_t concluded = ConcludeExtension(task, nullptr);
  if (concluded != 0) {
    XM_LOG(log, XM_LOG_WARN, "     %s : ConcludeExtension <%s::%s> failed (%d - %s) : continue", l, kModule,
           kInterface, concluded, text(concluded).c_str());
  } else {
    XM_LOG(log, XM_LOG_INFO, "     %s : ConcludeExtension <%s::%s> successful finished.", l, kModule, kInterface);
  }
  // Sets the code on the task only if the task does not have it yet, so an error already entered
  // by a failed step is not entered twice.
  if (result != 0 && task != nullptr && record != nullptr && !task->HasCode(result)) {
    task->SetError(result, record);
  }
  if (result == 0) {
    XM_LOG(log, XM_LOG_TRACE, "<<-- %s (OK)", l);
  } else {
    XM_LOG(log, XM_LOG_TRACE, "<<-- %s (%d : %s)", l, result, text(result).c_str());
  }
  XM_LOG(log, XM_LOG_TRACE, "===API-END=======================");
  return result;
}

// ---- the shared stream ----

CMorvikStream::CMorvikStream() : m_RequestMutex(10000, "Request-Mutex"), m_ResponseMutex(10000, "Response-Mutex") {}

// Both blocks come from malloc or realloc (moveToResponseBuffer resizes the first), hence free,
// which also accepts null.
CMorvikStream::~CMorvikStream() {
  std::free(m_pResponseBuffer);
  std::free(m_pAhead);
}

// May give fewer bytes than asked for, and 0 tells readUpTo to read the connection. With 20 bytes
// ahead, a want of 14 leaves 6; a following want of 32 gets those 6 and the caller loops for the
// rest. It takes no lock itself: receive calls it, through readUpTo, with the response mutex held.
uint32_t CMorvikStream::takeAhead(uint8_t* out, uint32_t want) {
  const uint32_t n = want < aheadBytes() ? want : aheadBytes();
  if (n == 0) return 0;
  std::memcpy(out, m_pAhead + m_AheadBegin, n);
  m_AheadBegin += n;
  if (m_AheadBegin == m_AheadEnd) dropAhead();
  return n;
}

// Allocated at first use and then kept. If malloc fails the answer is null, readUpTo reads
// straight into its caller's buffer, and the next call tries again.
uint8_t* CMorvikStream::aheadRoom() {
  if (m_pAhead == nullptr) m_pAhead = static_cast<uint8_t*>(std::malloc(kAheadBytes));
  return m_pAhead;
}

// Starts the range afresh, so bytes still ahead would be lost: call it only once takeAhead has
// given 0, as readUpTo does. The cap keeps takeAhead within the block.
void CMorvikStream::fillAhead(uint32_t n) {
  m_AheadBegin = 0;
  m_AheadEnd = n < kAheadBytes ? n : kAheadBytes;
}

// Does not wait: false means the turn was not to be had now. Each true must be matched by one
// giveListenTurn.
bool CMorvikStream::takeListenTurn(CVD5000_xm* vd) {
  if (!m_TurnLock.try_lock()) return false;
  m_pListening = vd;
  return true;
}

void CMorvikStream::giveListenTurn() {
  // Cleared while the lock is still held; after the unlock it could wipe out the pointer the next
  // holder has just set.
  m_pListening = nullptr;
  m_TurnLock.unlock();
}

void CMorvikStream::addListener(CVD5000_xm* vd) {
  std::lock_guard<std::mutex> guard(m_ListenerLock);
  // Adding a listener a second time leaves a single entry.
  if (std::find(m_Listeners.begin(), m_Listeners.end(), vd) == m_Listeners.end()) m_Listeners.push_back(vd);
}

void CMorvikStream::removeListener(CVD5000_xm* vd, uint32_t waitMs) {
  {
    // The entry goes first, so whoever reads the list under its lock from now on no longer finds
    // vd; only then are earlier hand-overs waited for. The lock is released before that wait, so
    // other listeners can come and go meanwhile.
    std::lock_guard<std::mutex> guard(m_ListenerLock);
    m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), vd), m_Listeners.end());
  }
  m_HandOvers.waitForEarlier(waitMs);
}

// ---- device ----

CMorvik_Device::CMorvik_Device(const char* deviceName, CGDIError* errorObject)
    : CDevice("Morvik_Device", deviceName, "", errorObject, true) {}

// The connection is deleted here, while the object is still a CMorvik_Device: once the base
// class's destructor runs, a virtual call no longer reaches this class's overrides.
CMorvik_Device::~CMorvik_Device() {
  CCommTask task(Placeholder_Call);
  CConnection* connection = nullptr;
  if (GetConnectionByConnectId(0, &connection, &task, nullptr) == 0 && connection != nullptr) {
    DeleteConnection(0, &task, nullptr);
  }
}

CGdiLog& CMorvik_Device::GetLog() {
  // Loaded once, so the pointer tested is the pointer used even if _CreateConnection sets another
  // meanwhile. Until that has seen a CVD5000_xm, the fallback serves.
  if (CGdiLog* log = m_pLog.load(); log != nullptr) return *log;
  static CGdiLog s_Fallback("DD_ZUV_Varnel_Device_Temp", 4);
  return s_Fallback;
}

bool CMorvik_Device::CanAttachVD(CVD* vd) {
  if (vd == nullptr || vd->GetModuleId() != kXmModuleId) return false;
  CCommTask task(Placeholder_Call);
  // Task and record are scratch: a failed count shows only as a refusal.
  EXE_ERROR record{};
  uint32_t count = 0;
  const int16_t result = CountVDs(vd->GetModuleId(), &count, &task, &record);
  ResetGDIError(&record);
  return result == 0 && count <= 0xFFFFFFFFu;
}

int16_t CMorvik_Device::_CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                                          CCommTask* task, EXE_ERROR* record) {
  // Done before the arguments are checked, so the failures below already go to this virtual
  // device's log.
  if (auto* xm = dynamic_cast<CVD5000_xm*>(vd)) {
    m_pLog = &xm->getLogger(0);
  }
  // Cleared first, so every failure below leaves the caller with null.
  if (connection != nullptr) *connection = nullptr;
  if (initData == nullptr || connection == nullptr) {
    if (task != nullptr) task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
    return GDIERROR_EXE_AE_DOM_ERROR;
  }
  const CXmLabel label(this, "CMorvik_Device", "_CreateConnection");
  T_XM_INIT_DATA d;
  std::memcpy(&d, initData, sizeof(d));
  T_XM_INIT_DATA factory;
  std::string setting;
  const bool haveDefault = GetMorvikDefaultEndpoint(factory, &setting);
  // A malformed setting fails only a call that depends on it; with both address and port given,
  // the connection is made regardless.
  if (NeedsMorvikDefaultEndpoint(d) && !haveDefault) {
    ReportMalformedMorvikEndpoint(&GetLog(), label.c_str(), setting);
    if (task != nullptr) task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
    return GDIERROR_EXE_AE_DOM_ERROR;
  }
  static const uint8_t kZero[4] = {};
  // Each half is filled on its own: a zero address with port 6000 becomes the default address,
  // still with port 6000.
  if (std::memcmp(d.ucIpAddress, kZero, 4) == 0) std::memcpy(d.ucIpAddress, factory.ucIpAddress, 4);
  if (d.usPort == 0) d.usPort = factory.usPort;
  // The caller sees the completed endpoint, even if the open below fails. initData must therefore
  // be writable and at least as large as T_XM_INIT_DATA.
  std::memcpy(initData, &d, sizeof(d));

  T_XM_OPEN_RECORD open{};
  std::memcpy(open.address, d.ucIpAddress, 4);
  open.port = d.usPort;
  // Without a default endpoint no endpoint is the default one.
  if (haveDefault && SameEndpoint(d, factory)) {
    // The address in the same /24 network one below the module's.
    std::memcpy(open.secondAddress, d.ucIpAddress, 4);
    // Only the last octet changes: 20 becomes 19, and 0 would wrap to 255.
    open.secondAddress[3] = static_cast<uint8_t>(open.secondAddress[3] - 1);
    open.secondPort = 0;
  }
  open.value1 = 1;
  open.value2 = 1;
  open.value3 = 2;

  // The nothrow form returns null instead of throwing, which the test below relies on. The object
  // belongs to this method until it is handed out at the end, so each failure in between must
  // delete it.
  auto* made = new (std::nothrow) CMorvik_CommandConnection("RequestConnection", connectId, this, 0);
  if (made == nullptr) {
    XM_LOG(&GetLog(), XM_LOG_ERROR, "%s : Can't create new object (CPendrel_CommandConnection) (%d) : abort",
           label.c_str(), GDIERROR_EXE_RE_MEM_UNA);
    if (task != nullptr) task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
    return GDIERROR_EXE_RE_MEM_UNA;
  }
  int16_t result = made->InitiateExtension(0, "ksv_paext_std_433", "GDI_EIP:3.0", task, record);
  if (result != 0) {
    delete made;
    XM_LOG(&GetLog(), XM_LOG_ERROR, "%s : InitiateExtension failed (%d) : abort", label.c_str(), result);
    return result;
  }
  // Connect ids count from 0 and socket names from 1: id 0 opens "SOCK1".
  const std::string deviceName = "SOCK" + std::to_string(connectId + 1);
  result = made->OpenConnection(true, deviceName, &open, sizeof(open), task, record);
  if (result != 0) {
    // A failed open leaves the extension's own answer as the connection's
    // identifier: it tells a refusal from silence and from no route.
    const int16_t answer = made->GetConnectionId();
    // The extension was initiated, so it is concluded before the object goes; the answer had to be
    // read before that, as the report below needs it.
    made->ConcludeExtension(task, nullptr);
    delete made;
    XM_LOG(&GetLog(), XM_LOG_ERROR, "%s : OpenConnection failed (%d) : abort", label.c_str(), result);
    XM_LOG(&GetLog(), XM_LOG_ERROR,
           "     %s : module at %u.%u.%u.%u:%u not reached : %s (adapter code %d) : abort", label.c_str(),
           unsigned{d.ucIpAddress[0]}, unsigned{d.ucIpAddress[1]}, unsigned{d.ucIpAddress[2]},
           unsigned{d.ucIpAddress[3]}, unsigned{d.usPort}, OpenFailureMeaning(answer), answer);
    return result;
  }
  made->SetTimeout(10000);
  *connection = made;
  return 0;
}

// Failures to close or conclude are logged and passed over, so the object is deleted in any case
// and the result is 0. A null connection counts as already deleted. The pointer must not be used
// afterwards.
int16_t CMorvik_Device::_DeleteConnection(uint32_t, CConnection* connection, CCommTask* task, EXE_ERROR*) {
  if (connection == nullptr) return 0;
  const CXmLabel label(this, "CMorvik_Device", "_DeleteConnection");
  if (int16_t r = connection->CloseConnection(task, nullptr); r != 0) {
    XM_LOG(&GetLog(), XM_LOG_WARN, "     %s : CloseConnection failed (%d=%s) : ignore", label.c_str(), r,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  if (int16_t r = connection->ConcludeExtension(task, nullptr); r != 0) {
    XM_LOG(&GetLog(), XM_LOG_WARN, "     %s : ConcludeExtension failed (%d=%s) : ignore", label.c_str(), r,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  delete connection;
  return 0;
}
