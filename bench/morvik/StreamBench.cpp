// Scope data from the simulated Morvik module to the driver loaded through
// the harness (default log thresholds): packets of 10000 values back to
// back, at least 20 million values, from the first packet written to the
// last measurement-cycle report, in bytes per second; beside it the same
// bytes written over plain loopback TCP to a reader that only reads them,
// in the same run. No data may be lost, each sequence number is reported
// once: a repetition that loses data, or whose cycles do not all come
// within GDI_BENCH_WAIT_SECONDS (five minutes), is an error that says what
// was lost, with no figures (MorvikStreamRun). Also the heap allocations
// per cycle after the first 100 cycles, and the ceiling that the driver
// log's dumps set: the two whole dumps of each packet that the listen pass
// writes (the received pieces, the interpreted message), formatted and
// written alone through the driver's logger into the same log folder.
// ratio_to_dump_ceiling is the stream's figure against that ceiling (goal:
// at least 0.8). Each repetition runs the stream and then its references,
// so that the ratios of one repetition come from the same moment of a
// loaded machine; the median of the repetitions counts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AllocationCounter.h"
#include "BenchLogFolder.h"
#include "GdiLog.h"
#include "MorvikSimulator.h"
#include "MorvikStreamRun.h"
#include "VD.h"

// The identity the skeleton asks for, which the driver's parts that the
// dump ceiling links (its logger) need without the driver library's own.
const GDIDriverInfo g_GDIDriverInfo = {"Morvik", "1.3.4.1 (bench)", 0x01030401u, "Bench"};

namespace {

constexpr TMorvikStreamRun kRun{10000, 2000, 100, &AllocationCount};  // 20 million values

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
    const CMorvikSimulator::Scope scope = MorvikStreamScope(kRun);
    sim.SetScope(scope);
    if (!sim.Start()) {
      state.SkipWithError("simulator");
      return;
    }
    const TMorvikStreamResult stream = RunMorvikStream(sim, kRun);
    if (!stream.error.empty()) {
      state.SkipWithError(("driver stream: " + stream.error).c_str());
      return;
    }
    const std::vector<uint8_t> packet = CMorvikSimulator::ScopePacket(scope, 1);
    const double driver = stream.bytesPerSecond;
    const double raw = RawStream(packet, kRun.packets);
    const double dumps = DumpCeiling(packet, kRun.packets);
    state.counters["driver_bytes_per_second"] = driver;
    state.counters["raw_bytes_per_second"] = raw;
    state.counters["ratio_to_raw"] = raw > 0.0 ? driver / raw : 0.0;
    state.counters["dump_ceiling_bytes_per_second"] = dumps;
    state.counters["dump_ceiling_ratio_to_raw"] = raw > 0.0 ? dumps / raw : 0.0;
    state.counters["ratio_to_dump_ceiling"] = dumps > 0.0 ? driver / dumps : 0.0;
    state.counters["values"] = static_cast<double>(kRun.values) * kRun.packets;
    state.counters["sequences_reported_once"] = stream.sequencesReportedOnce;
    state.counters["cycles_with_wrong_count"] = static_cast<double>(stream.tally.wrongCount);
    state.counters["data_lost_reports"] = static_cast<double>(stream.tally.dataLostReports);
    state.counters["allocs_per_cycle"] = stream.allocationsPerCycle;
  }
}
BENCHMARK(BM_MorvikScopeStream)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
