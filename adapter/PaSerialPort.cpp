// Serial ports of the standard extension: "COM<n>" is the terminal device
// named by GDI_COM<n> (default /dev/ttyS<n-1>), opened exclusively and set
// raw, 8N1 or fewer data bits, no flow control, at the baud rate of the open
// record: {u32 baud at 0, u32 data bits at 4, 16 more bytes not read}.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "PaIoGate.h"
#include "PaStdExtension.h"

namespace wexfort {

namespace {

struct TBaud {
  uint32_t rate;
  speed_t speed;
};

constexpr TBaud kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(uint32_t rate, speed_t& speed) {
  for (const TBaud& baud : kBauds) {
    if (baud.rate == rate) {
      speed = baud.speed;
      return true;
    }
  }
  return false;
}

bool CharacterSizeOf(uint32_t dataBits, tcflag_t& size) {
  switch (dataBits) {
    case 5:
      size = CS5;
      return true;
    case 6:
      size = CS6;
      return true;
    case 7:
      size = CS7;
      return true;
    case 8:
      size = CS8;
      return true;
    default:
      return false;
  }
}

// Sets the line as the open record asks.
int16_t ApplyLineSettings(int fd, const void* configuration) {
  if (configuration == nullptr) {
    return PA_ERR_PARAMETER;
  }
  uint32_t rate;
  uint32_t dataBits;
  std::memcpy(&rate, configuration, sizeof(rate));
  std::memcpy(&dataBits, static_cast<const char*>(configuration) + 4, sizeof(dataBits));
  speed_t speed;
  if (!SpeedOf(rate, speed)) {
    return -17;  // bit rate not adjustable
  }
  tcflag_t size;
  if (!CharacterSizeOf(dataBits, size)) {
    return -18;  // data bits not adjustable
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    return PA_ERR_HARDWARE;
  }
  cfmakeraw(&tio);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS | HUPCL);
  tio.c_cflag |= size | CLOCAL | CREAD;
  // Reads never block in the kernel: the gate's poll does the waiting.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
    return -17;
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    return PA_ERR_HARDWARE;
  }
  // tcsetattr succeeds when any part took; the rate must have.
  termios now{};
  if (tcgetattr(fd, &now) != 0 || cfgetospeed(&now) != speed) {
    return -17;
  }
  return PA_OK;
}

class CSerialConnection : public CIoConnection {
 public:
  explicit CSerialConnection(int fd) : m_fd(fd) {}
  ~CSerialConnection() override { CloseDescriptor(); }

  bool Valid() const noexcept { return m_gate.Valid(); }

