#include "GDIEngine.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "COErr.h"
#include "DriverFileLock.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "Environment/EnvVar.h"
#include "GDIDriver.h"
#include "LockOrder/LockOrder.h"
#include "PABinding.h"
#include "platform/Environment.h"

using enginetext::Text;

std::atomic<uint8_t> g_bDriverProtocol{0};
std::atomic<uint8_t> g_bDataMonitor{0};

namespace {

constexpr const char* kVarApiProtocolFile = "GDIEngineAPIProtocolFileName";
constexpr const char* kVarProtocol = "SetGDIEngineProtocol";
constexpr const char* kVarProtocolFile = "GDIEngineProtocolFileName";
constexpr const char* kVarDataMonitor = "SetGDIEngineDataMonitor";
constexpr const char* kVarExceptionHandling = "SetGDIEngineExceptionHandling";
constexpr const char* kNotFound = "EnvVar : Didn't found";
constexpr const char* kCreateDriverFunction = "GDIDRIVER::CreateGDIDriver";

// A setting that is missing, on the debugger output and standard output,
// where it is a line of its own whether or not its format ends in a line
// feed. The text goes back to the caller for the protocol.
void ReportMissingSetting(char* text, size_t size, const char* format, const char* name,
                          const STRING& value) {
  std::snprintf(text, size, format, kNotFound, name, Text(value));
  platform::OutputDebugString(text);
  std::fputs(text, stdout);
  const size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') {
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

void DeleteLeftDriversAtExit() {
  GDIENGINE().DeleteDriversNoOneHolds();
}

// A driver no one holds any more is deleted when the engine ends (the
// process exits or the library unloads). The handler is registered when
// the first such driver is left, so that it runs before what was made
// until then goes: the adapter's tables, the thread registry, the
// protocol channels, which its unload still uses.
void DeleteLeftDriversWhenTheEngineEnds() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(&DeleteLeftDriversAtExit); });
}

bool IsOn(const STRING& value) {
  return value.ToUpper() == STRING("ON");
}

// A switch whose value it does not know keeps what that value does (off
// for the protocol switches, the guard on for exception handling), but
// says so once per process on standard error: "1" for "ON" would otherwise
// be ignored without a word. `known` lists the values it takes.
void ReportUnknownSwitchValue(const char* name, const STRING& value, const char* known, const char* effect) {
  static std::mutex lock;
  static std::set<std::string> said;
  const std::string setting = std::string(name) + "=" + Text(value);
  std::lock_guard<std::mutex> guard(lock);
  if (said.insert(setting).second) {
    std::fprintf(stderr, "TOLV22EngineAll: %s '%s' is none of its values (%s): %s\n", name, Text(value),
                 known, effect);
  }
}

// The protocol switches take ON or OFF in any letter case.
void CheckProtocolSwitch(const char* name, const char* effect) {
  STRING value;
  if (CEnvVar::Get(name, value) == 0 && !IsOn(value) && !(value.ToUpper() == STRING("OFF"))) {
    ReportUnknownSwitchValue(name, value, "ON or OFF, in any letter case", effect);
  }
}

// Exception handling is switched off by exactly "OFF"; ON in any letter
// case leaves it on, and so does every other value, "off" among them.
void CheckExceptionHandlingSwitch(const STRING& value) {
  if (*Text(value) != '\0' && !(value == STRING("OFF")) && !IsOn(value)) {
    ReportUnknownSwitchValue(kVarExceptionHandling, value, "OFF, in capitals, or ON",
                             "the guard around driver calls stays on");
  }
}

void SplitVersion(uint16_t version, uint16_t* high, uint16_t* low) {
  if (high != nullptr) {
    *high = static_cast<uint16_t>(version >> 8);
  }
  if (low != nullptr) {
    *low = static_cast<uint16_t>(version & 0xFF);
  }
}

// An extension's answer to a version key: 0, or the code its error value
// stands for.
int16_t ExtensionVersionResult(uint16_t version) {
  if (version == PA_VERSION_ERROR) {
    return COCODE_EXTENSION_VERSION;
  }
  if (version == PA_VERSION_NONE) {
    return COCODE_NOT_LOADED;
  }
  return 0;
}

}  // namespace

