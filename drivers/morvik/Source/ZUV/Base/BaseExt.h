// The bases of the xm operations and attributes: operations and attributes
// that send no information reports are plain skeleton objects; an attribute
// that reports keeps a pending and a reported value and hands the pending
// one to the coordinator through the virtual device's report queue.
#pragma once

#include <cstdint>
#include <string>

#include "CommObj.h"
#include "GDIMutex.h"
#include "Operation.h"
#include "XmDriverPort.h"

class CVD5000_xm;
class CGdiLog;

// The trace frame of an attribute's step or an operation's Run at TRACE
// level: "===API===...", "-->> %s"; on exit "<<-- %s (OK)" or
// "<<-- %s (%d : %s)" (code and the call's error text), then
// "===API-END===...". Leave answers the code.
void XmApiEnter(CGdiLog* log, const CXmLabel& label);
int16_t XmApiLeave(CGdiLog* log, const CXmLabel& label, int16_t code, CCommTask* task);

class COP_Base : public COperation {
 public:
  using COperation::COperation;
};

class CCO_Base : public CCommObject {
 public:
  using CCommObject::CCommObject;
};

class CCO_BaseIr : public CCO_Base, public CXmReportHooks {
 public:
  CCO_BaseIr(const char* name, uint32_t vdIdentity, uint32_t funcIdentity, uint32_t member, CFuncObject* owner,
             bool parameter, bool readOnly, bool undefined, bool synchronised, bool log);
  // Withdraws the attribute from its virtual device's report queue. The
  // queue's server calls the attribute's own operations: a derived
  // attribute withdraws before its own part goes (in its _DeleteCommObject
  // and _KillCommObject, or its destructor).
  ~CCO_BaseIr() override;

  // Empties the attribute's entries in its virtual device's queue and waits
  // for a report of it that the queue's server has begun.
  void withdrawFromIrList();

  // Reports the pending value unless it was reported already; the pending
  // value becomes the reported one whether or not the report went out.
  int16_t sendNextInfReport(CCommTask* task, EXE_ERROR* record) override;
  CCommObject& reportObject() override { return *this; }

  // The xm virtual device of the owner, or null.
  CVD5000_xm* getXmVD() const;

 protected:
  CGDIMutex m_CompletionMutex;

 private:
  CXmLabel Label(const char* method) const;
};
