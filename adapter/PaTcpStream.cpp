// TCP streams of the standard extension: "SOCK<n>" connects to the endpoint
// of the open record {IPv4 address at 0, first octet first; u16 port at 4 in
// host order; 22 more bytes not read}. io_config drops the stream and
// connects afresh to the endpoint of its record. A connect that fails
// answers -11 (refused), -40 (no answer within 5 s) or -5 (unreachable).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "PaCore.h"
#include "PaIoGate.h"
#include "PaStdExtension.h"

namespace wexfort {

namespace {

constexpr uint32_t kConnectTimeoutMs = 5000;

// Keep-alive ends a read that waits without limit on a peer that went away
// without a word: after 5 s of silence, 3 probes 1 s apart.
constexpr int kKeepAliveIdle = 5;
constexpr int kKeepAliveInterval = 1;
constexpr int kKeepAliveProbes = 3;

constexpr int16_t kErrAddress = -15;  // protocol address is invalid
constexpr int16_t kErrPort = -16;     // port address is invalid

bool SetOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof(value)) == 0;
}

class CTcpConnection : public CIoConnection {
 public:
  bool Valid() const noexcept { return m_gate.Valid(); }

  ~CTcpConnection() override { DropStream(); }

  int16_t Close() override {
    m_gate.Shut(true);
    DropStream();
    return PA_OK;
  }

  int16_t Config(const PA_OPEN_PARAMS* params) override {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_gate.Shut();
    DropStream();
    m_gate.Open();
    return Connect(params->configuration);
  }

  // At least one byte, as many as have come up to `length`.
  int16_t Read(void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    result.length = 0;
    CGatePass pass(m_gate);
    int fd;
    int16_t code = Stream(pass, fd);
    if (code != PA_OK || length == 0) {
      return code;
    }
    const CDeadline deadline = CDeadline::After(timeoutMs);
    for (;;) {
      ssize_t n = recv(fd, data, length, MSG_DONTWAIT);
      if (n > 0) {
        result.length = static_cast<uint32_t>(n);
        return PA_OK;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        return PA_ERR_CANCELED;  // the peer closed or reset, or the link is gone
      }
      int16_t waited = WaitFor(fd, POLLIN, deadline);
      if (waited != PA_OK) {
        return waited;
      }
    }
  }

  int16_t Write(const void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    result.length = 0;
    CGatePass pass(m_gate);
    int fd;
    int16_t code = Stream(pass, fd);
    if (code != PA_OK) {
      return code;
    }
    const CDeadline deadline = CDeadline::After(timeoutMs);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (result.length < length) {
      ssize_t n = send(fd, bytes + result.length, length - result.length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        result.length += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return PA_ERR_CANCELED;
      }
      int16_t waited = WaitFor(fd, POLLOUT, deadline);
      if (waited != PA_OK) {
        return waited;
      }
    }
    return PA_OK;
  }

  // Connects to the record's endpoint; the stream replaces none (the caller
  // dropped the old one).
  int16_t Connect(const void* configuration) {
    if (configuration == nullptr) {
      return PA_ERR_PARAMETER;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    uint16_t port;
    std::memcpy(&address.sin_addr, configuration, 4);
    std::memcpy(&port, static_cast<const char*>(configuration) + 4, sizeof(port));
    if (address.sin_addr.s_addr == 0) {
      return kErrAddress;
    }
    if (port == 0) {
      return kErrPort;
    }
    address.sin_port = htons(port);

    CGatePass pass(m_gate);
    if (!pass) {
      return PA_ERR_CANCELED;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return PA_ERR_MEMORY;
    }
    int16_t code = ConnectSocket(fd, address);
    if (code != PA_OK) {
      close(fd);
      return code;
    }
    m_fd.store(fd);
    return PA_OK;
  }

 private:
  int16_t ConnectSocket(int fd, const sockaddr_in& address) {
    if (!SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1) || !SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) ||
        !SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdle) ||
        !SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveInterval) ||
        !SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes)) {
      return PA_ERR_HARDWARE;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      return PA_OK;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
      return ConnectFailure(errno);
    }
    int revents = m_gate.Wait(fd, POLLOUT, CDeadline::After(ScaledDuration(kConnectTimeoutMs)));
    if (revents < 0) {
      return PA_ERR_CANCELED;
    }
    if (revents == 0) {
      return PA_ERR_TIMEOUT;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      return PA_ERR_DEVICE_OPEN;
    }
    return error == 0 ? PA_OK : ConnectFailure(error);
  }

  // What a failed connect answers, so that a driver can say why: -11 when
  // the peer refused it (or for any other cause), -40 when it got no answer
  // in time, -5 when no route reaches the address.
  static int16_t ConnectFailure(int error) {
    switch (error) {
      case ETIMEDOUT:
        return PA_ERR_TIMEOUT;
      case ENETUNREACH:
      case EHOSTUNREACH:
      case ENETDOWN:
      case EHOSTDOWN:
        return PA_ERR_HARDWARE;
      default:
        return PA_ERR_DEVICE_OPEN;
    }
  }

  // The stream of a call that passed the gate (-42 when it is being closed
  // or replaced, -10 after a failed reconnect).
  int16_t Stream(const CGatePass& pass, int& fd) const {
    if (!pass) {
      return PA_ERR_CANCELED;
    }
    fd = m_fd.load();
    return fd < 0 ? PA_ERR_UNKNOWN_DEVICE : PA_OK;
  }

  // PA_OK when the stream is ready or has an error for the next call to
  // report, else the code that ends the call.
  int16_t WaitFor(int fd, short events, const CDeadline& deadline) {
    int revents = m_gate.Wait(fd, events, deadline);
    if (revents == 0) {
      return PA_ERR_TIMEOUT;
    }
    return revents < 0 || (revents & POLLNVAL) != 0 ? PA_ERR_CANCELED : PA_OK;
  }

  // Only while no call is inside the gate.
  void DropStream() {
    int fd = m_fd.exchange(-1);
    if (fd >= 0) {
      close(fd);
    }
  }

  CIoGate m_gate;
  std::mutex m_configLock;
  std::atomic<int> m_fd{-1};
};

class CTcpInterface : public CIoInterface {
 public:
  int16_t Open(const PA_OPEN_PARAMS* params, TIoOpened& opened) override {
    uint32_t number;
    if (!ParseNumberedDevice(params->deviceName, "SOCK", number)) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    auto connection = std::make_shared<CTcpConnection>();
    if (!connection->Valid()) {
      return PA_ERR_MEMORY;
    }
    int16_t code = connection->Connect(params->configuration);
    if (code != PA_OK) {
      return code;
    }
    opened.connection = std::move(connection);
    opened.complete = params->complete;
    opened.event = params->event;
    return PA_OK;
  }
};

}  // namespace

std::unique_ptr<CIoInterface> MakeTcpInterface() {
  return std::make_unique<CTcpInterface>();
}

}  // namespace wexfort