void GDIENGINE::InitLogging() {
  CheckProtocolSwitch(kVarProtocol, "the driver protocol stays off");
  CheckProtocolSwitch(kVarDataMonitor, "the data monitor stays off");
  char text[1024];
  STRING value;
  if (g_APIProtocol.GetOpenCount() == 0) {
    if (CEnvVar::Get(kVarApiProtocolFile, value) == 0) {
      g_APIProtocol.Open(value.AsCharPtr());
    } else {
      ReportMissingSetting(text, sizeof text, "GDIENGINE::InitLogging : %s : '%s=%s'", kVarApiProtocolFile,
                           value);
    }
  }
  if (g_DriverProtocol.GetOpenCount() != 0) {
    return;
  }
  if (CEnvVar::Get(kVarProtocol, value) != 0) {
    ReportMissingSetting(text, sizeof text, "GDIENGINE::InitLogging : %s : '%s=%s'\n", kVarProtocol, value);
    return;
  }
  if (!IsOn(value)) {
    return;
  }
  if (CEnvVar::Get(kVarProtocolFile, value) == 0) {
    g_bDriverProtocol.store(1);
    g_DriverProtocol.Open(value.AsCharPtr());
  } else {
    ReportMissingSetting(text, sizeof text, "GDIENGINE::InitLogging : %s : '%s=%s'", kVarProtocolFile, value);
  }
  if (CEnvVar::Get(kVarDataMonitor, value) == 0) {
    g_bDataMonitor.store(IsOn(value) ? 1 : 0);
  } else {
    ReportMissingSetting(text, sizeof text, "GDIENGINE::InitLogging : %s : '%s=%s'", kVarDataMonitor, value);
  }
}

GDIDRIVER* GDIENGINE::CreateGDIDriver(const STRING& driverName, bool alwaysNew) {
  if (!PaAllEntriesBound()) {
    g_DriverProtocol.LogLine(kCreateDriverFunction, PA_ENTRIES_MISSING_TEXT);
    return nullptr;
  }
  auto make = [&]() -> GDIDRIVER* {
    try {
      return new (std::nothrow) GDIDRIVER(driverName);
    } catch (int) {
      return nullptr;  // one of its locks or containers could not be made
    }
  };
  GDIDRIVER* driver = nullptr;
  if (alwaysNew) {
    driver = make();
  } else {
    // Found and held, or made (which registers it), in one step under the
    // registry lock: no other holder's deletion and no second creation of
    // the file can come between. While the last holder's deletion of a
    // driver of the file runs, the creation waits for it: it then finds
    // that driver again (a deletion that gave up), or loads afresh. The
    // file is told apart before the lock: telling may ask the loader.
    for (;;) {
      const std::string file = DriverFileIdentity(driverName);
      m_pDriverRegistry->Lock();
      driver = FindDriverByFile(file);
      const bool deleting = driver == nullptr && CDriverFiles::IsDeletionRunning(file);
      if (driver != nullptr) {
        driver->AddHolder();
      } else if (!deleting) {
        driver = make();
        if (driver != nullptr) {
          driver->TakeFileIdentity(file);
        }
      }
      m_pDriverRegistry->Unlock();
      if (!deleting) {
        break;
      }
      CDriverFiles::AwaitDeletions(file, eTestPointDriverCreationWaits);
    }
  }
  if (driver == nullptr) {
    g_DriverProtocol.LogLine(kCreateDriverFunction, "Didn't get memory for driver object");
    return nullptr;
  }
  STRING value;
  if (CEnvVar::Get(kVarExceptionHandling, value) != 0) {
    char text[1024];
    ReportMissingSetting(text, sizeof text, "GDIENGINE::CreateGDIDriver : %s : '%s=%s'",
                         kVarExceptionHandling, value);
    g_DriverProtocol.LogLine(kCreateDriverFunction, text);
  }
  CheckExceptionHandlingSwitch(value);
  driver->EnableExceptionHandling(!(value == STRING("OFF")));
  return driver;
}

