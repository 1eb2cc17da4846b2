/*
 * Works out where the viewer's socket lies and holds one client connection to it, over which whole
 * messages are sent, probed for and taken. Connect must succeed first: while m_fd is -1, the calls
 * that use the connection fail at once. Peek and Receive do not wait, whereas Send may block.
 */
#include "TraceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

const char* NonEmptyEnv(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::string TraceSocketPath() {
  if (const char* path = NonEmptyEnv("GDI_TRACE_SOCKET")) {
    return path;
  }
  std::string dir = "/tmp";
  if (const char* runtime = NonEmptyEnv("XDG_RUNTIME_DIR")) {
    dir = runtime;
  }
  // dir cannot be empty here, because NonEmptyEnv turns an empty variable into null, so back() is
  // valid.
  if (dir.back() != '/') {
    dir.push_back('/');
  }
  return dir + "ksvTrace";
}

bool TraceSocket::Connect(const std::string& path) noexcept {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal size is refused too, since the terminating zero must fit into sun_path.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return false;
  }
  // Non-blocking, so that a viewer whose queue of waiting connections is
  // full refuses at once instead of holding up the traced code.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel supplies these credentials, so the check comes before any message is exchanged.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
      peer.uid != ::geteuid()) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  // Blocking mode lets a later Send wait for queue space instead of failing with EAGAIN.
  if (!SetNonBlocking(false)) {
    Close();
    return false;
  }
  return true;
}

void TraceSocket::Close() noexcept {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

bool TraceSocket::Send(const void* data, size_t length) noexcept {
  if (m_fd < 0) {
    return false;
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; SIGPIPE would by default end the
    // process.
    sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent >= 0 && static_cast<size_t>(sent) == length;
}

int TraceSocket::Peek() noexcept {
  if (m_fd < 0) {
    return -1;
  }
  pollfd entry{m_fd, POLLIN, 0};
  const int ready = ::poll(&entry, 1, 0);
  if (ready < 0) {
    return errno == EINTR ? 0 : -1;
  }
  if (ready == 0) {
    return 0;
  }
  if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
    return -1;
  }
  if ((entry.revents & POLLIN) != 0) {
    char probe;
    // MSG_PEEK leaves the message queued for Receive, so one byte of buffer is enough.
    const ssize_t peeked = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
    if (peeked > 0) {
      return 1;
    }
    if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      return 0;
    }
    return -1;  // end of the connection
  }
  // POLLHUP counts only without POLLIN, so messages queued before the viewer left can still be
  // read.
  return (entry.revents & POLLHUP) != 0 ? -1 : 0;
}

int64_t TraceSocket::Receive(void* buffer, size_t size) noexcept {
  if (m_fd < 0) {
    return -1;
  }
  ssize_t received;
  do {
    // With MSG_TRUNC a 300-byte message read into 256 bytes returns 300, which shows the caller
    // that it was cut.
    received = ::recv(m_fd, buffer, size, MSG_TRUNC | MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? -1 : static_cast<int64_t>(received);
}

bool TraceSocket::SetNonBlocking(bool nonBlocking) noexcept {
  if (m_fd < 0) {
    return false;
  }
  const int flags = ::fcntl(m_fd, F_GETFL);
  if (flags < 0) {
    return false;
  }
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || ::fcntl(m_fd, F_SETFL, wanted) == 0;
}

}  // namespace platform
