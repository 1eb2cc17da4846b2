// The workspace as the owner of its driver: the engine's reports become
// calls of the application's callbacks.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "COErr.h"
#include "FIFO.h"
#include "GDIComObject_I.h"
#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIOperation_I.h"
#include "GDIWorkSpace_I.h"
#include "VDConnection.h"
#include "platform/SignalGuard.h"

namespace {

constexpr const char* kWorkSpaceCallbacksClass = "GDIWorkSpace_I";

// The names of the guarded pattern's log entries.
struct TGuardedTexts {
  const char* name;
  const char* start;
  const char* failure;  // with the engine code and the platform's exception code
};

constexpr TGuardedTexts kAcceptTexts{"GDIMSGAccept", "GDIMSGAccept Start",
                                     "GDIMSGAccept <Fails with exception %hd (wincode %u)>"};
constexpr TGuardedTexts kReportTexts{"GDIMSGDriverReport", "GDIMSGDriverReport Start",
                                     "GDIMSGDriverReport <Fails with exception %hd (wincode %u)>"};

// A shared lock taken without waiting, released at the end of the scope.
class CHeldShared {
 public:
  explicit CHeldShared(COBJSAVE& lock) : m_lock(lock) {}
  ~CHeldShared() { m_lock.UnLockNonExclusive(); }
  CHeldShared(const CHeldShared&) = delete;
  CHeldShared& operator=(const CHeldShared&) = delete;

 private:
  COBJSAVE& m_lock;
};

}  // namespace

// ------------------------------------------------------------ report pattern

bool GDIWorkSpace_I::ReportGivesUp(const void* workSpace) {
  const auto* self = static_cast<const GDIWorkSpace_I*>(workSpace);
  return self->m_UnloadsRunning.load() != 0 || self->m_bDeletionHoldsLock.load();
}

bool GDIWorkSpace_I::LockForReport(const char* name) {
  for (;;) {
    if (m_ObjSave.LockNonExclusiveUnless(&ReportGivesUp, this)) {
      return true;
    }
    // An unload holds the lock exclusively and waits for the driver to
    // finish the report that would wait here: the report is dropped.
    if (m_UnloadsRunning.load() != 0) {
      g_MonitorLog.LogMessage(name, "COERR_TIMEOUT Workspace is unloading, report dropped!");
      return false;
    }
    // A connection deletion waits for the driver, which may wait for this
    // report of another object: the report works beside it, holding the
    // lock shared from then on, so that nothing exclusive follows the
    // deletion before the report has ended.
    std::lock_guard<std::mutex> beside(m_ReportBesideDeletionLock);
    if (m_bDeletionHoldsLock.load()) {
      m_ObjSave.JoinShared();
      return true;
    }
  }
}

int16_t GDIWorkSpace_I::Report(const char* traceName, const TReportTexts& texts, GDIINSTANCE* object,
                               GDIERROR* error, void (*call)(GDIWorkSpace_I&, GDIINSTANCE*, const GDIERROR&)) {
  TraceCall(__LINE__, kWorkSpaceCallbacksClass, traceName);
  if (!LockForReport(texts.logName)) {
    TraceReturn(__LINE__, kWorkSpaceCallbacksClass, traceName);
    return COERR_TIMEOUT;
  }
  GDIERROR local;
  ClearGDIError(local);
  if (error != nullptr) {
    CopyGDIError(&local, *error);
  }
  if (g_MonitorLog.GetStartCount() != 0) {
    g_MonitorLog.LogError(texts.vd(object), texts.fo(object), texts.co(object), texts.logName, &local, 0,
                          nullptr);
  }
  // The application's callback runs guarded here, not only where the
  // engine hands the completion over: a fault caught there would jump past
  // the release of the hold taken above, and every later exclusive
  // taker of the workspace (an unload, a deletion) would wait for ever.
  uint32_t exception = 0;
  // The driver of the object reported: the workspace's own may not be set
  // yet (a preparation reports before it hands the driver out).
  GDIDRIVER* const driver = object != nullptr ? object->GetGDIDriverPtr() : Driver();
  {
    CApplicationCallback inCallback(this, m_ObjSave, ReportedFunction(object));
    auto run = [&] { call(*this, object, local); };
    if (driver != nullptr && driver->IsExceptionHandlingEnabled()) {
      exception = platform::Guarded(run);
    } else {
      run();
    }
  }
  if (exception != 0) {
    const int16_t code = platform::MapExceptionCode(exception);
    m_ObjSave.UnLockNonExclusive();
    // Reported as the engine reports a fault in a completion: the driver's
    // exception thread tells the application.
    if (driver != nullptr) {
      driver->ReportException(object, code);
    }
    TraceReturn(__LINE__, kWorkSpaceCallbacksClass, traceName);
    return code;
  }
  g_MonitorLog.LogMessage(texts.messageName, "Finnish");
  m_ObjSave.UnLockNonExclusive();
  TraceReturn(__LINE__, kWorkSpaceCallbacksClass, traceName);
  return 0;
}

