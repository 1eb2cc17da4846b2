// A continuous two-channel stream (DSO1 and DSO2, buffering on) in the
// Halden driver's own simulation, loaded through the harness with the
// default log thresholds: the measurement cycles of both channels counted
// at the information-report callback, from the start operation until the
// values of the run's frames have been reported, in values per second.
// Beside it, in the same run, the driver's simulated instrument alone
// answering the same load order with the same number of frames: the ratio
// ratio_to_simulator (goals: at least 0.5 with frames of 4096 values, 0.8
// with frames of 65516). Each repetition runs the driver's stream and then
// the simulator alone, so that both figures of a ratio come from the same
// moment of a loaded machine; the median of the repetitions counts. A
// repetition whose cycles skip a sequence number or come out of order, for
// which the driver reports lost data, or whose values do not all come
// within GDI_BENCH_WAIT_SECONDS (five minutes), is an error that says what
// was lost, with no figures. The argument is the frame's value count of
// both channels together (the load order's nVal).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchDriverRun.h"
#include "BenchLogFolder.h"
#include "DriverHarness.h"
#include "HaldenDriverRecords.h"
#include "HaldenUsbSim.h"
#include "PaTestControl.h"
#include "PaUsbBackend.h"
#include "StreamVerdict.h"
#include "Wexfort4_4.h"
#include "zeb_def.h"
#include "zeb_test.h"

