// What a driver answers, as the coordinator reports it: the translation of
// a call's result and of a completion's record into the caller's GDIERROR
// with the DIT text, and the completion callback that finds the job's
// object and hands the outcome to the owner's slot of the call.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "COErr.h"
#include "EngineCallback.h"
#include "EngineGlobals.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "GDIDriver.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIInstance.h"
#include "OrderThread.h"
#include "PABinding.h"
#include "VDConnection.h"
#include "platform/SignalGuard.h"

namespace {

EXE_ERROR RecordOf(const TGDIResultRef* result) {
  EXE_ERROR record{};
  if (result != nullptr) {
    record.Qual = *result->qual;
    record.Grade = *result->grade;
    record.Code = *result->code;
    record.pText = static_cast<char*>(*result->textList);
  }
  return record;
}

}  // namespace

int16_t GDIDRIVER::LookUpText(int16_t returnCode, const EXE_ERROR& result, char* buffer, uint32_t length) {
  auto lookUp = [&] {
    uint8_t found = 0;
    if (m_pDIT != nullptr) {
      m_pDIT->GetErrorText(&result, returnCode, buffer, length, &found);
    } else if (m_bOwnDITParsed) {
      m_DITModule.GetText(result.Qual, result.Grade, result.Code, returnCode, result.pText, buffer, length, &found);
    }
  };
  if (!IsExceptionHandlingEnabled()) {
    lookUp();
    return 0;
  }
  if (platform::Guarded(lookUp) != 0) {
    std::fputs("$ Exception: DIT processing\n", stderr);
    std::fflush(stderr);
    ReportException(nullptr, COCODE_DIT_ERROR);
    return COCODE_DIT_ERROR;
  }
  return 0;
}

int16_t GDIDRIVER::PrintDriverError(int16_t returnCode, TGDIResultRef* result, GDIERROR* error) {
  // A code of the coordinator's own leaves the record as it is.
  EXE_ERROR driver = returnCode <= -1000 ? EXE_ERROR{} : RecordOf(result);
  const int16_t code = PrintDriverError(returnCode, driver, error);
  if (result != nullptr && returnCode > -1000) {
    *result->textList = driver.pText;
  }
  return code;
}

int16_t GDIDRIVER::PrintDriverError(int16_t returnCode, EXE_ERROR& driver, GDIERROR* error) {
  GDIERROR local{};
  GDIERROR* record = error != nullptr ? error : &local;
  std::memset(record, 0, sizeof *record);
  // The text list is the caller's to free whatever the call answered, also
  // when the answer asks for no text, but a GDI 4.2 driver keeps it.
  auto releaseTextList = [&] {
    if (driver.pText != nullptr && IsVersion42() == 0) {
      PaFree(driver.pText);
      driver.pText = nullptr;
    }
  };
  if (returnCode <= -1000) {
    releaseTextList();
    return returnCode;
  }
  const bool driverError = returnCode < 0;
  record->Returncode = returnCode;
  if (!driverError && driver.Grade != 1 && driver.Grade != 2) {
    releaseTextList();
    return returnCode;
  }
  record->iQual = driver.Qual;
  record->iGrade = driver.Grade;
  record->iCode = driver.Code;
  const int16_t looked = LookUpText(returnCode, driver, record->szText, sizeof record->szText - 1);
  if (driverError) {
    std::printf("$ *** ERROR MESSAGE BY DRIVER *** \n");
    std::printf("$ Error by driver rc:%d qual:%d grade:%d code:%d DIT-Text:%s \n", returnCode, driver.Qual,
                driver.Grade, driver.Code, record->szText);
    std::printf("$ ******************************* \n");
    std::fflush(stdout);
  }
  releaseTextList();
  if (looked != 0) {
    return looked;
  }
  return driverError ? COCODE_DRIVER_ERROR : returnCode;
}

int16_t GDIDRIVER::GetErrorText(int16_t returnCode, const EXE_ERROR& result, uint32_t bufferLength, STRING& text) {
  m_ObjSave.LockNonExclusive(true);
  std::string buffer(bufferLength + 1, '\0');
  uint8_t found = 0;
  if (m_pDIT != nullptr) {
    m_pDIT->GetErrorText(&result, returnCode, buffer.data(), bufferLength, &found);
  } else if (m_bOwnDITParsed) {
    m_DITModule.GetText(result.Qual, result.Grade, result.Code, returnCode, result.pText, buffer.data(),
                        bufferLength, &found);
  }
  m_ObjSave.UnLockNonExclusive();
  text = STRING(buffer.c_str());
  return 0;
}

