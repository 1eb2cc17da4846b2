// The DIT reader of the text form (preprocessed like a DCD).
#include "DITReadFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gdifuzz::CInputFile input("input.dit");
  return gdifuzz::FuzzDITRead(input, data, size);
}
