// Accepts and information reports: the driver names a communication object
// by its global object id; the engine finds the object (the accept through
// a cache and a search of every loaded driver, the report through the
// engine's map), turns the driver's block into a value object and hands it
// to the owner under the callback guard.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "COErr.h"
#include "EngineCallback.h"
#include "EngineGlobals.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "VDConnection.h"
#include "platform/SignalGuard.h"

using enginetext::Text;

namespace {

// Ids of every driver of the process: two drivers never hand out one id.
std::atomic<uint32_t> g_GlobalObjectCounter{0};

// The texts of one kind of callback.
struct TCallbackTexts {
  const char* driverNull;
  const char* apiNull;
  const char* driverStart;
  const char* apiStart;
  const char* driverStop;
  const char* apiStop;
  const char* driverEnd;
  const char* apiEnd;
  const char* exception;
};

constexpr TCallbackTexts kAcceptTexts = {
    "# GDI_Accept <Stop/Error NULL-Instance>", "GDIDRIVER::_Accept <Stop/Error NULL-Instance>",
    "# GDI_Accept <Start>",                    "GDIDRIVER::_Accept <Start>",
    "# GDI_Accept <Stop/Error>",               "GDIDRIVER::_Accept <Stop/Error>",
    "# GDI_Accept <Ende>",                     "GDIDRIVER::_Accept <Ende>",
    "# GDI_Accept <Fails with exception %hd (wincode %u)>"};

constexpr TCallbackTexts kReportTexts = {
    "# GDIInformationReport <Stop/Error NULL-Instance>", "GDIDRIVER::InformationReport <Stop/Error NULL-Instance>",
    "# GDIInformationReport <Start>",                    "GDIDRIVER::InformationReport <Start>",
    "# GDIInformationReport <Stop/Error>",               "GDIDRIVER::InformationReport <Stop/Error>",
    "# GDIInformationReport <Ende>",                     "GDIDRIVER::InformationReport <Ende>",
    "# GDIInformationReport <Fails with exception %hd (wincode %u)>"};

void LogNotFound(const char* function, const char* what, uint32_t id, bool api) {
  char text[400];
  std::snprintf(text, sizeof text, "Didn't find GDI driver for GDI instance '%s(%" PRIu32 ")' for %s", "NOT FOUND",
                id, what);
  g_DriverProtocol.LogLine(function, text);
  if (api) {
    g_APIProtocol.LogLine(function, text);
  }
}

// The callback's common run once its object is found: the locks, the value,
// the owner's handler under the guard, the protocol entries.
template <class Prepare, class Hand, class After>
int16_t RunCallback(GDIDRIVER& driver, COBJSAVE& driverLock, GDICOMOBJECT* object, const TCallbackTexts& texts,
                    Prepare&& prepare, Hand&& hand, After&& after) {
  auto pair = [&](const char* driverTitle, const char* apiTitle, const char* one, const char* two, int16_t code) {
    if (DriverProtocolOn()) {
      g_DriverProtocol.LogDriverError(driverTitle, one, two, code, nullptr, &driver);
    }
    g_APIProtocol.LogDriverError(apiTitle, one, two, code, nullptr, &driver);
  };
  if (object == nullptr) {
    pair(texts.driverNull, texts.apiNull, "", "", COERR_COMOBJNOTFOUND);
    return COERR_COMOBJNOTFOUND;
  }
  GDIINSTANCE* function = object->GetGDIDeviceFunctionObject();
  VDCONNECTION* connection = object->GetVDObj();
  char path[1200];
  std::snprintf(path, sizeof path, "%s::%s::%s",
                connection != nullptr ? Text(connection->GetInstanceName()) : "",
                function != nullptr ? Text(function->GetInstanceName()) : "", Text(object->GetInstanceName()));
  const char* name = Text(object->GetName());
  if (DriverProtocolOn()) {
    g_DriverProtocol.LogDriverId(texts.driverStart, name, path, &driver);
  }
  g_APIProtocol.LogDriverId(texts.apiStart, name, path, &driver);
  if (!driverLock.LockNonExclusive(false)) {
    pair(texts.driverStop, texts.apiStop, name, path, COERR_OBJECTLOCKED);
    return COERR_OBJECTLOCKED;
  }
  if (!object->LockNonExclusive(false)) {
    driverLock.UnLockNonExclusive();
    pair(texts.driverStop, texts.apiStop, name, path, COERR_OBJECTLOCKED);
    return COERR_OBJECTLOCKED;
  }
  if (object->IsObjectValid() == 0) {
    object->UnLockNonExclusive();
    pair(texts.driverStop, texts.apiStop, name, path, COERR_INVALIDOBJECT);
    driverLock.UnLockNonExclusive();
    return COERR_INVALIDOBJECT;
  }
  // Its function's or connection's deletion has taken it, or is about to
  // free it: the application's callback would run beside that deletion,
  // which waits for this hold while the callback may wait for what the
  // deletion holds (the connection). Answered as when the deletion holds
  // the object's lock.
  if (object->IsGoing()) {
    object->UnLockNonExclusive();
    pair(texts.driverStop, texts.apiStop, name, path, COERR_OBJECTLOCKED);
    driverLock.UnLockNonExclusive();
    return COERR_OBJECTLOCKED;
  }
  GDIDATA* value = prepare();
  auto dump = [&] {
    if (value != nullptr && DriverProtocolOn() && g_bDataMonitor.load(std::memory_order_relaxed) != 0) {
      value->MonitorValues(object->GetInstanceName(), nullptr);
    }
  };
  dump();
  // The application's callback runs without the driver lock (it may load
  // or query the driver's file); the delivery is counted instead, and the
  // teardown waits for it before it takes the lock. Without a receiver the
  // lock is kept to the end.
  const CReportSinks::CDelivery delivery = driver.Sinks().Deliver(GDIDRIVER::OwnerOf(object));
  CGDIENGINECALLBACK* const owner = delivery.Receiver();
  bool driverLocked = true;
  auto letGoOfDriver = [&] {
    if (driverLocked) {
      driverLock.UnLockNonExclusive();
      driverLocked = false;
    }
  };
  if (owner != nullptr) {
    letGoOfDriver();
  }
  auto handOver = [&] {
    if (owner != nullptr) {
      hand(owner, value);
    }
  };
  if (driver.IsExceptionHandlingEnabled()) {
    const uint32_t exception = platform::Guarded(handOver);
    if (exception != 0) {
      const int16_t code = platform::MapExceptionCode(exception);
      driver.ReportException(object, code);
      char text[160];
      std::snprintf(text, sizeof text, texts.exception, code, exception);
      g_DriverProtocol.LogLine(text, path);
      g_APIProtocol.LogLine(text, path);
      object->UnLockNonExclusive();
      letGoOfDriver();
      return code;
    }
  } else {
    handOver();
  }
  after(value);
  if (DriverProtocolOn()) {
    dump();
    g_DriverProtocol.LogDriverError(texts.driverEnd, name, path, 0, nullptr, &driver);
  }
  g_APIProtocol.LogDriverError(texts.apiEnd, name, path, 0, nullptr, &driver);
  object->UnLockNonExclusive();
  letGoOfDriver();
  return 0;
}

// Runs the handler on the communication object that the map holds under
// the id (when wanted is given, only on that one), kept whole meanwhile:
// its destructor takes it out of the engine's maps before it waits for the
// object's lock, so an object found under the map's lock and locked
// shared there stays until it is unlocked. One that another thread holds
// exclusively goes to the handler under the map's lock, where the
// handler's own try of the lock answers -1033 at once. onPinned runs under
// the map's lock once the object is locked. False when the map holds no
// such object.
template <class THandle, class TOnPinned>
bool RunOnPinned(CComObjectMap& map, uint32_t id, GDICOMOBJECT* wanted, THandle&& handle, TOnPinned&& onPinned,
                 int16_t& result) {
  map.Lock();
  GDICOMOBJECT* object = nullptr;
  if (map.Find(id, object) != 0 || object == nullptr || (wanted != nullptr && object != wanted) ||
      object->GetGDIDriverPtr() == nullptr) {
    map.Unlock();
    return false;
  }
  if (!object->LockNonExclusive(false)) {
    result = handle(object);
    map.Unlock();
    return true;
  }
  onPinned(object);
  map.Unlock();
  EngineTestPoint(eTestPointComObjectFound, object);
  result = handle(object);
  object->UnLockNonExclusive();
  return true;
}

}  // namespace

