/*
 * Runs the two extension functions that find a device's serial port and start the flash program.
 * InitiateTessinExtension must succeed first, then OpenTessinConnection opens the scanner and
 * stores a numeric id for each function, and ReadTessinPortNumber and StartFlashProgram pass those
 * ids to RunFunction. An id of 0 means unresolved and is refused there. Failures are recorded
 * through the task, logged on the PROTOC layer and returned as the code that SetError answers.
 */
#include "PortConnection.h"

#include "CTCtrl.h"

namespace {

constexpr const char* kModule = "zuv_tessin_paext_433";
constexpr const char* kInterface = "SYSTEM";
constexpr const char* kScannerDevice = "PortScanner";
constexpr const char* kConnectionNameFunction = "GetTessinConnectionName";
constexpr const char* kFlashFunction = "ExecuteFlashProgram";
constexpr uint32_t kExecuteTimeoutMs = 100;
constexpr uint32_t kFlashTimeoutMs = 0xFFFFFFFFu;

}  // namespace

CPortConnection::CPortConnection(CDevice* device, CGDIError* errorObject, CTessinLogs& logs)
    : CConnection("Tessin[A]_PortConnection", 0, device, errorObject, false), m_Logs(logs) {}

CPortConnection::~CPortConnection() = default;

int16_t CPortConnection::OnOpened(bool, CCommTask*, EXE_ERROR*) {
  return 0;
}

// Reopening needs nothing beyond what opening does, so any work added to OnOpened applies here as
// well.
int16_t CPortConnection::OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) {
  return OnOpened(opened, task, record);
}

int16_t CPortConnection::OnClosing(bool, CCommTask*, EXE_ERROR*) {
  return 0;
}

int16_t CPortConnection::InitiateTessinExtension(CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CPortConnection::InitiateTessinExtension";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_PROTOC, kName, task);
  int16_t result = InitiateExtension(kModule, kInterface, task, record);
  if (result != 0) {
    // The answer of SetError replaces the raw result, so the log line and the caller both see the
    // code as recorded. The error text is read only after this, since it belongs to the recorded
    // error.
    result = task->SetError(result, record);
    TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
               "     %s : InitiateExtension <%s::%s> failed (%d - %s) : abort", kName, kModule, kInterface,
               result, task->GetErrorText().c_str());
    return trace.Leave(result);
  }
  TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_INFO,
             "     %s : InitiateExtension <%s::%s> successful finished.", kName, kModule, kInterface);
  return trace.Leave(0);
}

int16_t CPortConnection::ResolveFunction(const char* name, const char* caller, uint32_t& id, CCommTask* task,
                                         EXE_ERROR* record) {
  uint32_t resolved = 0;
  // Function id 0 is the lookup itself: the name goes in as input and the id comes back in the
  // output. The const_cast is there because Execute takes its input through a non-const pointer.
  int16_t result = Execute(0, const_cast<char*>(name), &resolved, 0, kExecuteTimeoutMs, task, record);
  if (result != 0) {
    // Clearing the id makes a later RunFunction stop at its zero check instead of calling with an
    // id from an earlier opening.
    id = 0;
    result = task->SetError(result, record);
    TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
               "     %s : IOExecuteSYNC <%s> failed (%d - %s) : abort (%d)", caller, name, result,
               task->GetErrorText().c_str(), result);
    // The close gets no record, so the caller's record is not handed to it after the resolve
    // failure was stored there. What the close answers is ignored; the caller receives the resolve
    // failure.
    CloseConnection(task, nullptr);
    return result;
  }
  id = resolved;
  return 0;
}

int16_t CPortConnection::OpenTessinConnection(CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CPortConnection::OpenTessinConnection";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_PROTOC, kName, task);
  const uint8_t settings[2] = {0, 0};
  int16_t result = OpenConnection(true, kScannerDevice, settings, sizeof(settings), task, record);
  if (result != 0) {
    result = task->SetError(result, record);
    TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
               "     %s : OpenConnection <%s> failed (%d - %s) : abort (%d)", kName, kScannerDevice, result,
               task->GetErrorText().c_str(), result);
    return trace.Leave(result);
  }
  TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_INFO,
             "     %s : OpenConnection <%s> successful finished.", kName, kScannerDevice);
  result = ResolveFunction(kConnectionNameFunction, kName, m_ConnectionNameFunction, task, record);
  // After a failed first lookup the connection is already closed, so the second one is not
  // attempted.
  if (result == 0) {
    result = ResolveFunction(kFlashFunction, kName, m_FlashFunction, task, record);
  }
  return trace.Leave(result);
}

int16_t CPortConnection::RunFunction(const char* caller, uint32_t id, void* input, void* output,
                                     uint32_t timeoutMs, CCommTask* task, EXE_ERROR* record) {
  // Catches a run before a successful OpenTessinConnection, as both ids start at 0. It matters
  // because Execute with id 0 would perform a name lookup with this input.
  if (id == 0) {
    const int16_t result = task->SetError(GDIERROR_EXE_RE_OTHER, record);
    TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
               "     %s : IOExecuteSYNC, invalid function ID <%u>, (%d - %s) : abort (%d)", caller, id,
               result, task->GetErrorText().c_str(), result);
    return result;
  }
  int16_t result = Execute(id, input, output, 0, timeoutMs, task, record);
  if (result != 0) {
    result = task->SetError(result, record);
    TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
               "     %s : IOExecuteSYNC <%u> failed (%d - %s) : abort (%d)", caller, id, result,
               task->GetErrorText().c_str(), result);
  }
  return result;
}

int16_t CPortConnection::ReadTessinPortNumber(uint8_t& port, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CPortConnection::ReadTessinPortNumber";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_PROTOC, kName, task);
  // The answer lands in a local first, so the caller's port keeps its value when the call fails.
  uint8_t number = 0;
  int16_t result =
      RunFunction(kName, m_ConnectionNameFunction, nullptr, &number, kExecuteTimeoutMs, task, record);
  if (result == 0) {
    port = number;
  }
  return trace.Leave(result);
}

int16_t CPortConnection::StartFlashProgram(uint32_t deviceId, uint16_t requiredVersion, CCommTask* task,
                                           EXE_ERROR* record) {
  static constexpr const char* kName = "CPortConnection::StartFlashProgram";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_PROTOC, kName, task);
  // Zeroing the whole request gives the two unset bytes a defined value before the 8 bytes are
  // passed on.
  TessinFlashRequest request{};
  request.requiredVersion = requiredVersion;
  // Device id 0x3C51 gives flash type 1 and 0x3C52 gives 2; any other id is sent as 0 rather than
  // refused here.
  request.flashType = deviceId == 0x3C51 ? 1 : deviceId == 0x3C52 ? 2 : 0;
  return trace.Leave(RunFunction(kName, m_FlashFunction, &request, nullptr, kFlashTimeoutMs, task, record));
}
