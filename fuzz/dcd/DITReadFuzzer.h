// A DIT read of one form: the input as a DIT file of the name the reader
// chooses its form by, parsed with the language "en" and no standard DIT
// beside it, then lookups of driver results in what was read: messages and
// texts of the driver's own area, errors of user areas, and standard
// errors, each with a parameter list, into a short and a long buffer.
#pragma once

#include <cstdint>
#include <string>

#include "DIT_APIClasses_src/DITModule.h"
#include "FrontEndOutcome.h"
#include "FuzzSupport.h"

namespace gdifuzz {

inline int FuzzDITRead(CInputFile& input, const uint8_t* data, size_t size) {
  const std::string& path = input.Write(data, size);
  DITParser::CDITModule module;
  RequireOutcome(module.Parse(path.c_str(), nullptr, "en"));

  struct SResult {
    int16_t returnCode, qualifier, grade;
  };
  static constexpr SResult kResults[] = {{0, 0, 1}, {0, 0, 2}, {-1, 1, 0}, {-1, 1, 12}, {-1, 2, 3},
                                         {-1, 4, 1}, {-1, 4, 20}, {-1, 6, 1000}, {-5, 0, 0}};
  static constexpr char kParameters[] = "first\0second\0@1@\0";
  for (const SResult& result : kResults) {
    for (int16_t code = 0; code < 4; ++code) {
      for (uint32_t length : {8u, 256u}) {
        char buffer[256];
        uint8_t found = 2;
        const char* text = module.GetText(result.qualifier, result.grade, code, result.returnCode, kParameters,
                                          buffer, length, &found);
        Require(found <= 1 && text != nullptr, "a lookup answered neither a text nor nothing");
      }
    }
  }
  return 0;
}

}  // namespace gdifuzz