uint32_t GDIDRIVER::NextGlobalObjectId() {
  uint32_t id = g_GlobalObjectCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (id == 0) {  // after a wrap: 0 names no object
    id = g_GlobalObjectCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return id;
}

void GDIDRIVER::RegisterComObject(uint32_t globalObjectId, GDICOMOBJECT* comObject) {
  ComObjectMap().Insert(globalObjectId, comObject);
}

void GDIDRIVER::ForgetJobs(GDIINSTANCE* target) {
  // In one step under the table's lock, which a completion takes to find
  // and hold its job's objects.
  CJobTable& table = JobTable();
  table.Lock();
  std::vector<uint32_t> numbers;
  table.Visit([&](const uint32_t& number, TAsyncCom& job) {
    if (job.target == target) {
      numbers.push_back(number);
    } else if (job.local.handler == target || job.local.caller == target) {
      // A call deferred for (or by) the object is not issued again; the
      // job's own completion still reaches its target.
      job.local = TLocalComplete{};
    }
    return true;
  });
  for (const uint32_t number : numbers) {
    table.Remove(number);
  }
  table.Unlock();
}

void GDIDRIVER::ForgetComObject(GDICOMOBJECT* comObject) {
  const uint32_t id = comObject->GetGlobObjId();
  ForgetJobs(comObject);
  GDICOMOBJECT* registered = nullptr;
  if (ComObjectMap().Find(id, registered) == 0 && registered == comObject) {
    ComObjectMap().Remove(id);
  }
  if (AcceptHandleCache().Find(id, registered) == 0 && registered == comObject) {
    AcceptHandleCache().Remove(id);
  }
}

GDICOMOBJECT* GDIDRIVER::FindComObjectByGlobalId(uint32_t globalObjectId) {
  m_ObjSave.LockNonExclusive(true);
  GDICOMOBJECT* found = nullptr;
  m_VDConnections.Visit([&](VDCONNECTION*, VDCONNECTION* connection) {
    found = connection->FindDevFuncMember(globalObjectId);
    return found == nullptr;
  });
  m_ObjSave.UnLockNonExclusive();
  return found;
}

int16_t GDIDRIVER::Accept(uint32_t globalObjectId, void* data) {
  const auto accept = [data](GDICOMOBJECT* object) { return object->GetGDIDriverPtr()->_Accept(object, data); };
  int16_t result = 0;
  if (RunOnPinned(AcceptHandleCache(), globalObjectId, nullptr, accept, [](GDICOMOBJECT*) {}, result)) {
    return result;
  }
  GDICOMOBJECT* object = nullptr;
  DriverRegistry().Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
    object = driver->FindComObjectByGlobalId(globalObjectId);
    return object == nullptr;
  });
  // What the search found may be going meanwhile: it is used only once it
  // is found again in the engine's map, where it enters the cache under
  // the map's lock (so that its destructor takes it out of the cache too).
  if (object != nullptr &&
      RunOnPinned(ComObjectMap(), globalObjectId, object, accept,
                  [globalObjectId](GDICOMOBJECT* pinned) { AcceptHandleCache().Insert(globalObjectId, pinned); },
                  result)) {
    return result;
  }
  LogNotFound("GDIDRIVER::Accept", "Accept", globalObjectId, false);
  return COCODE_NO_OBJECT;
}

