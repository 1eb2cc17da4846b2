// What the shared xm control layer (the callback-control and inspection
// function objects) needs of the driver it is linked into: the driver's own
// result codes of the callback control, its log, the state of the link to
// the module, and the path by which a queued inspection status reaches the
// coordinator. A driver's xm virtual device implements the port; the shared
// objects find it through their CVD.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "GDIMutex.h"
#include "GDITypes.h"
#include "XmLogLevels.h"

class CVD;
class CCommObject;
class CCommTask;


// The result codes of the callback control, which each driver numbers in
// its own code table.
enum class EXmCallbackCode {
  NoReference,   // the member names no attribute, or one not created
  NoInfoReport,  // no information-report callback at GDI_Attach
  NoAccept,      // no accept callback at GDI_Attach
  NotSupported,  // the attribute has no accept or information report
};

// An attribute whose pending value a report queue hands to the coordinator.
class CXmReportHooks {
 public:
  // True when the pending value is the one reported last.
  virtual bool areNextDataSignaled() = 0;
  // The record to report, or null when there is nothing to report.
  virtual void* getNextDataForIr() = 0;
  // Takes the record as the reported value.
  virtual void onNextDataSignaled(void* data) = 0;
  // Reports the pending value unless it was reported already (the queue's
  // service calls it).
  virtual int16_t sendNextInfReport(CCommTask* task, EXE_ERROR* record) = 0;
  // The attribute itself.
  virtual CCommObject& reportObject() = 0;

 protected:
  ~CXmReportHooks() = default;
};

class CXmDriverPort {
 public:
  virtual int16_t xmCallbackCode(EXmCallbackCode which) const = 0;
  // Whether a line of the level would be written at all.
  virtual bool xmLogPasses(int32_t level) = 0;
  // Writes one formatted line to the virtual device's driver log.
  virtual void xmLogLine(int32_t level, const char* text) = 0;
  // Around a report's call into the application: the first writes what the
  // calling thread's log holds back and lets the lines the application's
  // calls cause be written at once; the second, with what the first gave,
  // goes back to holding (a log that writes each line at once has neither).
  virtual void* xmLogSuspend() { return nullptr; }
  virtual void xmLogResume(void*) {}
  // Whether the link to the module is up.
  virtual bool xmIsConnected() = 0;
  // Hands the attribute to the driver's report path, which later calls its
  // sendNextInfReport once.
  virtual int16_t xmQueueReport(CXmReportHooks* attribute, CCommTask* task, EXE_ERROR* record) = 0;
  // Withdraws every pending report of the attribute and waits for one that
  // is being sent, so that the attribute may go.
  virtual void xmWithdrawReports(CXmReportHooks* attribute) = 0;

 protected:
  ~CXmDriverPort() = default;
};

// The port of the virtual device, or null when it has none.
CXmDriverPort* XmDriverPortOf(CVD* vd);

// Around a call into the application (a report): the port's log holds
// nothing back while it lives.
class CXmLogCallOut {
 public:
  explicit CXmLogCallOut(CXmDriverPort* port)
      : m_pPort(port), m_pHeld(port != nullptr ? port->xmLogSuspend() : nullptr) {}
  ~CXmLogCallOut() {
    if (m_pPort != nullptr) m_pPort->xmLogResume(m_pHeld);
  }
  CXmLogCallOut(const CXmLogCallOut&) = delete;
  CXmLogCallOut& operator=(const CXmLogCallOut&) = delete;

 private:
  CXmDriverPort* m_pPort;
  void* m_pHeld;
};

// A line at the level through the port (nothing without one).
void XmLog(CXmDriverPort* port, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// "hx<address, at least 8 hexadecimal digits>::<class>::<method>", the label
// of the trace lines "-->> %s" and "<<-- %s (OK)" and of a method's message
// lines. Made only when c_str is first asked for, which a log line that the
// threshold drops never does, and then in the object itself: a traced call
// costs no formatting and no heap for its label. The class and method texts
// must outlive the label.
class CXmLabel {
 public:
  CXmLabel(const void* object, const char* className, const char* method)
      : m_pObject(object), m_pClass(className), m_pMethod(method) {}
  const char* c_str() const;

 private:
  static constexpr size_t kSize = 512;  // with the terminator; longer ones are cut

  const void* m_pObject;
  const char* m_pClass;
  const char* m_pMethod;
  mutable bool m_bMade = false;
  mutable char m_Text[kSize];
};

// The label as a text of its own.
std::string XmTraceLabel(const void* object, const char* className, const char* method);

// The exit line of a traced method: "<<-- %s (OK)" for 0, else
// "<<-- %s (%d : %s)" with the call's error text. Answers code.
int16_t XmTraceExit(CXmDriverPort* port, const CXmLabel& label, int16_t code, CCommTask* task);

// The report of the pending value of an attribute under its completion
// mutex: nothing when it was reported already, else the coordinator's
// information report when the attribute's switch and the phase allow one.
// The pending value counts as reported afterwards whatever the outcome.
int16_t XmSendNextInfReport(CXmReportHooks& attribute, CGDIMutex& completionMutex, CXmDriverPort* port,
                            const CXmLabel& label, CCommTask* task, EXE_ERROR* record);
