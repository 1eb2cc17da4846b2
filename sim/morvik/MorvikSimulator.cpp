/*
 * Plays the module's side of a TCP protocol whose packets are big-endian 16-bit words. One thread
 * accepts connections one after another, records each request and answers it from a scripted or
 * built-in reply, which a queued fault may spoil. A second thread sends scope packets between the
 * start request and the stop request. Setters, waits and both threads share their state under
 * m_Lock, while m_WriteLock keeps packets from mixing on the socket. Start must succeed before a
 * client can connect, and the destructor ends the stream before the serving thread.
 */
#include "MorvikSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

// The index counts 16-bit words, not bytes, and the high byte goes first: 0x1234 at index 2 puts
// 0x12 in byte 4 and 0x34 in byte 5.
void PutWord(std::vector<uint8_t>& bytes, size_t index, uint16_t value) {
  bytes[2 * index] = static_cast<uint8_t>(value >> 8);
  bytes[2 * index + 1] = static_cast<uint8_t>(value);
}

uint16_t GetWord(const uint8_t* bytes, size_t index) {
  return static_cast<uint16_t>((bytes[2 * index] << 8) | bytes[2 * index + 1]);
}

// The reply length (words) of each request of the catalogue.
uint16_t CatalogueReplyWords(uint16_t task, uint16_t msg) {
  // Lengths include the 7 header words. No case may fall below 7, because ReplyTo subtracts 7 to
  // size the payload and the result would wrap.
  switch (msg) {
    case 48: return task == 8 ? 21 : 14;
    case 49: return task == 3 ? 18 : 16;
    case 50: return 8;
    case 52: return 12;
    case 58: case 59: case 61: case 77: return 7;
    case 62: return task == 3 ? 10 : 12;
    case 47: return 8;
    case 63: return 19;
    default: return 7;
  }
}

}  // namespace

CMorvikSimulator::CMorvikSimulator() = default;

CMorvikSimulator::~CMorvikSimulator() {
  StopStream();
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Set before the wake byte is written, so that a read cut short by that byte finds m_Stop true
    // and ServeConnection reports a stop rather than a lost link.
    m_Stop = true;
  }
  m_Changed.notify_all();
  if (m_WakePipe[1] >= 0) {
    // Nothing reads this byte, so the pipe stays readable and ends both the poll inside a
    // connection and the one in Serve's accept loop.
    const char byte = 1;
    (void)!write(m_WakePipe[1], &byte, 1);
  }
  if (m_Thread.joinable()) m_Thread.join();
  for (int fd : {m_ListenFd, m_WakePipe[0], m_WakePipe[1], m_ClientFd}) {
    if (fd >= 0) close(fd);
  }
}

// False leaves the descriptors opened so far in place; the destructor closes them. The thread
// starts last, when the pipe, the listening socket and the port are all set.
bool CMorvikSimulator::Start() {
  if (pipe2(m_WakePipe, O_CLOEXEC) != 0) return false;
  m_ListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_ListenFd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, which getsockname then reads back for Port and
  // Endpoint.
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  if (bind(m_ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_ListenFd, 4) != 0 ||
      getsockname(m_ListenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return false;
  }
  m_Port = ntohs(address.sin_port);
  m_Thread = std::thread([this] { Serve(); });
  return true;
}

std::string CMorvikSimulator::Endpoint() const {
  return "127.0.0.1:" + std::to_string(m_Port);
}

void CMorvikSimulator::SetProgram(uint16_t program) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Program = program;
}

void CMorvikSimulator::SetVersion(uint16_t version) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Version = version;
}

// An index of 19 or more is ignored. Words 0 to 6 are stored but not sent, since ReplyTo copies
// only words 7 to 18.
void CMorvikSimulator::SetSensorWord(uint32_t index, uint16_t value) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (index < 19) m_SensorWords[index] = value;
}

void CMorvikSimulator::SetDmmValue(double value) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_DmmValue = value;
}

void CMorvikSimulator::SetRangeInUse(uint16_t code) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_RangeInUse = code;
}

void CMorvikSimulator::SetDiodeState(uint16_t state) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_DiodeState = state;
}

// Replaces the built-in reply to this request until it is set again; an error given to
// SetServerError still overrides the one given here.
void CMorvikSimulator::SetReply(uint16_t task, uint16_t msg, std::vector<uint16_t> payload, uint16_t serverError) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Replies[{task, msg}] = {std::move(payload), serverError};
}