void GDIDRIVER::FillCompletionRecord(const EXE_ERROR& driverResult, GDIERROR* error) {
  if (driverResult.Qual > 0) {
    error->Returncode = COCODE_DRIVER_ERROR;
  } else if (driverResult.Grade != 1 && driverResult.Grade != 2) {
    return;
  }
  error->iQual = driverResult.Qual;
  error->iGrade = driverResult.Grade;
  error->iCode = driverResult.Code;
  // A driver error in a completion is looked up as the drivers' -1.
  LookUpText(driverResult.Qual > 0 ? -1 : 0, driverResult, error->szText, sizeof error->szText - 1);
}

void GDIDRIVER::RemoveJob(uint32_t jobNumber) {
  m_ObjSave.LockNonExclusive(true);
  JobTable().Remove(jobNumber);
  m_ObjSave.UnLockNonExclusive();
}

// ------------------------------------------------------------ completion

int16_t GDIDRIVER::Complete(uint32_t jobNumber, EXE_ERROR* error) {
  // The job is taken and its objects held in one step under the table's
  // lock: an object's destructor forgets its jobs under that lock and then
  // waits for the holds, so none of them goes while the completion runs.
  TAsyncCom job;
  GDIINSTANCE* held[3] = {};
  CJobTable& table = JobTable();
  table.Lock();
  const bool found = table.Find(jobNumber, job) == 0;
  if (found) {
    table.Remove(jobNumber);
    GDIINSTANCE* const objects[3] = {job.target, job.local.handler, job.local.caller};
    for (int i = 0; i < 3; ++i) {
      if (objects[i] != nullptr && std::find(held, held + i, objects[i]) == held + i) {
        objects[i]->Hold();
        held[i] = objects[i];
      }
    }
  }
  table.Unlock();
  if (!found || job.target == nullptr) {
    return 0;
  }
  EngineTestPoint(eTestPointCompletionHolds, job.target);
  GDIDRIVER* driver = job.target->GetGDIDriverPtr();
  if (driver != nullptr) {
    driver->_Complete(job, error);
  }
  // The target may be gone: the completion of a deletion deletes it.
  for (GDIINSTANCE* object : held) {
    if (object != nullptr) {
      GDIINSTANCE::LetGoOf(object);
    }
  }
  return 0;
}

void GDIDRIVER::LogDroppedCompletion(const char* driverTitle, const char* apiTitle, int16_t code) {
  if (DriverProtocolOn()) {
    g_DriverProtocol.LogDriverError(driverTitle, "", "", code, nullptr, this);
  }
  g_APIProtocol.LogDriverError(apiTitle, "", "", code, nullptr, this);
}

