#include "BaseExt.h"

#include "CTCtrl.h"
#include "GdiLog.h"
#include "IrList.h"
#include "VD5000_xm.h"

CCO_BaseIr::CCO_BaseIr(const char* name, uint32_t vdIdentity, uint32_t funcIdentity, uint32_t member,
                       CFuncObject* owner, bool parameter, bool readOnly, bool undefined, bool synchronised,
                       bool log)
    : CCO_Base(name, vdIdentity, funcIdentity, member, owner, parameter, readOnly, undefined, synchronised, log),
      m_CompletionMutex(10000, "IR-Completion-Mutex") {}

CCO_BaseIr::~CCO_BaseIr() {
  if (CVD5000_xm* vd = getXmVD(); vd != nullptr) {
    const std::string label = Label("destructor");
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

std::string CCO_BaseIr::Label(const char* method) const {
  return XmTraceLabel(this, "CCO_BaseIr", method);
}

int16_t CCO_BaseIr::sendNextInfReport(CCommTask* task, EXE_ERROR* record) {
  CVD5000_xm* vd = getXmVD();
  CGdiLog* log = vd != nullptr ? &vd->getLogger(0) : nullptr;
  const std::string label = Label("sendNextInfReport");
  const char* name = GetNameCStr();
  XM_LOG(log, XM_LOG_TRACE, "-->> %s", label.c_str());
  auto exit = [&](int16_t code) {
    if (code == 0) {
      XM_LOG(log, XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
    } else {
      XM_LOG(log, XM_LOG_TRACE, "<<-- %s (%d : %s)", label.c_str(), code,
             task != nullptr ? task->GetErrorText().c_str() : "");
    }
    return code;
  };
  if (int16_t r = m_CompletionMutex.Lock(); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : Didn't get %s (%d) : abort", label.c_str(), m_CompletionMutex.GetNameCStr(), r);
    SetError(r, task, record);
    return exit(r);
  }
  struct Unlock {
    CGDIMutex& mutex;
    ~Unlock() { mutex.Unlock(); }
  } unlock{m_CompletionMutex};
  void* data = getNextDataForIr();
  if (data == nullptr) {
    XM_LOG(log, XM_LOG_ERROR,
           "     %s : getNextDataForIr() on %s returned a null data object : abort with no InfReport", label.c_str(),
           name);
    return exit(0);
  }
  if (areNextDataSignaled()) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : areNextDataSignaled() : data on %s already signaled : abort with no error",
           label.c_str(), name);
    XM_LOG(log, XM_LOG_INFO, "     %s : before onNextDataSignaled()", label.c_str());
    onNextDataSignaled(data);
    XM_LOG(log, XM_LOG_INFO, "     %s : after onNextDataSignaled()", label.c_str());
    return exit(0);
  }
  if (int16_t r = IsCallbackInfoReportAllowed(task, record); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : IsCallbackInfoReportAllowed() on %s failed (%d) : abort", label.c_str(), name,
           r);
    onNextDataSignaled(data);
    SetError(r, task, record);
    return exit(r);
  }
  XM_LOG(log, XM_LOG_INFO, "     %s : try CallbackInfoReport() on '%s' ...", label.c_str(), name);
  if (int16_t r = CallbackInfoReport(task, data, record, true); r != 0) {
    XM_LOG(log, XM_LOG_ERROR, "     %s : CallbackInfoReport() on '%s' failed (%d) : abort", label.c_str(), name, r);
    onNextDataSignaled(data);
    SetError(r, task, record);
    return exit(r);
  }
  XM_LOG(log, XM_LOG_INFO, "     %s : CallbackInfoReport() on '%s' returned with %d", label.c_str(), name, 0);
  onNextDataSignaled(data);
  return exit(0);
}
