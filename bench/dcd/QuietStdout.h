// The front end's parsers print their progress on standard output; a
// benchmark keeps its report clean by sending those lines nowhere while the
// object lives.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace dcd_bench {

class CQuietStdout {
 public:
  CQuietStdout() {
    std::fflush(stdout);
    m_saved = ::dup(STDOUT_FILENO);
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null != nullptr) {
      ::dup2(::fileno(null), STDOUT_FILENO);
      std::fclose(null);
    }
  }
  ~CQuietStdout() {
    std::fflush(stdout);
    if (m_saved >= 0) {
      ::dup2(m_saved, STDOUT_FILENO);
      ::close(m_saved);
    }
  }
  CQuietStdout(const CQuietStdout&) = delete;
  CQuietStdout& operator=(const CQuietStdout&) = delete;

 private:
  int m_saved = -1;
};

}  // namespace dcd_bench
