// Reading a generated DIT of 5000 entries in text and in XML form, and the
// lookup of a text with two placeholders.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchFolder.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "QuietStdout.h"

namespace fs = std::filesystem;

namespace {

// Times the reading of one generated set of device texts in two file forms, and the lookup of
// single texts in a module read beforehand. The input is written once, on the first call of
// TheInput, and shared by the benchmarks through that static object. Both forms carry the same
// area and entry numbers, built from the two constants here, and the lookup loop derives its
// arguments from the same constants.
constexpr int kAreas = 50;
constexpr int kEntriesPerArea = 100;  // 5000 entries in all

class Input {
 public:
  Input() {
    WriteText();
    WriteXml();
  }
  std::string Text() const { return m_folder.File("bench.dit"); }
  std::string Xml() const { return m_folder.File("bench.xml"); }

 private:
  void WriteText() {
    std::ofstream out(Text());
    out << "// Generated device texts\nDeclaration\n  const unsigned short FIRST_AREA = 100;\n";
    // Areas are numbered from 100, so a = 0 to 49 gives 100 to 149. WriteXml and the lookup
    // benchmark use the same base, so a change has to reach all three.
    for (int a = 0; a < kAreas; ++a) {
      out << "  " << 100 + a << ": Area" << a << ";\n";
    }
    out << "End_Declaration;\n";
    for (int a = 0; a < kAreas; ++a) {
      out << "Area" << a << "\n  Error\n";
      for (int e = 1; e <= kEntriesPerArea; ++e) {
        out << "    " << e << ": 'Device fault " << e << " in area " << a
            << ": value @1@ outside the limit @2@.';\n";
      }
      out << "  End_Error;\nEnd_Area" << a << ";\n";
    }
  }

  void WriteXml() {
    std::ofstream out(Xml());
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DIT>\n";
    for (int a = 0; a < kAreas; ++a) {
      out << "  <Area number=\"" << 100 + a << "\" name=\"Area" << a << "\">\n    <SubAreaError>\n";
      for (int e = 1; e <= kEntriesPerArea; ++e) {
        out << "      <Entry number=\"" << e << "\">\n"
            << "        <Text language=\"en\">Device fault " << e << " in area " << a
            << ": value @1@ outside the limit @2@.</Text>\n"
            << "        <Text language=\"de\">Gerätefehler " << e << " im Bereich " << a
            << ": Wert @1@ außerhalb der Grenze @2@.</Text>\n"
            << "      </Entry>\n";
      }
      out << "    </SubAreaError>\n  </Area>\n";
    }
    out << "</DIT>\n";
  }

  dcd_bench::CBenchFolder m_folder{"dit_bench"};
};

const Input& TheInput() {
  static Input input;
  return input;
}

void Parse(benchmark::State& state, const std::string& path, const char* language) {
  for (auto _ : state) {
    // Declared before the module and so destroyed after it: output from the module's destructor is
    // silenced too. Redirection and destruction both fall inside the measured iteration.
    dcd_bench::CQuietStdout quiet;
    DITParser::CDITModule module;
    DITParser::CParseStatus* status = module.Parse(path.c_str(), "", language);
    // Levels 0 and 1 count as read; a null status or a higher level stops the benchmark with an
    // error.
    if (status == nullptr || status->GetStatusLevel() > 1) {
      state.SkipWithError("the DIT was not read");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAreas * kEntriesPerArea);
}

void BM_ParseTextDIT(benchmark::State& state) {
  Parse(state, TheInput().Text(), nullptr);
}
BENCHMARK(BM_ParseTextDIT)->Unit(benchmark::kMillisecond);

void BM_ParseXmlDIT(benchmark::State& state) {
  Parse(state, TheInput().Xml(), "de");
}
BENCHMARK(BM_ParseXmlDIT)->Unit(benchmark::kMillisecond);

void BM_GetTextTwoPlaceholders(benchmark::State& state) {
  DITParser::CDITModule module;
  {
    // The inner block restores standard output before the timed loop starts.
    dcd_bench::CQuietStdout quiet;
    module.Parse(TheInput().Text().c_str(), "", nullptr);
  }
  char buffer[1024];
  uint8_t found = 0;
  // The literals join into one array of two NUL-terminated strings, followed by the literal's own
  // closing NUL.
  const char parameters[] =
      "231.5 V\0"
      "200.0 V\0";
  int16_t code = 0;
  for (auto _ : state) {
    // Qualifier 4: the grade is the area, the code the entry less one.
    const char* text = module.GetText(4, static_cast<int16_t>(100 + code % kAreas),
                                      static_cast<int16_t>(code % kEntriesPerArea), -1, parameters, buffer,
                                      sizeof(buffer), &found);
    benchmark::DoNotOptimize(text);
    // The step of 7 varies area and entry from one lookup to the next: code 0 asks for area 100
    // and code 0, code 7 for area 107 and code 7. The sum stays below 5007 before the remainder,
    // so it fits int16_t.
    code = static_cast<int16_t>((code + 7) % 5000);
  }
  if (found != 1) {
    state.SkipWithError("no text found");
  }
}
BENCHMARK(BM_GetTextTwoPlaceholders);

}  // namespace

BENCHMARK_MAIN();
