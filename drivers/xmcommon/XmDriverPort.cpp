/*
 * Connects the shared control code to the driver's port and carries a pending attribute value to
 * the coordinator. XmSendNextInfReport holds the completion mutex from fetching the record until
 * it is marked as reported, so the hooks and the callback run under that lock. Its log lines pass
 * through XmLog, which asks the port's threshold before formatting. CXmLabel builds the method
 * label once and keeps it for later lines.
 */
#include "XmDriverPort.h"

#include <cinttypes>
#include <cstdio>

#include "CTCtrl.h"
#include "CommObj.h"
#include "VD.h"

// A cross-cast: the port is a separate base of the driver's virtual device, so only the runtime
// type can reveal it. A null vd gives null.
CXmDriverPort* XmDriverPortOf(CVD* vd) {
  return dynamic_cast<CXmDriverPort*>(vd);
}

void XmLog(CXmDriverPort* port, int32_t level, const char* format, ...) {
  if (port == nullptr || !port->xmLogPasses(level)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  port->xmLogLine(level, line);
}

const char* CXmLabel::c_str() const {
  if (m_bMade) return m_Text;
  // "hx%08" PRIxPTR "::%s::%s", written piece by piece.
  char* out = m_Text;
  // Keeps the last byte for the terminator, so at most 511 characters are written.
  char* const end = m_Text + kSize - 1;
  const auto put = [&](const char* text) {
    for (; text != nullptr && *text != '\0' && out < end; ++text) *out++ = *text;
  };
  put("hx");
  char digits[2 * sizeof(uintptr_t)];
  size_t n = 0;
  // Digits come out lowest first and are then copied backwards; n < 8 pads with zeros. Address
  // 0x1a2b is stored as "b2a10000" and written as "00001a2b".
  for (uintptr_t address = reinterpret_cast<uintptr_t>(m_pObject); address != 0 || n < 8; address >>= 4) {
    digits[n++] = "0123456789abcdef"[address & 0xF];
  }
  while (n > 0 && out < end) *out++ = digits[--n];
  put("::");
  put(m_pClass);
  put("::");
  put(m_pMethod);
  *out = '\0';
  m_bMade = true;
  return m_Text;
}

std::string XmTraceLabel(const void* object, const char* className, const char* method) {
  return CXmLabel(object, className, method).c_str();
}

int16_t XmTraceExit(CXmDriverPort* port, const CXmLabel& label, int16_t code, CCommTask* task) {
  if (code == 0) {
    XmLog(port, XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  } else if (port != nullptr && port->xmLogPasses(XM_LOG_TRACE)) {
    XmLog(port, XM_LOG_TRACE, "<<-- %s (%d : %s)", label.c_str(), code,
          task != nullptr ? task->GetErrorText().c_str() : "");
  }
  return code;
}

int16_t XmSendNextInfReport(CXmReportHooks& attribute, CGDIMutex& completionMutex, CXmDriverPort* port,
                            const CXmLabel& label, CCommTask* task, EXE_ERROR* record) {
  CCommObject& object = attribute.reportObject();
  const char* name = object.GetNameCStr();
  XmLog(port, XM_LOG_TRACE, "-->> %s", label.c_str());
  if (int16_t r = completionMutex.Lock(); r != 0) {
    XmLog(port, XM_LOG_ERROR, "     %s : Didn't get %s (%d) : abort", label.c_str(),
          completionMutex.GetNameCStr(), r);
    object.SetError(r, task, record);
    return XmTraceExit(port, label, r, task);
  }
  // Declared only after Lock succeeded, so each return below unlocks, after its exit line is
  // logged.
  struct Unlock {
    CGDIMutex& mutex;
    ~Unlock() { mutex.Unlock(); }
  } unlock{completionMutex};
  void* data = attribute.getNextDataForIr();
  if (data == nullptr) {
    XmLog(port, XM_LOG_ERROR,
          "     %s : getNextDataForIr() on %s returned a null data object : abort with no InfReport", label.c_str(),
          name);
    return XmTraceExit(port, label, 0, task);
  }
  if (attribute.areNextDataSignaled()) {
    XmLog(port, XM_LOG_ERROR,
          "     %s : areNextDataSignaled() : data on %s already signaled : abort with no error", label.c_str(), name);
    XmLog(port, XM_LOG_INFO, "     %s : before onNextDataSignaled()", label.c_str());
    attribute.onNextDataSignaled(data);
    XmLog(port, XM_LOG_INFO, "     %s : after onNextDataSignaled()", label.c_str());
    return XmTraceExit(port, label, 0, task);
  }
  if (int16_t r = object.IsCallbackInfoReportAllowed(task, record); r != 0) {
    XmLog(port, XM_LOG_ERROR, "     %s : IsCallbackInfoReportAllowed() on %s failed (%d) : abort",
          label.c_str(), name, r);
    // A refused report still consumes the value, as does a failed one below.
    attribute.onNextDataSignaled(data);
    object.SetError(r, task, record);
    return XmTraceExit(port, label, r, task);
  }
  XmLog(port, XM_LOG_INFO, "     %s : try CallbackInfoReport() on '%s' ...", label.c_str(), name);
  int16_t reported;
  {
    // The inner scope ends the call-out before the outcome is logged.
    CXmLogCallOut out(port);
    reported = object.CallbackInfoReport(task, data, record, true);
  }
  if (int16_t r = reported; r != 0) {
    XmLog(port, XM_LOG_ERROR, "     %s : CallbackInfoReport() on '%s' failed (%d) : abort", label.c_str(),
          name, r);
    attribute.onNextDataSignaled(data);
    object.SetError(r, task, record);
    return XmTraceExit(port, label, r, task);
  }
  XmLog(port, XM_LOG_INFO, "     %s : CallbackInfoReport() on '%s' returned with %d", label.c_str(), name, 0);
  attribute.onNextDataSignaled(data);
  return XmTraceExit(port, label, 0, task);
}
