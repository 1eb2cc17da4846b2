// 1000 load/unload cycles of the test driver on the application's road
// (CreateGDIDriver, SetDriverAlignment, OpenDriver with the 4.4 fixture and
// the hold flag 1 as the workspace loads, which opens the control virtual
// device and its transition function, CloseDriver, DeleteGDIDriver), beside the bare library cycle (dlopen,
// GDI_Attach, dlclose) of the same driver as the reference. Each reports
// the resident size after cycle 100 and after cycle 1000: the goal is no
// growth (at most 256 KiB between the two).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "EngineCallback.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "GdiDriverInterface.h"

namespace {

constexpr int kCycles = 1000;
constexpr int kSettled = 100;

double ResidentKiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

class CQuietOwner : public CGDIENGINECALLBACK {
 public:
  int16_t GDIECB_Accept(GDICOMOBJECT*, GDIDATA*) override { return 0; }
  int16_t GDIECB_CreateCO(GDICOMOBJECT*, GDIERROR*) override { return 0; }
  int16_t GDIECB_InformationReport(GDICOMOBJECT*, GDIDATA*) override { return 0; }
  int16_t GDIECB_CompleteCO(GDICOMOBJECT*, GDIERROR*) override { return 0; }
  int16_t GDIECB_CompleteOP(GDIOPERATION*, GDIERROR*) override { return 0; }
  int16_t GDIECB_DeleteCO(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_CreateFO(GDIDEVICEFUNCTION*, GDIERROR*) override { return 0; }
  int16_t GDIECB_DeleteFO(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Exception(GDIINSTANCE*, int16_t) override { return 0; }
  int16_t GDIECB_Initiate(VDCONNECTION*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Conclude(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Ident(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Status(GDIINSTANCE*, GDIERROR*) override { return 0; }
  int16_t GDIECB_Cancel(GDIINSTANCE*, GDIERROR*) override { return 0; }
};

void ReportGrowth(benchmark::State& state, double settled) {
  const double last = ResidentKiB();
  state.counters["rss_after_100_kib"] = settled;
  state.counters["rss_after_1000_kib"] = last;
  state.counters["rss_growth_kib"] = last - settled;
}

void BM_DriverLoadCycle(benchmark::State& state) {
  GDIENGINE engine;
  CQuietOwner owner;
  const STRING dcd(TESTDRIVER_DCD);
  const STRING file(TEST_DRIVER_A);
  int cycle = 0;
  double settled = 0;
  for (auto _ : state) {
    GDIDRIVER* driver = engine.CreateGDIDriver(file, true);
    if (driver == nullptr) {
      state.SkipWithError("no driver object");
      return;
    }
    driver->SetDriverAlignment(8);
    GDIERROR error{};
    if (driver->OpenDriver(dcd, file, STRING("en_US"), &owner, 30000, 1, &error) != 0) {
      state.SkipWithError("the test driver does not load");
      return;
    }
    driver->CloseDriver();
    engine.DeleteGDIDriver(driver);
    if (++cycle == kSettled) settled = ResidentKiB();
  }
  ReportGrowth(state, settled);
}
BENCHMARK(BM_DriverLoadCycle)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);

int16_t NoComplete(uint32_t, EXE_ERROR*) { return 0; }
int16_t NoAccept(uint32_t, void*) { return 0; }

// The reference: the library alone.
void BM_BareLibraryCycle(benchmark::State& state) {
  int cycle = 0;
  double settled = 0;
  for (auto _ : state) {
    void* library = dlopen(TEST_DRIVER_A, RTLD_NOW | RTLD_LOCAL);
    auto attach = library != nullptr ? reinterpret_cast<PFN_GDI_Attach>(dlsym(library, "GDI_Attach")) : nullptr;
    if (attach == nullptr) {
      state.SkipWithError("the test driver does not load");
      return;
    }
    benchmark::DoNotOptimize(attach(&NoComplete, &NoAccept, &NoAccept));
    dlclose(library);
    if (++cycle == kSettled) settled = ResidentKiB();
  }
  ReportGrowth(state, settled);
}
BENCHMARK(BM_BareLibraryCycle)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
