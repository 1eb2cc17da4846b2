// Scan-and-parse speed of the DCD grammar on a generated description of a
// few megabytes: modules with constants, typedefs, structs, enums,
// sequences, initialised arrays and interfaces with attributes, operations
// and text blocks.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchFolder.h"
#include "DCDGrammar/DCDGrammar.h"
#include "DCD_ParserClasses_src/DCDInternal.h"

namespace fs = std::filesystem;

namespace {

// Generates a description of at least 4 MiB and times the grammar on it, with a new root object
// for each pass. The input is a static local, written before the timed loop and reused when the
// library calls the benchmark function again. In each iteration the root gets its version, base
// folder, base types and constants before the scan starts. The file size recorded by the
// constructor turns the iterations into a byte rate.
class Input {
 public:
  Input() {
    m_path = m_folder.File("device.dcd");
    std::ofstream out(m_path);
    uint32_t id = 10;
    // The size is tested between modules only, so the last module is always written whole and the
    // file ends somewhat past 4 MiB.
    for (int module = 0; out.tellp() < 4 * 1024 * 1024; ++module) {
      out << "module M" << module << " {\n"
          << "  const long MAX = 16;\n"
          << "  typedef long Range ::Val(0 .. MAX, 1) ::Text(1 2);\n"
          << "  typedef enum { OFF, ON, STANDBY } State;\n"
          << "  typedef struct Sample { double value; State state; Range range; sequence<char, 32> unit; } "
             "SampleT;\n"
          << "  const short table[4][4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};\n"
          << "  const SampleT zero = { value = 0.0, state = OFF, range = 3, unit = \"V\" };\n";
      for (int i = 0; i < 8; ++i) {
        // Ids run on through the whole file and do not repeat. A module takes 25: three for each
        // of its 8 interfaces and one for itself. The first module uses 10 to 33 for the
        // interfaces and 34 for its own, and the next starts at 35.
        const uint32_t measureID = id++;
        const uint32_t resetID = id++;
        const uint32_t interfaceID = id++;
        out << "  interface Channel" << i << " {\n"
            << "    readonly attribute Range range ::Text(" << i + 1 << ");\n"
            << "    attribute State state = ON ::Message(5 6);\n"
            << "    parameter sequence<SampleT> history;\n"
            << "    createparam long port, slot;\n"
            << "    void measure(in long count; out double value; inout SampleT sample) ::Id(" << measureID
            << ") ::Text(7);\n"
            << "    void reset(void) ::Id(" << resetID << ");\n"
            << "  } ::Id(" << interfaceID << ");\n";
      }
      out << "} ::Id(" << id++ << ");\n";
    }
    // Closing flushes the stream's buffer; without it file_size could miss the tail.
    out.close();
    m_size = fs::file_size(m_path);
  }
  const std::string& Path() const { return m_path; }
  uintmax_t Size() const { return m_size; }

 private:
  dcd_bench::CBenchFolder m_folder{"dcd_grammar_bench"};
  std::string m_path;
  uintmax_t m_size = 0;
};

void BM_ScanAndParse(benchmark::State& state) {
  static Input input;
  for (auto _ : state) {
    // The root is destroyed at the end of the loop body, so freeing the parsed model is part of
    // the measured time.
    auto root = std::make_unique<DCDParser::CDCDInternal>(nullptr, nullptr, nullptr, 0, 1);
    root->SetGDIVersion(DCDParser::eGDI43);
    root->SetBaseFolder(input.Path().c_str());
    root->DeclareBaseTypes();
    root->DeclareBaseConstants();
    root->OpenFile(input.Path().c_str());
    // The generated text has no directives, so it goes to the scanner without a preprocessor run.
    const int32_t result = DCDGrammar::DCDScanAndParse(root.get(), std::fopen(input.Path().c_str(), "r"));
    if (result != 0) {
      state.SkipWithError(root->GetStatusText().c_str());
      break;
    }
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.Size()));
}
BENCHMARK(BM_ScanAndParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
