// The preprocessor alone on one file: directives, conditions, macro
// replacement and includes, and the flat copy it writes.
#include <cstdint>

#include "FrontEndOutcome.h"
#include "Preprocessor/Preprocessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gdifuzz::CInputFile input("input.dcd");
  const std::string& path = input.Write(data, size);

  CPreprocessor preprocessor;
  const CPreprocessorStatus* status = preprocessor.Preprocess(path.c_str());
  gdifuzz::RequireOutcome(status);
  for (int32_t index = 0; index < preprocessor.GetParsedFileCount(); ++index) {
    gdifuzz::Require(preprocessor.GetParsedFile(index) != nullptr, "a read file has no name");
  }
  gdifuzz::Require(preprocessor.RemoveOutputFile(), "the copy could not be removed");
  return 0;
}
