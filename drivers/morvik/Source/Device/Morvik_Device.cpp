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

constexpr uint8_t kBuiltInAddress[4] = {127, 0, 0, 1};
constexpr uint16_t kBuiltInPort = 55555;

// "a.b.c.d:port", each octet 0..255 and the port 1..65535.
bool ParseEndpoint(const char* text, T_XM_INIT_DATA& endpoint) {
  unsigned a, b, c, d, port;
  char tail;
  if (std::sscanf(text, "%3u.%3u.%3u.%3u:%5u%c", &a, &b, &c, &d, &port, &tail) != 5) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255 || port == 0 || port > 65535) return false;
  endpoint.ucIpAddress[0] = static_cast<uint8_t>(a);
  endpoint.ucIpAddress[1] = static_cast<uint8_t>(b);
  endpoint.ucIpAddress[2] = static_cast<uint8_t>(c);
  endpoint.ucIpAddress[3] = static_cast<uint8_t>(d);
  endpoint.usPort = static_cast<uint16_t>(port);
  return true;
}

bool SameEndpoint(const T_XM_INIT_DATA& a, const T_XM_INIT_DATA& b) {
  return std::memcmp(a.ucIpAddress, b.ucIpAddress, 4) == 0 && a.usPort == b.usPort;
}

}  // namespace

bool GetMorvikDefaultEndpoint(T_XM_INIT_DATA& endpoint) {
  std::memcpy(endpoint.ucIpAddress, kBuiltInAddress, 4);
  endpoint.usPort = kBuiltInPort;
  const char* setting = std::getenv("GDI_MORVIK_ENDPOINT");
  if (setting == nullptr || *setting == '\0') return true;
  T_XM_INIT_DATA parsed{};
  if (!ParseEndpoint(setting, parsed)) return false;
  endpoint = parsed;
  return true;
}

std::string MorvikDeviceName(const T_XM_INIT_DATA* initData) {
  std::string name = "Morvik_Device@";
  if (initData != nullptr) {
    T_XM_INIT_DATA d;
    std::memcpy(&d, initData, sizeof(d));
    char text[64];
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
  if (m_pConfig != nullptr && m_ConfigLength >= sizeof(open)) std::memcpy(&open, m_pConfig, sizeof(open));
  return open;
}

CMorvik_UpdateConnection::CMorvik_UpdateConnection(const char* name, uint32_t connectId, CDevice* device,
                                                   uint32_t value)
    : CConnection(name, connectId, device, value) {}

CMorvik_UpdateConnection::~CMorvik_UpdateConnection() = default;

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
      result = IOExecuteSYNC(task, 1, 0, const_cast<char*>(kFunction), &functionId, 0, 3000, record);
      if (result != 0) {
        XM_LOG(log, XM_LOG_ERROR, "     %s : IOExecuteSYNC-GetFuncID <%s> failed (%d - %s) : abort (%d)", l, kFunction,
               result, text(result).c_str(), result);
      } else {
        XM_LOG(log, XM_LOG_INFO, "     %s : IOExecuteSYNC-GetFuncID <%s> successful finished.", l, kFunction);
#pragma pack(push, 1)
        struct {
          uint16_t version;
          uint8_t unset[2];
          uint32_t zero;
        } flash{requiredVersion, {}, 0};
#pragma pack(pop)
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

CMorvikStream::~CMorvikStream() {
  std::free(m_pResponseBuffer);
  std::free(m_pAhead);
}

uint32_t CMorvikStream::takeAhead(uint8_t* out, uint32_t want) {
  const uint32_t n = want < aheadBytes() ? want : aheadBytes();
  if (n == 0) return 0;
  std::memcpy(out, m_pAhead + m_AheadBegin, n);
  m_AheadBegin += n;
  if (m_AheadBegin == m_AheadEnd) dropAhead();
  return n;
}

uint8_t* CMorvikStream::aheadRoom() {
  if (m_pAhead == nullptr) m_pAhead = static_cast<uint8_t*>(std::malloc(kAheadBytes));
  return m_pAhead;
}

void CMorvikStream::fillAhead(uint32_t n) {
  m_AheadBegin = 0;
  m_AheadEnd = n < kAheadBytes ? n : kAheadBytes;
}

bool CMorvikStream::takeListenTurn(CVD5000_xm* vd) {
  if (!m_TurnLock.try_lock()) return false;
  m_pListening = vd;
  return true;
}

void CMorvikStream::giveListenTurn() {
  m_pListening = nullptr;
  m_TurnLock.unlock();
}

void CMorvikStream::addListener(CVD5000_xm* vd) {
  std::lock_guard<std::mutex> guard(m_ListenerLock);
  if (std::find(m_Listeners.begin(), m_Listeners.end(), vd) == m_Listeners.end()) m_Listeners.push_back(vd);
}

void CMorvikStream::removeListener(CVD5000_xm* vd, uint32_t waitMs) {
  {
    std::lock_guard<std::mutex> guard(m_ListenerLock);
    m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), vd), m_Listeners.end());
  }
  m_HandOvers.waitForEarlier(waitMs);
}

