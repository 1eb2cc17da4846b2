// Debug channels: files the coordinator and the drivers write their logs to.
// A name with a '/' is a path; any other name becomes "<name>.log" inside the
// log directory (GDI_LOG_DIR, by default the working directory), with every
// character outside [A-Za-z0-9_.-] replaced, so that such a name can never
// leave that directory. Each line goes out in one append, so lines of several
// threads never mix.
//
// A file keeps at most GDI_LOG_MAX_BYTES bytes (default 64 MiB, 0: no limit):
// the Morvik driver's stream at its default log thresholds writes about ten
// bytes of log per value and would otherwise fill the disk. A line that would
// pass the limit first moves the file to "<file>.1" (replacing an older one)
// and starts the file anew. When the new file cannot be opened, the lines go on
// into the moved one, and each later line that would pass the limit tries again
// to start it. Channels of one process that open the same file share it, so
// that they count its size together and all move on to the new file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "PaCore.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

constexpr uint64_t kDefaultMaxBytes = 64ull << 20;

// Says once per subject (a directory, a file, a setting) what went wrong on
// standard error: a missing log directory would otherwise lose every line
// in silence, and a loop of failing opens must not flood the terminal.
void ReportOnce(const std::string& subject, const std::string& line) {
  static std::mutex lock;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> guard(lock);
  if (reported.insert(subject).second) {
    std::fprintf(stderr, "Wexfort4_4: %s\n", line.c_str());
  }
}