void CMorvikSimulator::SetServerError(uint16_t task, uint16_t msg, uint16_t serverError) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_ServerErrors[{task, msg}] = serverError;
}

// Faults queue up and each spoils one reply: the first applies to the next request answered,
// whatever its task and message.
void CMorvikSimulator::AddFault(Fault fault) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Faults.push_back(std::move(fault));
}

// The release is remembered: called before a late reply is due, it lets that reply pass without
// waiting. One release serves one late reply.
void CMorvikSimulator::ReleaseLate() {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_LateReleased = true;
  }
  m_Changed.notify_all();
}

// Builds the 7 header words and puts the payload after them. len is written as given and not
// compared with the payload, so callers pass 7 plus the payload's size.
std::vector<uint8_t> CMorvikSimulator::Packet(uint16_t len, uint16_t sendTask, uint16_t sendMsg, uint16_t recvTask,
                                              uint16_t recvMsg, uint16_t serverError,
                                              const std::vector<uint16_t>& payload) {
  std::vector<uint8_t> bytes(2 * (7 + payload.size()));
  PutWord(bytes, 0, len);
  PutWord(bytes, 1, sendTask);
  PutWord(bytes, 2, sendMsg);
  PutWord(bytes, 3, recvTask);
  PutWord(bytes, 4, recvMsg);
  PutWord(bytes, 5, 0);
  PutWord(bytes, 6, serverError);
  for (size_t i = 0; i < payload.size(); ++i) PutWord(bytes, 7 + i, payload[i]);
  return bytes;
}

bool CMorvikSimulator::SendRaw(const std::vector<uint8_t>& bytes) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    fd = m_ClientFd;
  }
  return fd >= 0 && WriteAll(fd, bytes.data(), bytes.size());
}

// word6 takes the place where a reply carries its server error.
std::vector<uint8_t> CMorvikSimulator::Event(uint16_t kind, const std::vector<uint16_t>& words, uint16_t word6) {
  // The receiver message repeats the kind: (0xFFFF, 0xFFFF) would be the end
  // of the driver's listen pass.
  return Packet(static_cast<uint16_t>(7 + words.size()), 0, kind, 0xFFFF, kind, word6, words);
}

// Words 7 to 25 describe the packet and the values start at word 26. For dataKind 1 to 3 a value
// takes two words: a count of 1000 then gives 2000 value words, otherwise 1000.
std::vector<uint8_t> CMorvikSimulator::ScopePacket(const Scope& scope, uint32_t sequence) {
  const bool pairs = scope.dataKind >= 1 && scope.dataKind <= 3;
  const size_t valueWords = static_cast<size_t>(scope.count) * (pairs ? 2 : 1);
  std::vector<uint16_t> payload(19 + valueWords, 0);
  // Lets the fields be written by their word number in the whole packet; the payload starts at
  // word 7, so word 26 is payload[19].
  auto at = [&](size_t word) -> uint16_t& { return payload[word - 7]; };
  at(7) = static_cast<uint16_t>(sequence);
  at(8) = static_cast<uint16_t>(sequence >> 16);
  at(9) = scope.channel;
  at(12) = scope.rateIndex;
  at(14) = scope.rangeCode;
  at(15) = scope.count;
  at(16) = static_cast<uint16_t>(scope.triggerOffset);
  at(17) = scope.triggerRaw;
  at(18) = scope.triggerRange;
  at(20) = scope.triggerMissed;
  at(21) = scope.dataKind;
  at(22) = static_cast<uint16_t>(scope.offset);
  at(23) = static_cast<uint16_t>(scope.gain);
  at(24) = static_cast<uint16_t>(scope.offsetScope);
  at(25) = static_cast<uint16_t>(scope.gainScope);
  // Raw words repeat until the packet is full: raw 1,2,3 over five words gives 1,2,3,1,2. An empty
  // list leaves zeros.
  for (size_t i = 0, r = 0; i < valueWords && !scope.raw.empty(); ++i, r = r + 1 == scope.raw.size() ? 0 : r + 1)
    at(26 + i) = scope.raw[r];
  return Packet(static_cast<uint16_t>(7 + payload.size()), 3, scope.kind, 0xFFFF, scope.kind, 0, payload);
}

void CMorvikSimulator::SetScope(const Scope& scope) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Scope = scope;
  m_NextSequence = scope.firstSequence;
}

