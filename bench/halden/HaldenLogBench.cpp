// The Halden driver's log: a line dropped by the threshold against a call
// of an empty function, and a written TRACE line against one plain write of
// the same bytes to a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "BenchLogFolder.h"
#include "GdiLog.h"
#include "VD.h"

namespace {

// A private log folder for the run.
__attribute__((noinline)) int16_t EmptyCall(CGdiLog* logger, int32_t module, int32_t level, const char* file,
                                             int32_t line, const char* format, int value) {
  benchmark::DoNotOptimize(logger);
  (void)module, (void)level, (void)file, (void)line, (void)format, (void)value;
  return 0;
}

// Reference: an empty out-of-line function with the same arguments.
void BM_EmptyCall(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(EmptyCall(CGdiLog::getLogger(HLOG_ZEB_P), HLOG_ZEB_P, HLOG_INFO, __FILE__, __LINE__,
                                       "dropped %d", 1));
  }
}
BENCHMARK(BM_EmptyCall);

// An INFO line to the instrument-parameter log (threshold WARN).
void BM_DroppedLine(benchmark::State& state) {
  BenchLogFolder();
  for (auto _ : state) {
    benchmark::DoNotOptimize(HALDEN_LOG(HLOG_ZEB_P, HLOG_INFO, "dropped %d", 1));
  }
}
BENCHMARK(BM_DroppedLine);

constexpr const char* kTraceText = "-->> %s";

// A TRACE line of the device module to the main log.
void BM_WrittenTraceLine(benchmark::State& state) {
  BenchLogFolder();
  for (auto _ : state) {
    benchmark::DoNotOptimize(HALDEN_LOG(HLOG_DEVIC, HLOG_TRACE, kTraceText, "CZebDev::ZebOrderDEV"));
  }
}
BENCHMARK(BM_WrittenTraceLine);

// Reference: the same line's bytes, one write each, to a file of its own.
void BM_PlainWrite(benchmark::State& state) {
  const std::string path = BenchLogFolder() + "/plain.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    state.SkipWithError("cannot open the file");
    return;
  }
  char position[320];
  CGdiLog::positionText(__FILE__, __LINE__, position);
  const std::string line =
      std::string(" : [DEVIC] : [TRACE] : ") + position + " : -->> CZebDev::ZebOrderDEV\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
  }
  ::close(fd);
}
BENCHMARK(BM_PlainWrite);

}  // namespace

