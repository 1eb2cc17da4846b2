// A device simulator run as a program of its own, as the workshop's devices
// are outside the application: it names where it answers (a terminal path,
// a port) on its first output line and runs until it is told to end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class CSimulatorProcess {
 public:
  // How a stop went.
  enum class EStop {
    kEnded,       // it exited with 0 when told to end
    kFailed,      // it ended when told to, but not with exit status 0
    kTerminated,  // it ended only on SIGTERM, a grace period after the request
    kKilled,      // not even then: SIGKILL ended it
    kNone,        // nothing was running
  };

  // How long a simulator has to end after the request, and again after
  // SIGTERM, before the next step: seconds, where it needs milliseconds.
  static constexpr std::chrono::milliseconds kStopGrace{5000};
  static constexpr std::chrono::milliseconds kTerminateGrace{5000};
  // How long a starting simulator has to print where it answers.
  static constexpr std::chrono::milliseconds kStartLimit{30000};

  CSimulatorProcess() = default;
  // Ends a simulator still running.
  ~CSimulatorProcess();
  CSimulatorProcess(const CSimulatorProcess&) = delete;
  CSimulatorProcess& operator=(const CSimulatorProcess&) = delete;

  // Starts argv[0] with the process's environment, its standard input and
  // output on pipes, and reads its first output line. False when it cannot
  // be started, ends without a line or prints none within `limit` (it is
  // then ended); Why() then says why. The simulator gets SIGTERM when the
  // calling thread ends, also when its process is killed, so that none
  // outlives the program.
  bool Start(const std::vector<std::string>& argv, std::string& firstLine,
             std::chrono::milliseconds limit = kStartLimit);
  // Why the last Start failed, naming the program and the system's reason:
  // "cannot run /path/tessina_sim: No such file or directory".
  const std::string& Why() const { return m_Why; }

  // Ends it: closes its input (the Morvik module's end) and sends `signal`
  // when not 0 (the TessinA tester's SIGTERM). A simulator that is paused
  // or hangs cannot hold the caller: one that has not ended `grace` later
  // gets SIGTERM, and `terminateGrace` after that SIGKILL.
  EStop Stop(int signal, std::chrono::milliseconds grace = kStopGrace,
             std::chrono::milliseconds terminateGrace = kTerminateGrace);

  // The process id while it runs; -1 otherwise.
  pid_t Pid() const { return m_Pid; }

  // Empty while the simulator runs (or none was started); once it has ended
  // without being stopped, what ended it, naming the program: "tessina_sim
  // ended (exit status 0)". It stays to be reaped by Stop.
  std::string Ended() const;

 private:
  std::string m_Name;
  std::string m_Why;
  pid_t m_Pid = -1;
  int m_PidFd = -1;
  int m_Input = -1;
  int m_Output = -1;
};

// How a simulator's stop went, for a line about it: "ended", "was killed", ...
const char* StopText(CSimulatorProcess::EStop stop);