// Sends the next count sequence numbers; false when stopped or when a write fails. The lock is
// taken per packet and released before the write, so a slow client does not block the setters.
bool CMorvikSimulator::WriteScope(int fd, uint32_t count, bool stoppable) {
  // The packets of one run differ only in their sequence number: the packet
  // is made once and each one gets its number, so that the module streams
  // as fast as a real one would rather than at the pace of its own copying.
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count; ++i) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      if (stoppable && m_StreamStop) return false;
      const uint32_t sequence = m_NextSequence++;
      // The lost number is used up but neither sent nor counted, so the client sees a gap: five
      // packets from 10 with 12 lost send 10, 11, 13 and 14.
      if (sequence == m_Scope.lostSequence) continue;
      if (bytes.empty()) {
        bytes = ScopePacket(m_Scope, sequence);
      } else {
        PutWord(bytes, 7, static_cast<uint16_t>(sequence));
        PutWord(bytes, 8, static_cast<uint16_t>(sequence >> 16));
      }
      // Taken just before the first packet of a stream is written; StartStream resets it to the
      // zero time that is tested here.
      if (m_FirstScope == std::chrono::steady_clock::time_point{}) m_FirstScope = std::chrono::steady_clock::now();
      ++m_ScopeSent;
    }
    if (!WriteAll(fd, bytes.data(), bytes.size())) return false;
  }
  m_Changed.notify_all();
  return true;
}

// Runs on the caller's thread and ignores the stop flag, so it also works after a stream was
// stopped. It draws on the same sequence numbers as the stream.
bool CMorvikSimulator::SendScope(uint32_t count) {
  int fd;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    fd = m_ClientFd;
  }
  return fd >= 0 && WriteScope(fd, count, false);
}

void CMorvikSimulator::StartStream(int fd) {
  // Joins the previous stream first, because assigning to a std::thread that is still joinable
  // ends the program. It must come before the lock, which StopStream takes itself.
  StopStream();
  std::lock_guard<std::mutex> guard(m_Lock);
  m_StreamStop = false;
  m_FirstScope = {};
  const uint32_t packets = m_Scope.packets;
  if (packets == 0) return;
  m_Stream = std::thread([this, fd, packets] {
    WriteScope(fd, packets, true);
    // WriteScope returns without notifying when it is stopped or a write fails, so waiters are
    // woken here as well.
    m_Changed.notify_all();
  });
}

// The stream looks at the flag only between packets, so a stop does not cut a packet short.
// Calling this with no stream running does no harm.
void CMorvikSimulator::StopStream() {
  std::thread stream;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_StreamStop = true;
    // The handle is moved out so that the join happens without m_Lock, which the stream needs to
    // take before it can see the flag.
    stream = std::move(m_Stream);
  }
  if (stream.joinable()) stream.join();
}

uint64_t CMorvikSimulator::ScopePacketsSent() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_ScopeSent;
}

std::chrono::steady_clock::time_point CMorvikSimulator::FirstScopeWritten() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_FirstScope;
}

// Counts packets since the simulator was made, across streams and SendScope calls, not those of
// the current stream.
bool CMorvikSimulator::WaitForScope(uint64_t packets, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_Lock);
  return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_ScopeSent >= packets; });
}

void CMorvikSimulator::DropLink() {
  std::lock_guard<std::mutex> guard(m_Lock);
  // Only shuts the socket down; the serving thread then reads the end of the link and closes the
  // descriptor itself, so it is not closed twice.
  if (m_ClientFd >= 0) shutdown(m_ClientFd, SHUT_RDWR);
}

std::vector<CMorvikSimulator::Request> CMorvikSimulator::Requests() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Requests;
}

// A request counts once it has been read, which is before its answer is sent.
bool CMorvikSimulator::WaitForRequests(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_Lock);
  return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Requests.size() >= count; });
}

// Counts the connections accepted so far, including those already closed.
bool CMorvikSimulator::WaitForConnections(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_Lock);
  return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Connections >= count; });
}

size_t CMorvikSimulator::ConnectionCount() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Connections;
}

void CMorvikSimulator::Serve() {
  for (;;) {
    pollfd fds[2] = {{m_ListenFd, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
    // An interrupted poll leaves revents at their initial 0, so the loop goes round again.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(m_ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int on = 1;
    // Without this, small writes could be held back and merged, and the pieces of a split reply
    // could arrive as one.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_ClientFd = fd;
      ++m_Connections;
    }
    m_Changed.notify_all();
    const bool stop = !ServeConnection(fd);
    // The stream writes to this descriptor, so it must be joined before the close; the number
    // could otherwise be reused by another socket while packets still go to it.
    StopStream();
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_ClientFd = -1;
    }
    close(fd);
    if (stop) return;
  }
}

