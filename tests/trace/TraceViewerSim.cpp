/*
 * Plays the viewer's side of the trace connection for the tests. One thread waits in Serve for
 * connections and records, splits each record into header and payload and stores it, while the
 * test's thread sends commands and waits for records to show up. m_mutex guards what the two
 * threads share, and m_changed is signalled when a record or a connection comes or a connection
 * ends. The decoders work on stored records alone and need no lock.
 */
#include "TraceViewerSim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The integers on the wire are little-endian. Putting them together byte by byte also allows
// offsets that are not aligned, such as 10 in the hello.
uint16_t U16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
uint32_t U32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}
uint64_t U64(const uint8_t* at) {
  return static_cast<uint64_t>(U32(at)) | (static_cast<uint64_t>(U32(at + 4)) << 32);
}

// An offset past the end gives an empty string, and a string without a NUL stops at the end of the
// payload.
std::string CString(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset >= bytes.size()) {
    return std::string();
  }
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(start, strnlen(start, bytes.size() - offset));
}

}  // namespace

// The socket listens before the constructor returns, so a client may connect at once. On failure
// no thread is started and m_listenFd is not set.
TraceViewerSim::TraceViewerSim(std::string path, bool resumeAfterHello)
    : m_path(std::move(path)), m_resumeAfterHello(resumeAfterHello) {
  ::unlink(m_path.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its NUL too, hence >= and not >.
  if (m_path.size() >= sizeof address.sun_path) {
    return;
  }
  std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return;
  }
  m_listenFd = fd;
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because Serve uses both descriptors from its first round.
  m_thread = std::thread([this] { Serve(); });
}

// The thread is woken and joined before any descriptor is closed, so Serve never polls a closed
// one. The path is unlinked only if this object has bound it.
TraceViewerSim::~TraceViewerSim() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  if (m_wakeFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
  }
  if (m_thread.joinable()) {
    m_thread.join();
  }
  if (m_connectionFd >= 0) {
    ::close(m_connectionFd);
  }
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
  }
  if (m_wakeFd >= 0) {
    ::close(m_wakeFd);
  }
}

void TraceViewerSim::Serve() {
  // Room for the 8 header bytes and the longest payload a 16-bit length can state.
  std::vector<uint8_t> buffer(65536 + 8);
  for (;;) {
    int connectionFd;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) {
        return;
      }
      // Copied under the lock, because poll runs without it so that the test's thread can send and
      // read meanwhile.
      connectionFd = m_connectionFd;
    }
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {connectionFd, POLLIN, 0}};
    const nfds_t count = connectionFd >= 0 ? 3 : 2;
    if (::poll(fds, count, 1000) <= 0) {
      continue;
    }
    if (fds[0].revents != 0) {
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int accepted = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_connectionFd >= 0) {
          ::close(m_connectionFd);
        }
        m_connectionFd = accepted;
        ++m_connections;
        m_changed.notify_all();
        // A new connection replaces the old one. connectionFd may be closed by now, so the round
        // starts over with the new descriptor.
        continue;
      }
    }
    // Any event counts, a hang-up included; recv then tells data from the end of the connection.
    if (count == 3 && fds[2].revents != 0) {
      const ssize_t n = ::recv(connectionFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      std::unique_lock<std::mutex> lock(m_mutex);
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          if (m_connectionFd == connectionFd) {
            ::close(m_connectionFd);
            m_connectionFd = -1;
          }
          m_changed.notify_all();
        }
        continue;
      }
      Record record{};
      record.connection = m_connections;
      // A SOCK_SEQPACKET socket keeps record boundaries, so one recv yields one record.
      // payloadLength is what the header states and payload what really came, which lets a test
      // compare the two. A record shorter than its header is stored with zeros.
      if (n >= 8) {
        record.sequence = U32(buffer.data());
        record.marker = buffer[4];
        record.type = buffer[5];
        record.payloadLength = U16(buffer.data() + 6);
        record.payload.assign(buffer.begin() + 8, buffer.begin() + n);
      }
      m_records.push_back(record);
      m_changed.notify_all();
      if (record.type == 2 && m_resumeAfterHello) {
        // Resume takes m_mutex itself, so calling it with the lock held would deadlock.
        lock.unlock();
        Resume();
      }
    }
  }
}

std::vector<TraceViewerSim::Record> TraceViewerSim::Records() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

size_t TraceViewerSim::Connections() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

// The condition runs with m_mutex held, so it must look only at the records passed in; calling
// Records() or Connections() from it would deadlock. Records of earlier connections are among
// them.
bool TraceViewerSim::WaitUntil(const std::function<bool(const std::vector<Record>&)>& condition,
                               uint32_t limitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return condition(m_records); });
}

