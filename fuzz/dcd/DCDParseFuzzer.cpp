// A whole DCD parse: preprocessor, scanner, grammar, object model and the
// semantic pass, then the release of the model.
#include <cstdint>

#include "DCD_APIClasses_src/DCD.h"
#include "FrontEndOutcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gdifuzz::CInputFile input("input.dcd");
  const std::string& path = input.Write(data, size);

  DCDParser::CDCD dcd;
  gdifuzz::RequireOutcome(dcd.Parse(path.c_str(), 1));
  return 0;
}
