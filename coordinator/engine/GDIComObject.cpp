// Communication objects: made and deleted on the driver, read and written,
// and the values of the driver's accepts and information reports.
#include <cstdio>
#include <new>

#include "COErr.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "OrderThread.h"
#include "VDConnection.h"

using enginetext::ClearRecord;
using enginetext::Text;

namespace {

// A tree of the declaration's data type; with its own flat block when
// asked. Null when it cannot be made (code says why).
GDIDATA* BuildFromDeclaration(GDIDRIVER* driver, const DCDParser::CAttParam* declaration, bool ownBlock,
                              int16_t& code) {
  DCDParser::CDataType* type = nullptr;
  if (declaration == nullptr || !declaration->GetDataType(type) || type == nullptr) {
    code = COERR_MEMORY;
    return nullptr;
  }
  GDIDATA* data = nullptr;
  code = driver->CreateDataType(type, data);
  if (code != 0) {
    return nullptr;
  }
  if (ownBlock) {
    code = data->AllocateData();
    if (code != 0) {
      delete data;
      return nullptr;
    }
  }
  return data;
}

}  // namespace

GDICOMOBJECT::GDICOMOBJECT(const STRING& name, const STRING& instanceName, GDIDRIVER* driver,
                           VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction, int32_t kind,
                           uint8_t readOnly)
    : GDIDEVICEFUNCMEMBER(name, instanceName, kind, driver, connection, deviceFunction), m_bReadOnly(readOnly) {
  Register();
}

GDICOMOBJECT::GDICOMOBJECT(uint32_t id, const STRING& name, const STRING& instanceName, GDIDRIVER* driver,
                           VDCONNECTION* connection, GDIDEVICEFUNCTION* deviceFunction, int32_t kind,
                           uint8_t readOnly)
    : GDIDEVICEFUNCMEMBER(id, instanceName, kind, driver, connection, deviceFunction), m_bReadOnly(readOnly) {
  m_Name = name;
  Register();
}

void GDICOMOBJECT::Register() {
  m_GlobObjId = GDIDRIVER::NextGlobalObjectId();
  GDIDRIVER::RegisterComObject(m_GlobObjId, this);
}

GDICOMOBJECT::~GDICOMOBJECT() {
  TakeOverTeardown();
  // Accepts and reports find it no more, nor does its pending job; a
  // completion that holds it already uses it to its end.
  GDIDRIVER::ForgetComObject(this);
  AwaitLetGo(eTestPointMemberAwaitsHolds);
  m_ObjSave.LockExclusive(true);
  if (m_pSecondData != m_pFirstData) {
    delete m_pSecondData;
  }
  delete m_pFirstData;
  m_pFirstData = nullptr;
  m_pSecondData = nullptr;
  delete m_pIRData;
  m_pIRData = nullptr;
  delete m_pAcceptData;
  m_pAcceptData = nullptr;
  if (IsObjectValid() != 0 && m_pDeviceFunction != nullptr && m_pDeviceFunction->IsObjectValid() != 0 &&
      m_pVDConnection != nullptr) {
    m_pVDConnection->CheckTransition(
        m_pDeviceFunction->IsDynFO() != 0 ? eCallDeleteDynCommObject : eCallDeleteCommObject, 0, this, nullptr);
    AwaitDriverCallEnd(CallDriverDeleting(CGDIORDERTHREAD::eDeleteCommObject, 0, nullptr));
  }
  InvalidateLocked();
  m_ObjSave.UnLockExclusive();
}

void GDICOMOBJECT::Retire() {
  GDIDRIVER::ForgetComObject(this);
  GDIDEVICEFUNCMEMBER::Retire();
  for (GDIDATA* data : {m_pIRData, m_pAcceptData}) {
    if (data != nullptr) {
      data->RetireTree();
    }
  }
}

bool GDICOMOBJECT::IsParameter() {
  if (m_pDCDAttParam != nullptr) {
    return m_pDCDAttParam->IsParameter() != 0;
  }
  return m_Kind == eKindParameter;
}

void GDICOMOBJECT::SetAttParam(const DCDParser::CAttParam* declaration, uint32_t id) {
  m_pDCDAttParam = declaration;
  if (m_Name.IsBlank() && declaration != nullptr) {
    SetName(STRING(declaration->GetName()));
  }
  SetId(id);
}

// ------------------------------------------------------------ on the driver

