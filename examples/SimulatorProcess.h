// A device simulator run as a program of its own, as the workshop's devices
// are outside the application: it names where it answers (a terminal path,
// a port) on its first output line and runs until it is told to end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CSimulatorProcess {
 public:
  CSimulatorProcess() = default;
  // Ends a simulator still running.
  ~CSimulatorProcess();
  CSimulatorProcess(const CSimulatorProcess&) = delete;
  CSimulatorProcess& operator=(const CSimulatorProcess&) = delete;

  // Starts argv[0] with the process's environment, its standard input and
  // output on pipes, and reads its first output line. False when it cannot
  // be started or ends without a line.
  bool Start(const std::vector<std::string>& argv, std::string& firstLine);

  // Ends it: closes its input (the Morvik module's end), sends `signal`
  // when not 0 (the TessinA tester's SIGTERM) and waits for it. True when
  // it exited with 0.
  bool Stop(int signal);

 private:
  pid_t m_Pid = -1;
  int m_Input = -1;
  int m_Output = -1;
};