// ---- device ----

CMorvik_Device::CMorvik_Device(const char* deviceName, CGDIError* errorObject)
    : CDevice("Morvik_Device", deviceName, "", errorObject, true) {}

CMorvik_Device::~CMorvik_Device() {
  CCommTask task(Placeholder_Call);
  CConnection* connection = nullptr;
  if (GetConnectionByConnectId(0, &connection, &task, nullptr) == 0 && connection != nullptr) {
    DeleteConnection(0, &task, nullptr);
  }
}

CGdiLog& CMorvik_Device::GetLog() {
  if (CGdiLog* log = m_pLog.load(); log != nullptr) return *log;
  static CGdiLog s_Fallback("DD_ZUV_Varnel_Device_Temp", 4);
  return s_Fallback;
}

bool CMorvik_Device::CanAttachVD(CVD* vd) {
  if (vd == nullptr || vd->GetModuleId() != kXmModuleId) return false;
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  uint32_t count = 0;
  const int16_t result = CountVDs(vd->GetModuleId(), &count, &task, &record);
  ResetGDIError(&record);
  return result == 0 && count <= 0xFFFFFFFFu;
}

int16_t CMorvik_Device::_CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                                          CCommTask* task, EXE_ERROR* record) {
  if (auto* xm = dynamic_cast<CVD5000_xm*>(vd)) {
    m_pLog = &xm->getLogger(0);
  }
  if (connection != nullptr) *connection = nullptr;
  if (initData == nullptr || connection == nullptr) {
    if (task != nullptr) task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
    return GDIERROR_EXE_AE_DOM_ERROR;
  }
  const CXmLabel label(this, "CMorvik_Device", "_CreateConnection");
  T_XM_INIT_DATA d;
  std::memcpy(&d, initData, sizeof(d));
  T_XM_INIT_DATA factory;
  GetMorvikDefaultEndpoint(factory);
  static const uint8_t kZero[4] = {};
  if (std::memcmp(d.ucIpAddress, kZero, 4) == 0) std::memcpy(d.ucIpAddress, factory.ucIpAddress, 4);
  if (d.usPort == 0) d.usPort = factory.usPort;
  std::memcpy(initData, &d, sizeof(d));

  T_XM_OPEN_RECORD open{};
  std::memcpy(open.address, d.ucIpAddress, 4);
  open.port = d.usPort;
  if (SameEndpoint(d, factory)) {
    // The address in the same /24 network one below the module's.
    std::memcpy(open.secondAddress, d.ucIpAddress, 4);
    open.secondAddress[3] = static_cast<uint8_t>(open.secondAddress[3] - 1);
    open.secondPort = 0;
  }
  open.value1 = 1;
  open.value2 = 1;
  open.value3 = 2;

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
  const std::string deviceName = "SOCK" + std::to_string(connectId + 1);
  result = made->OpenConnection(true, deviceName, &open, sizeof(open), task, record);
  if (result != 0) {
    made->ConcludeExtension(task, nullptr);
    delete made;
    XM_LOG(&GetLog(), XM_LOG_ERROR, "%s : OpenConnection failed (%d) : abort", label.c_str(), result);
    return result;
  }
  made->SetTimeout(10000);
  *connection = made;
  return 0;
}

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
