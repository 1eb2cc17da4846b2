// standard_dit_writer: writes the standard DIT of communication errors,
// "gdi_baseerror_en_US.dit", from the driver skeleton's own table of result
// codes, so that the coordinator finds a text for every skeleton error a
// driver reports (a driver's DIT holds only the device's own texts). The
// workshop platform ships such a file; here it has one source with the
// skeleton.
//
//   standard_dit_writer <file>
//
// Entries go where the coordinator looks them up: qualifier 1 into area 1
// under grade + 1, qualifier 2 into area 2 under grade * 100 + code + 1,
// and the return values -2 to -99 of qualifier 0 into area 5 under their
// negation.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "GDIError.h"
#include "VD.h"

// The table comes with the skeleton, which names the driver it is linked in.
const GDIDriverInfo g_GDIDriverInfo = {"standard_dit_writer", "1.0.0.0", 0x01000000u, ""};

namespace {

// The first line of an entry's text, with the quote the text form cannot
// carry replaced.
std::string DitText(const char* text) {
  std::string line(text);
  line.erase(std::min(line.find('\n'), line.size()));
  for (char& c : line) {
    if (c == '\'') c = '`';
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: standard_dit_writer <file>\n");
    return 2;
  }
  std::map<int, std::map<int, std::string>> areas;  // area -> entry -> text
  for (int32_t value = INT16_MIN; value <= INT16_MAX; ++value) {
    const GDIErrorEntry* entry = FindGDIErrorEntry(static_cast<int16_t>(value));
    if (entry == nullptr || entry->value != value) {
      continue;  // none, or an adapter code that shares a skeleton code's entry
    }
    if (entry->qual == 1 && entry->code == 0 && entry->grade >= 0 && entry->grade <= 9) {
      areas[1][entry->grade + 1] = DitText(entry->text);
    } else if (entry->qual == 2 && entry->grade >= 0 && entry->grade <= 651 && entry->code >= 0 &&
               entry->code <= 99) {
      areas[2][entry->grade * 100 + entry->code + 1] = DitText(entry->text);
    } else if (entry->qual == 0 && entry->returnValue >= -99 && entry->returnValue <= -2) {
      areas[5][-entry->returnValue] = DitText(entry->text);
    }
  }
  const std::map<int, const char*> names = {{1, "ComGeneral"}, {2, "ComDriver"}, {5, "ComReturn"}};

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Standard communication errors of the driver skeleton (English).\nDeclaration\n");
  for (const auto& [area, entries] : areas) {
    std::fprintf(out, "  %d: %s;\n", area, names.at(area));
  }
  std::fprintf(out, "End_Declaration;\n");
  for (const auto& [area, entries] : areas) {
    std::fprintf(out, "\n%s\n  Error\n", names.at(area));
    for (const auto& [number, text] : entries) {
      std::fprintf(out, "    %d: '%s';\n", number, text.c_str());
    }
    std::fprintf(out, "  End_Error;\nEnd_%s;\n", names.at(area));
  }
  const bool written = std::ferror(out) == 0;
  return std::fclose(out) == 0 && written ? 0 : 1;
}
