// What this process or a child writes to a standard stream, caught through a
// pipe.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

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

// Catches a standard stream like COutputCapture, but reads the pipe while
// the process writes, so that any amount may be written (lines of threads
// that wait for a lock every few milliseconds); keeps the last keep bytes.
class COutputDrain {
 public:
  COutputDrain(int stream, size_t keep) : m_stream(stream), m_keep(keep) {
    std::fflush(nullptr);
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) {
      return;
    }
    m_saved = dup(m_stream);
    if (m_saved < 0 || dup2(ends[1], m_stream) < 0) {
      if (m_saved >= 0) {
        close(m_saved);
        m_saved = -1;
      }
      close(ends[0]);
      close(ends[1]);
      return;
    }
    close(ends[1]);
    m_reader = std::thread([this, end = ends[0]] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = read(end, buffer, sizeof buffer);
        if (n > 0) {
          std::lock_guard<std::mutex> guard(m_lock);
          m_tail.append(buffer, static_cast<size_t>(n));
          if (m_tail.size() > 2 * m_keep) m_tail.erase(0, m_tail.size() - m_keep);
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }
      close(end);
    });
  }
  ~COutputDrain() { Finish(); }
  COutputDrain(const COutputDrain&) = delete;
  COutputDrain& operator=(const COutputDrain&) = delete;

  // What was written last (at most about keep bytes), also while the
  // stream is still caught.
  std::string Tail() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tail.size() > m_keep ? m_tail.substr(m_tail.size() - m_keep) : m_tail;
  }

  // Gives the stream back; the reader ends once no writer is left (a
  // thread still writing keeps it open).
  void Finish() {
    if (m_saved < 0) {
      return;
    }
    std::fflush(nullptr);
    dup2(m_saved, m_stream);
    close(m_saved);
    m_saved = -1;
    if (m_reader.joinable()) m_reader.join();
  }

 private:
  int m_stream;
  size_t m_keep;
  int m_saved = -1;
  std::thread m_reader;
  std::mutex m_lock;
  std::string m_tail;
};

}  // namespace gditest
