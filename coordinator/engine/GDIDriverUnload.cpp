// The way back from a loaded driver: the unload of one user and the
// teardown in its fixed order (connections, control virtual device,
// threads, description table, data objects, exception queue, thread
// objects, library), every step in the driver protocol so that a hanging
// or locked step can be found there.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "COErr.h"
#include "DriverFileLock.h"
#include "EngineProtocol.h"
#include "EngineText.h"
#include "ExceptionThread.h"
#include "GDIDescriptor.h"
#include "GDIDriver.h"
#include "GDIInstance.h"
#include "OrderThread.h"
#include "VDConnection.h"
#include "platform/Clock.h"

using enginetext::Text;

namespace {

constexpr const char* kUnload = "GDIDRIVER::UnLoadDriver";
constexpr uint32_t kThreadStopMs = GDIDRIVER::kThreadStopMs;
// The pause before and after discarding exception reports nobody will get,
// so that a guard still writing its report finishes first.
constexpr uint32_t kExceptionTablePauseMs = 2000;

void Step(const char* text) {
  g_DriverProtocol.LogLine(kUnload, text);
}

template <class... Args>
void StepF(const char* format, Args... args) {
  char text[300];
  std::snprintf(text, sizeof text, format, args...);
  Step(text);
}

const char* YesNo(bool value) {
  return value ? "true" : "false";
}

}  // namespace

void GDIDRIVER::WriteUnloadRaw(const char* prefix, const char* suffix) {
  if (!DriverProtocolOn()) {
    return;
  }
  char line[1400];
  std::snprintf(line, sizeof line, "%s%s * Driver-Id:%" PRIuPTR "%s", prefix, Text(m_DriverName),
                reinterpret_cast<uintptr_t>(this), suffix);
  g_DriverProtocol.Write(line);
}

template <class TDelete>
void GDIDRIVER::DeleteUnderSharedLock(TDelete&& deleteObject) {
  // The object's destructor takes the driver lock shared. What took it
  // shared meanwhile is one of the engine's short sections: the lock is
  // taken back exclusively waiting for them.
  m_ObjSave.UnLockExclusive();
  m_ObjSave.LockNonExclusive(true);
  deleteObject();
  m_ObjSave.UnLockNonExclusive();
  m_ObjSave.LockExclusive(true);
}

int16_t GDIDRIVER::CloseDriver() {
  g_APIProtocol.LogLine("GDIDRIVER::CloseDriver", Text(m_DriverName));
  const int16_t code = UnLoadDriver(0);
  g_APIProtocol.LogError(m_DriverName, m_InstanceName, STRING(""), "GDIDRIVER::CloseDriver", nullptr, code,
                         nullptr);
  return code;
}

int16_t GDIDRIVER::UnLoadDriver(uint8_t force) {
  // Taken first, as a load takes it: a version query that asks the
  // driver, or loads its file, ends first; the teardown ends before
  // another load or query of the file begins. The user is counted down
  // under it alone: a workspace that leaves a driver another one still
  // uses waits for nothing that other one's callbacks may hold.
  const CDriverFileLock file(m_DriverName);
  Step("Start -> ...");
  char suffix[80];
  std::snprintf(suffix, sizeof suffix, " UserCount:%u <<<", static_cast<unsigned>(m_UserCount.load()));
  WriteUnloadRaw(" * Lock driver >>>", suffix);
  if (m_UserCount.load() > 0) {
    --m_UserCount;
  }
  std::snprintf(suffix, sizeof suffix, " UserCount after decrement:%u <<<",
                static_cast<unsigned>(m_UserCount.load()));
  WriteUnloadRaw(" * Unload driver Start. >>>", suffix);
  if (m_UserCount.load() > 0 && force == 0) {
    WriteUnloadRaw(" * Unload driver finnished. >>>", " <<<");
    Step("End   <- ok");
    return 0;
  }
  // No report reaches an owner from here on. The driver lock is held
  // shared only by the engine's own short sections (a completion lets go
  // of it while the application's callback runs), none of which waits for
  // what this thread holds.
  m_Sinks.Clear();
  m_ObjSave.LockExclusive(true);
  return TearDown();
}

