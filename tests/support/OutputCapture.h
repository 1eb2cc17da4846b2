// What this process or a child writes to a standard stream, caught through a
// pipe.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace gditest {

// Reads until every writer has closed its end.
inline std::string ReadToEnd(int fd) {
  std::string content;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return content;
    }
  }
}

// Catches what the process writes to one of its standard streams
// (STDOUT_FILENO, STDERR_FILENO) from construction until Finish. What is
// written in between stays in the pipe, so it must not be more than the
// pipe holds.
class COutputCapture {
 public:
  explicit COutputCapture(int stream) : m_stream(stream) {
    std::fflush(nullptr);
    if (pipe(m_pipe) != 0) {
      return;
    }
    m_saved = dup(m_stream);
    if (m_saved < 0 || dup2(m_pipe[1], m_stream) < 0) {
      if (m_saved >= 0) {
        close(m_saved);
        m_saved = -1;
      }
      close(m_pipe[0]);
      close(m_pipe[1]);
    }
  }
  ~COutputCapture() { Finish(); }
  COutputCapture(const COutputCapture&) = delete;
  COutputCapture& operator=(const COutputCapture&) = delete;

  // Whether the stream goes into the pipe.
  bool Capturing() const { return m_saved >= 0; }

  // Gives the stream back and answers what was written to it.
  std::string Finish() {
    if (m_saved < 0) {
      return "";
    }
    std::fflush(nullptr);
    dup2(m_saved, m_stream);
    close(m_saved);
    m_saved = -1;
    close(m_pipe[1]);
    std::string output = ReadToEnd(m_pipe[0]);
    close(m_pipe[0]);
    return output;
  }

 private:
  int m_stream;
  int m_pipe[2] = {-1, -1};
  int m_saved = -1;
};

}  // namespace gditest
