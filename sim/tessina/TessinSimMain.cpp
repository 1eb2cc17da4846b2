// tessina_sim: the simulated TessinA tester for the example application. It
// prints the path of its terminal (set GDI_COM<n> to it) and answers on it
// until SIGINT or SIGTERM arrives.
#include <signal.h>

#include <cstdio>

#include "TessinSimulator.h"

int main() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Taken by sigwait below, not by the default action, so that the
  // simulator ends in order.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  CTessinSimulator simulator;
  if (!simulator.Start()) {
    std::fprintf(stderr, "tessina_sim: cannot make a pseudo-terminal\n");
    return 1;
  }
  std::printf("%s\n", simulator.TerminalPath().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stops, &signal);
  simulator.Stop();
  return 0;
}
