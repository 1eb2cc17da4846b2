#include "PaFlasher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PaCore.h"

extern char** environ;

namespace wexfort {

namespace {

// How long a flasher has to end after SIGTERM before it is killed.
constexpr uint32_t kTerminateGraceMs = 2000;

// Whether the process behind `pidfd` ended before the deadline.
bool WaitExit(int pidfd, const CDeadline& deadline) {
  pollfd fd{pidfd, POLLIN, 0};
  for (;;) {
    timespec buffer{};
    int n = ppoll(&fd, 1, deadline.Remaining(buffer), nullptr);
    if (n > 0) {
      return true;
    }
    if (n == 0 || errno != EINTR) {
      return false;
    }
  }
}

// The child's exit: 0 for a clean exit with status 0, PA_ERR_HARDWARE for
// anything else (also when someone else reaped it).
int16_t Reap(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done != pid) {
    return PA_ERR_HARDWARE;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? PA_OK : PA_ERR_HARDWARE;
}

// A child that has not been reaped keeps its pid, so the signals cannot
// reach another process.
void Terminate(pid_t pid, int pidfd) {
  kill(pid, SIGTERM);
  if (pidfd < 0 || !WaitExit(pidfd, CDeadline::After(ScaledDuration(kTerminateGraceMs)))) {
    kill(pid, SIGKILL);
  }
  Reap(pid);
}

// The child starts with every signal at its default and none blocked,
// whatever the calling thread had set (a blocked SIGTERM would survive exec).
class CSpawnAttributes {
 public:
  CSpawnAttributes() {
    m_ready = posix_spawnattr_init(&m_attr) == 0;
    if (!m_ready) {
      return;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    m_ready = posix_spawnattr_setsigmask(&m_attr, &none) == 0 &&
              posix_spawnattr_setsigdefault(&m_attr, &all) == 0 &&
              posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~CSpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
  CSpawnAttributes(const CSpawnAttributes&) = delete;
  CSpawnAttributes& operator=(const CSpawnAttributes&) = delete;

  const posix_spawnattr_t* Get() const { return m_ready ? &m_attr : nullptr; }

 private:
  posix_spawnattr_t m_attr{};
  bool m_ready = false;
};

}  // namespace

int16_t RunFlasher(uint16_t version, uint32_t type, uint32_t timeoutMs, CIoGate& gate) {
  const char* setting = std::getenv("GDI_FLASHER");
  if (setting == nullptr || *setting == '\0') {
    return PA_ERR_HARDWARE;
  }
  std::string program = setting;
  char versionText[8];
  std::snprintf(versionText, sizeof(versionText), "0x%04x", static_cast<unsigned>(version));
  std::string typeText = std::to_string(type);
  char* argv[] = {program.data(), versionText, typeText.data(), nullptr};

  CSpawnAttributes attributes;
  if (attributes.Get() == nullptr) {
    return PA_ERR_HARDWARE;
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, attributes.Get(), argv, environ) != 0) {
    return PA_ERR_HARDWARE;
  }
  // Called directly: glibc's header for it lacks C linkage for C++.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Without a descriptor to wait on, a limited wait cannot be kept.
    Terminate(pid, -1);
    return PA_ERR_HARDWARE;
  }
  int16_t code;
  int revents = gate.Wait(pidfd, POLLIN, CDeadline::After(timeoutMs));
  if (revents > 0) {
    code = Reap(pid);
  } else {
    Terminate(pid, pidfd);
    code = revents < 0 ? PA_ERR_CANCELED : PA_ERR_TIMEOUT;
  }
  close(pidfd);
  return code;
}

}  // namespace wexfort
