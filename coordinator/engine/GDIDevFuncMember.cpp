// The member base and the operations.
#include <cstring>
#include <new>

#include "COErr.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OrderThread.h"
#include "VDConnection.h"

using enginetext::ClearRecord;
using enginetext::Text;

namespace {

// The operation id that ClearAllObjectEffect reacts to; with any other id that method returns at
// once.
constexpr uint32_t kClearAllObject = 17;

}  // namespace

GDIDEVICEFUNCMEMBER::GDIDEVICEFUNCMEMBER(const STRING& name, const STRING& instanceName, int32_t kind,
                                         GDIDRIVER* driver, VDCONNECTION* connection,
                                         GDIDEVICEFUNCTION* deviceFunction)
    : GDIINSTANCE(name, instanceName, kind, driver), m_pVDConnection(connection), m_pDeviceFunction(deviceFunction) {}

GDIDEVICEFUNCMEMBER::GDIDEVICEFUNCMEMBER(uint32_t id, const STRING& instanceName, int32_t kind, GDIDRIVER* driver,
                                         VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction)
    : GDIINSTANCE(id, instanceName, kind, driver), m_pVDConnection(connection), m_pDeviceFunction(deviceFunction) {}

GDIDEVICEFUNCMEMBER::~GDIDEVICEFUNCMEMBER() {
  TakeOverTeardown();
  m_ObjSave.LockNonExclusive(true);
  // Both pointers may name the same object, which must then be deleted only once.
  if (m_pSecondData != m_pFirstData) {
    delete m_pSecondData;
  }
  delete m_pFirstData;
  m_pFirstData = nullptr;
  m_pSecondData = nullptr;
  m_ObjSave.UnLockNonExclusive();
}

uint32_t GDIDEVICEFUNCMEMBER::GetVDHandle() {
  return m_pVDConnection != nullptr ? m_pVDConnection->GetVDHandle() : 0;
}

uint32_t GDIDEVICEFUNCMEMBER::GetVDId() {
  return m_pVDConnection != nullptr ? m_pVDConnection->GetVDId() : 0;
}

uint32_t GDIDEVICEFUNCMEMBER::GetFOHandle() {
  return m_pDeviceFunction != nullptr ? m_pDeviceFunction->GetFOHandle() : 0;
}

GDIINSTANCE* GDIDEVICEFUNCMEMBER::GetGDIDeviceFunctionObject() {
  return m_pDeviceFunction;
}

// Both data trees are retired along with the member. When the two pointers name one object, its
// tree is visited twice.
void GDIDEVICEFUNCMEMBER::Retire() {
  Deactivate();
  MarkRetired();
  for (GDIDATA* data : {m_pFirstData, m_pSecondData}) {
    if (data != nullptr) {
      data->RetireTree();
    }
  }
}

void GDIDEVICEFUNCMEMBER::ReplaceDataObj(GDIDATA* data) {
  // When both pointers share one object, the old one lives on as m_pSecondData and only the first
  // pointer moves. Otherwise nothing else here refers to it and it is deleted.
  if (m_pFirstData != m_pSecondData) {
    delete m_pFirstData;
  }
  m_pFirstData = data;
}

void GDIDEVICEFUNCMEMBER::Adopt(GDIDATA* data) {
  // Null is allowed, since an operation may have no data on one side.
  if (data != nullptr) {
    data->SetVDConnection(m_pVDConnection);
    data->SetGDIDevFunction(m_pDeviceFunction);
  }
}

void GDIDEVICEFUNCMEMBER::RefreshAndMonitor(GDIDATA* data) {
  if (data == nullptr) {
    return;
  }
  // Refreshed before monitoring, so the monitor shows the values just brought in. The relaxed load
  // is enough because the flag only switches the output and guards no other data.
  data->RefreshData();
  if (g_bDataMonitor.load(std::memory_order_relaxed) != 0) {
    data->MonitorValues(m_InstanceName, nullptr);
  }
}

