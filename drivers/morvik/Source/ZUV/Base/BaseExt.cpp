/*
 * Brackets API steps in trace lines and ties a reporting attribute to the report queue of its xm
 * virtual device. The attribute looks that device up afresh at each use. Its destructor takes it
 * out of the queue, and sendNextInfReport leaves the work to XmSendNextInfReport, passing the
 * attribute's own completion mutex.
 */
#include "BaseExt.h"

#include "CTCtrl.h"
#include "GdiLog.h"
#include "IrList.h"
#include "VD5000_xm.h"

void XmApiEnter(CGdiLog* log, const CXmLabel& label) {
  XM_LOG(log, XM_LOG_TRACE, "===API===========================");
  XM_LOG(log, XM_LOG_TRACE, "-->> %s", label.c_str());
}

// Hands the code back unchanged, so that a step can end by returning this call. A code of -5
// without a task is logged as "(-5 : )".
int16_t XmApiLeave(CGdiLog* log, const CXmLabel& label, int16_t code, CCommTask* task) {
  if (code == 0) {
    XM_LOG(log, XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  } else {
    XM_LOG(log, XM_LOG_TRACE, "<<-- %s (%d : %s)", label.c_str(), code,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  XM_LOG(log, XM_LOG_TRACE, "===API-END=======================");
  return code;
}

CCO_BaseIr::CCO_BaseIr(const char* name, uint32_t vdIdentity, uint32_t funcIdentity, uint32_t member,
                       CFuncObject* owner, bool parameter, bool readOnly, bool undefined, bool synchronised,
                       bool log)
    : CCO_Base(name, vdIdentity, funcIdentity, member, owner, parameter, readOnly, undefined, synchronised, log),
      m_CompletionMutex(10000, "IR-Completion-Mutex") {}

CCO_BaseIr::~CCO_BaseIr() {
  // Without an xm virtual device there is no queue to leave and no logger to write to, so the
  // trace lines are skipped too.
  if (CVD5000_xm* vd = getXmVD(); vd != nullptr) {
    const CXmLabel label = Label("destructor");
    XM_LOG(&vd->getLogger(0), XM_LOG_TRACE, "-->> %s", label.c_str());
    withdrawFromIrList();
    XM_LOG(&vd->getLogger(0), XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  }
}

void CCO_BaseIr::withdrawFromIrList() {
  if (CVD5000_xm* vd = getXmVD(); vd != nullptr) vd->getIrList().remove(this);
}

CVD5000_xm* CCO_BaseIr::getXmVD() const {
  return dynamic_cast<CVD5000_xm*>(GetVD());
}

CXmLabel CCO_BaseIr::Label(const char* method) const {
  return CXmLabel(this, "CCO_BaseIr", method);
}

int16_t CCO_BaseIr::sendNextInfReport(CCommTask* task, EXE_ERROR* record) {
  return XmSendNextInfReport(*this, m_CompletionMutex, getXmVD(), Label("sendNextInfReport"), task, record);
}
