#include "MorvikStreamRun.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "BenchDriverRun.h"
#include "DriverHarness.h"
#include "Morvik_Device.h"
#include "XmTypes.h"

namespace {

constexpr uint32_t kCycleId = 711;
constexpr uint32_t kInspectionId = 701;
constexpr uint32_t kActivationId = 705;
constexpr uint16_t kButtonPacket = 131;

// What the reports bring: the sequence numbers of the cycles, data lost.
struct Received {
  const TMorvikStreamRun* run = nullptr;
  std::mutex lock;
  std::condition_variable done;
  std::vector<uint32_t> counts;  // reports per sequence number
  uint32_t cycles = 0;
  uint32_t badCycles = 0;
  uint32_t outOfOrder = 0;
  uint32_t lastSequence = 0;
  uint32_t inspections = 0;
  uint32_t activations = 0;
  uint64_t allocationsAtWarmUp = 0;
  uint64_t allocationsAtEnd = 0;
  std::chrono::steady_clock::time_point last;

  // The cycles come in the order of their packets: once the last packet's
  // cycle is here, nothing more is on its way.
  bool Complete() const { return cycles >= run->packets || counts[run->packets] != 0; }
};
// The report callback has no context of its own: one run at a time.
Received* g_Received = nullptr;

int16_t OnReport(uint32_t globObjId, void* data) {
  Received& r = *g_Received;
  std::lock_guard<std::mutex> guard(r.lock);
  if (globObjId == kInspectionId) {
    ++r.inspections;
  } else if (globObjId == kActivationId) {
    ++r.activations;
    r.done.notify_all();
  } else if (globObjId == kCycleId && data != nullptr) {
    uint32_t sequence = 0, count = 0;
    std::memcpy(&sequence, static_cast<const uint8_t*>(data) + 142, sizeof(sequence));
    std::memcpy(&count, static_cast<const uint8_t*>(data) + 4, sizeof(count));
    if (sequence >= 1 && sequence <= r.run->packets) ++r.counts[sequence];
    if (sequence <= r.lastSequence) ++r.outOfOrder;
    r.lastSequence = sequence;
    if (count != r.run->values) ++r.badCycles;
    ++r.cycles;
    if (r.run->allocations != nullptr) {
      if (r.cycles == r.run->warmUp) r.allocationsAtWarmUp = r.run->allocations();
      // Taken at every cycle: when data is lost, fewer cycles than packets come.
      if (r.cycles > r.run->warmUp) r.allocationsAtEnd = r.run->allocations();
    }
    r.last = std::chrono::steady_clock::now();
    if (r.Complete()) r.done.notify_all();
  }
  return 0;
}

// What had come when the run ended (its last cycle came, or its wait ran
// out): cycles that come later do not count.
void Tally(const Received& received, const TMorvikStreamRun& run, bool timedOut,
           TMorvikStreamResult& result) {
  TStreamTally& tally = result.tally;
  tally.expected = run.packets;
  tally.reported = received.cycles;
  tally.repeated = received.outOfOrder;
  tally.wrongCount = received.badCycles;
  tally.dataLostReports = received.inspections;
  tally.timedOut = timedOut;
  for (uint32_t s = 1; s <= run.packets; ++s) {
    if (received.counts[s] == 0) ++tally.missing;
    if (received.counts[s] == 1) ++result.sequencesReportedOnce;
  }
  if (run.allocations != nullptr && received.cycles > run.warmUp)
    result.allocationsPerCycle =
        static_cast<double>(received.allocationsAtEnd - received.allocationsAtWarmUp) /
        (received.cycles - run.warmUp);
}

// The stream through the driver: false (with the reason in error) when the
// set-up fails; else the run's tally and the seconds from the first packet
// written to the last cycle reported.
bool DriverStream(CMorvikSimulator& sim, const TMorvikStreamRun& run, std::chrono::milliseconds wait,
                  Received& received, double& seconds, TMorvikStreamResult& result) {
  std::string& error = result.error;
  CDriverHarness driver;
  if (!driver.Load(MORVIK_DRIVER)) {
    error = driver.Error();
    return false;
  }
  EXE_ERROR e{};
  uint32_t control = 0, transitions = 0, vd = 0, device = 0, channel = 0;
  auto conclude = [&] { BenchConcludeDriver(driver, vd, control, e); };
  auto fail = [&](const char* what) {
    error = what;
    conclude();
    return false;
  };
  if (driver.AttachFn(&BenchIgnoreCompletion, &BenchIgnoreAcceptance, &OnReport) != 0) return fail("attach");
  if (driver.Initiate(0, &control, nullptr, 0, &e) != 0) return fail("control VD");
  if (driver.CreateFuncObject(control, 2, nullptr, &transitions, 0, &e) != 0) return fail("transitions");
  T_XM_INIT_DATA init{{127, 0, 0, 1}, sim.Port()};
  if (driver.Initiate(5000, &vd, &init, 0, &e) != 0) return fail("xm VD");
  auto transition = [&](uint32_t operation) {
    uint32_t target = vd;
    return driver.Execute(control, transitions, operation, &target, nullptr, 0, &e);
  };
  if (transition(11) != 0) return fail("PREPARATION");
  if (driver.CreateFuncObject(vd, 5100, nullptr, &device, 0, &e) != 0) return fail("device");
  for (uint32_t member : {1u, 2u, 3u}) driver.CreateCommObject(vd, device, member, 500 + member, 0, &e);
  std::vector<tXmName33> socket(1);
  std::memset(&socket[0], 0, sizeof(tXmName33));
  std::strcpy(socket[0].text, "DSO1");
  tConnectorDefinition probe{};
  std::strcpy(probe.logicalName, "probe");
  probe.socketNames = {1, 1, socket.data()};
  tXmSequence<tConnectorDefinition> connectors{1, 1, &probe};
  if (driver.Execute(vd, device, 5101, &connectors, nullptr, 0, &e) != 0) return fail("init");
  ChannelCreateParam param{};
  std::strcpy(param.channelName, "scope");
  std::strcpy(param.logicalConnector, "probe");
  if (driver.CreateFuncObject(vd, 5200, &param, &channel, 0, &e) != 0) return fail("channel");
  driver.CreateCommObject(vd, channel, 1, kInspectionId, 0, &e);
  driver.CreateCommObject(vd, channel, 5, kActivationId, 0, &e);
  driver.CreateCommObject(vd, channel, 11, kCycleId, 0, &e);
  if (transition(12) != 0 || transition(14) != 0) return fail("WORKING");
  for (uint32_t member : {1u, 5u, 11u}) {
    tCallbackSwitch on{member, 1};
    driver.Execute(vd, channel, 9001, &on, nullptr, 0, &e);
  }
  // The driver reads what the module sends on its own in a listen pass that
  // its timer starts a second after the connection. The stream starts once
  // that pass runs, so that the figure is the stream's, not the wait for the
  // first pass: the button, pressed twice (frozen, running again), is
  // reported only by a running pass.
  for (uint32_t press = 1; press <= 2; ++press) {
    if (!sim.SendEvent(kButtonPacket, {1})) return fail("button");
    std::unique_lock<std::mutex> lock(received.lock);
    if (!received.done.wait_for(lock, std::chrono::minutes(1), [&] { return received.activations >= press; }))
      return fail("listen pass");
  }
  tMeasParam parameters{};
  parameters.sampleRate = 1000.0;
  // The block size is the first word of the stream kind's data.
  std::memcpy(parameters.streamData, &run.values, sizeof(run.values));
  if (driver.Execute(vd, channel, 5208, &parameters, nullptr, 0, &e) != 0)
    return fail("prepareForDataStream");
  if (driver.Execute(vd, channel, 5204, nullptr, nullptr, 0, &e) != 0) return fail("start");
  std::chrono::steady_clock::time_point last;
  {
    std::unique_lock<std::mutex> lock(received.lock);
    const bool timedOut = !received.done.wait_for(lock, wait, [&] { return received.Complete(); });
    Tally(received, run, timedOut, result);
    last = received.last;
  }
  seconds = std::chrono::duration<double>(last - sim.FirstScopeWritten()).count();
  driver.Execute(vd, channel, 5205, nullptr, nullptr, 0, &e);
  conclude();
  return true;
}

}  // namespace

CMorvikSimulator::Scope MorvikStreamScope(const TMorvikStreamRun& run) {
  CMorvikSimulator::Scope scope;
  scope.rangeCode = 4;
  scope.count = run.values;
  scope.raw = {2048, 1024, 3072, 4095, 0};
  scope.packets = run.packets;
  return scope;
}

TMorvikStreamResult RunMorvikStream(CMorvikSimulator& sim, const TMorvikStreamRun& run) {
  TMorvikStreamResult result;
  Received received;
  received.run = &run;
  received.counts.assign(run.packets + 1, 0);
  g_Received = &received;
  const std::chrono::milliseconds wait = BenchWaitLimit();
  double seconds = 0.0;
  const bool ran = DriverStream(sim, run, wait, received, seconds, result);
  g_Received = nullptr;
  if (!ran) return result;
  result.error = StreamRunFault(result.tally, wait);
  if (result.error.empty() && seconds > 0.0) {
    const uint64_t bytes =
        CMorvikSimulator::ScopePacket(MorvikStreamScope(run), 1).size() * uint64_t{run.packets};
    result.bytesPerSecond = static_cast<double>(bytes) / seconds;
  }
  return result;
}
