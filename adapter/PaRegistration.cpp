// Registration of coordinator and driver threads with the adapter. The
// adapter only keeps the registrations; none of its services depends on them.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "PaTestControl.h"
#include "Wexfort4_4.h"

namespace {

// Counts registrations per pair of name and thread id, so one name on two threads makes two
// entries. The key holds its own copy of the name, and an entry exists only while its count is
// above zero.
class CDriverRegistry {
 public:
  int32_t Register(const char* name, uint32_t threadId) {
    if (name == nullptr) {
      return PA_ERR_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // A missing entry starts at 0, so the first registration makes it 1 and a repeat makes it 2.
    ++m_registrations[{name, threadId}];
    return PA_OK;
  }

  int32_t Deregister(const char* name, uint32_t threadId) {
    if (name == nullptr) {
      return PA_ERR_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_registrations.find({name, threadId});
    if (it == m_registrations.end()) {
      return PA_ERR_UNKNOWN_ID;
    }
    // Two registrations need two deregistrations; a third finds no entry and answers
    // PA_ERR_UNKNOWN_ID.
    if (--it->second == 0) {
      m_registrations.erase(it);
    }
    return PA_OK;
  }

  int32_t Count(const char* name, uint32_t threadId) {
    if (name == nullptr) {
      return 0;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Looks up with find, because operator[] would leave an entry with count 0 behind.
    auto it = m_registrations.find({name, threadId});
    return it == m_registrations.end() ? 0 : it->second;
  }

 private:
  std::mutex m_lock;
  std::map<std::pair<std::string, uint32_t>, int32_t> m_registrations;
};

// Built on the first call, so it does not depend on the initialization order of other statics.
CDriverRegistry& Registrations() {
  static CDriverRegistry registry;
  return registry;
}

}  // namespace

extern "C" {

int32_t ksv_registerDriver(const char* name, uint32_t threadId) {
  return Registrations().Register(name, threadId);
}

int32_t ksv_deregisterDriver(const char* name, uint32_t threadId) {
  return Registrations().Deregister(name, threadId);
}

int32_t pa_testDriverRegistrations(const char* name, uint32_t threadId) {
  return Registrations().Count(name, threadId);
}

}  // extern "C"
