// The roads that load a driver: the application's (OpenDriver) and the
// macro engine's (LoadDriverWithDCD, LoadDriverWithVersion). Each reads the
// driver's descriptions, checks the GDI version, starts the driver's two
// threads and loads the library, holding the driver lock shared from the
// start to the end, and releases it on every way out. The roads of one
// driver object run one at a time: a first load reads the descriptions
// into the object, which a second one must not read or replace meanwhile;
// and the loads, teardowns and version queries of one driver file, through
// whichever driver object, one at a time (DriverFileLock.h). A load that
// finds its driver loaded counts a user and joins its owner under the file
// lock alone: it never waits for the driver lock, which a completion of
// another owner may hold while it waits for that file.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "COErr.h"
#include "DriverFileLock.h"
#include "EngineCallback.h"
#include "EngineGlobals.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "ExceptionThread.h"
#include "GDIDriver.h"
#include "OrderThread.h"

using enginetext::Text;

namespace {

// A parse status level that is no error: 0 (none) or 1 (warnings).
bool ParsedWell(int32_t level) {
  return level == 0 || level == 1;
}

// What a failed description parse reports, and where.
struct TParseFailure {
  int16_t code;
  const char* codeName;  // the name of the API protocol entry
};

constexpr TParseFailure kDCDFailure{COCODE_DCD_ERROR, "Can not open DCD file or DCD parse error"};
constexpr TParseFailure kDITFailure{COCODE_DIT_ERROR, "Can not open DIT file or DIT parse error"};
// A parse that hands back no status at all.
constexpr const char* kDCDParseNotRun = "The DCD parse could not be run.";
constexpr const char* kDITParseNotRun = "The DIT parse could not be run.";

void CopyErrorText(GDIERROR* error, const char* text) {
  if (error == nullptr) {
    return;
  }
  std::snprintf(error->szText, sizeof error->szText, "%s", text != nullptr ? text : "");
}

void ZeroError(GDIERROR* error) {
  if (error != nullptr) {
    std::memset(error, 0, sizeof *error);
  }
}

}  // namespace

int16_t GDIDRIVER::OpenDriver(const STRING& dcdFile, const STRING& driverFile, const STRING& ditLanguage,
                              CGDIENGINECALLBACK* callback, uint32_t timeoutMs, uint8_t holdFlag,
                              GDIERROR* error) {
  return LoadWithDCD(ELoadRoad::api, dcdFile, driverFile, ditLanguage, callback, timeoutMs, holdFlag, error);
}

int16_t GDIDRIVER::LoadDriverWithDCD(const STRING& dcdFile, const STRING& driverFile,
                                     const STRING& ditLanguage, CGDIENGINECALLBACK* callback,
                                     uint32_t timeoutMs, uint8_t holdFlag, GDIERROR* error,
                                     CGDIENGINECALLBACK* owner) {
  return LoadWithDCD(ELoadRoad::macro, dcdFile, driverFile, ditLanguage, callback, timeoutMs, holdFlag, error,
                     owner);
}

std::unique_lock<CCheckedMutex> GDIDRIVER::WaitForOtherLoads() {
  return LockPassingTestPoint(m_LoadLock, eTestPointDriverLoadWaits, this);
}

int16_t GDIDRIVER::CountAnotherUser(CGDIENGINECALLBACK* callback, CGDIENGINECALLBACK* owner) {
  m_ObjSave.UnLockNonExclusive();
  ++m_UserCount;
  // The first load's owner stays in force; this one comes into force
  // should the owners before it let the driver go.
  m_Sinks.Join(owner != nullptr ? owner : callback, callback, false);
  return 0;
}

bool GDIDRIVER::IsReadyToIdentify() {
  m_ObjSave.LockNonExclusive(true);
  const bool ready = m_hLibrary != nullptr && m_poControlVD != nullptr;
  m_ObjSave.UnLockNonExclusive();
  return ready;
}