bool TraceViewerSim::WaitForType(uint8_t type, size_t count, uint32_t limitMs) {
  return WaitUntil([&](const std::vector<Record>& records) { return Count(records, type) >= count; },
                   limitMs);
}

size_t TraceViewerSim::Count(const std::vector<Record>& records, uint8_t type) {
  size_t n = 0;
  for (const Record& record : records) {
    n += record.type == type ? 1 : 0;
  }
  return n;
}

// Holding the lock keeps Serve from closing the descriptor during the send. MSG_NOSIGNAL turns a
// vanished client into a false result instead of a SIGPIPE that would end the test process.
bool TraceViewerSim::SendRaw(const std::vector<uint8_t>& message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_connectionFd < 0) {
    return false;
  }
  return ::send(m_connectionFd, message.data(), message.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(message.size());
}

bool TraceViewerSim::SendCommand(uint8_t type, const std::vector<uint8_t>& payload, uint8_t marker) {
  std::vector<uint8_t> message(8 + payload.size());
  uint32_t sequence;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock is given up again before SendRaw, which takes it too.
    sequence = m_sequence++;
  }
  for (int i = 0; i < 4; ++i) {
    message[i] = static_cast<uint8_t>(sequence >> (8 * i));
  }
  message[4] = marker;
  message[5] = type;
  // The length goes out low byte first: 5000 is 0x1388 and becomes 0x88, 0x13.
  message[6] = static_cast<uint8_t>(payload.size());
  message[7] = static_cast<uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), message.begin() + 8);
  return SendRaw(message);
}

// True means only that the command was sent; the client applies it during a later trace call.
bool TraceViewerSim::SetMask(uint64_t moduleId, uint32_t mask) {
  std::vector<uint8_t> payload(12);
  for (int i = 0; i < 8; ++i) {
    payload[i] = static_cast<uint8_t>(moduleId >> (8 * i));
  }
  for (int i = 0; i < 4; ++i) {
    payload[8 + i] = static_cast<uint8_t>(mask >> (8 * i));
  }
  return SendCommand(129, payload);
}

bool TraceViewerSim::SetMode(uint8_t flags) {
  return SendCommand(130, {flags});
}
bool TraceViewerSim::Halt() {
  return SendCommand(131, {});
}
bool TraceViewerSim::Resume() {
  return SendCommand(132, {});
}

// Only shuts the connection down. Serve then reads the end and closes the descriptor itself, so
// the number cannot be reused while it is still polling it.
void TraceViewerSim::Disconnect() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_connectionFd >= 0) {
    ::shutdown(m_connectionFd, SHUT_RDWR);
  }
}

TraceViewerSim::Hello TraceViewerSim::DecodeHello(const Record& record) {
  Hello hello{};
  const auto& p = record.payload;
  if (p.size() >= 14) {
    hello = Hello{U32(&p[0]), U32(&p[4]), p[8], p[9], U32(&p[10])};
  }
  return hello;
}

TraceViewerSim::Registration TraceViewerSim::DecodeRegistration(const Record& record) {
  Registration registration{};
  const auto& p = record.payload;
  if (p.size() >= 16) {
    registration.moduleId = U64(&p[0]);
    registration.version = U32(&p[8]);
    registration.nameLength = U16(&p[12]);
    registration.name = CString(p, 16);
    // nameLength includes the NUL: for a length of 12 the file name starts at 28.
    registration.file = CString(p, 16 + registration.nameLength);
  }
  return registration;
}

TraceViewerSim::Mask TraceViewerSim::DecodeMask(const Record& record) {
  Mask mask{};
  if (record.payload.size() >= 12) {
    mask = Mask{U64(&record.payload[0]), U32(&record.payload[8])};
  }
  return mask;
}

// The two offsets count from the end of the 34 fixed bytes: 16 and 25 put the function name at 50
// and the text at 59. A payload that is too short yields zeros and empty strings.
TraceViewerSim::Message TraceViewerSim::DecodeMessage(const Record& record) {
  Message message{};
  const auto& p = record.payload;
  if (p.size() >= 34) {
    message.threadId = U32(&p[0]);
    message.moduleId = U64(&p[4]);
    message.line = U32(&p[12]);
    message.counter = U64(&p[16]);
    message.kind = U16(&p[24]);
    message.maskBit = U32(&p[26]);
    message.functionOffset = U16(&p[30]);
    message.textOffset = U16(&p[32]);
    message.className = CString(p, 34);
    message.functionName = CString(p, 34 + message.functionOffset);
    message.text = CString(p, 34 + message.textOffset);
  }
  return message;
}
