// Loading a driver library: the library by its file name, its fourteen
// entry points, and GDI_Attach with the engine's callbacks, whose answer
// may fix the alignment of the blocks exchanged with the driver.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "COErr.h"
#include "DriverFileLock.h"
#include "EngineProtocol.h"
#include "EngineText.h"
#include "GDIDriver.h"

using enginetext::Text;

namespace {

// A name with "/" is a path; another is tried as given, then as
// lib<stem>.so, the stem without a trailing ".dll" or ".so".
void* OpenLibrary(const std::string& name) {
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr || name.find('/') != std::string::npos || name.empty()) {
    return library;
  }
  std::string stem = name;
  for (const char* suffix : {".dll", ".so"}) {
    const std::string end(suffix);
    if (stem.size() > end.size() && stem.compare(stem.size() - end.size(), end.size(), end) == 0) {
      stem.resize(stem.size() - end.size());
      break;
    }
  }
  return dlopen(("lib" + stem + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The job counter of every driver; 1 is where a fresh counter starts, so
// the first number handed out is 2.
std::atomic<uint32_t> g_JobCounter{1};

}  // namespace

uint32_t GDIDRIVER::NextJobNumber() {
  uint32_t number = g_JobCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (number == 0) {  // after a wrap: 0 means "no job"
    number = g_JobCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return number;
}

bool GDIDRIVER::AllEntryPointsBound() const {
  const TEntryPoints& e = m_Entries;
  return e.initiate != nullptr && e.attach != nullptr && e.conclude != nullptr && e.createFuncObject != nullptr &&
         e.deleteFuncObject != nullptr && e.createCommObject != nullptr && e.deleteCommObject != nullptr &&
         e.execute != nullptr && e.read != nullptr && e.write != nullptr && e.cancel != nullptr &&
         e.abort != nullptr && e.identify != nullptr && e.status != nullptr;
}

int16_t GDIDRIVER::LoadDriver(GDIERROR* error) {
  if (m_hLibrary != nullptr) {
    return 0;
  }
  // The application learns what failed and where: the text of the lock's
  // debug name, and the loader's own reason.
  const auto fail = [&](int16_t code, const STRING& what, const char* reason) {
    m_ObjSave.SetDebugName(what);
    if (error != nullptr) {
      std::snprintf(error->szText, sizeof error->szText, "%s%s%s", Text(what),
                    reason != nullptr && reason[0] != '\0' ? " : " : "", reason != nullptr ? reason : "");
    }
    return code;
  };
  const std::string file = Text(m_DriverName);
  m_hLibrary = OpenLibrary(file);
  if (m_hLibrary == nullptr) {
    const char* loaderReason = dlerror();
    const std::string reason = loaderReason != nullptr ? loaderReason : "";
    ProtocolPrintf(__FILE__, __LINE__, false, "dlopen %s : %s", file.c_str(), reason.c_str());
    return fail(COCODE_NOT_LOADED, STRING("Load Library Error : ") + m_DriverName, reason.c_str());
  }
  m_ObjSave.SetDebugName(m_DriverName);
  // A name the loader searched is known by its file from now on.
  TakeFileIdentity(LoadedDriverFileIdentity(m_hLibrary, m_DriverName));
  m_UserCount = 1;

  struct TBinding {
    const char* name;
    void** slot;
  };
  TEntryPoints& e = m_Entries;
  const TBinding bindings[] = {
      {"GDI_Initiate", reinterpret_cast<void**>(&e.initiate)},
      {"GDI_Attach", reinterpret_cast<void**>(&e.attach)},
      {"GDI_Conclude", reinterpret_cast<void**>(&e.conclude)},
      {"GDI_CreateFuncObject", reinterpret_cast<void**>(&e.createFuncObject)},
      {"GDI_DeleteFuncObject", reinterpret_cast<void**>(&e.deleteFuncObject)},
      {"GDI_CreateCommObject", reinterpret_cast<void**>(&e.createCommObject)},
      {"GDI_DeleteCommObject", reinterpret_cast<void**>(&e.deleteCommObject)},
      {"GDI_Execute", reinterpret_cast<void**>(&e.execute)},
      {"GDI_Read", reinterpret_cast<void**>(&e.read)},
      {"GDI_Write", reinterpret_cast<void**>(&e.write)},
      {"GDI_Cancel", reinterpret_cast<void**>(&e.cancel)},
      {"GDI_Abort", reinterpret_cast<void**>(&e.abort)},
      {"GDI_Identify", reinterpret_cast<void**>(&e.identify)},
      {"GDI_Status", reinterpret_cast<void**>(&e.status)},
  };
  for (const TBinding& binding : bindings) {
    *binding.slot = dlsym(m_hLibrary, binding.name);
    if (*binding.slot == nullptr) {
      return fail(COCODE_ENTRY_MISSING, STRING("Load ") + STRING(binding.name) + STRING(" Error : ") + m_DriverName,
                  nullptr);
    }
  }

  const int16_t attached = e.attach(&GDIDRIVER::Complete, &GDIDRIVER::Accept, &GDIDRIVER::InformationReport);
  char function[1200];
  char text[200];
  std::snprintf(function, sizeof function, "GDIDRIVER::LoadDriver (%s)", file.c_str());
  const TeAligmentSetting setting = m_AlignmentSetting.load();
  const unsigned alignment = m_Alignment.load();
  if (attached < 0) {
    std::snprintf(text, sizeof text, "GDI_Attach returned with error (%d)", attached);
    g_DriverProtocol.LogLine(function, text);
    return fail(COCODE_ATTACH_REFUSED, STRING("GDI_Attach Error : ") + m_DriverName, text);
  }
  if (attached == 0) {
    std::snprintf(text, sizeof text, "GDI_Attach returned with no error and without alignment : keep %s-Alignment (%u)",
                  AlignmentSettingText(setting), alignment);
  } else {
    std::snprintf(text, sizeof text, "GDI_Attach returned with alignment (%u) : overwrite %s-Alignment (%u)",
                  static_cast<unsigned>(attached), AlignmentSettingText(setting), alignment);
    m_Alignment.store(static_cast<uint16_t>(attached));
    m_AlignmentSetting.store(eAlignmentDriver);
  }
  g_DriverProtocol.LogLine(function, text);
  m_ObjSave.SetDebugName(m_DriverName);
  return 0;
}