int16_t GDIDRIVER::StartThreads(uint32_t timeoutMs) {
  // A thread that could not be made or started stays for the unload to
  // delete; a failed start is not tried again by the same load.
  try {
    if (m_pExceptionThread == nullptr) {
      m_pExceptionThread = new CEXCEPTIONTHREAD(0, &m_ExceptionFIFO, &m_Sinks);
      if (!m_pExceptionThread->Start()) {
        return COERR_MEMORY;
      }
    }
    if (m_pOrderThread == nullptr) {
      m_pOrderThread = new CGDIORDERTHREAD(0, this, timeoutMs, &m_ExceptionFIFO, &JobTable());
      if (!m_pOrderThread->Start()) {
        return COERR_MEMORY;
      }
    }
  } catch (...) {
    return COERR_MEMORY;
  }
  return 0;
}

int16_t GDIDRIVER::LoadWithDCD(ELoadRoad road, const STRING& dcdFile, const STRING& driverFile,
                               const STRING& ditLanguage, CGDIENGINECALLBACK* callback, uint32_t timeoutMs,
                               uint8_t holdFlag, GDIERROR* error, CGDIENGINECALLBACK* owner) {
  const bool api = road == ELoadRoad::api;
  constexpr const char* kFunction = "GDIDRIVER::OpenDriver";
  // The API protocol's result entry of this road.
  auto result = [&](int16_t code, const char* codeName) {
    if (api) {
      g_APIProtocol.LogError(driverFile, m_InstanceName, STRING(""), kFunction, error, code, codeName);
    }
    return code;
  };
  if (api) {
    g_APIProtocol.LogLine(kFunction, Text(driverFile));
  }
  // Held to the end, also over the forced unload of a failed load: a
  // second user then finds the driver loaded, or as the failure left it;
  // a load, teardown or version query of the file through another driver
  // object waits meanwhile, and this one waits for theirs.
  const std::unique_lock<CCheckedMutex> loading = WaitForOtherLoads();
  const CDriverFileLock file(driverFile);
  m_ObjSave.LockNonExclusive(true);
  ZeroError(error);
  if (m_hLibrary != nullptr) {
    return result(CountAnotherUser(callback, owner), nullptr);
  }
  EngineTestPoint(eTestPointDriverFirstLoad, this);
  if (DriverProtocolOn()) {
    char line[1400];
    std::snprintf(line, sizeof line, " * Load driver >>>%s * Driver-Id:%" PRIuPTR " <<<", Text(driverFile),
                  reinterpret_cast<uintptr_t>(this));
    g_DriverProtocol.Write(line);
  }
  // A description that cannot be read: the status text goes to the
  // caller's record (on the macro's road too, whose caller hands it on to
  // the application) and, on the application's road, to standard output,
  // followed there by where in the user's files the parse went wrong.
  auto parseFailed = [&](const TParseFailure& failure, const char* text, const std::string& place = {}) {
    if (api) {
      std::printf("$ %s\n", text);
      if (!place.empty()) {
        std::printf("$ %s\n", place.c_str());
      }
      std::fflush(stdout);
    }
    CopyErrorText(error, text);
    m_ObjSave.UnLockNonExclusive();
    return result(failure.code, failure.codeName);
  };

  const DCDParser::CParseStatus* dcdStatus = m_DCD.Parse(Text(dcdFile), 1);
  if (dcdStatus == nullptr) {
    return parseFailed(kDCDFailure, kDCDParseNotRun);
  }
  if (!ParsedWell(dcdStatus->GetStatusLevel())) {
    return parseFailed(kDCDFailure, dcdStatus->GetStatusText(), dcdStatus->GetStatusPlaceText());
  }
  m_DITLanguage = ditLanguage;
  m_pDIT = nullptr;
  DCDParser::CDIT* dit = nullptr;
  if (m_DCD.GetDIT(dit) && dit != nullptr) {
    const DCDParser::CParseStatus* ditStatus = dit->ParseDIT(Text(ditLanguage));
    if (ditStatus == nullptr) {
      return parseFailed(kDITFailure, kDITParseNotRun);
    }
    if (!ParsedWell(ditStatus->GetStatusLevel())) {
      return parseFailed(kDITFailure, ditStatus->GetStatusText(), ditStatus->GetStatusPlaceText());
    }
    m_pDIT = dit;
  }
  m_IsDCDAvailable = 1;
  m_DescribedDriver.store(eDescribedUnchecked);
  if (!SetGDIVersion(-1)) {
    m_ObjSave.UnLockNonExclusive();
    return result(COCODE_GDI_VERSION, "The GDI version is not supported");
  }
  if (m_ExceptionFIFO.Init(1, 1) != 0) {
    m_ObjSave.UnLockNonExclusive();
    return result(COERR_MEMORY, "COERR_MEMORY");
  }
  m_Sinks.Join(owner != nullptr ? owner : callback, callback, true);
  m_DCDFileName = dcdFile;
  TakeDriverName(driverFile);
  m_Timeout = timeoutMs;
  m_HoldFlag = holdFlag;
  m_ObjSave.SetDebugName(m_DriverName);
  if (StartThreads(timeoutMs) != 0) {
    m_ObjSave.UnLockNonExclusive();
    return result(COERR_MEMORY, "COERR_MEMORY");
  }
  int16_t code = LoadDriver(error);
  if (code == 0 && api && holdFlag == 1) {
    code = PrepareControlVD(error);
  }
  if (code == 0 && api) {
    code = CheckDescribedDriver(error);
  }
  m_ObjSave.UnLockNonExclusive();
  if (code == 0) {
    EngineTestPoint(eTestPointDriverLoaded, this);
    return result(0, nullptr);
  }
  if (api) {
    UnLoadDriver(1);
  }
  return result(code, "ERROR");
}

