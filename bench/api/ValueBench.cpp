// Values on their hot paths with the logs closed: a scalar get and set
// beside the uncontended object lock they take, and a whole sequence read
// beside a memcpy of its bytes, with the element view and the element copy
// per element beside them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "ObjSave/ObjSave.h"
#include "StructuredValues_I.h"

namespace {

// Sizes both the bound sequence and the buffers its bytes are copied into: 10000 doubles of 8
// bytes make the 80000 bytes of BM_Memcpy80000.
constexpr uint32_t kElements = 10000;

// A driver object without library and values bound to factory-made nodes.
class CValueFixture {
 public:
  CValueFixture() {
    m_driver = m_engine.CreateGDIDriver(STRING(""), true);
    m_driver->CreateDataTypeLong(STRING(""), STRING("l"), m_long);
    m_long->AllocateData();
    m_longValue.Bind(m_long, 1);
    GDIDATA* element = nullptr;
    m_driver->CreateDataTypeDouble(STRING(""), STRING(""), element);
    m_driver->RemoveMember(element);
    m_driver->CreateDataTypeSequence(STRING(""), STRING("q"), 0, element, m_sequence);
    m_sequence->AllocateData();
    // The size is set after AllocateData and before Bind, so the benchmarks find all kElements
    // elements in place; the element loops index up to 9999.
    m_sequence->SetCurrentSize(kElements);
    m_sequenceValue.Bind(m_sequence, 1);
  }
  // Both values let go of their nodes before the driver that made those nodes is deleted.
  ~CValueFixture() {
    m_longValue.Deactivate();
    m_sequenceValue.Deactivate();
    m_engine.DeleteGDIDriver(m_driver);
  }

  GDIDataLong_I& Long() { return m_longValue; }
  GDIDataSequence_I& Sequence() { return m_sequenceValue; }
  // Points straight into the node's element buffer, so the memcpy baseline copies the sequence's
  // bytes with no value object or lock in between.
  uint8_t* Elements() { return m_sequence->GetPropertiePtr()->elementBuffer; }

 private:
  GDIENGINE m_engine;
  GDIDRIVER* m_driver = nullptr;
  GDIDATA* m_long = nullptr;
  GDIDATA* m_sequence = nullptr;
  GDIDataLong_I m_longValue;
  GDIDataSequence_I m_sequenceValue;
};

// Built on the first call and never deleted, so its destructor does not run at exit. The
// benchmarks share the one fixture: a value set or an element copy made in one of them is still
// there in the next.
CValueFixture& Fixture() {
  static CValueFixture* fixture = new CValueFixture();
  return *fixture;
}

// The lock is local to the function, so no other thread can hold it; its construction and wait
// slice stay outside the timed loop.
void BM_ObjSaveSharedLockUnlock(benchmark::State& state) {
  COBJSAVE lock("Tolv22", 100);
  lock.SetWaitSlice(50);
  for (auto _ : state) {
    lock.LockNonExclusive(true);
    lock.UnLockNonExclusive();
  }
}
BENCHMARK(BM_ObjSaveSharedLockUnlock);

void BM_ScalarSet(benchmark::State& state) {
  GDIDataLong_I& value = Fixture().Long();
  int32_t i = 0;
  for (auto _ : state) {
    // Each pass stores a new number, 1, 2, 3 and so on, so no set repeats the value before it.
    benchmark::DoNotOptimize(value.GDIDATASetLongValue(++i));
  }
}
BENCHMARK(BM_ScalarSet);

void BM_ScalarGet(benchmark::State& state) {
  GDIDataLong_I& value = Fixture().Long();
  for (auto _ : state) {
    benchmark::DoNotOptimize(value.GDIDATAGetLongValue());
  }
}
BENCHMARK(BM_ScalarGet);

void BM_Memcpy80000(benchmark::State& state) {
  const uint8_t* from = Fixture().Elements();
  // Allocated once before the loop, so the passes time the copy and not the heap.
  std::vector<unsigned char> to(kElements * sizeof(double));
  for (auto _ : state) {
    std::memcpy(to.data(), from, to.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(to.size()));
}
BENCHMARK(BM_Memcpy80000);

void BM_SequenceGetValue(benchmark::State& state) {
  GDIDataSequence_I& sequence = Fixture().Sequence();
  std::vector<unsigned char> to(kElements * sizeof(double));
  for (auto _ : state) {
    // The call is given no buffer size, so the buffer must hold the whole sequence: kElements *
    // sizeof(double).
    benchmark::DoNotOptimize(sequence.GDIDATAGetValue(to.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(to.size()));
}
BENCHMARK(BM_SequenceGetValue);

// Every element through the one movable view.
void BM_SequenceElementView(benchmark::State& state) {
  GDIDataSequence_I& sequence = Fixture().Sequence();
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t i = 0; i < kElements; ++i) {
      GDIDataBaseType* element = nullptr;
      // The view moves with each call, so an element has to be read before the next index is asked
      // for. The cast on the next line holds because the fixture built the sequence over a double
      // node.
      sequence.GDIDATAGetSubTypeByIndex(i, element);
      sum += static_cast<GDIDataDouble*>(element)->GDIDATAGetDoubleValue();
    }
    benchmark::DoNotOptimize(sum);
  }
  // One pass counts as 10000 items, which makes the reported rate one per element, comparable with
  // BM_SequenceElementCopy.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kElements);
}
BENCHMARK(BM_SequenceElementView);

// Every element through a copy of its own (made on the first pass).
void BM_SequenceElementCopy(benchmark::State& state) {
  GDIDataSequence_I& sequence = Fixture().Sequence();
  for (auto _ : state) {
    double sum = 0;
    for (uint32_t i = 0; i < kElements; ++i) {
      GDIDataBaseType* element = nullptr;
      // The first pass also pays for making the copies, inside the timed loop; later passes pay
      // for the lookup and the get.
      sequence.GDIDATAGetCopySubTypeByIndex(i, element);
      sum += static_cast<GDIDataDouble*>(element)->GDIDATAGetDoubleValue();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kElements);
}
BENCHMARK(BM_SequenceElementCopy);

}  // namespace

BENCHMARK_MAIN();