GDIINSTANCE* GDIWorkSpace_I::ReportedFunction(GDIINSTANCE* object) {
  if (object == nullptr) {
    return nullptr;
  }
  GDIINSTANCE* function = object->GetGDIDeviceFunctionObject();
  return function != nullptr || dynamic_cast<GDIDEVICEFUNCTION*>(object) == nullptr ? function : object;
}

namespace {

STRING Labelled(const char* label, GDIINSTANCE* object) {
  return STRING(label) + STRING(InstanceNameOf(object));
}

GDIINSTANCE* FunctionOf(GDIINSTANCE* member) {
  return member != nullptr ? member->GetGDIDeviceFunctionObject() : nullptr;
}

GDIINSTANCE* ConnectionOf(GDIINSTANCE* object) {
  return object != nullptr ? object->GetVDObj() : nullptr;
}

}  // namespace

const GDIWorkSpace_I::TReportTexts GDIWorkSpace_I::kCompleteCOTexts{
    "GDIMSGTransferCompleteCO", "GDIMSGTransferCompleteCO",
    [](GDIINSTANCE* o) { return Labelled("VD: ", ConnectionOf(o)); },
    [](GDIINSTANCE* o) { return Labelled("FO: ", FunctionOf(o)); },
    [](GDIINSTANCE* o) { return Labelled("CO: ", o); }};
const GDIWorkSpace_I::TReportTexts GDIWorkSpace_I::kCompleteOPTexts{
    "GDIMSGTransferCompleteOp", "GDIMSGTransferCompleteOp",
    [](GDIINSTANCE* o) { return Labelled("VD: ", ConnectionOf(o)); },
    [](GDIINSTANCE* o) { return Labelled("FO: ", FunctionOf(o)); },
    [](GDIINSTANCE* o) { return Labelled("OP: ", o); }};
const GDIWorkSpace_I::TReportTexts GDIWorkSpace_I::kCreateCOTexts{
    "GDIMSGCreateComObj Start", "GDIMSGCreateDeviceFunction",
    [](GDIINSTANCE* o) { return Labelled("VD: ", ConnectionOf(o)); },
    [](GDIINSTANCE* o) { return Labelled("FO: ", FunctionOf(o)); },
    [](GDIINSTANCE* o) { return Labelled("CO: ", o); }};
const GDIWorkSpace_I::TReportTexts GDIWorkSpace_I::kCreateFOTexts{
    "GDIMSGCreateDeviceFunction Start", "GDIMSGCreateDeviceFunction",
    [](GDIINSTANCE* o) { return Labelled("VD: ", ConnectionOf(o)); },
    [](GDIINSTANCE* o) { return Labelled("FO: ", o); }, [](GDIINSTANCE*) { return STRING(""); }};