// Runs with the driver lock held exclusive; every way out releases it.
int16_t GDIDRIVER::TearDown() {
  // A call that timed out may still run inside the driver with one of the
  // objects below as its target: nothing is deleted before it has ended.
  if (m_pOrderThread != nullptr && !m_pOrderThread->WaitUntilIdle(kThreadStopMs)) {
    m_bThreadLeftRunning.store(true);
    m_ObjSave.UnLockExclusive();
    Step("Fail  <- COERR_FREEDLL ");
    return COERR_FREEDLL;
  }

  // 1. connections
  StepF("start deleting of all connections (count=%lu) -> ...",
        static_cast<unsigned long>(m_VDConnections.Count()));
  VDCONNECTION* connection = nullptr;
  while (m_VDConnections.GetFirst(connection) == 0) {
    m_VDHandles.Remove(connection->GetVDHandle());
    m_VDConnections.Remove(connection);
    if (connection != m_poControlVD) {
      DeleteUnderSharedLock([connection] { delete connection; });
    }
  }
  StepF("end   deleting of all connections (count=%lu) <-",
        static_cast<unsigned long>(m_VDConnections.Count()));

  // 2. the control virtual device
  if (m_poControlVD != nullptr) {
    Step("start deleting of ControlVD -> ...");
    GDIINSTANCE* control = m_poControlVD;
    m_poControlVD = nullptr;
    DeleteUnderSharedLock([control] { delete control; });
    Step("End   deleting of ControlVD <- ok");
  }

  // 3. and 4. the threads
  ShutdownThreads();

  // 5. the description table
  StepF("Start deleting of all modules in description table (count=%lu) -> ...",
        static_cast<unsigned long>(m_DescriptionTable.CountElements()));
  MODULEDESCRIPTOR* descriptor = nullptr;
  while (m_DescriptionTable.Read(0, descriptor) == 0) {
    m_DescriptionTable.Delete(0);
    // A descriptor deletes the data objects it holds, which leave the
    // member map.
    DeleteUnderSharedLock([descriptor] { delete descriptor; });
  }
  StepF("End   Deleting of all modules in description table (count=%lu) <- ok",
        static_cast<unsigned long>(m_DescriptionTable.CountElements()));

  // 6. the data objects
  StepF("Start deleting of all data objects (count=%lu) -> ...",
        static_cast<unsigned long>(m_Members.Count()));
  GDIINSTANCE* member = nullptr;
  while (m_Members.GetFirst(member) == 0) {
    m_Members.Remove(member);
    DeleteUnderSharedLock([member] { delete member; });
  }
  StepF("End   deleting of all data objects (count=%lu) <- ok",
        static_cast<unsigned long>(m_Members.Count()));
  m_Members.Clear();
  ++m_Generation;

  // 7. reports nobody will get (the sinks were closed before the teardown)
  StepF("Start clearing of exception table(count=%u) -> ...", static_cast<unsigned>(m_ExceptionFIFO.Count()));
  if (m_ExceptionFIFO.Count() > 0) {
    platform::Sleep(kExceptionTablePauseMs);
    m_ExceptionFIFO.Clear();
    platform::Sleep(kExceptionTablePauseMs);
  }
  StepF("End   clearing of exception table(count=%u) <-", static_cast<unsigned>(m_ExceptionFIFO.Count()));

  // 8. the thread objects; one whose thread was let go stays allocated
  // until that thread ends (CThread's delete)
  if (m_pExceptionThread != nullptr) {
    Step("Start Deleting of exception thread -> ...");
    delete m_pExceptionThread;
    m_pExceptionThread = nullptr;
    Step("End   Deleting of exception thread <- ok");
  } else {
    Step("No exception thread - ok");
  }
  if (m_pOrderThread != nullptr) {
    Step("Start Deleting of order thread -> ...");
    delete m_pOrderThread;
    m_pOrderThread = nullptr;
    Step("End   Deleting of order thread <- ok");
  } else {
    Step("No order thread - ok");
  }

  // 9. the library
  if (m_hLibrary == nullptr) {
    WriteUnloadRaw(" * Driver was already unloaded. >>>", " <<<");
    m_ObjSave.UnLockExclusive();
    return 0;
  }
  Step("Start Closing of device driver (system call) -> ...");
  // A thread let go may still run the library's code.
  if (m_bThreadLeftRunning.load() || dlclose(m_hLibrary) != 0) {
    m_ObjSave.UnLockExclusive();
    Step("Fail  <- COERR_FREEDLL ");
    return COERR_FREEDLL;
  }
  Step("End   Closing of device driver (system call) <- ok");
  m_IsDCDAvailable = 0;
  m_hLibrary = nullptr;
  m_Entries = TEntryPoints{};
  m_UserCount = 0;
  m_ControlVDUsers = 0;
  m_ControlFctUsers = 0;

  WriteUnloadRaw(" * Unload driver finnished. >>>", " <<<");
  Step("End   <- ok");
  m_ObjSave.UnLockExclusive();
  return 0;
}

