// The steps of an xm attribute that only a few attributes fill: empty
// accept and report starts, one-pass read and write machines, and a write
// refused in its first step (CALL_NOTAVA with input data, CALL_NOTEXE
// without). Base is the skeleton's communication object or a driver's base
// on it.
#pragma once

#include <cstdint>

#include "CTCtrl.h"
#include "GDITypes.h"

template <class Base>
class CXmAttributeSteps : public Base {
 public:
  using Base::Base;

  int16_t _StartAccept(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _StartInfoReport(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _ReadStateRequest(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _ReadStateResponse(bool* more, bool*, CCommTask*, EXE_ERROR*) override {
    if (more != nullptr) *more = false;
    return 0;
  }
  int16_t _ReadStateEnd(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _WriteStateBegin(CCommTask* task, EXE_ERROR* record) override {
    return this->SetError(task->m_ptDataWrite != nullptr ? GDIERROR_CALL_NOTAVA : GDIERROR_CALL_NOTEXE, task,
                          record);
  }
  int16_t _WriteStateRequest(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _WriteStateResponse(bool* more, bool*, CCommTask*, EXE_ERROR*) override {
    if (more != nullptr) *more = false;
    return 0;
  }
  int16_t _WriteStateEnd(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _CreateCommObject(CCommTask*, EXE_ERROR*) override { return 0; }

 protected:
  // Gives the object the buffer into which its information reports read
  // the value, and starts no report: a report started later without a
  // buffer of its own (StartCallbackInfoReport) reads into it.
  void keepReportBuffer(void* buffer) {
    CCommTask probe(Placeholder_Call);
    this->StartInfoReportTimer(buffer, 0, 0, &probe, nullptr);
  }
};