const GDIWorkSpace_I::TReportTexts GDIWorkSpace_I::kInitiateTexts{
    "GDIMSGCreateDeviceConnection Start", "GDIMSGCreateDeviceConnection",
    [](GDIINSTANCE* o) { return Labelled("VD: ", o); }, [](GDIINSTANCE*) { return STRING(""); },
    [](GDIINSTANCE*) { return STRING(""); }};

// A completion for an engine object that has no API object (made by a
// macro run and not yet refreshed, or left by a deletion) reaches no
// application callback: there is no facade to hand over.
int16_t GDIWorkSpace_I::GDIECB_CompleteCO(GDICOMOBJECT* comObject, GDIERROR* error) {
  return Report("GDIECB_CompleteCO", kCompleteCOTexts, comObject, error,
                [](GDIWorkSpace_I& self, GDIINSTANCE* object, const GDIERROR& record) {
                  auto* api = object != nullptr ? static_cast<GDIComObject_I*>(object->GetExternObjPtr()) : nullptr;
                  if (api == nullptr) {
                    g_MonitorLog.LogMessage("GDIMSGTransferCompleteCO", "ComObject without API object, not reported");
                  } else if (self.m_pfnCompleteCO != nullptr) {
                    self.m_pfnCompleteCO(api->GetComObjectFacade(), record);
                  }
                });
}

int16_t GDIWorkSpace_I::GDIECB_CompleteOP(GDIOPERATION* operation, GDIERROR* error) {
  return Report("GDIECB_CompleteOP", kCompleteOPTexts, operation, error,
                [](GDIWorkSpace_I& self, GDIINSTANCE* object, const GDIERROR& record) {
                  auto* api = object != nullptr ? static_cast<GDIOperation_I*>(object->GetExternObjPtr()) : nullptr;
                  if (api == nullptr) {
                    g_MonitorLog.LogMessage("GDIMSGTransferCompleteOp", "Operation without API object, not reported");
                  } else if (self.m_pfnCompleteOP != nullptr) {
                    self.m_pfnCompleteOP(api->GetOperationFacade(), record);
                  }
                });
}

// Traced under the name of the device function's creation, as the log has
// always shown it.
int16_t GDIWorkSpace_I::GDIECB_CreateCO(GDICOMOBJECT* comObject, GDIERROR* error) {
  return Report("GDIECB_CreateFO", kCreateCOTexts, comObject, error,
                [](GDIWorkSpace_I& self, GDIINSTANCE*, const GDIERROR& record) {
                  if (self.m_pfnCreateCO != nullptr) {
                    self.m_pfnCreateCO(self.GetFacade(), record);
                  }
                });
}

int16_t GDIWorkSpace_I::GDIECB_CreateFO(GDIDEVICEFUNCTION* deviceFunction, GDIERROR* error) {
  return Report("GDIECB_CreateFO", kCreateFOTexts, deviceFunction, error,
                [](GDIWorkSpace_I& self, GDIINSTANCE*, const GDIERROR& record) {
                  if (self.m_pfnCreateFO != nullptr) {
                    self.m_pfnCreateFO(self.GetFacade(), record);
                  }
                });
}

int16_t GDIWorkSpace_I::GDIECB_Initiate(VDCONNECTION* connection, GDIERROR* error) {
  return Report("GDIECB_Initiate", kInitiateTexts, connection, error,
                [](GDIWorkSpace_I& self, GDIINSTANCE*, const GDIERROR& record) {
                  if (self.m_pfnInitiate != nullptr) {
                    self.m_pfnInitiate(self.GetFacade(), record);
                  }
                });
}

// ------------------------------------------------------------ exception pattern