// After a successful execute of operation 17, deletes the device functions of the connection whose
// handle is the first field of the input data. RunCall calls it for calls finished at once,
// LeaveComplete for those finished later.
void GDIDEVICEFUNCMEMBER::ClearAllObjectEffect() {
  if (m_Id != kClearAllObject || m_pDriver == nullptr || m_pDriver->GetHoldFlag() != 0 || m_pFirstData == nullptr) {
    return;
  }
  const uint8_t* block = m_pFirstData->GetBoundDataPtr();
  // The handle takes four bytes, so a block of 2 bytes is refused before the copy could read past
  // its end.
  if (block == nullptr || m_pFirstData->GetSize() < sizeof(uint32_t)) {
    return;
  }
  uint32_t handle = 0;
  // Copied instead of read through a cast pointer, because the block is plain bytes with no
  // promise of alignment. On a little-endian machine the bytes 05 00 00 00 give handle 5.
  std::memcpy(&handle, block, sizeof handle);
  VDCONNECTION* connection = nullptr;
  // The operation's own connection would delete the operation while it
  // runs: that connection keeps its device functions.
  if (m_pDriver->FindVDConnectionByHandle(handle, connection) == 0 && connection != nullptr &&
      connection != m_pVDConnection) {
    connection->DeleteAllDeviceFunctions();
  }
}

// The lines are made only while the API protocol is on: their texts were
// most of a call's allocations.
void GDIDEVICEFUNCMEMBER::LogEntry(const char* function, const char* memberPart) {
  if (g_APIProtocol.GetOpenCount() == 0) {
    return;
  }
  const STRING vd = STRING("VD: ") + (m_pVDConnection != nullptr ? m_pVDConnection->GetInstanceName() : STRING(""));
  const STRING fo =
      STRING("FO: ") + (m_pDeviceFunction != nullptr ? m_pDeviceFunction->GetInstanceName() : STRING(""));
  const STRING member = STRING(memberPart) + m_InstanceName;
  g_APIProtocol.LogLine(function, Text(vd + STRING(" ") + fo + STRING(" ") + member));
}

int16_t GDIDEVICEFUNCMEMBER::LogExit(const char* function, const char* memberPart, GDIERROR* error, int16_t code,
                                     const char* name) {
  // The code is returned unchanged with logging on or off, so a caller can end with a return of
  // this call.
  if (g_APIProtocol.GetOpenCount() == 0) {
    return code;
  }
  const STRING vd = STRING("VD: ") + (m_pVDConnection != nullptr ? m_pVDConnection->GetInstanceName() : STRING(""));
  const STRING fo =
      STRING("FO: ") + (m_pDeviceFunction != nullptr ? m_pDeviceFunction->GetInstanceName() : STRING(""));
  if (name == nullptr) {
    // A name given by the caller wins. Otherwise -1003 is looked up with COErrName, COERR_ASYNC_OK
    // gets its own name, and a code such as -5 is logged without one.
    name = code <= -1000 ? COErrName(code) : (code == COERR_ASYNC_OK ? "COERR_ASYNC_OK" : nullptr);
  }
  g_APIProtocol.LogError(vd, fo, STRING(memberPart) + m_InstanceName, function, error, code, name);
  return code;
}

