// A stand-in for the firmware flasher that GDI_FLASHER names. It appends its
// arguments, one a line, to the file in GDI_TEST_FLASHER_LOG, then acts as
// GDI_TEST_FLASHER_ACTION says:
//   "exit <n>"  exits with n (also the default, with 0);
//   "signal"    dies of SIGKILL;
//   "hang"      writes "waiting" to the log and waits until a signal ends it;
//   "stubborn"  the same, but ignores SIGTERM (only SIGKILL ends it).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Log(int count, char** lines) {
  if (const char* log = std::getenv("GDI_TEST_FLASHER_LOG")) {
    if (FILE* out = std::fopen(log, "a")) {
      for (int i = 0; i < count; ++i) {
        std::fprintf(out, "%s\n", lines[i]);
      }
      std::fclose(out);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Log(argc - 1, argv + 1);
  const char* action = std::getenv("GDI_TEST_FLASHER_ACTION");
  if (action == nullptr || std::strncmp(action, "exit ", 5) == 0) {
    return action == nullptr ? 0 : std::atoi(action + 5);
  }
  if (std::strcmp(action, "signal") == 0) {
    raise(SIGKILL);
  }
  if (std::strcmp(action, "stubborn") == 0) {
    signal(SIGTERM, SIG_IGN);
  }
  char waiting[] = "waiting";
  char* line = waiting;
  Log(1, &line);
  for (;;) {
    pause();
  }
}