int16_t GDIDRIVER::LoadDriverWithVersion(int32_t versionIndex, const STRING& driverFile,
                                         const STRING& ditFile, CGDIENGINECALLBACK* callback,
                                         uint32_t timeoutMs, uint8_t holdFlag, GDIERROR* error,
                                         CGDIENGINECALLBACK* owner) {
  const std::unique_lock<CCheckedMutex> loading = WaitForOtherLoads();
  const CDriverFileLock file(driverFile);
  m_ObjSave.LockNonExclusive(true);
  ZeroError(error);
  if (m_hLibrary != nullptr) {
    return CountAnotherUser(callback, owner);
  }
  EngineTestPoint(eTestPointDriverFirstLoad, this);
  auto fail = [&](int16_t code) {
    m_ObjSave.UnLockNonExclusive();
    return code;
  };
  if (Text(ditFile)[0] != '\0') {
    const DITParser::CParseStatus* status = m_DITModule.Parse(Text(ditFile), nullptr, nullptr);
    if (status == nullptr || !ParsedWell(status->GetStatusLevel())) {
      CopyErrorText(error, status != nullptr ? status->GetStatusText() : kDITParseNotRun);
      return fail(COCODE_DIT_ERROR);
    }
    m_bOwnDITParsed = true;
  }
  if (!SetGDIVersion(versionIndex)) {
    return fail(COCODE_GDI_VERSION);
  }
  if (m_ExceptionFIFO.Init(1, 1) != 0) {
    return fail(COERR_MEMORY);
  }
  m_Sinks.Join(owner != nullptr ? owner : callback, callback, true);
  m_DCDFileName = STRING("");
  TakeDriverName(driverFile);
  m_DITFile = ditFile;
  m_Timeout = timeoutMs;
  m_HoldFlag = holdFlag;
  m_ObjSave.SetDebugName(m_DriverName);
  if (StartThreads(timeoutMs) != 0) {
    return fail(COERR_MEMORY);
  }
  const int16_t code = fail(LoadDriver(error));
  if (code == 0) {
    EngineTestPoint(eTestPointDriverLoaded, this);
  }
  return code;
}

int16_t GDIDRIVER::PrepareControlVD(GDIERROR* error) {
  if (m_HoldFlag != 1) {
    return 0;
  }
  GDIINSTANCE* control = nullptr;
  const int16_t code = CreateCtrlVD(0, error, control);
  if (code != 0) {
    return code;
  }
  GDIINSTANCE* function = nullptr;
  return CreateTransitionFunction(error, function);
}

void GDIDRIVER::TakeDriverName(const STRING& driverFile) {
  // Only the load roads write the name, one at a time.
  const std::string identity = DriverFileIdentity(driverFile);
  if (m_DriverName == driverFile && m_FileIdentity == identity) {
    return;
  }
  DriverRegistry().Lock();
  m_DriverName = driverFile;
  m_FileIdentity = identity;
  DriverRegistry().Unlock();
}

void GDIDRIVER::TakeFileIdentity(const std::string& identity) {
  DriverRegistry().Lock();
  m_FileIdentity = identity;
  DriverRegistry().Unlock();
}