// GDI_LOG_MAX_BYTES as a count of bytes; 0 means no limit.
uint64_t MaxBytes() {
  const char* setting = std::getenv("GDI_LOG_MAX_BYTES");
  if (setting == nullptr || *setting == '\0') {
    return kDefaultMaxBytes;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long bytes = std::strtoull(setting, &end, 10);
  if (*setting == '-' || *end != '\0' || errno != 0) {
    ReportOnce(std::string("GDI_LOG_MAX_BYTES=") + setting,
               std::string("GDI_LOG_MAX_BYTES '") + setting +
                   "' is not a number of bytes; the debug channels keep at most 64 MiB per file");
    return kDefaultMaxBytes;
  }
  return bytes;
}

int OpenForAppending(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One file of debug channels with the bytes it holds.
class CLogFile {
 public:
  CLogFile(std::string path, int fd, uint64_t size, uint64_t maxBytes)
      : m_path(std::move(path)), m_fd(fd), m_size(size), m_maxBytes(maxBytes) {}
  ~CLogFile() { ::close(m_fd); }
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Appends the pieces in one write (the rest of a short write after it).
  bool Write(iovec* piece, int count) {
    size_t length = 0;
    for (int i = 0; i < count; ++i) {
      length += piece[i].iov_len;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_maxBytes != 0 && m_size > 0 && m_size + length > m_maxBytes) {
      Rotate();
    }
    while (count > 0) {
      const ssize_t written = ::writev(m_fd, piece, count);
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      m_size += static_cast<uint64_t>(written);
      // What a short write left goes out next.
      size_t done = static_cast<size_t>(written);
      while (count > 0 && done >= piece->iov_len) {
        done -= piece->iov_len;
        ++piece;
        --count;
      }
      if (count > 0) {
        piece->iov_base = static_cast<char*>(piece->iov_base) + done;
        piece->iov_len -= done;
      }
    }
    return true;
  }

 private:
  // Moves the file to "<file>.1" and begins a new one. When either step
  // fails the lines go on into the file as it is, which loses none. A file
  // already moved whose successor could not be opened is not moved again,
  // which would fail or replace the lines it took meanwhile: only the new
  // file is tried again.
  void Rotate() {
    if (!m_movedAway) {
      const std::string older = m_path + ".1";
      if (::rename(m_path.c_str(), older.c_str()) != 0) {
        ReportOnce(older, "the debug channel file '" + m_path + "' cannot be moved to '" + older +
                              "': " + std::strerror(errno));
        return;
      }
      m_movedAway = true;
    }
    const int fd = OpenForAppending(m_path);
    if (fd < 0) {
      ReportOnce(m_path,
                 "the debug channel file '" + m_path + "' cannot be begun anew: " + std::strerror(errno));
      return;
    }
    ::close(m_fd);
    m_fd = fd;
    m_movedAway = false;
    struct stat status {};
    m_size = ::fstat(fd, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  }

  std::mutex m_lock;
  const std::string m_path;
  int m_fd;
  uint64_t m_size;
  const uint64_t m_maxBytes;
  // m_fd writes to "<file>.1": the file was moved, its successor not opened.
  bool m_movedAway = false;
};

struct CDebugChannel {
  std::shared_ptr<CLogFile> m_file;
};

CHandleTable<CDebugChannel>& Channels() {
  static CHandleTable<CDebugChannel> table(0x7FFFFFFF);
  return table;
}

bool IsPlainNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

// The log directory as GDI_LOG_DIR names it; empty for the working directory.
std::string LogDirectory() {
  const char* directory = std::getenv("GDI_LOG_DIR");
  return directory != nullptr ? directory : "";
}

std::string ChannelPath(const char* name) {
  if (std::strchr(name, '/') != nullptr) {
    return name;
  }
  const std::string directory = LogDirectory();
  std::string path = directory.empty() ? "./" : directory;
  if (path.back() != '/') {
    path += '/';
  }
  for (const char* c = name; *c != '\0'; ++c) {
    path += IsPlainNameCharacter(*c) ? *c : '_';
  }
  path += ".log";
  return path;
}

// Whether an open failed because the directory takes no new file: the file
// is not there, and the reason is not the process's own (no descriptor or
// memory left). A file system that makes no files, such as /proc, passes
// the access check of root, so only the failed open tells.
bool TakesNoNewFile(const std::string& path, int error) {
  if (error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR) {
    return false;
  }
  struct stat status {};
  return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Why a channel could not be opened: the log directory, when it is missing,
// no folder or not writable, else the file itself. The directory is said
// once for all its channels.
void ReportOpenFailure(const char* name, const std::string& path, int error) {
  if (std::strchr(name, '/') == nullptr) {
    const std::string directory = LogDirectory();
    const std::string shown = directory.empty() ? "the working directory (GDI_LOG_DIR is not set)"
                                                : "GDI_LOG_DIR '" + directory + "'";
    const std::string checked = directory.empty() ? "." : directory;
    struct stat status {};
    const char* why = nullptr;
    if (::stat(checked.c_str(), &status) != 0) {
      why = errno == ENOENT ? "does not exist" : "cannot be reached";
    } else if (!S_ISDIR(status.st_mode)) {
      why = "is not a folder";
    } else if (::access(checked.c_str(), W_OK | X_OK) != 0 || TakesNoNewFile(path, error)) {
      why = "cannot be written";
    }
    if (why != nullptr) {
      ReportOnce("dir:" + checked, shown + " " + why + ": the debug channels write no log files there");
      return;
    }
  }
  ReportOnce(path, "the debug channel file '" + path + "' cannot be opened: " + std::strerror(error));
}

// The file of the path, shared with the channels that have it open already.
std::shared_ptr<CLogFile> OpenFile(const char* name, const std::string& path) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<CLogFile>> open;
  std::lock_guard<std::mutex> guard(lock);
  for (auto it = open.begin(); it != open.end();) {
    it = it->second.expired() ? open.erase(it) : std::next(it);
  }
  if (const auto found = open.find(path); found != open.end()) {
    if (std::shared_ptr<CLogFile> file = found->second.lock()) {
      return file;
    }
  }
  const int fd = OpenForAppending(path);
  if (fd < 0) {
    const int error = errno;
    ReportOpenFailure(name, path, error);
    return nullptr;
  }
  struct stat status {};
  const uint64_t size = ::fstat(fd, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  auto file = std::make_shared<CLogFile>(path, fd, size, MaxBytes());
  open[path] = file;
  return file;
}

}  // namespace

uint32_t LiveDebugChannels() {
  return Channels().Count();
}

}  // namespace wexfort

using namespace wexfort;

extern "C" {

uint32_t os_openDebug(const char* name) {
  if (name == nullptr || *name == '\0') {
    return 0;
  }
  std::shared_ptr<CLogFile> file = OpenFile(name, ChannelPath(name));
  if (file == nullptr) {
    return 0;
  }
  return Channels().Add(std::make_shared<CDebugChannel>(CDebugChannel{std::move(file)}));
}

int16_t os_closeDebug(uint32_t handle) {
  return Channels().Remove(handle) != nullptr ? PA_OK : PA_ERR_UNKNOWN_ID;
}

int16_t os_writeDebug(uint32_t handle, const char* text) {
  if (text == nullptr) {
    return PA_ERR_PARAMETER;
  }
  auto channel = Channels().Find(handle);
  if (channel == nullptr) {
    return PA_ERR_UNKNOWN_ID;
  }
  // The text and, when it lacks one, its line end leave in one call,
  // straight from the caller's memory: a driver's dump line is tens of
  // kilobytes, and a copy of it for the line end alone would cost as much
  // as the write.
  static const char kLineEnd = '\n';
  const size_t length = std::strlen(text);
  iovec pieces[2] = {{const_cast<char*>(text), length}, {const_cast<char*>(&kLineEnd), 1}};
  const int count = length > 0 && text[length - 1] == '\n' ? 1 : 2;
  return channel->m_file->Write(pieces, count) ? PA_OK : PA_ERR_FAILED;
}

}  // extern "C"
