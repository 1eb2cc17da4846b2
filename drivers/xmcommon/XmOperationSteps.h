// The frame every xm operation shares: the call's input and output must be
// present exactly as the operation takes them, else CALL_NOTEXE (recorded),
// checked in Prepare, Poll and Finish; creating, deleting and killing the
// operation need nothing of it. Base is the skeleton's operation or a
// driver's base on it; Run (and, where it works, Prepare) is the
// operation's own.
#pragma once

#include <cstdint>

#include "CTCtrl.h"
#include "FuncObj.h"
#include "GDITypes.h"

template <class Base>
class CXmOperationSteps : public Base {
 public:
  CXmOperationSteps(const char* name, uint32_t operationId, CFuncObject* owner, bool needsInput,
                    bool needsOutput)
      : Base(name, owner->GetVDHandle(), owner->GetFuncHandle(), operationId, owner, false, false, true),
        m_bNeedsInput(needsInput),
        m_bNeedsOutput(needsOutput) {}

  int16_t Prepare(CCommTask* task, EXE_ERROR* record) override { return CheckParameters(task, record); }
  int16_t Poll(bool* repeat, CCommTask* task, EXE_ERROR* record) override {
    if (repeat != nullptr) *repeat = false;
    return CheckParameters(task, record);
  }
  int16_t Finish(int16_t, CCommTask* task, EXE_ERROR* record) override {
    return CheckParameters(task, record);
  }
  int16_t OnCreate(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnDelete(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnKill(CCommTask*, EXE_ERROR*) override { return 0; }

 protected:
  int16_t CheckParameters(CCommTask* task, EXE_ERROR* record) {
    if ((task->m_ptDataWrite != nullptr) != m_bNeedsInput ||
        (task->m_ptDataRead != nullptr) != m_bNeedsOutput)
      return this->SetError(GDIERROR_CALL_NOTEXE, task, record);
    return 0;
  }

 private:
  bool m_bNeedsInput;
  bool m_bNeedsOutput;
};