int16_t GDIENGINE::DeleteGDIDriver(GDIDRIVER* driver) {
  constexpr const char* kFunction = "GDIENGINE::DeleteGDIDriver";
  m_pDriverRegistry->Lock();
  GDIDRIVER* registered = nullptr;
  const bool known = driver != nullptr && m_pDriverRegistry->Find(driver, registered) == 0;
  // Only a driver of the registry is asked for its name: any other pointer
  // may not point at a driver at all.
  if (known || driver == nullptr) {
    g_APIProtocol.LogLine(kFunction, known ? Text(driver->GetDriverName()) : "NULL");
  }
  // Another workspace or macro host still holds it: it stays, loaded for
  // that holder.
  const bool held = known && driver->ReleaseHolder() > 0;
  const std::string file = known ? driver->GetFileIdentity() : std::string();
  if (known && !held) {
    m_pDriverRegistry->Remove(driver);
    CDriverFiles::BeginDeletion(file);
  }
  m_pDriverRegistry->Unlock();
  if (!known) {
    return 0;
  }
  if (held) {
    g_APIProtocol.LogLine(kFunction, "kept: still held");
    return 0;
  }
  EngineTestPoint(eTestPointDriverDeletion, driver);
  // Unloaded outside the registry lock: the unload may wait for the driver
  // lock, whose holders may search the registry (lock order registry, then
  // driver). A driver whose thread had to be left running stays allocated,
  // as everything that thread may touch; one whose lock stayed taken stays
  // registered and held by the caller, for a later deletion to try again.
  const int16_t code = driver->UnloadForDeletion();
  if (code == COERR_OBJECTLOCKED) {
    m_pDriverRegistry->Lock();
    driver->AddHolder();
    m_pDriverRegistry->Insert(driver, driver);
    CDriverFiles::EndDeletion(file);
    m_pDriverRegistry->Unlock();
    g_APIProtocol.LogLine(kFunction, "kept: the driver is locked");
    return code;
  }
  if (driver->IsThreadLeftRunning()) {
    CDriverFiles::EndDeletion(file);
    g_APIProtocol.LogLine(kFunction, "kept: a thread of the driver still runs");
    return code;
  }
  delete driver;
  CDriverFiles::EndDeletion(file);
  g_APIProtocol.LogLine(kFunction, "successful");
  return code;
}

void GDIENGINE::LeaveGDIDriver(GDIDRIVER* driver) {
  m_pDriverRegistry->Lock();
  GDIDRIVER* registered = nullptr;
  if (driver != nullptr && m_pDriverRegistry->Find(driver, registered) == 0) {
    if (driver->ReleaseHolder() == 0) {
      DeleteLeftDriversWhenTheEngineEnds();
    }
    g_APIProtocol.LogLine("GDIENGINE::LeaveGDIDriver", Text(driver->GetDriverName()));
  }
  m_pDriverRegistry->Unlock();
}

void GDIENGINE::DeleteDriversNoOneHolds() {
  // Each held by this deletion, so that no creation takes it meanwhile
  // without being counted.
  std::vector<GDIDRIVER*> left;
  m_pDriverRegistry->Lock();
  m_pDriverRegistry->Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
    if (driver->GetHolders() == 0) {
      driver->AddHolder();
      left.push_back(driver);
    }
    return true;
  });
  m_pDriverRegistry->Unlock();
  for (GDIDRIVER* driver : left) {
    // One whose lock stays taken stays as it was.
    if (DeleteGDIDriver(driver) == COERR_OBJECTLOCKED) {
      LeaveGDIDriver(driver);
    }
  }
}

void GDIENGINE::AwaitDeletion(const STRING& name) {
  CDriverFiles::AwaitDeletions(DriverFileIdentity(name), eTestPointDriverFileWaits);
}

GDIDRIVER* GDIENGINE::HoldLoadedDriverByName(const STRING& name, bool& deletionRuns) {
  // Looked at outside the registry lock: the look takes the driver lock,
  // whose holders may search the registry. The search and the question
  // after deletions are one step under the registry lock, as a deletion's
  // Begin and its removal from the registry are.
  const std::string file = DriverFileIdentity(name);
  std::vector<GDIDRIVER*> named;
  m_pDriverRegistry->Lock();
  deletionRuns = CDriverFiles::IsDeletionRunning(file);
  if (!deletionRuns) {
    m_pDriverRegistry->Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
      if (driver->GetFileIdentity() == file) {
        driver->AddHolder();
        named.push_back(driver);
      }
      return true;
    });
  }
  m_pDriverRegistry->Unlock();
  GDIDRIVER* loaded = nullptr;
  for (GDIDRIVER* driver : named) {
    if (loaded == nullptr && driver->IsReadyToIdentify()) {
      loaded = driver;
    } else if (DeleteGDIDriver(driver) == COERR_OBJECTLOCKED) {
      LeaveGDIDriver(driver);
    }
  }
  return loaded;
}

GDIDRIVER* GDIENGINE::FindDriverByName(const STRING& name) {
  return FindDriverByFile(DriverFileIdentity(name));
}

GDIDRIVER* GDIENGINE::FindDriverByFile(const std::string& file) {
  GDIDRIVER* found = nullptr;
  m_pDriverRegistry->Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
    if (driver->GetFileIdentity() == file) {
      found = driver;
      return false;
    }
    return true;
  });
  return found;
}

GDIDRIVER* GDIENGINE::FindDriverByInstanceName(const STRING& name) {
  GDIDRIVER* found = nullptr;
  m_pDriverRegistry->Visit([&](GDIDRIVER*, GDIDRIVER* driver) {
    if (driver->GetInstanceName() == name) {
      found = driver;
      return false;
    }
    return true;
  });
  return found;
}