int16_t GDICOMOBJECT::CreateCommon(uint8_t async, GDIERROR* error,
                                   std::unique_lock<CCheckedRecursiveMutex>& callStep) {
  const bool dynamic = m_pDeviceFunction != nullptr && m_pDeviceFunction->IsDynFO() != 0;
  int16_t code =
      m_pVDConnection->CheckTransition(dynamic ? eCallCreateDynCommObject : eCallCreateCommObject, async, this, error);
  if (code > 0) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_ASYNC_OK;
  }
  code = code < 0 ? m_pDriver->PrintDriverError(code, m_pResultRef, error)
                  : CallDriver(CGDIORDERTHREAD::eCreateCommObject, async, 0, error, &callStep);
  if (code == 0 && m_pDeviceFunction != nullptr) {
    m_pDeviceFunction->AddComObj(this);
  }
  m_ObjSave.UnLockNonExclusive();
  if (code < 0) {
    Deactivate();
  }
  return code;
}

int16_t GDICOMOBJECT::CreateOnDriver(uint8_t async, GDIDATA*& writeData, GDIDATA*& readData, GDIERROR* error) {
  // Before the object's lock, as every call of the connection takes it.
  auto step = m_pVDConnection->LockCallStep();
  m_ObjSave.LockNonExclusive(true);
  ClearRecord(error);
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_INVALIDOBJECT;
  }
  if (writeData != nullptr || readData != nullptr || m_pDCDAttParam == nullptr) {
    m_pFirstData = writeData;
    m_pSecondData = readData;
    Adopt(writeData);
    Adopt(readData);
    if (writeData != nullptr && writeData->GetInstanceName().IsBlank()) {
      writeData->SetInstanceName(m_Name);
    }
    if (readData != nullptr) {
      readData->SetName(m_Name);
    }
  } else {
    m_bReadOnly = m_pDCDAttParam->IsReadOnly();
    int16_t code = 0;
    m_pFirstData = BuildFromDeclaration(m_pDriver, m_pDCDAttParam, true, code);
    if (m_pFirstData != nullptr) {
      m_pFirstData->SetName(m_Name);
      m_pSecondData = BuildFromDeclaration(m_pDriver, m_pDCDAttParam, true, code);
    }
    if (m_pSecondData == nullptr) {
      m_ObjSave.UnLockNonExclusive();
      return code != 0 ? code : COERR_MEMORY;
    }
    Adopt(m_pFirstData);
    Adopt(m_pSecondData);
    writeData = m_pFirstData;
    readData = m_pSecondData;
  }
  return CreateCommon(async, error, step);
}

int16_t GDICOMOBJECT::CreateOnDriverOneData(uint8_t async, GDIDATA*& data, GDIERROR* error) {
  // Before the object's lock, as every call of the connection takes it.
  auto step = m_pVDConnection->LockCallStep();
  m_ObjSave.LockNonExclusive(true);
  ClearRecord(error);
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_INVALIDOBJECT;
  }
  if (data != nullptr || m_pDCDAttParam == nullptr) {
    m_pFirstData = data;
    if (m_pSecondData == nullptr) {
      m_pSecondData = data;
    }
    Adopt(data);
    if (data != nullptr && data->GetInstanceName().IsBlank()) {
      data->SetInstanceName(m_Name);
    }
  } else {
    m_bReadOnly = m_pDCDAttParam->IsReadOnly();
    int16_t code = 0;
    GDIDATA* built = BuildFromDeclaration(m_pDriver, m_pDCDAttParam, true, code);
    if (built == nullptr) {
      m_ObjSave.UnLockNonExclusive();
      return code != 0 ? code : COERR_MEMORY;
    }
    built->SetInstanceName(m_Name);
    Adopt(built);
    m_pFirstData = built;
    m_pSecondData = built;
    data = built;
  }
  return CreateCommon(async, error, step);
}

int16_t GDICOMOBJECT::DeleteOnDriver(uint8_t async, GDIERROR* error, bool retire) {
  auto step = m_pVDConnection->LockCallStep();
  ClearRecord(error);
  if (m_ObjSave.LockExclusive(false) != 0) {
    return m_pDriver->PrintDriverError(COERR_OBJECTLOCKED, nullptr, error);
  }
  if (IsObjectValid() == 0) {
    m_ObjSave.UnLockExclusive();
    return COERR_INVALIDOBJECT;
  }
  // A completion of this object's jobs that arrives from here on (the
  // driver may end them as part of the deletion or its transition, and
  // wait for that) is dropped instead of waiting for the lock held here.
  BeginDeletion();
  const bool dynamic = m_pDeviceFunction != nullptr && m_pDeviceFunction->IsDynFO() != 0;
  const int16_t check =
      m_pVDConnection->CheckTransition(dynamic ? eCallDeleteDynCommObject : eCallDeleteCommObject, async, this, error);
  // Once the driver has had the calls the step was taken for, it goes: what
  // follows (the kept completion, the deletion of what the application
  // holds) may wait for calls that wait for the step.
  auto letGoOfStep = [&step] {
    if (step.owns_lock()) {
      step.unlock();
    }
  };
  if (check != 0) {
    letGoOfStep();
    m_ObjSave.UnLockExclusive();
    EndDeletion(false);
    return check > 0 ? COERR_ASYNC_OK : m_pDriver->PrintDriverError(check, m_pResultRef, error);
  }
  const int16_t code = CallDriverDeleting(CGDIORDERTHREAD::eDeleteCommObject, async, error);
  letGoOfStep();
  if (code < 0) {
    std::printf("$ Error DeleteGDIComObj %s <-> %s <-> %d\n", Text(m_Name), Text(m_InstanceName), code);
    std::fflush(stdout);
    m_ObjSave.UnLockExclusive();
    EndDeletion(false);
    return code;
  }
  if (code > 0) {
    m_ObjSave.UnLockExclusive();
    // Its own completion may come now: the object may be gone.
    EndDeletion(true);
    return COERR_ASYNC_OK;
  }
  InvalidateLocked();
  if (!retire && m_pDeviceFunction != nullptr) {
    m_pDeviceFunction->RemoveComObj(this);
  }
  m_ObjSave.UnLockExclusive();
  EndDeletion(false);
  if (!retire) {
    delete this;
  } else if (m_pDeviceFunction != nullptr) {
    m_pDeviceFunction->RetireComObj(this);
  }
  return 0;
}

