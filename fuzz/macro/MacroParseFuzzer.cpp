// A macro file through the scanner and the grammar, every reduction taken
// by a sink that checks what it is handed: whatever the input, the parse
// answers 0 or -1029 (with a text that names the cause) and leaves no
// token text behind.
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "MacroGlobals.h"
#include "ParserManager.h"

namespace {

class CCheckingSink : public CParserManager {
 public:
  int16_t Reduce(int32_t rule, const char* shape, TMacroSemantic* values, TMacroSemantic& result) override {
    gdifuzz::Require(rule >= 2 && rule <= 183, "a rule number outside the grammar");
    for (size_t i = 0; shape[i] != '\0'; ++i) {
      if (shape[i] == 't') {
        // Every text is a whole, terminated copy.
        gdifuzz::Require(values[i].text != nullptr, "a null token text");
        volatile size_t length = std::strlen(values[i].text);
        (void)length;
      } else if (shape[i] == 'o') {
        gdifuzz::Require(values[i].object == this, "a value no reduction made");
      }
    }
    result.object = this;
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gdifuzz::CInputFile input("input.mac");
  const std::string& path = input.Write(data, size);

  CCheckingSink sink;
  CParserManager::SetCurrent(&sink);
  const int16_t result = ParseMacroFile(STRING(path.c_str()));
  CParserManager::SetCurrent(nullptr);
  gdifuzz::Require(result == 0 || result == -1029, "a parse result other than 0 and -1029");
  gdifuzz::Require(result == 0 || sink.GetErrorText().Length() > 0, "a failed parse without a text");
  gdifuzz::Require(GarbageCollector().Count() == 0, "token texts left after the parse");
  return 0;
}
