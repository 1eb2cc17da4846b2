// Base services: the costs every engine call pays (string building for log
// lines, critical-section round trips, event hand-over between threads).
#include <benchmark/benchmark.h>

#include <thread>

#include "OSLib/CritSec.h"
#include "OSLib/Handle.h"
#include "Strings/GdiString.h"

namespace {

// The prefix and the text are built once, but the library name becomes a new STRING in every pass,
// so that construction is part of the cost beside the two concatenations.
void BM_StringConcatenate(benchmark::State& state) {
  const STRING prefix("[GDIDRIVER.cpp:412]");
  const STRING text(" : Load GDI_Status Error : ");
  for (auto _ : state) {
    STRING line = prefix + text + STRING("libMorvik_Device.so");
    benchmark::DoNotOptimize(line.AsCharPtr());
  }
}
BENCHMARK(BM_StringConcatenate);

void BM_StringAssignReusesBuffer(benchmark::State& state) {
  STRING target;
  // Room for 64 is reserved before timing starts, and the 8 characters of "GDI_Read" fit well
  // within it.
  target.Reserve(64);
  for (auto _ : state) {
    target = "GDI_Read";
    benchmark::DoNotOptimize(target.AsCharPtr());
  }
}
BENCHMARK(BM_StringAssignReusesBuffer);

void BM_CriticalSectionLockUnlock(benchmark::State& state) {
  CFastCriticalSection section;
  for (auto _ : state) {
    section.Lock();
    section.Unlock();
  }
}
BENCHMARK(BM_CriticalSectionLockUnlock);

// One pass is a full round trip, two hand-overs: ping wakes the partner and pong wakes this
// thread.
void BM_EventPingPong(benchmark::State& state) {
  CFastEvent ping;
  CFastEvent pong;
  ping.Create(nullptr, false, false, "ping");
  pong.Create(nullptr, false, false, "pong");
  bool stop = false;
  std::thread partner([&] {
    for (;;) {
      ping.Wait();
      if (stop) {
        break;
      }
      pong.Set();
    }
  });
  for (auto _ : state) {
    ping.Set();
    pong.Wait();
  }
  // Set before the last ping, so the partner sees it on waking and leaves its loop; without that
  // ping join would wait forever.
  stop = true;
  ping.Set();
  partner.join();
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
