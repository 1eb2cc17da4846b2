// An environment setting for the length of a scope.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace gditest {

// Sets the variable to the value (null: removes it) and puts back, when it
// goes, whatever the variable held before.
class CEnvVarScope {
 public:
  CEnvVarScope(const char* name, const char* value) : m_name(name) {
    if (const char* previous = getenv(name)) {
      m_previous = previous;
    }
    m_applied = (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
  }
  ~CEnvVarScope() {
    if (m_previous) {
      setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }
  CEnvVarScope(const CEnvVarScope&) = delete;
  CEnvVarScope& operator=(const CEnvVarScope&) = delete;

  // Whether the setting took.
  bool Applied() const { return m_applied; }

 private:
  std::string m_name;
  std::optional<std::string> m_previous;
  bool m_applied = false;
};

}  // namespace gditest