// The common path of a member's driver calls: log, lock, check the state, call, fetch the results,
// log again. The inner block ends before LogExit, so the call step and the instance lock are free
// by the time the result is logged.
int16_t GDIDEVICEFUNCMEMBER::RunCall(const char* function, const char* memberPart, int32_t callKind,
                                     int32_t callCode, uint8_t async, GDIERROR* error) {
  LogEntry(function, memberPart);
  // This value stands when the instance lock finds the member no longer valid, as neither branch
  // below then runs.
  int16_t code = COERR_INVALIDOBJECT;
  const char* name = nullptr;
  {
    auto step = m_pVDConnection->LockCallStep();
    CInstanceSharedLock lock(*this);
    ClearRecord(error);
    if (lock.IsValid() && IsInDeletionOnDriver()) {
      // Its function or connection is being deleted (the deletion let go of
      // the call step once the driver had returned it, and frees the API
      // objects next, which waits for this call): not a call for the driver.
      code = COERR_OBJECTLOCKED;
    } else if (lock.IsValid()) {
      // The result has three meanings: above zero the call is reported as COERR_ASYNC_OK without
      // calling the driver here, below zero it is refused and the driver turns the code into an
      // error, and zero lets it go on.
      const int16_t check = m_pVDConnection->CheckTransition(callKind, async, this, error);
      if (check > 0) {
        code = COERR_ASYNC_OK;
        name = "COERR_ASYNC_OK";
      } else if (check < 0) {
        code = m_pDriver->PrintDriverError(check, m_pResultRef, error);
        name = "ERROR";
      } else {
        EngineTestPoint(eTestPointCallStateChecked, this);
        code = CallDriver(callCode, async, 0, error, &step);
        // What a read or an execute brought back; a write brings nothing.
        if (code == 0 && callCode != CGDIORDERTHREAD::eWrite) {
          RefreshAndMonitor(m_pSecondData);
          if (callCode == CGDIORDERTHREAD::eExecute) {
            ClearAllObjectEffect();
          }
        }
      }
    }
  }
  return LogExit(function, memberPart, error, code, name);
}