  // TIOCEXCL keeps other users out but not root; the lock keeps out every
  // other user of this adapter, root or not.
  bool TakeExclusive() {
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ioctl(m_fd, TIOCEXCL) != 0) {
      return false;
    }
    m_exclusive = true;
    return true;
  }

  int16_t Close() override {
    std::lock_guard<std::mutex> guard(m_closeLock);
    m_gate.Shut(true);
    CloseDescriptor();
    return PA_OK;
  }

  int16_t Clear() override {
    CGatePass pass(m_gate);
    if (!pass) {
      return PA_ERR_CANCELED;
    }
    return tcflush(m_fd, TCIOFLUSH) == 0 ? PA_OK : HangUpOr(PA_ERR_HARDWARE);
  }

  int16_t Config(const PA_OPEN_PARAMS* params) override {
    CGatePass pass(m_gate);
    if (!pass) {
      return PA_ERR_CANCELED;
    }
    return ApplyLineSettings(m_fd, params->configuration);
  }

  // Exactly `length` bytes within the time-out; on time-out -40 with what came.
  int16_t Read(void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    result.length = 0;
    CGatePass pass(m_gate);
    if (!pass) {
      return PA_ERR_CANCELED;
    }
    const CDeadline deadline = CDeadline::After(timeoutMs);
    auto* bytes = static_cast<uint8_t*>(data);
    while (result.length < length) {
      ssize_t n = read(m_fd, bytes + result.length, length - result.length);
      if (n > 0) {
        result.length += static_cast<uint32_t>(n);
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A hung-up line reads as end of file or EIO.
        return PA_ERR_UNKNOWN_DEVICE;
      }
      int16_t waited = WaitFor(POLLIN, deadline);
      if (waited != PA_OK) {
        return waited;
      }
    }
    return PA_OK;
  }

  int16_t Write(const void* data, uint32_t length, PA_IO_RESULT& result, uint32_t timeoutMs) override {
    result.length = 0;
    CGatePass pass(m_gate);
    if (!pass) {
      return PA_ERR_CANCELED;
    }
    const CDeadline deadline = CDeadline::After(timeoutMs);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (result.length < length) {
      ssize_t n = write(m_fd, bytes + result.length, length - result.length);
      if (n > 0) {
        result.length += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return HangUpOr(PA_ERR_HARDWARE);
      }
      int16_t waited = WaitFor(POLLOUT, deadline);
      if (waited != PA_OK) {
        return waited;
      }
    }
    return PA_OK;
  }

 private:
  // PA_OK when the line is ready, else the code that ends the call.
  int16_t WaitFor(short events, const CDeadline& deadline) {
    int revents = m_gate.Wait(m_fd, events, deadline);
    if (revents < 0) {
      return PA_ERR_CANCELED;
    }
    if (revents == 0) {
      return PA_ERR_TIMEOUT;
    }
    if ((revents & events) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    return PA_OK;
  }

  static int16_t HangUpOr(int16_t code) { return errno == EIO ? PA_ERR_UNKNOWN_DEVICE : code; }

  void CloseDescriptor() {
    if (m_fd >= 0) {
      // The exclusive mode belongs to the terminal, not to this descriptor,
      // and would outlive it while anyone else holds the terminal open; the
      // lock goes with the descriptor.
      if (m_exclusive) {
        ioctl(m_fd, TIOCNXCL);
      }
      close(m_fd);
      m_fd = -1;
    }
  }

  CIoGate m_gate;
  std::mutex m_closeLock;
  int m_fd;
  bool m_exclusive = false;
};

class CSerialInterface : public CIoInterface {
 public:
  int16_t Open(const PA_OPEN_PARAMS* params, TIoOpened& opened) override {
    uint32_t port;
    if (!ParseNumberedDevice(params->deviceName, "COM", port) || port == 0) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    if (params->configuration == nullptr) {
      return PA_ERR_PARAMETER;
    }
    std::string variable = "GDI_COM" + std::to_string(port);
    const char* setting = std::getenv(variable.c_str());
    std::string path = (setting != nullptr && *setting != '\0') ? std::string(setting)
                                                                : "/dev/ttyS" + std::to_string(port - 1);

    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return errno == ENOENT || errno == ENXIO || errno == ENODEV ? PA_ERR_UNKNOWN_DEVICE
                                                                  : PA_ERR_DEVICE_OPEN;
    }
    auto connection = std::make_shared<CSerialConnection>(fd);  // owns fd from here on
    if (!connection->Valid()) {
      return PA_ERR_MEMORY;
    }
    if (!isatty(fd)) {
      return PA_ERR_UNKNOWN_DEVICE;
    }
    if (!connection->TakeExclusive()) {
      return PA_ERR_DEVICE_OPEN;
    }
    int16_t code = ApplyLineSettings(fd, params->configuration);
    if (code != PA_OK) {
      return code;
    }
    // A session starts with nothing left over from before it.
    tcflush(fd, TCIOFLUSH);
    opened.connection = std::move(connection);
    opened.complete = params->complete;
    opened.event = params->event;
    return PA_OK;
  }
};

}  // namespace

std::unique_ptr<CIoInterface> MakeSerialInterface() {
  return std::make_unique<CSerialInterface>();
}

}  // namespace wexfort
