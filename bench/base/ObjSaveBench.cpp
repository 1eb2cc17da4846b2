// The object lock is taken on every API call; a guarded call wraps every
// driver call. Both costs on their uncontended paths.
#include <benchmark/benchmark.h>

#include "ObjSave/ObjSave.h"
#include "platform/SignalGuard.h"

namespace {

void BM_ObjSaveSharedLockUnlock(benchmark::State& state) {
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(50);
  for (auto _ : state) {
    lock.LockNonExclusive(true);
    lock.UnLockNonExclusive();
  }
}
BENCHMARK(BM_ObjSaveSharedLockUnlock);

void BM_ObjSaveExclusiveLockUnlock(benchmark::State& state) {
  COBJSAVE lock("Engine", 100);
  lock.SetWaitSlice(50);
  for (auto _ : state) {
    lock.LockExclusive(true);
    lock.UnLockExclusive();
  }
}
BENCHMARK(BM_ObjSaveExclusiveLockUnlock);

// Shared holders on several threads at once: they contend only for the
// section, never wait.
void BM_ObjSaveSharedFromThreads(benchmark::State& state) {
  static COBJSAVE* lock = nullptr;
  if (state.thread_index() == 0) {
    lock = new COBJSAVE("Engine", 100);
  }
  for (auto _ : state) {
    lock->LockNonExclusive(true);
    lock->UnLockNonExclusive();
  }
  if (state.thread_index() == 0) {
    delete lock;
    lock = nullptr;
  }
}
BENCHMARK(BM_ObjSaveSharedFromThreads)->Threads(2)->Threads(4)->UseRealTime();

void BM_GuardedCallNoFault(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    platform::Guarded([&] { benchmark::DoNotOptimize(++value); });
  }
}
BENCHMARK(BM_GuardedCallNoFault);

}  // namespace

BENCHMARK_MAIN();
