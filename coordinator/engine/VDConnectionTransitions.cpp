// The virtual device's state and its automatic transitions: while the
// driver's hold flag is set, a call the state does not allow is preceded by
// the transition operations of the control virtual device that lead to a
// state allowing it. A transition accepted asynchronously defers the call,
// which its completion issues again.
#include <cstring>
#include <mutex>

#include "COErr.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "VDConnection.h"

using enginetext::ClearRecord;

namespace {

// The states each kind of call is allowed in.
struct TAllowed {
  int32_t kind;
  uint8_t states[7];  // indexed by state, 1 = allowed
};

constexpr TAllowed kAllowed[] = {
    {eCallConclude, {0, 1, 0, 0, 0, 0, 0}},
    {eCallCreateFuncObject, {0, 0, 1, 0, 0, 1, 0}},
    {eCallDeleteFuncObject, {0, 0, 0, 0, 0, 0, 1}},
    {eCallCreateCommObject, {0, 0, 1, 0, 0, 1, 0}},
    {eCallDeleteCommObject, {0, 0, 0, 0, 0, 0, 1}},
    {eCallExecute, {0, 0, 1, 0, 1, 1, 0}},
    {eCallRead, {0, 0, 1, 0, 1, 1, 0}},
    {eCallWrite, {0, 0, 1, 0, 1, 1, 0}},
    {eCallCancel, {0, 1, 1, 1, 1, 1, 1}},
    {eCallAbort, {0, 1, 1, 1, 1, 1, 1}},
    {eCallIdentify, {0, 1, 1, 1, 1, 1, 1}},
    {eCallStatus, {0, 1, 1, 1, 1, 1, 1}},
    {eCallWriteParameter, {0, 0, 1, 0, 0, 1, 0}},
    {eCallGoToWorking, {0, 0, 0, 0, 1, 0, 0}},
    {eCallGoToEvaluation, {0, 0, 0, 0, 0, 0, 1}},
    {eCallCreateDynCommObject, {0, 0, 1, 0, 1, 1, 0}},
    {eCallDeleteDynCommObject, {0, 0, 0, 0, 1, 1, 1}},
    {eCallDeleteDynFuncObject, {0, 0, 0, 0, 1, 1, 1}},
};

// The state a transition leads to, by its slot.
constexpr int32_t kStateAfter[GDIDRIVER::kTransitionCount] = {2, 3, 5, 4, 6, 2, 1};

bool IsAnyOf(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds) {
    if (k == kind) {
      return true;
    }
  }
  return false;
}

}  // namespace

void VDCONNECTION::FillStateTable() {
  std::memset(m_StateTable, 0, sizeof m_StateTable);
  for (const TAllowed& row : kAllowed) {
    std::memcpy(m_StateTable[row.kind], row.states, sizeof row.states);
  }
}

int32_t VDCONNECTION::NextTransition(int32_t state, int32_t kind) const {
  const bool gdi42 = m_pDriver->IsVersion42() != 0;
  switch (state) {
    case 1:
      return GDIDRIVER::eStartDefinition;
    case 2:
      return GDIDRIVER::eEndDefinition;
    case 3:
      if (IsAnyOf(kind, {eCallDeleteFuncObject, eCallDeleteCommObject, eCallGoToEvaluation, eCallDeleteDynCommObject,
                         eCallDeleteDynFuncObject})) {
        return GDIDRIVER::eEndWorking;
      }
      if (gdi42 && IsAnyOf(kind, {eCallCreateFuncObject, eCallCreateCommObject})) {
        return GDIDRIVER::eAddDefinition;
      }
      return GDIDRIVER::eStartWorking;
    case 4:
      return IsAnyOf(kind, {eCallCreateFuncObject, eCallCreateCommObject, eCallWriteParameter})
                 ? GDIDRIVER::eAddDefinition
                 : GDIDRIVER::eEndWorking;
    case 5:
      return gdi42 ? GDIDRIVER::eEndDefinition : GDIDRIVER::eStartWorking;
    case 6:
      return IsAnyOf(kind, {eCallCreateFuncObject, eCallCreateCommObject, eCallExecute, eCallRead, eCallWrite,
                            eCallWriteParameter, eCallGoToWorking, eCallCreateDynCommObject})
                 ? GDIDRIVER::eChangeDefinition
                 : GDIDRIVER::eClearAllObject;
    default:
      return -1;
  }
}

std::unique_lock<CCheckedRecursiveMutex> VDCONNECTION::LockCallStep() {
  if (m_pDriver == nullptr || m_pDriver->GetHoldFlag() == 0 || IsControlVD()) {
    return std::unique_lock<CCheckedRecursiveMutex>();
  }
  return LockPassingTestPoint(m_CallStepLock, eTestPointCallStepWaits, this);
}

int16_t VDCONNECTION::CheckTransition(int32_t callKind, uint8_t async, GDIINSTANCE* caller, GDIERROR* error) {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  if (m_pDriver == nullptr || m_pDriver->GetHoldFlag() == 0 || IsControlVD()) {
    return 0;
  }
  const int32_t state = m_State.load(std::memory_order_acquire);
  const bool knownState = state >= 1 && state <= 6;
  if (knownState && callKind >= 0 && callKind < kCallKindCount && m_StateTable[callKind][state] == 1) {
    return 0;
  }
  const int32_t transition = NextTransition(state, callKind);
  if (transition < 0) {
    return COCODE_TRANSITION_STATE;
  }
  return RunTransition(m_pDriver->GetTransitionOperation(transition), callKind, async, caller, error);
}

