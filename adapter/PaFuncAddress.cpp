// getFuncAddress: the one entry the coordinator and the drivers import. It
// answers interface versions 0x403 and 0x404 alike.
//
// GDI_PA_HIDE (a list of function names separated by commas, blanks or
// semicolons) makes it answer null for those names, so that tests can see
// how a caller copes with an adapter that lacks an entry. It is read once.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "Wexfort4_4.h"

namespace {

struct TEntry {
  const char* name;
  void* address;
};

#define PA_ENTRY(fn) \
  { #fn, reinterpret_cast < void*>(&fn) }

const TEntry kEntries[] = {
    PA_ENTRY(io_initiate),
    PA_ENTRY(io_conclude),
    PA_ENTRY(io_open),
    PA_ENTRY(io_close),
    PA_ENTRY(io_clear),
    PA_ENTRY(io_config),
    PA_ENTRY(io_stat),
    PA_ENTRY(io_cancel),
    PA_ENTRY(io_read),
    PA_ENTRY(io_write),
    PA_ENTRY(io_execute),
    PA_ENTRY(os_allocate),
    PA_ENTRY(os_reallocate),
    PA_ENTRY(os_free),
    PA_ENTRY(os_clock),
    PA_ENTRY(os_time),
    PA_ENTRY(os_delay),
    PA_ENTRY(os_settimer),
    PA_ENTRY(os_killtimer),
    PA_ENTRY(os_setLPTimer),
    PA_ENTRY(os_killLPTimer),
    PA_ENTRY(os_createSem),
    PA_ENTRY(os_deleteSem),
    PA_ENTRY(os_waitSem),
    PA_ENTRY(os_releaseSem),
    PA_ENTRY(os_createMutex),
    PA_ENTRY(os_deleteMutex),
    PA_ENTRY(os_waitMutex),
    PA_ENTRY(os_releaseMutex),
    PA_ENTRY(os_getLPNumber),
    PA_ENTRY(os_openDebug),
    PA_ENTRY(os_closeDebug),
    PA_ENTRY(os_writeDebug),
    PA_ENTRY(ksv_registerDriver),
    PA_ENTRY(ksv_deregisterDriver),
};

#undef PA_ENTRY

const std::set<std::string>& HiddenEntries() {
  static const std::set<std::string> hidden = [] {
    std::set<std::string> names;
    const char* list = std::getenv("GDI_PA_HIDE");
    if (list == nullptr) {
      return names;
    }
    std::string name;
    for (const char* c = list;; ++c) {
      if (*c == '\0' || *c == ',' || *c == ';' || *c == ' ' || *c == '\t') {
        if (!name.empty()) {
          names.insert(name);
          name.clear();
        }
        if (*c == '\0') {
          break;
        }
      } else {
        name += *c;
      }
    }
    return names;
  }();
  return hidden;
}

}  // namespace

extern "C" {

void* getFuncAddress(uint32_t interfaceVersion, const char* name) {
  if ((interfaceVersion != PA_INTERFACE_VERSION_43 && interfaceVersion != PA_INTERFACE_VERSION_44) ||
      name == nullptr) {
    return nullptr;
  }
  for (const TEntry& entry : kEntries) {
    if (std::strcmp(entry.name, name) == 0) {
      const auto& hidden = HiddenEntries();
      return hidden.count(entry.name) != 0 ? nullptr : entry.address;
    }
  }
  return nullptr;
}

}  // extern "C"
