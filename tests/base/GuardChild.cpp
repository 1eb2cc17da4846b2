// Child process of the signal-guard tests: faults outside a guarded call in
// the way its first argument names. Exit code 3: a wrong argument or a
// guard that did not behave.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "GuardFaults.h"
#include "platform/SignalGuard.h"

namespace {

void Say(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ExitWith42(int) {
  _exit(42);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return 3;
  }
  const char* mode = argv[1];
  if (std::strcmp(mode, "unguarded") == 0) {
    if (!platform::InstallSignalGuard()) {
      return 3;
    }
    Say("guard installed");
    guardfaults::ReadNull();
    Say("survived");
    return 0;
  }
  if (std::strcmp(mode, "guarded-then-unguarded") == 0) {
    if (platform::Guarded([] { guardfaults::DivideByZero(3); }) != platform::kExceptionIntegerDivideByZero) {
      return 3;
    }
    Say("guarded fault caught");
    guardfaults::DivideByZero(3);
    Say("survived");
    return 0;
  }
  if (std::strcmp(mode, "chain") == 0) {
    // An application (or a virtual machine) handler installed first.
    struct sigaction previous;
    std::memset(&previous, 0, sizeof previous);
    previous.sa_handler = ExitWith42;
    sigemptyset(&previous.sa_mask);
    sigaction(SIGSEGV, &previous, nullptr);
    if (platform::Guarded([] { guardfaults::ReadNull(); }) != platform::kExceptionAccessViolation) {
      return 3;
    }
    Say("guarded fault caught");
    guardfaults::ReadNull();
    Say("survived");
    return 0;
  }
  return 3;
}