int16_t VDCONNECTION::RunTransition(GDIOPERATION* transition, int32_t callKind, uint8_t async, GDIINSTANCE* caller,
                                    GDIERROR* error) {
  CInstanceSharedLock lock(*this);
  ClearRecord(error);
  if (transition == nullptr) {
    return 0;
  }
  int16_t code = 0;
  {
    // The seven operations serve every connection of the driver: the
    // handle, the queued completion and the execution are one step.
    const std::unique_lock<CCheckedRecursiveMutex> step =
        LockPassingTestPoint(m_pDriver->GetTransitionLock(), eTestPointTransitionWaits, m_pDriver);
    GDIDATA* input = transition->GetInDataObj();
    uint8_t* block = input != nullptr && input->GetSize() >= sizeof(uint32_t) ? input->GetDataPtr() : nullptr;
    if (block == nullptr) {
      return COERR_MODULNOTFOUND;
    }
    const uint32_t handle = m_VDHandle;
    std::memcpy(block, &handle, sizeof handle);
    if (async != 0) {
      transition->QueueLocalComplete(TLocalComplete{this, static_cast<int16_t>(callKind), caller});
    }
    code = transition->ExecuteTransition(async, error);
  }
  if (code != 0) {
    return code > 0 ? COERR_ASYNC_OK : code;
  }
  ApplyTransition(m_pDriver->TransitionSlotOf(transition));
  return CheckTransition(callKind, async, caller, error);
}

void VDCONNECTION::ApplyTransition(int32_t slot) {
  if (slot < 0 || slot >= GDIDRIVER::kTransitionCount) {
    return;
  }
  m_State.store(kStateAfter[slot], std::memory_order_release);
  if (slot == GDIDRIVER::eClearAllObject) {
    DeleteAllDeviceFunctions();
  }
}

uint8_t VDCONNECTION::Complete(GDIINSTANCE* target, const TLocalComplete& context, GDIERROR* record) {
  {
    CInstanceSharedLock lock(*this);
    if (!lock.IsValid()) {
      return 1;
    }
    // A failed transition changes nothing and is not started over by the
    // deferred call; the owner hears of it as of any operation.
    if (record != nullptr && record->Returncode < 0) {
      return 1;
    }
    ApplyTransition(m_pDriver->TransitionSlotOf(target));
  }
  // Issued again without this connection's lock: a conclude that is done
  // at once deletes the connection.
  return Reissue(context.callKind, context.caller, record) == COERR_ASYNC_OK ? 0 : 1;
}

int16_t VDCONNECTION::Reissue(int32_t callKind, GDIINSTANCE* caller, GDIERROR* record) {
  if (caller == nullptr) {
    return 0;
  }
  switch (callKind) {
    case eCallConclude:
      return CloseVDConnection(1, record);
    case eCallCreateFuncObject: {
      auto* function = static_cast<GDIDEVICEFUNCTION*>(caller);
      const int16_t code = function->CreateOnDriver(1, function->GetCreateData(), record);
      if (code < 0) {
        // Its owner got 1 for it and holds it: the connection keeps it,
        // invalid, until its owner deletes it or the connection ends.
        AddDeviceFunction(function);
      }
      return code;
    }
    case eCallDeleteFuncObject:
    case eCallDeleteDynFuncObject:
      return static_cast<GDIDEVICEFUNCTION*>(caller)->DeleteGDIDeviceFunction(1, record);
    case eCallCreateCommObject:
    case eCallCreateDynCommObject: {
      auto* comObject = static_cast<GDICOMOBJECT*>(caller);
      GDIDATA* writeData = comObject->GetWriteDataObj();
      GDIDATA* readData = comObject->GetReadDataObj();
      return comObject->CreateOnDriver(1, writeData, readData, record);
    }
    case eCallDeleteCommObject:
    case eCallDeleteDynCommObject:
      return static_cast<GDICOMOBJECT*>(caller)->DeleteOnDriver(1, record);
    case eCallExecute:
      return static_cast<GDIOPERATION*>(caller)->Execute(1, record);
    case eCallRead:
      return static_cast<GDICOMOBJECT*>(caller)->Read(1, record);
    case eCallWrite:
    case eCallWriteParameter:
      return static_cast<GDICOMOBJECT*>(caller)->Write(1, record);
    case eCallCancel:
      return caller->Cancel(record);
    case eCallIdentify:
      return IdentifyAsync(record);
    case eCallStatus:
      return VDStatusAsync(record);
    default:
      return 0;
  }
}

int16_t VDCONNECTION::GoToWorking(GDIERROR* error) {
  return CheckTransition(eCallGoToWorking, 0, this, error);
}

int16_t VDCONNECTION::GoToEvaluation(GDIERROR* error) {
  return CheckTransition(eCallGoToEvaluation, 0, this, error);
}