// TCP may deliver a packet in pieces, so this reads on until length bytes are there. False means
// the link ended, an error or a stop; callers tell these apart by m_Stop.
bool CMorvikSimulator::ReadExact(int fd, uint8_t* data, size_t length) {
  size_t have = 0;
  while (have < length) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_WakePipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    const ssize_t n = recv(fd, data + have, length - have, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    have += static_cast<size_t>(n);
  }
  return true;
}

bool CMorvikSimulator::WriteAll(int fd, const uint8_t* data, size_t length) {
  // Held for the whole call, so that a reply, a scope packet and a SendRaw from different threads
  // follow one another instead of mixing their bytes.
  std::lock_guard<std::mutex> guard(m_WriteLock);
  size_t done = 0;
  while (done < length) {
    // MSG_NOSIGNAL turns a write to a closed link into an error return instead of a SIGPIPE, which
    // would end the process.
    const ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// False when the simulator stops; true when the link ended.
bool CMorvikSimulator::ServeConnection(int fd) {
  for (;;) {
    uint8_t header[14];
    if (!ReadExact(fd, header, sizeof(header))) {
      std::lock_guard<std::mutex> guard(m_Lock);
      return !m_Stop;
    }
    const uint16_t len = GetWord(header, 0);
    std::vector<uint8_t> bytes(header, header + 14);
    // The length counts words including the header: 16 means 32 bytes, of which 18 are still to be
    // read. Anything up to 7 is taken as a bare header.
    if (len > 7) {
      bytes.resize(2u * len);
      if (!ReadExact(fd, bytes.data() + 14, bytes.size() - 14)) {
        std::lock_guard<std::mutex> guard(m_Lock);
        return !m_Stop;
      }
    }
    Request request{GetWord(header, 1), GetWord(header, 2), {}};
    for (size_t i = 0; i < bytes.size() / 2; ++i) request.words.push_back(GetWord(bytes.data(), i));
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Requests.push_back(request);
    }
    m_Changed.notify_all();
    Answer(fd, request);
  }
}

// A scripted reply replaces the built-in one, and an error from SetServerError is applied last, to
// either. The reply repeats the request's task and message as both sender and receiver.
std::vector<uint8_t> CMorvikSimulator::ReplyTo(const Request& request) {
  std::lock_guard<std::mutex> guard(m_Lock);
  const std::pair<uint16_t, uint16_t> key{request.task, request.msg};
  std::vector<uint16_t> payload;
  uint16_t serverError = 0;
  if (auto scripted = m_Replies.find(key); scripted != m_Replies.end()) {
    payload = scripted->second.first;
    serverError = scripted->second.second;
  } else {
    payload.assign(CatalogueReplyWords(request.task, request.msg) - 7u, 0);
    if (request.task == 8 && request.msg == 47) {
      payload[0] = m_Program;
    } else if (request.task == 8 && request.msg == 48) {
      payload[0] = m_Version;
    } else if (request.task == 8 && request.msg == 63) {
      // Payload index 0 is word 7 of the packet, hence the shift; the 12 words fill the payload
      // exactly.
      for (size_t i = 7; i < 19; ++i) payload[i - 7] = m_SensorWords[i];
    } else if ((request.task == 5 || request.task == 6) && request.msg == 49) {
      payload[9 - 7] = m_RangeInUse;
    } else if (request.task == 6 && request.msg == 50) {
      payload[0] = m_DiodeState;
    }
  }
  if (auto error = m_ServerErrors.find(key); error != m_ServerErrors.end()) serverError = error->second;
  std::vector<uint8_t> reply = Packet(static_cast<uint16_t>(7 + payload.size()), request.task, request.msg,
                                      request.task, request.msg, serverError, payload);
  // Puts the measured value in words 12 to 15 as a double, most significant byte first. The size
  // test holds for the built-in 16-word reply, and a scripted reply is left as it was set.
  if ((request.task == 5 || request.task == 6) && request.msg == 49 && reply.size() == 32 &&
      m_Replies.find(key) == m_Replies.end()) {
    uint64_t raw;
    std::memcpy(&raw, &m_DmmValue, 8);
    for (int i = 0; i < 8; ++i) reply[24 + i] = static_cast<uint8_t>(raw >> (56 - 8 * i));
  }
  return reply;
}

void CMorvikSimulator::Answer(int fd, const Request& request) {
  // Joins the stream before the reply is built, so that no packet of it follows the stop's reply,
  // even when a fault spoils that reply.
  if (request.task == 3 && request.msg == 59) StopStream();
  std::vector<uint8_t> reply = ReplyTo(request);
  Fault fault{Fault::kSplit, {}, 0, {}, 0, 0};
  bool faulty = false;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Takes the oldest fault for this request. A start request answered with a fault does not
    // begin a stream, as that happens only on the path without one.
    if (!m_Faults.empty()) {
      fault = m_Faults.front();
      m_Faults.pop_front();
      faulty = true;
    }
  }
  if (!faulty) {
    WriteAll(fd, reply.data(), reply.size());
    // The stream begins after the start's reply and ends before the stop's.
    if (request.task == 3 && request.msg == 58) StartStream(fd);
    return;
  }
  switch (fault.kind) {
    case Fault::kSplit: {
      size_t at = 0;
      for (uint32_t piece : fault.pieces) {
        // Pieces are cut to what is left, and the rest follows in one write: 14 bytes with pieces
        // 4 and 6 go out as 4, 6 and 4.
        const size_t n = std::min<size_t>(piece, reply.size() - at);
        WriteAll(fd, reply.data() + at, n);
        at += n;
      }
      if (at < reply.size()) WriteAll(fd, reply.data() + at, reply.size() - at);
      break;
    }
    case Fault::kCut:
      // The link stays open after the cut, so the client is left waiting for the remaining bytes.
      WriteAll(fd, reply.data(), std::min<size_t>(fault.count, reply.size()));
      break;
    case Fault::kUnsolicited: {
      std::vector<uint8_t> packet(2 * fault.packet.size());
      for (size_t i = 0; i < fault.packet.size(); ++i) PutWord(packet, i, fault.packet[i]);
      WriteAll(fd, packet.data(), packet.size());
      WriteAll(fd, reply.data(), reply.size());
      break;
    }
    case Fault::kStray: {
      // A packet has at least its 7 header words; a smaller count would make words - 7 wrap to a
      // huge payload.
      const uint32_t words = fault.count < 7 ? 7 : fault.count;
      std::vector<uint8_t> stray = Packet(static_cast<uint16_t>(words), fault.strayTask, fault.strayMsg,
                                          fault.strayTask, fault.strayMsg, 0, std::vector<uint16_t>(words - 7, 0));
      WriteAll(fd, stray.data(), stray.size());
      WriteAll(fd, reply.data(), reply.size());
      break;
    }
    case Fault::kLength:
      // Changes only the length the header claims; the bytes sent stay those of the real reply.
      PutWord(reply, 0, static_cast<uint16_t>(fault.count));
      WriteAll(fd, reply.data(), reply.size());
      break;
    case Fault::kSilence:
      break;
    case Fault::kLate: {
      std::unique_lock<std::mutex> lock(m_Lock);
      // Waits on the serving thread, so later requests are not read until the release. m_Stop also
      // ends the wait, or the destructor's join would hang.
      m_Changed.wait(lock, [&] { return m_LateReleased || m_Stop; });
      m_LateReleased = false;
      lock.unlock();
      WriteAll(fd, reply.data(), reply.size());
      break;
    }
    case Fault::kDropLink:
      shutdown(fd, SHUT_RDWR);
      break;
  }
}

void CMorvikSimulator::SetFlash(bool taken, uint16_t reportedAfter) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_FlashTaken = taken;
  m_VersionAfterFlash = reportedAfter;
}

std::vector<uint16_t> CMorvikSimulator::Flashes() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Flashes;
}

// Only type 0 is handled; others return false and are not recorded. A refused flash is recorded
// too, but leaves the version unchanged.
bool CMorvikSimulator::OnFlash(uint32_t type, uint16_t version, bool& taken) {
  if (type != 0) return false;
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Flashes.push_back(version);
  taken = m_FlashTaken;
  // A nonzero reportedAfter overrides the flashed version: flashing 5 with reportedAfter 3 makes
  // the module report 3, and with 0 it reports 5.
  if (taken) m_Version = m_VersionAfterFlash != 0 ? m_VersionAfterFlash : version;
  return true;
}
