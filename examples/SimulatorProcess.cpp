#include "SimulatorProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

CSimulatorProcess::~CSimulatorProcess() {
  if (m_Pid > 0) {
    Stop(SIGKILL);
  }
}

bool CSimulatorProcess::Start(const std::vector<std::string>& argv, std::string& firstLine) {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  if (argv.empty() || m_Pid > 0 || pipe2(input, O_CLOEXEC) != 0) {
    return false;
  }
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<std::string> arguments(argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) {
    close(input[1]);
    close(output[0]);
    return false;
  }
  m_Pid = pid;
  m_Input = input[1];
  m_Output = output[0];

  firstLine.clear();
  char c = 0;
  for (;;) {
    const ssize_t got = read(m_Output, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got != 1) {
      return false;
    }
    if (c == '\n') {
      return !firstLine.empty();
    }
    firstLine += c;
  }
}

bool CSimulatorProcess::Stop(int signal) {
  if (m_Input >= 0) {
    close(m_Input);
    m_Input = -1;
  }
  if (m_Pid > 0 && signal != 0) {
    kill(m_Pid, signal);
  }
  int status = -1;
  while (m_Pid > 0 && waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_Pid = -1;
  if (m_Output >= 0) {
    close(m_Output);
    m_Output = -1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