// What the application's exception callback throws is caught here: it
// runs on a thread of the engine (the driver's exception thread, or the
// driver's own for a report), where an exception that leaves it would end
// the process. It is logged and goes no further.
void GDIWorkSpace_I::CallExceptionCallback(int16_t code) {
  if (m_pfnException == nullptr) {
    return;
  }
  std::string thrown;
  try {
    m_pfnException(GetFacade(), code);
    return;
  } catch (const std::exception& exception) {
    thrown = exception.what();
  } catch (...) {
    thrown = "of no standard type";
  }
  char message[1200];
  std::snprintf(message, sizeof message, "The application's exception callback threw an exception (%s)",
                thrown.c_str());
  g_MonitorLog.LogMessage("GDIECB_Exception", message);
  std::printf("GDIWorkSpace_I::GDIECB_Exception : %s\n", message);
  std::fflush(stdout);
}

int16_t GDIWorkSpace_I::GDIECB_Exception(GDIINSTANCE*, int16_t code) {
  TraceCall(__LINE__, kWorkSpaceCallbacksClass, "GDIECB_Exception");
  std::printf(">>(o> Exception %d <o)<< \n", code);
  std::fflush(stdout);
  std::snprintf(m_ExceptionText, sizeof m_ExceptionText, ">>(o> Exception <o)<< %d", code);
  g_MonitorLog.Write(m_ExceptionText);
  // An unload lets this delivery end before it takes the lock; one that
  // comes while an unload holds the lock is dropped, as a report is.
  if (LockForReport("GDIECB_Exception")) {
    CHeldShared lock(m_ObjSave);
    // The exception reports no object to the application.
    CApplicationCallback inCallback(this, m_ObjSave, nullptr);
    CallExceptionCallback(code);
  }
  TraceReturn(__LINE__, kWorkSpaceCallbacksClass, "GDIECB_Exception");
  return 0;
}

// ------------------------------------------------------------ guarded pattern

int16_t GDIWorkSpace_I::GDIECB_Accept(GDICOMOBJECT* comObject, GDIDATA* data) {
  return Guarded("GDIECB_Accept", false, comObject, data);
}

int16_t GDIWorkSpace_I::GDIECB_InformationReport(GDICOMOBJECT* comObject, GDIDATA* data) {
  return Guarded("GDIECB_InformationReport", true, comObject, data);
}

