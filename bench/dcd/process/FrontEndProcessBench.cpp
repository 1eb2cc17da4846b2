// The description-file front end as a user meets it: whole processes on a
// generated 2 MB DCD (the generator of dcd_generate), each beside its
// reference, the two run alternately (the order switching every round) and
// repeated, so that the load of a shared machine falls on both alike.
//
// - BM_FrontEnd/PreprocessProcess_vs_Cpp: "dcd_frontend_run preprocess"
//   against "cpp -P" on the same file, both as processes.
// - BM_FrontEnd/ParseProcess_vs_PreprocessProcess: "dcd_frontend_run parse"
//   (preprocessing, scanning, grammar, semantic pass, the model freed)
//   against "dcd_frontend_run preprocess".
// - The same two comparisons with the front end called inside this process
//   (warm: code, heap and page cache already in use), for reference.
//
// Each prints the medians of both sides (wall and CPU time, the CPU time of
// a process including the processes it waited for, such as cpp's compiler
// proper) and the medians of the per-round ratios: "ratio" of wall times,
// "cpu_ratio" of CPU times. On a loaded machine the CPU ratio is the steadier
// figure.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "DCDGenerator.h"
#include "DCD_APIClasses_src/DCD.h"
#include "Preprocessor/Preprocessor.h"
#include "QuietStdout.h"

extern char** environ;

namespace {

constexpr size_t kDCDBytes = 2 * 1024 * 1024;
constexpr int kRounds = 15;

class Input {
 public:
  Input() {
    m_path = m_folder.File("large.dcd");
    const dcdgen::DCDGeneratorResult result = dcdgen::GenerateDCD(m_path, kDCDBytes);
    m_error = result.ok ? "" : result.error;
  }
  const std::string& Path() const { return m_path; }
  const std::string& Error() const { return m_error; }
  std::string CppOutput() const { return m_folder.File("large.cpp.out"); }

 private:
  dcd_bench::CBenchFolder m_folder{"dcd_process_bench"};
  std::string m_path;
  std::string m_error;
};

const Input& TheInput() {
  static Input input;
  return input;
}

struct Sample {
  bool ok = false;
  double wall = 0;  // seconds
  double cpu = 0;   // seconds, user and system
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs the program without a shell, its standard output sent nowhere.
Sample RunProcess(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Sample sample;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return sample;
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) {
    return sample;
  }
  sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return sample;
}

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs a call of this process the way RunProcess runs a program.
Sample RunInProcess(const std::function<bool()>& call) {
  dcd_bench::CQuietStdout quiet;
  Sample sample;
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  sample.ok = call();
  sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample.cpu = ProcessCpuSeconds() - cpu;
  return sample;
}

Sample CppProcess() {
  const Sample sample = RunProcess({"cpp", "-P", TheInput().Path(), "-o", TheInput().CppOutput()});
  std::remove(TheInput().CppOutput().c_str());
  return sample;
}

Sample PreprocessProcess() {
  return RunProcess({DCD_FRONTEND_RUN, "preprocess", TheInput().Path()});
}

Sample ParseProcess() {
  return RunProcess({DCD_FRONTEND_RUN, "parse", TheInput().Path()});
}

Sample PreprocessInProcess() {
  return RunInProcess([] {
    CPreprocessor preprocessor;
    const CPreprocessorStatus* status = preprocessor.Preprocess(TheInput().Path().c_str());
    const bool ok = status != nullptr && status->GetStatusLevel() <= 1;
    preprocessor.RemoveOutputFile();
    return ok;
  });
}

// The model is freed inside the clock, as the process frees it.
Sample ParseInProcess() {
  return RunInProcess([] {
    DCDParser::CDCD dcd;
    const DCDParser::CParseStatus* status = dcd.Parse(TheInput().Path().c_str(), 1);
    return status != nullptr && status->GetStatusLevel() <= 1;
  });
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// One round runs both sides, the order switching from round to round; a
// first round that is not counted brings both into the page cache.
void BM_FrontEnd(benchmark::State& state, Sample (*subject)(), Sample (*reference)(),
                 const std::string& subjectName, const std::string& referenceName) {
  if (!TheInput().Error().empty()) {
    state.SkipWithError(TheInput().Error().c_str());
    return;
  }
  if (!subject().ok || !reference().ok) {
    state.SkipWithError((subjectName + " or " + referenceName + " failed").c_str());
    return;
  }
  std::vector<double> subjectWall, referenceWall, subjectCpu, referenceCpu, wallRatio, cpuRatio;
  bool subjectFirst = true;
  for (auto _ : state) {
    Sample s;
    Sample r;
    if (subjectFirst) {
      s = subject();
      r = reference();
    } else {
      r = reference();
      s = subject();
    }
    subjectFirst = !subjectFirst;
    if (!s.ok || !r.ok) {
      state.SkipWithError((subjectName + " or " + referenceName + " failed").c_str());
      return;
    }
    state.SetIterationTime(s.wall + r.wall);
    subjectWall.push_back(s.wall);
    referenceWall.push_back(r.wall);
    subjectCpu.push_back(s.cpu);
    referenceCpu.push_back(r.cpu);
    wallRatio.push_back(s.wall / r.wall);
    cpuRatio.push_back(r.cpu > 0 ? s.cpu / r.cpu : 0);
  }
  state.counters[subjectName + "_ms"] = 1000 * Median(subjectWall);
  state.counters[referenceName + "_ms"] = 1000 * Median(referenceWall);
  state.counters[subjectName + "_cpu_ms"] = 1000 * Median(subjectCpu);
  state.counters[referenceName + "_cpu_ms"] = 1000 * Median(referenceCpu);
  state.counters["ratio"] = Median(wallRatio);
  state.counters["cpu_ratio"] = Median(cpuRatio);
}

// Goal: at most 0.33 of cpp's time.
BENCHMARK_CAPTURE(BM_FrontEnd, PreprocessProcess_vs_Cpp, PreprocessProcess, CppProcess, "pp", "cpp")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
// Goal: at most twice the preprocessing alone.
BENCHMARK_CAPTURE(BM_FrontEnd, ParseProcess_vs_PreprocessProcess, ParseProcess, PreprocessProcess, "parse", "pp")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_FrontEnd, PreprocessInProcess_vs_Cpp, PreprocessInProcess, CppProcess, "pp", "cpp")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_FrontEnd, ParseInProcess_vs_PreprocessInProcess, ParseInProcess, PreprocessInProcess,
                  "parse", "pp")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);

}  // namespace

BENCHMARK_MAIN();