namespace {

using namespace haldentest;

// Values of the whole run, both channels together: about eight million.
constexpr uint64_t kRunValues = 8u << 20;
constexpr uint32_t kFirstIds = 1000;
constexpr uint32_t kSecondIds = 2000;
constexpr uint32_t kInspectionStatus = 1;

// What the reports of the measurement cycles bring.
struct Received {
  std::mutex lock;
  std::condition_variable done;
  uint64_t target = 0;
  uint64_t values = 0;
  uint32_t cycles = 0;
  uint32_t lastSequence[2] = {0, 0};
  uint32_t outOfOrder = 0;
  uint32_t skipped = 0;  // sequence numbers passed over
  uint32_t dataLostReports = 0;
  std::chrono::steady_clock::time_point last;
};
Received* g_Received = nullptr;

int16_t OnReport(uint32_t globObjId, void* data) {
  if (g_Received == nullptr) return 0;
  Received& r = *g_Received;
  if (globObjId == kFirstIds + kInspectionStatus || globObjId == kSecondIds + kInspectionStatus) {
    std::lock_guard<std::mutex> guard(r.lock);
    ++r.dataLostReports;
    return 0;
  }
  const bool first = globObjId == kFirstIds + kCycle;
  if (data == nullptr || (!first && globObjId != kSecondIds + kCycle)) return 0;
  // The sequences' elements stay the driver's: only their counts are read.
  const auto* bytes = static_cast<const uint8_t*>(data);
  constexpr size_t kCurrent = offsetof(Seq<double>, current);
  uint32_t values1 = 0, values2 = 0, sequence = 0;
  std::memcpy(&values1, bytes + offsetof(MeasurementCycle, values1) + kCurrent, sizeof(values1));
  std::memcpy(&values2, bytes + offsetof(MeasurementCycle, values2) + kCurrent, sizeof(values2));
  std::memcpy(&sequence, bytes + offsetof(MeasurementCycle, sequenceNumber), sizeof(sequence));
  std::lock_guard<std::mutex> guard(r.lock);
  uint32_t& previous = r.lastSequence[first ? 0 : 1];
  // A channel's cycles have one sequence number after the other: one passed
  // over is a cycle the driver lost.
  if (sequence <= previous) ++r.outOfOrder;
  if (sequence > previous + 1) r.skipped += sequence - previous - 1;
  previous = sequence;
  ++r.cycles;
  const bool before = r.values < r.target;
  r.values += static_cast<uint64_t>(values1) + values2;
  if (before) r.last = std::chrono::steady_clock::now();
  if (before && r.values >= r.target) r.done.notify_all();
  return 0;
}

// The driver's stream: values per second, or 0 (the reason in error) when
// the set-up fails, the run lost data or ran out of its wait.
double DriverStream(uint16_t perChannel, Received& received, TStreamTally& tally, std::string& error) {
  haldensim::CHaldenUsbSim bus;
  pa_testSetUsbBackend(&bus.Backend());
  CDriverHarness driver;
  if (!driver.Load(HALDEN_DRIVER)) {
    error = driver.Error();
    pa_testSetUsbBackend(nullptr);
    return 0.0;
  }
  EXE_ERROR e{};
  uint32_t control = 0, transitions = 0, vd = 0, device = 0;
  uint32_t channels[2] = {0, 0};
  auto conclude = [&] {
    BenchConcludeDriver(driver, vd, control, e);
    pa_testSetUsbBackend(nullptr);
  };
  auto fail = [&](const char* what) {
    error = what;
    conclude();
    return 0.0;
  };
  auto operate = [&](uint32_t object, uint32_t operation, const void* input) {
    return driver.Execute(vd, object, operation, const_cast<void*>(input), nullptr, 0, &e);
  };
  if (driver.AttachFn(&BenchIgnoreCompletion, &BenchIgnoreAcceptance, &OnReport) != 0) return fail("attach");
  if (driver.Initiate(0, &control, nullptr, 0, &e) != 0) return fail("control VD");
  if (driver.CreateFuncObject(control, 2, nullptr, &transitions, 0, &e) != 0) return fail("transitions");
  uint8_t init[4] = {kSimulation, 0, 0, 0};
  if (driver.Initiate(5000, &vd, init, 0, &e) != 0) return fail("xm VD");
  auto transition = [&](uint32_t operation) {
    uint32_t target = vd;
    return driver.Execute(control, transitions, operation, &target, nullptr, 0, &e);
  };
  if (transition(11) != 0) return fail("definition");
  if (driver.CreateFuncObject(vd, 5100, nullptr, &device, 0, &e) != 0) return fail("device");
  Socket sockets[2] = {};
  std::strcpy(sockets[0].socket, "DSO1");
  std::strcpy(sockets[1].socket, "DSO2");
  LogicalConnector connectors[2] = {};
  std::strcpy(connectors[0].name, "d1");
  std::strcpy(connectors[1].name, "d2");
  connectors[0].sockets = {1, 1, &sockets[0]};
  connectors[1].sockets = {1, 1, &sockets[1]};
  Seq<LogicalConnector> list{2, 2, connectors};
  if (operate(device, 5101, &list) != 0) return fail("init");
  const char* names[2] = {"first", "second"};
  const uint32_t ids[2] = {kFirstIds, kSecondIds};
  for (int i = 0; i < 2; ++i) {
    ChannelCreateParam param{};
    std::strcpy(param.channelName, names[i]);
    std::strcpy(param.logicalConnector, connectors[i].name);
    if (driver.CreateFuncObject(vd, 5200, &param, &channels[i], 0, &e) != 0) return fail("channel");
    if (driver.CreateCommObject(vd, channels[i], kCycle, ids[i] + kCycle, 0, &e) != 0) return fail("cycle");
    if (driver.CreateCommObject(vd, channels[i], kInspectionStatus, ids[i] + kInspectionStatus, 0, &e) != 0)
      return fail("inspection status");
  }
  if (transition(12) != 0 || transition(14) != 0) return fail("working");
  for (uint32_t channel : channels) {
    for (uint32_t member : {kCycle, kInspectionStatus}) {
      CallbackSwitch on{member, 1};
      if (driver.Execute(vd, channel, 9001, &on, nullptr, 0, &e) != 0) return fail("reports on");
    }
    // A fixed range: no range changes during the run.
    const RangeRecord manual{1, -4.0, 4.0, 0, 0.0};
    if (operate(channel, kSetRange, &manual) != 0) return fail("setRange");
  }
  std::vector<std::array<char, 43>> hooked;
  const MeasParam block = ContinuousStreamBlock(100000.0, perChannel, {names[1]}, hooked);
  if (operate(channels[0], kPrepareStream, &block) != 0) return fail("prepareForDataStream");
  const auto start = std::chrono::steady_clock::now();
  if (operate(channels[0], kStart, nullptr) != 0) return fail("start");
  const std::chrono::milliseconds wait = BenchWaitLimit();
  double seconds;
  {
    // What came after the run's values or after the wait does not count.
    std::unique_lock<std::mutex> lock(received.lock);
    tally.timedOut = !received.done.wait_for(lock, wait, [&] { return received.values >= received.target; });
    seconds = std::chrono::duration<double>(received.last - start).count();
    tally.reported = received.cycles;
    tally.missing = received.skipped;
    tally.repeated = received.outOfOrder;
    tally.dataLostReports = received.dataLostReports;
  }
  operate(channels[0], kStop, nullptr);
  operate(channels[0], kFinish, nullptr);
  conclude();
  error = StreamRunFault(tally, wait);
  return error.empty() && seconds > 0.0 ? static_cast<double>(received.target) / seconds : 0.0;
}

// The simulated instrument alone: the driver's load order for two channels
// (DSO1 on channel 1, DSO2 on channel 2, both averaged, buffering on, the
// long-term mode) and one scope update, then `frames` answers read.
// Values per second; the values of one frame in *perFrame.
double SimulatorAlone(uint16_t nVal, uint32_t frames, uint32_t* perFrame) {
  CZEbTEST sim(nullptr);
  std::vector<uint16_t> load(ZeOrderArea::kOrderWords, 0);
  load[0] = ZeOrderArea::kOrderWords - 1;
  load[1] = ZEB_ORD_SCOPE_LOAD;
  load[17] = 0x32;  // input 1 DSO1, input 2 DSO2
  load[26] = 3;     // long-term
  load[39] = 0x1000 | 1 | (5 << 3) | (2 * 0x40) | (5 << 9);
  load[41] = nVal;
  load[43] = nVal;
  load[46] = 1;
  const uint16_t update[] = {2, ZEB_ORD_SCOPE_UPDATE, 0};
  if (sim.ZEbOrderTEST(load.data()) != 0 || sim.ZEbOrderTEST(update) != 0) return 0.0;
  std::vector<uint16_t> response(static_cast<size_t>(nVal) + 23);
  uint64_t values = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < frames; ++i) {
    if (sim.ZEbReadTEST(response.data(), static_cast<uint32_t>(response.size())) != 0) return 0.0;
    values += response[0] >= 19 ? response[0] - 19u : 0u;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *perFrame = frames > 0 ? static_cast<uint32_t>(values / frames) : 0;
  return seconds > 0.0 ? static_cast<double>(values) / seconds : 0.0;
}

void BM_HaldenTwoChannelStream(benchmark::State& state) {
  BenchLogFolder();
  const auto nVal = static_cast<uint16_t>(state.range(0));
  const uint16_t perChannel = nVal / 2;
  const uint64_t frameValues = 2u * perChannel;
  const uint32_t frames = static_cast<uint32_t>((kRunValues + frameValues - 1) / frameValues);
  for (auto _ : state) {
    Received received;
    received.target = frameValues * frames;
    TStreamTally tally;  // the run's values are known beforehand, not its cycles
    g_Received = &received;
    std::string error;
    const double driver = DriverStream(perChannel, received, tally, error);
    g_Received = nullptr;
    if (driver == 0.0) {
      state.SkipWithError(("driver stream: " + error).c_str());
      return;
    }
    uint32_t perFrame = 0;
    const double alone = SimulatorAlone(static_cast<uint16_t>(frameValues), frames, &perFrame);
    state.counters["driver_values_per_second"] = driver;
    state.counters["simulator_values_per_second"] = alone;
    state.counters["ratio_to_simulator"] = alone > 0.0 ? driver / alone : 0.0;
    state.counters["frames"] = frames;
    state.counters["simulator_values_per_frame"] = perFrame;
    state.counters["cycles_reported"] = received.cycles;
    state.counters["sequences_out_of_order"] = received.outOfOrder;
  }
}
// Two channels share a frame. The answer's first word counts its 19 head
// words and the values in 16 bits, so 65516 is the largest frame an answer
// can describe (the driver accepts up to 65535 and then fails every read
// with a length error).
BENCHMARK(BM_HaldenTwoChannelStream)
    ->Arg(4096)
    ->Arg(65516)
    ->ArgName("nVal")
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