void GDIDRIVER::ShutdownThreads() {
  if (m_pExceptionThread != nullptr) {
    Step("Start Shutdown of exception thread -> ...");
    const bool request = m_pExceptionThread->Stop();
    bool timedOut = false;
    const bool shutdown = m_pExceptionThread->StopAndWait(kThreadStopMs, &timedOut, THREAD_EXIT_UNLOADED);
    const bool cancel = m_pExceptionThread->Terminate(THREAD_EXIT_UNLOADED);
    if (timedOut) {
      m_bThreadLeftRunning.store(true);
    }
    StepF("End   Shutdown of exception thread <- Request=%s, Shutdown=%s, Cancel=%s", YesNo(request),
          YesNo(shutdown), YesNo(cancel));
  } else {
    Step("No exception thread - ok");
  }
  if (m_pOrderThread != nullptr) {
    Step("Start Shutdown of order thread -> ...");
    const bool request = m_pOrderThread->Stop();
    bool timedOut = false;
    const bool shutdown = m_pOrderThread->StopAndWait(kThreadStopMs, &timedOut, THREAD_EXIT_UNLOADED);
    if (timedOut) {
      m_bThreadLeftRunning.store(true);
    }
    StepF("End   Shutdown of order thread <- Request=%s, Shutdown=%s, Cancel=%s", YesNo(request),
          YesNo(shutdown), "not called");
  } else {
    Step("No order thread - ok");
  }
}

int16_t GDIDRIVER::UnloadForDeletion() {
  m_bUnloadedForDeletion = true;
  std::printf("GDIDRIVER::~GDIDRIVER() - %s\n", Text(m_DriverName));
  std::fflush(stdout);
  // Loads left after the unload of one (a holder that loaded twice, a
  // macro whose preparation failed) do not keep it: the object goes, so
  // everything that runs for it must end first.
  int16_t code = UnLoadDriver(0);
  if (code == 0 && m_hLibrary != nullptr) {
    if (DriverProtocolOn()) {
      char suffix[120];
      std::snprintf(suffix, sizeof suffix, " UserCount:%u not unloaded! All Threads are open!<<<",
                    static_cast<unsigned>(m_UserCount.load()));
      WriteUnloadRaw(" * WARNING >>>", suffix);
    }
    code = UnLoadDriver(1);
  }
  if (code == 0 && m_bThreadLeftRunning.load()) {
    code = COERR_FREEDLL;
  }
  return code;
}
