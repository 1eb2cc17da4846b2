// The DIT reader of the XML form.
#include "DITReadFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gdifuzz::CInputFile input("input.xml");
  return gdifuzz::FuzzDITRead(input, data, size);
}
