#include "SimulatorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is readable or the deadline passes; false on the latter.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) {
      return true;
    }
    if (n == 0 || errno != EINTR) {
      return false;
    }
  }
}

}  // namespace

CSimulatorProcess::~CSimulatorProcess() {
  if (m_Pid > 0) {
    Stop(SIGKILL);
  }
}

bool CSimulatorProcess::Start(const std::vector<std::string>& argv, std::string& firstLine,
                              std::chrono::milliseconds limit) {
  m_Why.clear();
  if (argv.empty() || m_Pid > 0) {
    m_Why = argv.empty() ? "no program named" : "a simulator runs already";
    return false;
  }
  const std::string& program = argv[0];
  // The child's exec error comes back through `failure`, which the exec
  // closes once the program runs.
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  int failure[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {input[0], input[1], output[0], output[1], failure[0], failure[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(failure, O_CLOEXEC) != 0) {
    m_Why = std::string("cannot make the pipes to ") + program + ": " + std::strerror(errno);
    closeAll();
    return false;
  }
  std::vector<std::string> arguments(argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  // The simulator ends with the thread that starts it, also when that
  // thread's process is killed (SIGKILL leaves it no time to stop anything):
  // the kernel then sends it SIGTERM, on which a simulator ends. Nothing but
  // this process asks for it, so a simulator that another program starts
  // lives as that program wants. A child that finds its parent already gone
  // does not start. Only async-signal-safe calls run in the child.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A signal this process blocks is not the simulator's to block.
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) == 0 && dup2(input[0], STDIN_FILENO) >= 0 &&
        dup2(output[1], STDOUT_FILENO) >= 0 && prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && getppid() == parent) {
      execve(pointers[0], pointers.data(), environ);
    }
    const int error = errno;
    if (write(failure[1], &error, sizeof error) < 0) {
      // Nothing more to tell: the exit status says it failed.
    }
    _exit(127);
  }
  const int startError = errno;
  close(input[0]);
  close(output[1]);
  close(failure[1]);
  input[0] = output[1] = failure[1] = -1;
  if (pid < 0) {
    m_Why = std::string("cannot start a process for ") + program + ": " + std::strerror(startError);
    closeAll();
    return false;
  }
  m_Pid = pid;
  m_Name = program.substr(program.rfind('/') + 1);
  // The child is not reaped before Stop, so its id cannot name another
  // process meanwhile.
  m_PidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  m_Input = input[1];
  m_Output = output[0];

  // Nothing (the program runs) or the errno of the failed exec; the child
  // gets that far at once.
  int execError = 0;
  ssize_t told = 0;
  do {
    told = read(failure[0], &execError, sizeof execError);
  } while (told < 0 && errno == EINTR);
  close(failure[0]);
  if (told == static_cast<ssize_t>(sizeof execError)) {
    m_Why = "cannot run " + program + ": " + std::strerror(execError);
    Stop(0);
    return false;
  }

  firstLine.clear();
  const Clock::time_point deadline = Clock::now() + limit;
  char c = 0;
  for (;;) {
    if (!WaitReadable(m_Output, deadline)) {
      m_Why = program + " said nothing within " + std::to_string(limit.count()) + " ms";
      Stop(SIGKILL);
      return false;
    }
    const ssize_t got = read(m_Output, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got != 1) {
      m_Why = program + " closed its output before it said where it answers";
      return false;
    }
    if (c == '\n') {
      if (firstLine.empty()) {
        m_Why = program + " said where it answers with an empty line";
      }
      return !firstLine.empty();
    }
    firstLine += c;
  }
}

CSimulatorProcess::EStop CSimulatorProcess::Stop(int signal, std::chrono::milliseconds grace,
                                                 std::chrono::milliseconds terminateGrace) {
  if (m_Input >= 0) {
    close(m_Input);
    m_Input = -1;
  }
  EStop stop = EStop::kNone;
  int status = -1;
  if (m_Pid > 0) {
    if (signal != 0) {
      kill(m_Pid, signal);
    }
    // Without a pidfd (a kernel before 5.3) the wait has no bound.
    stop = EStop::kEnded;
    if (m_PidFd >= 0 && !WaitReadable(m_PidFd, Clock::now() + grace)) {
      stop = EStop::kTerminated;
      kill(m_Pid, SIGTERM);
      if (!WaitReadable(m_PidFd, Clock::now() + terminateGrace)) {
        stop = EStop::kKilled;
        kill(m_Pid, SIGKILL);
      }
    }
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stop == EStop::kEnded && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      stop = EStop::kFailed;
    }
    m_Pid = -1;
  }
  if (m_PidFd >= 0) {
    close(m_PidFd);
    m_PidFd = -1;
  }
  if (m_Output >= 0) {
    close(m_Output);
    m_Output = -1;
  }
  return stop;
}

std::string CSimulatorProcess::Ended() const {
  if (m_Pid <= 0) {
    return "";
  }
  // Looked at, not reaped: Stop reaps it.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(m_Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
    return "";
  }
  const std::string how = info.si_code == CLD_EXITED ? "exit status " + std::to_string(info.si_status)
                                                     : "signal " + std::to_string(info.si_status);
  return m_Name + " ended (" + how + ")";
}

const char* StopText(CSimulatorProcess::EStop stop) {
  switch (stop) {
    case CSimulatorProcess::EStop::kEnded:
      return "ended";
    case CSimulatorProcess::EStop::kFailed:
      return "ended with a failure";
    case CSimulatorProcess::EStop::kTerminated:
      return "did not end when told to and was terminated";
    case CSimulatorProcess::EStop::kKilled:
      return "did not end when told to, nor when terminated, and was killed";
    case CSimulatorProcess::EStop::kNone:
      break;
  }
  return "was not running";
}