int16_t GDIENGINE::GetFirstDriver(GDIDRIVER*& driver) {
  return m_pDriverRegistry->GetFirst(driver) == 0 ? 0 : COCODE_END_OF_ITERATION;
}

int16_t GDIENGINE::GetNextDriver(GDIDRIVER*& driver) {
  return m_pDriverRegistry->GetNext(driver) == 0 ? 0 : COCODE_END_OF_ITERATION;
}

int16_t GDIENGINE::GetPAVersion(uint16_t* major, uint16_t* minor, uint16_t* maintenanceMajor,
                                uint16_t* maintenanceMinor) {
  uint16_t version = 0;
  uint16_t maintenance = 0;
  if (PaGetVersion("", "VENDOR_VERSION", version) != 0 ||
      PaGetVersion("", "VENDOR_MAINTENANCE_VERSION", maintenance) != 0) {
    return COCODE_ENTRY_MISSING;
  }
  SplitVersion(version, major, minor);
  SplitVersion(maintenance, maintenanceMajor, maintenanceMinor);
  return 0;
}

int16_t GDIENGINE::GetPAExtVersion(const STRING& extensionFileName, uint16_t* major, uint16_t* minor,
                                   uint16_t* maintenanceMajor, uint16_t* maintenanceMinor) {
  if (g_PlatformAdapter.io_initiate == nullptr) {
    return COCODE_ENTRY_MISSING;
  }
  STRING module = extensionFileName;
  uint32_t dot = 0;
  if (extensionFileName.ReverseFind(STRING("."), dot)) {
    module = extensionFileName.SubString(0, dot);
  }
  uint16_t version = 0;
  if (PaGetVersion(Text(module), "VENDOR_VERSION", version) != 0) {
    return COCODE_ENTRY_MISSING;
  }
  int16_t result = ExtensionVersionResult(version);
  if (result != 0) {
    return result;
  }
  SplitVersion(version, major, minor);
  if (PaGetVersion(Text(module), "VENDOR_MAINTENANCE_VERSION", version) != 0) {
    return COCODE_ENTRY_MISSING;
  }
  result = ExtensionVersionResult(version);
  if (result != 0) {
    return result;
  }
  SplitVersion(version, maintenanceMajor, maintenanceMinor);
  return 0;
}

// ------------------------------------------------------------ data monitor

namespace {

bool DataMonitorOn() {
  return g_bDataMonitor.load(std::memory_order_relaxed) != 0;
}

}  // namespace

void GDIENGINE::MonitorCharValue(const char* dataName, bool set, const char* value, bool numeric) {
  if (DataMonitorOn())
    g_APIProtocol.MonitorCharValue(dataName, set ? "SetCharValue" : "GetCharValue", value, numeric);
}

void GDIENGINE::MonitorBooleanValue(const char* dataName, bool set, const uint8_t* value) {
  if (DataMonitorOn())
    g_APIProtocol.MonitorBooleanValue(dataName, set ? "SetBooleanValue" : "GetBooleanValue", value);
}

void GDIENGINE::MonitorShortValue(const char* dataName, bool set, const int16_t* value) {
  if (DataMonitorOn())
    g_APIProtocol.MonitorShortValue(dataName, set ? "SetShortValue" : "GetShortValue", value);
}

void GDIENGINE::MonitorUShortValue(const char* dataName, bool set, const uint16_t* value) {
  if (DataMonitorOn())
    g_APIProtocol.MonitorUShortValue(dataName, set ? "SetUShortValue" : "GetUShortValue", value);
}

void GDIENGINE::MonitorLongValue(const char* dataName, bool set, const int32_t* value) {
  if (DataMonitorOn()) g_APIProtocol.MonitorLongValue(dataName, set ? "SetLongValue" : "GetLongValue", value);
}

void GDIENGINE::MonitorULongValue(const char* dataName, bool set, const uint32_t* value) {
  if (DataMonitorOn())
    g_APIProtocol.MonitorULongValue(dataName, set ? "SetULongValue" : "GetULongValue", value);
}

void GDIENGINE::MonitorFloatValue(const char* dataName, bool set, const float* value) {
  if (DataMonitorOn())
    g_APIProtocol.MonitorFloatValue(dataName, set ? "SetFloatValue" : "GetFloatValue", value);
}

void GDIENGINE::MonitorDoubleValue(const char* dataName, bool set, const double* value) {
  if (DataMonitorOn())
    g_APIProtocol.MonitorDoubleValue(dataName, set ? "SetDoubleValue" : "GetDoubleValue", value);
}
