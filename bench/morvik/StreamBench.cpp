// Scope data from the simulated Morvik module to the driver loaded through
// the harness (default log thresholds): packets of 10000 values back to
// back, at least 20 million values, from the first packet written to the
// last measurement-cycle report, in bytes per second; beside it the same
// bytes written over plain loopback TCP to a reader that only reads them,
// in the same run. No data may be lost, each sequence number is reported
// once. Also the heap allocations per cycle after the first 100 cycles, and
// the ceiling that the driver log's dumps set: the two whole dumps of each
// packet that the listen pass writes (the received pieces, the interpreted
// message), formatted and written alone through the driver's logger into
// the same log folder. ratio_to_dump_ceiling is the stream's figure against
// that ceiling (goal: at least 0.8). Each repetition runs the stream and
// then its references, so that the ratios of one repetition come from the
// same moment of a loaded machine; the median of the repetitions counts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "BenchDriverRun.h"
#include "BenchLogFolder.h"
#include "DriverHarness.h"
#include "GdiLog.h"
#include "MorvikSimulator.h"
#include "Morvik_Device.h"
#include "PaTestControl.h"
#include "VD.h"
#include "Wexfort4_4.h"
#include "XmTypes.h"

// The identity the skeleton asks for, which the driver's parts that the
// dump ceiling links (its logger) need without the driver library's own.
const GDIDriverInfo g_GDIDriverInfo = {"Morvik", "1.3.4.1 (bench)", 0x01030401u, "Bench"};

namespace {

constexpr uint16_t kValues = 10000;
constexpr uint32_t kPackets = 2000;  // 20 million values
constexpr uint32_t kWarmUp = 100;
constexpr uint32_t kCycleId = 711;
constexpr uint32_t kInspectionId = 701;
constexpr uint32_t kActivationId = 705;
constexpr uint16_t kButtonPacket = 131;

// What the reports bring: the sequence numbers of the cycles, data lost.
struct Received {
  std::mutex lock;
  std::condition_variable done;
  std::vector<uint32_t> counts;  // reports per sequence number
  uint32_t cycles = 0;
  uint32_t badCycles = 0;
  uint32_t inspections = 0;
  uint32_t activations = 0;
  uint64_t allocationsAtWarmUp = 0;
  uint64_t allocationsAtEnd = 0;
  std::chrono::steady_clock::time_point last;
};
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
    if (sequence >= 1 && sequence <= kPackets) ++r.counts[sequence];
    if (count != kValues) ++r.badCycles;
    if (++r.cycles == kWarmUp) r.allocationsAtWarmUp = AllocationCount();
    // Taken at every cycle: when data is lost, fewer cycles than packets come.
    if (r.cycles > kWarmUp) r.allocationsAtEnd = AllocationCount();
    r.last = std::chrono::steady_clock::now();
    if (r.cycles == kPackets) r.done.notify_all();
  }
  return 0;
}

