// The device's uses of the port-scanner and flash extension: looking up the
// serial port and running the firmware update, each a complete use of the
// extension that leaves nothing open.
#include "TessinA_Device.h"

// Runs one tidying step, logs it and folds its result into accumulator, where the first failure
// stays and a forced step's failure never enters. The step gets the caller's record only if
// nothing failed before and it is not forced, so a later error cannot overwrite the first one. The
// step's own result is returned even when forced.
template <class Step>
int16_t CTessinA_Device::FinishPortStep(const char* name, const char* what, int16_t& accumulator,
                                        CCommTask* task, EXE_ERROR* record, bool force, Step step) {
  const int16_t result = step(accumulator == 0 && !force ? record : nullptr);
  if (result != 0) {
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
               "     %s : CPortConnection::%s failed (%d - %s) %s", name, what, result,
               task->GetErrorText().c_str(), force ? ": ignore and continue" : "!");
  } else {
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
               "     %s : CPortConnection::%s successful finished.", name, what);
  }
  if (accumulator == 0) {
    accumulator = force ? 0 : result;
  }
  return result;
}

int16_t CTessinA_Device::ClosePortConnection(int16_t& accumulator, CCommTask* task, EXE_ERROR* record,
                                             bool force) {
  // Nothing open counts as success, so the caller goes on to conclude the extension.
  if (!m_Port.IsOpened()) {
    return 0;
  }
  return FinishPortStep("CTessinA_Device::ClosePortConnection", "CloseConnection", accumulator, task, record,
                        force, [&](EXE_ERROR* used) { return m_Port.CloseConnection(task, used); });
}

int16_t CTessinA_Device::ConcludePortConnection(int16_t& accumulator, CCommTask* task, EXE_ERROR* record,
                                                bool force) {
  if (m_Port.GetExtensionId() <= 0) {
    return 0;
  }
  return FinishPortStep("CTessinA_Device::ConcludePortConnection", "ConcludeExtension", accumulator, task,
                        record, force, [&](EXE_ERROR* used) { return m_Port.ConcludeExtension(task, used); });
}

// Each step towards the use runs only if the one before succeeded, but the tidying is attempted
// after any failure.
template <class Use>
int16_t CTessinA_Device::UsePortExtension(const char* name, CCommTask* task, EXE_ERROR* record, Use use) {
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, name, task);
  int16_t result = m_Port.InitiateTessinExtension(task, record);
  if (result == 0) {
    result = m_Port.OpenTessinConnection(task, record);
  }
  if (result == 0) {
    result = use();
  }
  // Errors while tidying up after a failed use are only logged.
  EXE_ERROR* tidy = result == 0 ? record : nullptr;
  // The extension is concluded only after the connection has closed. The test sees the result of
  // closing alone, not the accumulated one, so a failed use with a successful close still gets its
  // extension concluded.
  if (ClosePortConnection(result, task, tidy, false) == 0) {
    ConcludePortConnection(result, task, tidy, false);
  }
  if (result != 0) {
    result = task->SetError(result, record);
  }
  return trace.Leave(result);
}

int16_t CTessinA_Device::GetTessinPortNumber(uint8_t& port, CCommTask* task, EXE_ERROR* record) {
  // port is input as well: any number other than 0 is taken as already known and kept, so pass 0
  // to have it looked up.
  if (port != 0) {
    return 0;
  }
  return UsePortExtension("CTessinA_Device::GetTessinPortNumber", task, record,
                          [&] { return m_Port.ReadTessinPortNumber(port, task, record); });
}

int16_t CTessinA_Device::StartFlashProgram(uint32_t deviceId, uint16_t requiredVersion, CCommTask* task,
                                           EXE_ERROR* record) {
  return UsePortExtension("CTessinA_Device::StartFlashProgram", task, record,
                          [&] { return m_Port.StartFlashProgram(deviceId, requiredVersion, task, record); });
}
