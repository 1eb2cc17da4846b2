/*
 * Answers one-line text requests on a Unix stream socket and provides the client call that sends
 * them. Start binds the path and runs Serve on a thread of its own, which takes one client at a
 * time through ReadLine, Answer and WriteAll and then closes it. Targets, handler and request log
 * are shared with other threads under m_Lock. Stop wakes the poll loop through a pipe.
 */
#include "SimControl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxLine = 256;
// How long a client may take to send its line or to read the answer.
constexpr int kClientPatienceMs = 5000;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    return false;
  }
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads up to a line feed; false on a time-out, an error or a line too long.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kClientPatienceMs);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return false;
    }
    // Reading single bytes keeps anything behind the line feed out of the line without a buffer
    // between calls.
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    if (c == '\n') {
      return true;
    }
    // A line of exactly 256 characters still passes if the line feed comes next; a 257th character
    // fails.
    if (line.size() >= kMaxLine) {
      return false;
    }
    line += c;
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A stream socket may accept only part of the text, so the loop goes on from the first unsent
    // byte.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// "0x<hex>" or decimal digits only; false for anything else.
bool ParseNumber(const std::string& text, uint32_t& value) {
  // A bare "0x" counts as decimal and then fails on the x. Ten characters of hex leave 8 digits,
  // and 9 decimal digits reach 999999999, so both fit into 32 bits.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // At most 32 bits.
  if (text.empty() || text.size() > (hex ? 10u : 9u)) {
    return false;
  }
  const size_t from = hex ? 2 : 0;
  for (size_t i = from; i < text.size(); ++i) {
    // strtoul would accept leading blanks and a sign, so each character is checked before it.
    if (hex ? !std::isxdigit(static_cast<unsigned char>(text[i])) : !std::isdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  value = static_cast<uint32_t>(std::strtoul(text.c_str() + from, nullptr, hex ? 16 : 10));
  return true;
}

}  // namespace

CSimControlServer::~CSimControlServer() { Stop(); }

bool CSimControlServer::Start(const std::string& path) {
  sockaddr_un address{};
  if (m_Listener >= 0 || !MakeAddress(path, address)) {
    return false;
  }
  // bind fails if the path exists, for instance as a socket file left by an earlier run.
  unlink(path.c_str());
  m_Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_Listener < 0) {
    return false;
  }
  if (bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(m_Listener, 8) != 0 || pipe2(m_Wake, O_CLOEXEC) != 0) {
    Stop();
    return false;
  }
  m_Path = path;
  // The thread starts last because Serve reads the descriptors without the lock; they must be set
  // before it runs and stay unchanged until it is joined.
  m_Thread = std::thread([this] { Serve(); });
  return true;
}

// Also cleans up after a failed Start, when no thread exists yet, and may be called repeatedly. It
// must not be called from a handler or flash target, as those run on the thread being joined.
void CSimControlServer::Stop() {
  if (m_Thread.joinable()) {
    const char stop = 0;
    while (write(m_Wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    // The join comes before the closing, so Serve cannot poll a descriptor that is already closed.
    m_Thread.join();
  }
  for (int* fd : {&m_Listener, &m_Wake[0], &m_Wake[1]}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
  if (!m_Path.empty()) {
    unlink(m_Path.c_str());
    m_Path.clear();
  }
}

void CSimControlServer::AddFlashTarget(ISimFlashTarget* target) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Targets.push_back(target);
}

// Answer holds the same lock while it calls targets, so once this returns no OnFlash call is
// running on the target and the server no longer uses it.
void CSimControlServer::RemoveFlashTarget(ISimFlashTarget* target) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Targets.erase(std::remove(m_Targets.begin(), m_Targets.end(), target), m_Targets.end());
}

void CSimControlServer::SetRequestHandler(std::function<std::string(const std::string&)> handler) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Handler = std::move(handler);
}

std::vector<std::string> CSimControlServer::Requests() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Requests;
}

// Holds the lock throughout, including the calls to the handler and the targets, so neither may
// call back into a method that takes m_Lock.
std::string CSimControlServer::Answer(const std::string& request) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Requests.push_back(request);
  // "flash <version> <type>"
  const size_t first = request.find(' ');
  // For "flash 0x12 7" first is 5 and second is 10, which gives version 18 and type 7.
  const size_t second = first == std::string::npos ? std::string::npos : request.find(' ', first + 1);
  uint32_t version = 0;
  uint32_t type = 0;
  // Without a space first is npos and the whole request is compared. Requests with any other first
  // word go to the handler, if one is set.
  if (request.compare(0, first, "flash") != 0 && m_Handler) {
    const std::string answer = m_Handler(request);
    return answer.empty() ? "bad request" : answer;
  }
  if (request.compare(0, first, "flash") != 0 || second == std::string::npos ||
      !ParseNumber(request.substr(first + 1, second - first - 1), version) || version > 0xFFFF ||
      !ParseNumber(request.substr(second + 1), type)) {
    return "bad request";
  }
  for (ISimFlashTarget* target : m_Targets) {
    bool taken = false;
    // Targets are asked in the order they were added, and the first to return true settles the
    // answer.
    if (target->OnFlash(type, static_cast<uint16_t>(version), taken)) {
      return taken ? "ok" : "refused";
    }
  }
  return "no device";
}

void CSimControlServer::Serve() {
  for (;;) {
    pollfd p[2] = {{m_Listener, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Looked at before the listener, so a stop takes precedence over a waiting client.
    if (p[1].revents != 0) {
      return;
    }
    if ((p[0].revents & POLLIN) == 0) {
      continue;
    }
    const int client = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    ServeClient(client);
    close(client);
  }
}

void CSimControlServer::ServeClient(int client) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // A client of another user is dropped without an answer and before its request is read.
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
    return;
  }
  std::string request;
  if (!ReadLine(client, request)) {
    return;
  }
  WriteAll(client, Answer(request) + "\n");
}

bool SimControlRequest(const std::string& path, const std::string& request, std::string& answer) {
  sockaddr_un address{};
  if (!MakeAddress(path, address)) {
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // Each step runs only if the one before succeeded. The request must not contain a line feed,
  // since the server reads only up to the first one.
  const bool done = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    WriteAll(fd, request + "\n") && ReadLine(fd, answer);
  close(fd);
  return done;
}