// One stream through the driver: bytes per second, or 0 (with the reason
// in error) when the set-up fails.
double DriverStream(CMorvikSimulator& sim, uint64_t bytes, Received& received, std::string& error) {
  CDriverHarness driver;
  if (!driver.Load(MORVIK_DRIVER)) {
    error = driver.Error();
    return 0.0;
  }
  EXE_ERROR e{};
  uint32_t control = 0, transitions = 0, vd = 0, device = 0, channel = 0;
  auto conclude = [&] { BenchConcludeDriver(driver, vd, control, e); };
  auto fail = [&](const char* what) {
    error = what;
    conclude();
    return 0.0;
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
  std::memcpy(parameters.streamData, &kValues, sizeof(kValues));
  if (driver.Execute(vd, channel, 5208, &parameters, nullptr, 0, &e) != 0) return fail("prepareForDataStream");
  if (driver.Execute(vd, channel, 5204, nullptr, nullptr, 0, &e) != 0) return fail("start");
  {
    std::unique_lock<std::mutex> lock(received.lock);
    received.done.wait_for(lock, std::chrono::minutes(5), [&] { return received.cycles >= kPackets; });
  }
  const auto first = sim.FirstScopeWritten();
  double seconds;
  {
    std::lock_guard<std::mutex> guard(received.lock);
    seconds = std::chrono::duration<double>(received.last - first).count();
  }
  driver.Execute(vd, channel, 5205, nullptr, nullptr, 0, &e);
  conclude();
  return seconds > 0.0 ? static_cast<double>(bytes) / seconds : 0.0;
}

// The same bytes from one thread to a reader over loopback TCP.
double RawStream(const std::vector<uint8_t>& packet, uint32_t packets) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(server, 1) != 0 || getsockname(server, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (server >= 0) close(server);
    return 0.0;
  }
  std::chrono::steady_clock::time_point start;
  std::thread writer([&] {
    const int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < packets; ++i) {
      size_t done = 0;
      while (done < packet.size()) {
        const ssize_t n = send(fd, packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    close(fd);
  });
  const int reader = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  std::vector<uint8_t> buffer(1 << 16);
  const uint64_t total = static_cast<uint64_t>(packet.size()) * packets;
  uint64_t got = 0;
  while (got < total) {
    const ssize_t n = recv(reader, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  const auto end = std::chrono::steady_clock::now();
  writer.join();
  close(reader);
  close(server);
  return std::chrono::duration<double>(end - start).count() > 0.0
             ? static_cast<double>(got) / std::chrono::duration<double>(end - start).count()
             : 0.0;
}

// The packets' dumps alone, as the listen pass writes them: the header and
// the body as received, the whole message as interpreted, in a batch that
// is written once per packet. Bytes of packets per second.
double DumpCeiling(const std::vector<uint8_t>& packet, uint32_t packets) {
  CGdiLog log("stream_bench_dumps", 4);
  std::vector<uint8_t> interpreted(packet);
  for (size_t i = 0; i + 1 < interpreted.size(); i += 2) std::swap(interpreted[i], interpreted[i + 1]);
  const uint32_t size = static_cast<uint32_t>(packet.size());
  const auto start = std::chrono::steady_clock::now();
  {
    CGdiLog::Batch batch(&log);
    for (uint32_t i = 0; i < packets; ++i) {
      log.logDump(XM_LOG_DATA, __FILE__, __LINE__, XM_DUMP_RECEIVE, packet.data(), 14);
      log.logDump(XM_LOG_DATA, __FILE__, __LINE__, XM_DUMP_RECEIVE, packet.data() + 14, size - 14);
      log.logDump(XM_LOG_DATA, __FILE__, __LINE__, XM_DUMP_INTERPRETED, interpreted.data(), size);
      CGdiLog::FlushBatch();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0.0 ? static_cast<double>(size) * packets / seconds : 0.0;
}

void BM_MorvikScopeStream(benchmark::State& state) {
  BenchLogFolder();
  for (auto _ : state) {
    CMorvikSimulator sim;
    sim.SetSensorWord(7, 1);  // a probe on DSO1
    CMorvikSimulator::Scope scope;
    scope.rangeCode = 4;
    scope.count = kValues;
    scope.raw = {2048, 1024, 3072, 4095, 0};
    scope.packets = kPackets;
    sim.SetScope(scope);
    if (!sim.Start()) {
      state.SkipWithError("simulator");
      return;
    }
    const std::vector<uint8_t> packet = CMorvikSimulator::ScopePacket(scope, 1);
    const uint64_t bytes = static_cast<uint64_t>(packet.size()) * kPackets;
    Received received;
    received.counts.assign(kPackets + 1, 0);
    g_Received = &received;
    std::string error;
    const double driver = DriverStream(sim, bytes, received, error);
    g_Received = nullptr;
    if (driver == 0.0) {
      state.SkipWithError(("driver stream: " + error).c_str());
      return;
    }
    const double raw = RawStream(packet, kPackets);
    const double dumps = DumpCeiling(packet, kPackets);
    uint32_t once = 0;
    for (uint32_t s = 1; s <= kPackets; ++s) once += received.counts[s] == 1 ? 1 : 0;
    state.counters["driver_bytes_per_second"] = driver;
    state.counters["raw_bytes_per_second"] = raw;
    state.counters["ratio_to_raw"] = raw > 0.0 ? driver / raw : 0.0;
    state.counters["dump_ceiling_bytes_per_second"] = dumps;
    state.counters["dump_ceiling_ratio_to_raw"] = raw > 0.0 ? dumps / raw : 0.0;
    state.counters["ratio_to_dump_ceiling"] = dumps > 0.0 ? driver / dumps : 0.0;
    state.counters["values"] = static_cast<double>(kValues) * kPackets;
    state.counters["sequences_reported_once"] = once;
    state.counters["cycles_with_wrong_count"] = received.badCycles;
    state.counters["data_lost_reports"] = received.inspections;
    state.counters["allocs_per_cycle"] =
        received.cycles > kWarmUp ? static_cast<double>(received.allocationsAtEnd - received.allocationsAtWarmUp) /
                                        (received.cycles - kWarmUp)
                                  : 0.0;
  }
}
BENCHMARK(BM_MorvikScopeStream)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
