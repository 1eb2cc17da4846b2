// Preprocessing speed on a generated DCD-like file of a few megabytes,
// against the system's C preprocessor (cpp -P) on the same input.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchFolder.h"
#include "Preprocessor/Preprocessor.h"

// Times the project's preprocessor and the system's cpp on the same generated file, each alone and
// then in alternation. RunOurs works inside this process and RunSystemCpp starts a child; both
// return elapsed wall time in seconds, which the last benchmark sums into averages and a ratio.
// The input folder is a shared static object that also holds cpp's output file. The passed environ
// lets the child inherit this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A folder with a main description of about 4 MB and two includes, written
// in the subset both preprocessors read alike.
class Input {
 public:
  Input() {
    // The unnamed streams close at the end of their statements, so both includes are complete on
    // disk before the main file is written.
    std::ofstream(m_folder.File("types.dcd")) << "#define MAX_CHANNELS 16\n#define DCD_LEVEL 2\n"
                                              << "typedef unsigned short A_UINT16;\n";
    std::ofstream(m_folder.File("texts.dcd"))
        << "/* texts of the device */\nconst string TITLE = \"device\";\n";
    std::ofstream main(m_folder.File("device.dcd"));
    main << "#define GDI_DCD_VER 0x404\n#include <types.dcd>\n#include <texts.dcd>\n";
    // Each interface exercises comments, macro expansion and conditionals. With the version 0x404
    // and DCD_LEVEL 2 from types.dcd the first branch is kept and MAX_CHANNELS becomes 16;
    // WITH_SCOPE is not defined in the input, so the scope operation drops out.
    for (int i = 0; main.tellp() < 4 * 1024 * 1024; ++i) {
      main << "/* interface " << i << " of the device\n   with its operations */\n"
           << "interface IF_" << i << " : IF_BASE {\n"
           << "  // attribute block\n"
           << "  attribute readonly short value_" << i << "; // current value\n"
           << "#if GDI_DCD_VER >= 0x404 && DCD_LEVEL > 1\n"
           << "  attribute long channels_" << i << "[MAX_CHANNELS];\n"
           << "#elif DCD_LEVEL == 1\n"
           << "  attribute short channels_" << i << ";\n"
           << "#else\n"
           << "  attribute char channels_" << i << ";\n"
           << "#endif\n"
           << "#ifdef WITH_SCOPE\n"
           << "  void scope_" << i << "(in long samples);\n"
           << "#endif\n"
           << "  short measure_" << i << "(in double range, out double result, in string text = \"m" << i
           << "\");\n"
           << "};\n";
    }
    m_main = m_folder.File("device.dcd");
    m_size = fs::file_size(m_main);
  }
  const std::string& Main() const { return m_main; }
  std::string CppOutput() const { return m_folder.File("device.cpp.out"); }
  std::string Folder() const { return m_folder.Path().string(); }
  uintmax_t Size() const { return m_size; }

 private:
  dcd_bench::CBenchFolder m_folder{"pp_bench"};
  std::string m_main;
  uintmax_t m_size = 0;
};

const Input& TheInput() {
  static Input input;
  return input;
}

double RunOurs() {
  const auto start = std::chrono::steady_clock::now();
  CPreprocessor preprocessor;
  CPreprocessorStatus* status = preprocessor.Preprocess(TheInput().Main().c_str());
  // Only level 0 passes. The returned time has no failure value here, so any other outcome ends
  // the whole program.
  if (status == nullptr || status->GetStatusLevel() != 0) {
    std::fprintf(stderr, "preprocessor failed: %s\n",
                 status != nullptr ? status->GetStatusText() : "no status");
    std::abort();
  }
  // Removing the output counts towards this time, whereas RunSystemCpp deletes its file after the
  // clock has stopped.
  preprocessor.RemoveOutputFile();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs "cpp -P -I <folder> <input> -o <output>" without a shell; negative when cpp is
// not there or fails.
double RunSystemCpp() {
  // Named copies keep the strings alive while argv points into them, since both getters return
  // temporaries. Main returns a reference to a member of the static input, so its pointer stays
  // valid without a copy.
  const std::string output = TheInput().CppOutput();
  const std::string folder = TheInput().Folder();
  const char* argv[] = {"cpp", "-P",           "-I",   folder.c_str(), TheInput().Main().c_str(),
                        "-o",  output.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawnp looks cpp up in PATH and returns an error number, not -1, on failure; hence the
  // test against 0.
  if (::posix_spawnp(&pid, "cpp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  int status = 0;
  // The exit status has a meaning only after a normal exit, so WIFEXITED is tested first; a child
  // ended by a signal also gives -1.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(output.c_str());
  return seconds;
}

void BM_Preprocess(benchmark::State& state) {
  for (auto _ : state) {
    RunOurs();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TheInput().Size()));
}
BENCHMARK(BM_Preprocess)->Unit(benchmark::kMillisecond);

void BM_SystemCpp(benchmark::State& state) {
  for (auto _ : state) {
    if (RunSystemCpp() < 0) {
      state.SkipWithError("cpp -P is not available");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TheInput().Size()));
}
// cpp's work happens in a child process, which this process's CPU time does not show, so wall time
// has to drive the measurement.
BENCHMARK(BM_SystemCpp)->UseRealTime()->Unit(benchmark::kMillisecond);

// Both on the same input in each iteration; "ratio" is ours over cpp's.
void BM_RatioToSystemCpp(benchmark::State& state) {
  double ours = 0;
  double cpp = 0;
  for (auto _ : state) {
    const double o = RunOurs();
    const double c = RunSystemCpp();
    if (c < 0) {
      state.SkipWithError("cpp -P is not available");
      break;
    }
    // Both sums grow only after both runs succeeded, so they cover the same rounds.
    ours += o;
    cpp += c;
    state.SetIterationTime(o + c);
  }
  // Stays zero when the first cpp run fails, which keeps the ratio from dividing by zero.
  if (cpp > 0) {
    state.counters["ours_ms"] = 1000.0 * ours / static_cast<double>(state.iterations());
    state.counters["cpp_ms"] = 1000.0 * cpp / static_cast<double>(state.iterations());
    // A ratio of the totals, not a mean of the ratios per round: 0.1 s against 0.2 s over 5 rounds
    // gives 20 ms, 40 ms and 0.5.
    state.counters["ratio"] = ours / cpp;
    state.counters["input_MB"] = static_cast<double>(TheInput().Size()) / (1024.0 * 1024.0);
  }
}
// Manual time takes each round's length from SetIterationTime, here the sum of both runs.
BENCHMARK(BM_RatioToSystemCpp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