// Never waits for a lock: an accept or a report that arrives while the
// application holds the workspace or the object exclusively is dropped
// instead of blocking the driver.
int16_t GDIWorkSpace_I::Guarded(const char* traceName, bool report, GDICOMOBJECT* comObject, GDIDATA* data) {
  TraceCall(__LINE__, kWorkSpaceCallbacksClass, traceName);
  const TGuardedTexts& texts = report ? kReportTexts : kAcceptTexts;
  // Only the information report names why it drops one.
  auto step = [&](const char* message) {
    if (report) {
      g_MonitorLog.LogMessage(texts.name, message);
    }
  };
  auto leave = [&](int16_t result) {
    TraceReturn(__LINE__, kWorkSpaceCallbacksClass, traceName);
    return result;
  };
  if (!m_ObjSave.LockNonExclusive(false)) {
    step("COERR_TIMEOUT Workspace!");
    return leave(COERR_TIMEOUT);
  }
  CHeldShared workSpaceLock(m_ObjSave);
  if (data == nullptr) {
    step("IR Data object not found!");
    return leave(0);
  }
  auto* object = comObject != nullptr ? static_cast<GDIComObject_I*>(comObject->GetExternObjPtr()) : nullptr;
  if (object == nullptr) {
    step("ComObject not found!");
    return leave(COERR_COMOBJNOTFOUND);
  }
  if (!object->ObjSave().LockNonExclusive(false)) {
    step("ComObject is locked!");
    return leave(COERR_TIMEOUT);
  }
  CHeldShared objectLock(object->ObjSave());
  if (!object->IsActivatedLocked()) {
    step("ComObject is not activated!");
    return leave(COERR_TIMEOUT);
  }

  GDIDataBaseType_I* value = report ? object->GetInfReportValue() : object->GetAcceptValue();
  if (value == nullptr) {
    const int16_t made = report ? object->SetInfReportParameter(data) : object->SetAcceptParameter(data);
    value = report ? object->GetInfReportValue() : object->GetAcceptValue();
    if (made != 0 || value == nullptr) {
      g_MonitorLog.LogMessage(texts.name, "Error in memory!");
      const int16_t code = report ? (made != 0 ? made : COERR_MEMORY) : COERR_MEMORY;
      if (m_pfnException != nullptr) {
        CApplicationCallback inCallback(this, m_ObjSave, nullptr);
        CallExceptionCallback(code);
      }
      return leave(report ? code : int16_t{0});
    }
  }

  auto callback = report ? m_pfnInformationReport : m_pfnAccept;
  if (callback == nullptr) {
    // The data reaches the object's output data, and the flag tells the
    // application's next query.
    GDIDATA* output = comObject->GetOutDataObj();
    if (output != nullptr) {
      output->ImportData(data);
    }
    if (report) {
      object->SetInfReportOccured();
    } else {
      object->SetAcceptOccured();
    }
    return leave(0);
  }

  char context[1024] = {};
  if (g_MonitorLog.GetStartCount() != 0) {
    std::snprintf(context, sizeof context, " / VD: %s / FO: %s / CO: %s", InstanceNameOf(comObject->GetVDObj()),
                  InstanceNameOf(comObject->GetGDIDeviceFunctionObject()), InstanceNameOf(comObject));
  }
  g_MonitorLog.LogMessage(texts.start, context);
  GDIComObject* facade = object->GetComObjectFacade();
  GDIDataBaseType* valueFacade = value->GetFacade();
  auto call = [&] { callback(facade, valueFacade); };
  // Outside the guarded call: a fault inside it jumps past what the call
  // would unwind.
  CApplicationCallback inCallback(this, m_ObjSave, comObject->GetGDIDeviceFunctionObject());
  GDIDRIVER* const driver = comObject->GetGDIDriverPtr();
  if (driver != nullptr && driver->IsExceptionHandlingEnabled()) {
    const uint32_t exception = platform::Guarded(call);
    if (exception != 0) {
      const int16_t code = platform::MapExceptionCode(exception);
      char message[1024];
      std::snprintf(message, sizeof message, texts.failure, code, exception);
      g_MonitorLog.LogMessage(message, context);
      // The driver's exception thread reports it to the application.
      comObject->GetGDIDriverPtr()->ReportException(comObject, code);
      return leave(code);
    }
  } else {
    call();
  }
  g_MonitorLog.LogMessage(texts.name, "Finnish");
  return leave(0);
}

// ------------------------------------------------------------ trace only

namespace {

// The engine's notices the application has no callback for: they only
// leave their trace.
int16_t TraceOnly(int line, const char* name) {
  TraceCall(line, kWorkSpaceCallbacksClass, name);
  TraceReturn(line, kWorkSpaceCallbacksClass, name);
  return 0;
}

}  // namespace

int16_t GDIWorkSpace_I::GDIECB_DeleteCO(GDIINSTANCE*, GDIERROR*) { return TraceOnly(__LINE__, "GDIECB_DeleteCO"); }

int16_t GDIWorkSpace_I::GDIECB_DeleteFO(GDIINSTANCE*, GDIERROR*) { return TraceOnly(__LINE__, "GDIECB_DeleteFO"); }

int16_t GDIWorkSpace_I::GDIECB_Conclude(GDIINSTANCE*, GDIERROR*) { return TraceOnly(__LINE__, "GDIECB_Conclude"); }

int16_t GDIWorkSpace_I::GDIECB_Ident(GDIINSTANCE*, GDIERROR*) { return TraceOnly(__LINE__, "GDIECB_Ident"); }

int16_t GDIWorkSpace_I::GDIECB_Status(GDIINSTANCE*, GDIERROR*) { return TraceOnly(__LINE__, "GDIECB_Status"); }

int16_t GDIWorkSpace_I::GDIECB_Cancel(GDIINSTANCE*, GDIERROR*) { return TraceOnly(__LINE__, "GDIECB_Cancel"); }

