// Child process of the unload test: a registered thread that ignores its
// stop request walks the driver registry without end while the process
// exits. At exit it reports what the thread registry made of the thread and
// whether the registry could still be walked then.
#include <cstdio>
#include <cstdlib>

#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OSLib/Thread.h"

namespace {

class CRegistryWalker : public CThread {
 public:
  CRegistryWalker() : CThread("RegistryWalker", 0) { m_walking.Create(nullptr, true, false, nullptr); }
  uint32_t Run() override {
    GDIENGINE engine;
    for (;;) {
      GDIDRIVER* driver = nullptr;
      for (int16_t result = engine.GetFirstDriver(driver); result == 0;
           result = engine.GetNextDriver(driver)) {
      }
      m_walking.Set();
    }
  }
  CFastEvent& Walking() { return m_walking; }

 private:
  CFastEvent m_walking;
};

CRegistryWalker* g_walker = nullptr;

// Registered before the thread registry exists, so it runs after the
// registry has stopped its threads at exit, and before the coordinator's
// own globals are destroyed.
void ReportAtExit() {
  GDIENGINE engine;
  GDIDRIVER* driver = nullptr;
  std::printf("at exit: walker exit code %u, registry walk %d\n", g_walker->GetExitCode(),
              engine.GetFirstDriver(driver));
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::atexit(ReportAtExit);
  GDIENGINE engine;
  if (engine.CreateGDIDriver(STRING("libWalked.so"), true) == nullptr) {
    return 2;
  }
  g_walker = new CRegistryWalker();
  if (!g_walker->Start(nullptr, true, true, INFINITE_WAIT, nullptr) ||
      !g_walker->Walking().Wait(INFINITE_WAIT)) {
    return 3;
  }
  std::printf("walker started\n");
  std::fflush(stdout);
  return 0;
}