void GDIDRIVER::_Complete(TAsyncCom& job, const EXE_ERROR* driverResult) {
  m_ObjSave.LockNonExclusive(true);
  auto stop = [&](const char* driverTitle, const char* apiTitle, int16_t code = COERR_INVALIDOBJECT) {
    LogDroppedCompletion(driverTitle, apiTitle, code);
    m_ObjSave.UnLockNonExclusive();
  };
  GDIINSTANCE* target = job.target;
  if (target == nullptr) {
    stop("# GDIComplete <Stop/Error NULL-Instance>", "GDIDRIVER::_Complete <Stop/Error NULL-Instance>");
    return;
  }
  // The driver deletes the target or what it belongs to: dropped, also
  // when the target is still valid meanwhile; the completion of the
  // deletion's own job waits for its caller to let go of the target.
  switch (target->DecideCompletion(job, driverResult)) {
    case GDIINSTANCE::eKeepCompletion:
      m_ObjSave.UnLockNonExclusive();
      return;
    case GDIINSTANCE::eDropCompletion:
      stop("# GDIComplete <Stop/Error Instance in deletion>",
           "GDIDRIVER::_Complete <Stop/Error Instance in deletion>", COERR_OBJECTLOCKED);
      return;
    case GDIINSTANCE::eDeliverCompletion:
      break;
  }
  GDIERROR record{};
  if (target->CallLocalComplete(job, &record, driverResult) == 0) {
    stop("# GDIComplete <Stop/Error CallLocalComplete failed>",
         "GDIDRIVER::_Complete <Stop/Error CallLocalComplete failed>");
    return;
  }
  // The target's deletion on the driver began meanwhile: dropped.
  if (!target->LockForCompletion()) {
    stop("# GDIComplete <Stop/Error Instance in deletion>", "GDIDRIVER::_Complete <Stop/Error Instance in deletion>",
         COERR_OBJECTLOCKED);
    return;
  }
  target->LeaveComplete(job, record);
  // The application's callbacks (of an initiate, a creation, a read, a
  // write, an execute) run without the driver lock: one may load or query
  // the driver's file, whose lock a teardown holds while it takes the
  // driver lock exclusively. The completion ends without taking it again:
  // what it still does is let go of its target, which it holds. The
  // completions of a deletion, a conclude or a query reach the owner's
  // trace only, and keep the lock for their end, which deletes the target.
  const CReportSinks::CDelivery delivery = m_Sinks.Deliver(OwnerOf(target));
  CGDIENGINECALLBACK* const owner = delivery.Receiver();
  bool driverLocked = true;
  auto handOver = [&] {
    switch (job.callCode) {
      case CGDIORDERTHREAD::eInitiate:
        owner->GDIECB_Initiate(static_cast<VDCONNECTION*>(target), &record);
        break;
      case CGDIORDERTHREAD::eConclude:
        owner->GDIECB_Conclude(target, &record);
        break;
      case CGDIORDERTHREAD::eCreateFuncObject:
        owner->GDIECB_CreateFO(static_cast<GDIDEVICEFUNCTION*>(target), &record);
        break;
      case CGDIORDERTHREAD::eDeleteFuncObject:
        owner->GDIECB_DeleteFO(target, &record);
        break;
      case CGDIORDERTHREAD::eCreateCommObject:
        owner->GDIECB_CreateCO(static_cast<GDICOMOBJECT*>(target), &record);
        break;
      case CGDIORDERTHREAD::eDeleteCommObject:
        owner->GDIECB_DeleteCO(target, &record);
        break;
      case CGDIORDERTHREAD::eExecute:
        owner->GDIECB_CompleteOP(static_cast<GDIOPERATION*>(target), &record);
        break;
      case CGDIORDERTHREAD::eRead:
      case CGDIORDERTHREAD::eWrite:
        owner->GDIECB_CompleteCO(static_cast<GDICOMOBJECT*>(target), &record);
        break;
      case CGDIORDERTHREAD::eCancel:
        owner->GDIECB_Cancel(target, &record);
        break;
      case CGDIORDERTHREAD::eIdentify:
        owner->GDIECB_Ident(target, &record);
        break;
      case CGDIORDERTHREAD::eStatus:
        owner->GDIECB_Status(target, &record);
        break;
      default:  // GDI_Abort has no slot
        break;
    }
  };
  if (owner == nullptr) {
    // Its owner has left the driver (its workspace unloads or went).
    LogDroppedCompletion("# GDIComplete <Stop/Error Owner gone>",
                         "GDIDRIVER::_Complete <Stop/Error Owner gone>", COERR_INVALIDOBJECT);
  } else {
    if (ReachesTheApplication(job.callCode)) {
      m_ObjSave.UnLockNonExclusive();
      driverLocked = false;
    }
    if (IsExceptionHandlingEnabled()) {
      const uint32_t exception = platform::Guarded(handOver);
      if (exception != 0) {
        ReportException(target, platform::MapExceptionCode(exception));
      }
    } else {
      handOver();
    }
  }
  target->UnLockNonExclusive();
  EngineTestPoint(eTestPointCompletionLetsGo, target);
  target->EnterComplete(job, record);
  if (driverLocked) {
    m_ObjSave.UnLockNonExclusive();
  }
}

bool GDIDRIVER::ReachesTheApplication(int32_t callCode) {
  switch (callCode) {
    case CGDIORDERTHREAD::eInitiate:
    case CGDIORDERTHREAD::eCreateFuncObject:
    case CGDIORDERTHREAD::eCreateCommObject:
    case CGDIORDERTHREAD::eExecute:
    case CGDIORDERTHREAD::eRead:
    case CGDIORDERTHREAD::eWrite:
      return true;
    default:
      return false;
  }
}

const CGDIENGINECALLBACK* GDIDRIVER::OwnerOf(GDIINSTANCE* object) {
  VDCONNECTION* connection = object != nullptr ? object->GetVDObj() : nullptr;
  return connection != nullptr ? connection->GetOwner() : nullptr;
}
