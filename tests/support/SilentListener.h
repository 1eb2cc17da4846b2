// A listener on loopback that answers no connect: its queue of connections
// is full (one connection waits in it and is never taken), so the kernel
// drops every further connection request and the connecting side waits
// until its own time-out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace gditest {

class CSilentListener {
 public:
  CSilentListener() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_waiting = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (m_listener < 0 || m_waiting < 0 ||
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        connect(m_waiting, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      return;
    }
    // The listener becomes readable once the waiting connection is in its
    // queue, which is then full.
    pollfd queued{m_listener, POLLIN, 0};
    if (poll(&queued, 1, 10000) == 1) m_port = ntohs(address.sin_port);
  }
  ~CSilentListener() {
    if (m_waiting >= 0) close(m_waiting);
    if (m_listener >= 0) close(m_listener);
  }
  CSilentListener(const CSilentListener&) = delete;
  CSilentListener& operator=(const CSilentListener&) = delete;

  // 0 when the listener could not be made silent.
  uint16_t Port() const { return m_port; }

 private:
  int m_listener = -1;
  int m_waiting = -1;
  uint16_t m_port = 0;
};

}  // namespace gditest
