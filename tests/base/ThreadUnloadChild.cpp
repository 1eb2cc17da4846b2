// Child process of the thread tests: leaves a thread running that ignores
// its stop request, and reports at exit what the thread registry made of it.
#include <cstdio>
#include <cstdlib>

#include "OSLib/Thread.h"

namespace {

class Stubborn : public CThread {
 public:
  Stubborn() : CThread("Stubborn", 0) { m_never.Create(nullptr, true, false, "never"); }
  uint32_t Run() override {
    m_never.Wait(INFINITE_WAIT);
    return 0;
  }

 private:
  CFastEvent m_never;
};

CThread* g_thread = nullptr;

// Registered before the registry exists, so it runs after the registry's
// own handler at exit.
void ReportAtExit() {
  std::printf("exit code at exit: %u\n", g_thread->GetExitCode());
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::atexit(ReportAtExit);
  g_thread = new Stubborn();
  if (!g_thread->Start(nullptr, true, true, INFINITE_WAIT, nullptr)) {
    return 2;
  }
  std::printf("main done\n");
  std::fflush(stdout);
  return 0;
}
