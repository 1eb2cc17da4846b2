// The DIT reader of the XML form, and lookups of texts in what it read.
#include <cstdint>

#include "DIT_APIClasses_src/DITModule.h"
#include "DITLookups.h"
#include "FrontEndOutcome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gdifuzz::CInputFile input("input.xml");
  const std::string& path = input.Write(data, size);

  DITParser::CDITModule module;
  gdifuzz::RequireOutcome(module.Parse(path.c_str(), nullptr, "en"));
  gdifuzz::LookUpTexts(module);
  return 0;
}
