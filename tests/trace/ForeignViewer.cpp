// A trace viewer under another user id, for the test that the trace client
// talks only to a viewer of its own user. Arguments: socket path, user id.
// Prints "listening" once it listens, then what arrived on the first
// connection.
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    return 3;
  }
  const char* path = argv[1];
  const uid_t uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
    std::printf("cannot change user\n");
    return 3;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ::unlink(path);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    std::printf("cannot listen\n");
    return 3;
  }
  std::printf("listening\n");
  std::fflush(stdout);

  pollfd waiting{fd, POLLIN, 0};
  if (::poll(&waiting, 1, 30000) != 1) {
    std::printf("no connection\n");
    return 0;
  }
  const int connection = ::accept(fd, nullptr, nullptr);
  size_t received = 0;
  char buffer[8192];
  for (;;) {
    pollfd reading{connection, POLLIN, 0};
    if (::poll(&reading, 1, 30000) != 1) {
      break;
    }
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    received += static_cast<size_t>(n);
  }
  std::printf("received %zu\n", received);
  ::unlink(path);
  return 0;
}