int16_t GDIDRIVER::InformationReport(uint32_t globalObjectId, void* data) {
  constexpr const char* kFunction = "GDIDRIVER::InformationReport";
  int16_t result = 0;
  if (RunOnPinned(
          ComObjectMap(), globalObjectId, nullptr,
          [data](GDICOMOBJECT* object) { return object->GetGDIDriverPtr()->_InformationReport(object, data); },
          [](GDICOMOBJECT*) {}, result)) {
    return result;
  }
  // An object the map still holds (one without a driver) is not named: it
  // is not held here, and may be going.
  GDICOMOBJECT* object = nullptr;
  if (ComObjectMap().Find(globalObjectId, object) != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "<ComObject (%" PRIu32 ")> not found\n", globalObjectId);
    std::printf("# GDIDRIVER::InformationReport %s", text);
    std::fflush(stdout);
    g_DriverProtocol.LogLine(kFunction, text);
    g_APIProtocol.LogLine(kFunction, text);
  }
  LogNotFound(kFunction, "InformationReport", globalObjectId, true);
  return COCODE_NO_OBJECT;
}

int16_t GDIDRIVER::_Accept(GDICOMOBJECT* comObject, void* data) {
  return RunCallback(
      *this, m_ObjSave, comObject, kAcceptTexts, [&] { return comObject->PrepareAcceptData(data); },
      [&](CGDIENGINECALLBACK* owner, GDIDATA* value) { owner->GDIECB_Accept(comObject, value); }, [](GDIDATA*) {});
}

int16_t GDIDRIVER::_InformationReport(GDICOMOBJECT* comObject, void* data) {
  return RunCallback(
      *this, m_ObjSave, comObject, kReportTexts, [&] { return comObject->PrepareIRData(data); },
      [&](CGDIENGINECALLBACK* owner, GDIDATA* value) { owner->GDIECB_InformationReport(comObject, value); },
      [&](GDIDATA* value) {
        if (value == nullptr) {
          return;
        }
        // A GDI 4.2 driver leaves the sequence buffers of its report to
        // the engine.
        if (IsVersion42() != 0) {
          value->ReleaseBuffersInPlace();
        }
        value->SetDataPtrWithoutRefresh(nullptr);
      });
}
