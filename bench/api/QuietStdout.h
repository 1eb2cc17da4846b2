// Console lines of a benchmark's set-up and measured calls go nowhere
// while it runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class CQuietStdout {
 public:
  CQuietStdout() {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int none = open("/dev/null", O_WRONLY);
    if (none >= 0) {
      dup2(none, STDOUT_FILENO);
      close(none);
    }
  }
  ~CQuietStdout() {
    std::fflush(stdout);
    if (m_saved >= 0) {
      dup2(m_saved, STDOUT_FILENO);
      close(m_saved);
    }
  }
  CQuietStdout(const CQuietStdout&) = delete;
  CQuietStdout& operator=(const CQuietStdout&) = delete;

 private:
  int m_saved = -1;
};