int16_t GDICOMOBJECT::DeleteTakenOnDriver(GDIERROR* error) {
  ClearRecord(error);
  const bool dynamic = m_pDeviceFunction != nullptr && m_pDeviceFunction->IsDynFO() != 0;
  const int16_t check = m_pVDConnection->CheckTransition(
      dynamic ? eCallDeleteDynCommObject : eCallDeleteCommObject, 0, this, error);
  // A transition that answers a synchronous call as taken on has not led
  // to a state that allows the deletion: nothing is deleted.
  if (check != 0) {
    return check > 0 ? COCODE_TRANSITION_STATE : m_pDriver->PrintDriverError(check, m_pResultRef, error);
  }
  const int16_t code = CallDriverDeleting(CGDIORDERTHREAD::eDeleteCommObject, 0, error);
  if (code < 0) {
    std::printf("$ Error DeleteGDIComObj %s <-> %s <-> %d\n", Text(m_Name), Text(m_InstanceName), code);
    std::fflush(stdout);
    return code;
  }
  // Deleted on the driver (one that answers the synchronous call with 1
  // deletes it too): out of use, and found by no accept or report any
  // more; kept retired by its function, which retires it once its deletion
  // lets go of it.
  InvalidateLocked();
  GDIDRIVER::ForgetComObject(this);
  return 0;
}

int16_t GDICOMOBJECT::Write(uint8_t async, GDIERROR* error) {
  // The driver refuses writes to read-only objects itself.
  const int32_t kind = m_Kind == eKindParameter ? eCallWriteParameter : eCallWrite;
  return RunCall("GDICOMOBJECT::Write", "CO: ", kind, CGDIORDERTHREAD::eWrite, async, error);
}

int16_t GDICOMOBJECT::Read(uint8_t async, GDIERROR* error) {
  return RunCall("GDICOMOBJECT::Read", "CO: ", eCallRead, CGDIORDERTHREAD::eRead, async, error);
}

// ------------------------------------------------------------ completion

void GDICOMOBJECT::EnterComplete(TAsyncCom& job, GDIERROR&) {
  if (job.callCode == CGDIORDERTHREAD::eDeleteCommObject && IsObjectValid() != 0) {
    Deactivate();
    delete this;
  }
}

// ------------------------------------------------------------ accepts and reports

GDIDATA* GDICOMOBJECT::PrepareValue(GDIDATA*& value, bool ownBlock, void* block) {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return nullptr;
  }
  if (value == nullptr) {
    GDIDATA* made = nullptr;
    if (m_pDCDAttParam == nullptr || (m_pFirstData != nullptr && m_pFirstData->GetDataType() == -2)) {
      if (m_pFirstData == nullptr) {
        return nullptr;
      }
      try {
        made = new (std::nothrow) GDIDATA(m_pDriver, nullptr);
      } catch (int) {
        made = nullptr;
      }
      if (made == nullptr) {
        return nullptr;
      }
      made->CopyFrom(m_pFirstData);
      made->DetachFromBlock();
    } else {
      int16_t code = 0;
      made = BuildFromDeclaration(m_pDriver, m_pDCDAttParam, ownBlock, code);
      if (made == nullptr) {
        return nullptr;
      }
    }
    Adopt(made);
    made->SetName(m_Name);
    value = made;
  }
  value->SetDataPtr(static_cast<uint8_t*>(block));
  return value;
}

GDIDATA* GDICOMOBJECT::PrepareAcceptData(void* block) {
  return PrepareValue(m_pAcceptData, true, block);
}

GDIDATA* GDICOMOBJECT::PrepareIRData(void* block) {
  return PrepareValue(m_pIRData, false, block);
}
