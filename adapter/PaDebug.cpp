// Debug channels: files the coordinator and the drivers write their logs to.
// A name with a '/' is a path; any other name becomes "<name>.log" inside the
// log directory (GDI_LOG_DIR, by default the working directory), with every
// character outside [A-Za-z0-9_.-] replaced, so that such a name can never
// leave that directory. Each line goes out in one append, so lines of several
// threads never mix.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PaCore.h"
#include "Wexfort4_4.h"

namespace wexfort {

namespace {

struct CDebugChannel {
  explicit CDebugChannel(int fd) : m_fd(fd) {}
  ~CDebugChannel() { ::close(m_fd); }
  CDebugChannel(const CDebugChannel&) = delete;
  CDebugChannel& operator=(const CDebugChannel&) = delete;
  int m_fd;
};

CHandleTable<CDebugChannel>& Channels() {
  static CHandleTable<CDebugChannel> table(0x7FFFFFFF);
  return table;
}

bool IsPlainNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

std::string ChannelPath(const char* name) {
  if (std::strchr(name, '/') != nullptr) {
    return name;
  }
  const char* directory = std::getenv("GDI_LOG_DIR");
  std::string path = (directory != nullptr && *directory != '\0') ? directory : ".";
  if (path.back() != '/') {
    path += '/';
  }
  for (const char* c = name; *c != '\0'; ++c) {
    path += IsPlainNameCharacter(*c) ? *c : '_';
  }
  path += ".log";
  return path;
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
  std::string path = ChannelPath(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return 0;
  }
  auto channel = std::make_shared<CDebugChannel>(fd);
  return Channels().Add(std::move(channel));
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
  int count = length > 0 && text[length - 1] == '\n' ? 1 : 2;
  iovec* piece = pieces;
  while (count > 0) {
    const ssize_t written = ::writev(channel->m_fd, piece, count);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return PA_ERR_FAILED;
    }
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
  return PA_OK;
}

}  // extern "C"
