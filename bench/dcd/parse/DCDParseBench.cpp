// Parse of a generated 2 MB GDI 4.4 DCD. BM_PreprocessorOnly is the
// reference: the preprocessor's copy alone. BM_DCDParsePhases runs the
// steps of the parse driver one by one and reports the preprocessing, the
// scanning with the grammar and the semantic pass apart (seconds per
// parse). BM_DCDParse is the parse entry end to end, header print included.
//
// The parse prints its progress lines on standard output; run with
// --benchmark_out=<file> to keep the results apart from them.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchFolder.h"
#include "DCDGenerator.h"
#include "DCDGrammar/DCDGrammar.h"
#include "DCD_APIClasses_src/DCD.h"
#include "DCD_ParserClasses_src/DCDInternal.h"
#include "Preprocessor/Preprocessor.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kDCDBytes = 2 * 1024 * 1024;

class LargeDCD {
 public:
  LargeDCD() {
    m_path = m_folder.File("large.dcd");
    const dcdgen::DCDGeneratorResult result = dcdgen::GenerateDCD(m_path, kDCDBytes);
    m_error = result.error;
    m_size = result.bytes;
  }
  const std::string& Path() const { return m_path; }
  const std::string& Error() const { return m_error; }
  size_t Size() const { return m_size; }

 private:
  dcd_bench::CBenchFolder m_folder{"dcd_parse_bench"};
  std::string m_path;
  std::string m_error;
  size_t m_size = 0;
};

const LargeDCD& Input() {
  static LargeDCD input;
  return input;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PreprocessorOnly(benchmark::State& state) {
  const LargeDCD& input = Input();
  if (!input.Error().empty()) {
    state.SkipWithError(input.Error().c_str());
    return;
  }
  for (auto _ : state) {
    CPreprocessor preprocessor;
    const CPreprocessorStatus* status = preprocessor.Preprocess(input.Path().c_str());
    if (status == nullptr || status->GetStatusLevel() > 1) {
      state.SkipWithError("preprocessing failed");
      break;
    }
    preprocessor.RemoveOutputFile();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.Size()));
}
BENCHMARK(BM_PreprocessorOnly)->Unit(benchmark::kMillisecond);

// The driver's steps with a clock between the phases; the root is deleted
// outside the clock.
void BM_DCDParsePhases(benchmark::State& state) {
  const LargeDCD& input = Input();
  if (!input.Error().empty()) {
    state.SkipWithError(input.Error().c_str());
    return;
  }
  double preprocessing = 0;
  double scanning = 0;
  double semantic = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    CPreprocessor preprocessor;
    const CPreprocessorStatus* status = preprocessor.Preprocess(input.Path().c_str());
    if (status == nullptr || status->GetStatusLevel() > 1) {
      state.SkipWithError("preprocessing failed");
      break;
    }
    preprocessing += SecondsSince(start);

    start = std::chrono::steady_clock::now();
    auto root = std::make_unique<DCDParser::CDCDInternal>(nullptr, nullptr, nullptr, 1, 1);
    root->SetGDIVersion(DCDParser::eGDI44, true);
    root->SetBaseFolder(input.Path().c_str());
    root->DeclareBaseTypes();
    root->DeclareBaseConstants();
    const std::string copy = preprocessor.GetOutputFileName();
    root->OpenFile(copy.c_str());
    FILE* file = std::fopen(copy.c_str(), "r");
    if (file == nullptr || DCDGrammar::DCDScanAndParse(root.get(), file) != 0) {
      state.SkipWithError(root->GetStatusText().c_str());
      break;
    }
    scanning += SecondsSince(start);

    start = std::chrono::steady_clock::now();
    if (root->SemanticPass() != 0) {
      state.SkipWithError(root->GetStatusText().c_str());
      break;
    }
    semantic += SecondsSince(start);

    state.PauseTiming();
    preprocessor.RemoveOutputFile();
    root.reset();
    state.ResumeTiming();
  }
  state.counters["preprocess_s"] = benchmark::Counter(preprocessing, benchmark::Counter::kAvgIterations);
  state.counters["scan_grammar_s"] = benchmark::Counter(scanning, benchmark::Counter::kAvgIterations);
  state.counters["semantic_s"] = benchmark::Counter(semantic, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.Size()));
}
BENCHMARK(BM_DCDParsePhases)->Unit(benchmark::kMillisecond);

void BM_DCDParse(benchmark::State& state) {
  const LargeDCD& input = Input();
  if (!input.Error().empty()) {
    state.SkipWithError(input.Error().c_str());
    return;
  }
  for (auto _ : state) {
    auto dcd = std::make_unique<DCDParser::CDCD>();
    DCDParser::CParseStatus* status = dcd->Parse(input.Path().c_str(), 1);
    if (status == nullptr || status->GetStatusLevel() != 0) {
      state.SkipWithError(status != nullptr ? status->GetStatusText() : "no parse root");
      break;
    }
    // The model of the parse is deleted outside the clock.
    state.PauseTiming();
    dcd.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.Size()));
}
BENCHMARK(BM_DCDParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