// Finishes an asynchronous job on the member's side, according to the kind of call. A member that
// has become invalid in the meantime is left alone.
void GDIDEVICEFUNCMEMBER::LeaveComplete(TAsyncCom& job, GDIERROR& record) {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return;
  }
  switch (job.callCode) {
    case CGDIORDERTHREAD::eCreateCommObject:
      if (m_pDeviceFunction != nullptr) {
        // The cast is unchecked, so jobs with the create and delete codes must belong to a
        // GDICOMOBJECT. The device function learns of the object only now, when the create has
        // completed.
        m_pDeviceFunction->AddComObj(static_cast<GDICOMOBJECT*>(this));
      }
      break;
    case CGDIORDERTHREAD::eDeleteCommObject:
      if (m_pDeviceFunction != nullptr) {
        m_pDeviceFunction->RemoveComObj(static_cast<GDICOMOBJECT*>(this));
      }
      break;
    case CGDIORDERTHREAD::eExecute:
      RefreshAndMonitor(m_pSecondData);
      // The output is refreshed whatever the outcome, but device functions are deleted only if the
      // record reports no error.
      if (record.iQual == 0) {
        ClearAllObjectEffect();
      }
      break;
    case CGDIORDERTHREAD::eRead:
      RefreshAndMonitor(m_pSecondData);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ operations

GDIOPERATION::GDIOPERATION(const STRING& name, const STRING& instanceName, GDIDRIVER* driver,
                           VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction)
    : GDIDEVICEFUNCMEMBER(name, instanceName, eKindOperation, driver, connection, deviceFunction) {}

GDIOPERATION::GDIOPERATION(uint32_t id, const STRING& instanceName, GDIDRIVER* driver, VDCONNECTION* connection,
                           GDIDEVICEFUNCTION* deviceFunction)
    : GDIDEVICEFUNCMEMBER(id, instanceName, eKindOperation, driver, connection, deviceFunction) {}

GDIOPERATION::~GDIOPERATION() {
  TakeOverTeardown();
  // A completion the driver sends later finds no job of the operation; one
  // that holds it already uses it to its end.
  GDIDRIVER::ForgetJobs(this);
  // Holders must let go before the exclusive lock is taken and the operation invalidated. The base
  // destructor, which deletes the data objects, runs only after this body, so no holder loses its
  // data in mid-use.
  AwaitLetGo(eTestPointMemberAwaitsHolds);
  m_ObjSave.LockExclusive(true);
  InvalidateLocked();
  m_ObjSave.UnLockExclusive();
}

// Must come before InitOperation, which looks up the declaration by this id and builds the data
// objects from this pointer. The declaration is not copied, so it has to stay alive as long as it
// is used.
void GDIOPERATION::SetDCDParserObj(const DCDParser::COperation* operation, uint32_t id) {
  m_pDCDOperation = operation;
  SetId(id);
}

int16_t GDIOPERATION::InitOperation(GDIDATA*& inputData, GDIDATA*& outputData) {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  if (IsDCDAvailable() && m_pDeviceFunction != nullptr && m_pDeviceFunction->GetDCDParserObj() != nullptr) {
    DCDParser::COperation* declaration = nullptr;
    auto* interface = const_cast<DCDParser::CInterface*>(m_pDeviceFunction->GetDCDParserObj());
    // The lookup goes by id, and the declared name then replaces the one given to the constructor.
    // An id the interface does not declare ends the setup before any data is built.
    if (!interface->GetOperationByID(declaration, m_Id) || declaration == nullptr) {
      return COERR_OPERATIONNOTFOUND;
    }
    m_Name = STRING(declaration->GetName());
  }
  // Data is built from the declaration only if the caller supplies neither side. With an input
  // given and a null output, the else branch takes both as they are and the output stays null.
  if (inputData == nullptr && outputData == nullptr && m_pDCDOperation != nullptr) {
    auto* declaration = const_cast<DCDParser::COperation*>(m_pDCDOperation);
    // Results are collected here and stored in the member only when both sides have succeeded, so
    // a failure leaves the member's data pointers as they were.
    GDIDATA* built[2] = {};
    for (int side = 0; side < 2; ++side) {
      GDIDATA* data = nullptr;
      // The nothrow form turns a failed allocation into null, and the handler does the same for an
      // int thrown during construction, so both become COERR_MEMORY below.
      try {
        data = new (std::nothrow)
            GDIDATA(m_pDriver, VDCONNECTION::BindingOf(m_pVDConnection), m_pDeviceFunction, nullptr);
      } catch (int) {
        data = nullptr;
      }
      int16_t code = data != nullptr ? (side == 0 ? data->BuildFromOperationInput(declaration)
                                                  : data->BuildFromOperationOutput(declaration))
                                     : COERR_MEMORY;
      // An empty side is no error: code stays 0, the slot becomes null and the loop goes on to the
      // other side.
      if (code == 0 && data->GetDataType() == -1) {
        delete data;  // no parameters on this side
        data = nullptr;
      } else if (code == 0) {
        code = m_pDriver->AddMember(data);
      }
      if (code != 0) {
        delete data;
        // If the output fails after the input was built, the input is deleted too. If the input
        // itself fails, this slot is still null and the delete does nothing.
        delete built[0];
        return code;
      }
      built[side] = data;
    }
    m_pFirstData = built[0];
    m_pSecondData = built[1];
    inputData = built[0];
    outputData = built[1];
  } else {
    Adopt(inputData);
    Adopt(outputData);
    m_pFirstData = inputData;
    m_pSecondData = outputData;
  }
  if (m_pDeviceFunction != nullptr) {
    // Done last, so the device function is given only operations whose data pointers are already
    // set.
    m_pDeviceFunction->AddOperation(this);
  }
  return 0;
}

int16_t GDIOPERATION::Execute(uint8_t async, GDIERROR* error) {
  return RunCall("GDIOPERATION::Execute", "OP: ", eCallExecute, CGDIORDERTHREAD::eExecute, async, error);
}

// Goes straight to the driver, without the call step, CheckTransition, log lines or
// ClearAllObjectEffect that Execute gets from RunCall. Operation 17 run this way therefore deletes
// no device functions when the call returns.
int16_t GDIOPERATION::ExecuteTransition(uint8_t async, GDIERROR* error) {
  CInstanceSharedLock lock(*this);
  // Cleared before the validity test, so the caller finds no stale error in the record even when
  // the operation is refused.
  ClearRecord(error);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  const int16_t code = CallDriver(CGDIORDERTHREAD::eExecute, async, 0, error);
  if (code == 0) {
    RefreshAndMonitor(m_pSecondData);
  }
  return code;
}
