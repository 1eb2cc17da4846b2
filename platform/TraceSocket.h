// The trace pipe of the Windows design as a Unix-domain SOCK_SEQPACKET
// socket: one message per record in both directions, message boundaries
// kept. The client side only; it talks to a viewer running under its own
// user id and to nobody else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The socket path: GDI_TRACE_SOCKET, else "ksvTrace" in $XDG_RUNTIME_DIR,
// else "/tmp/ksvTrace" (empty variables count as unset).
std::string TraceSocketPath();

class TraceSocket {
 public:
  TraceSocket() = default;
  ~TraceSocket() { Close(); }
  TraceSocket(const TraceSocket&) = delete;
  TraceSocket& operator=(const TraceSocket&) = delete;

  // Connects without waiting for a busy viewer and keeps the connection
  // only when the viewer's effective user id is the caller's. The socket is
  // left in blocking mode.
  bool Connect(const std::string& path) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept { return m_fd >= 0; }

  // Sends one message whole.
  bool Send(const void* data, size_t length) noexcept;
  // 1 when a message is waiting, 0 when none is, -1 when the viewer is gone.
  int Peek() noexcept;
  // Takes the next waiting message into buffer and returns its full length,
  // which may exceed size: the rest of a longer message is dropped. -1 when
  // nothing could be read.
  int64_t Receive(void* buffer, size_t size) noexcept;
  bool SetNonBlocking(bool nonBlocking) noexcept;

 private:
  int m_fd = -1;
};

}  // namespace platform
