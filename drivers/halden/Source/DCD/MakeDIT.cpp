// Writes the Halden driver's DIT file (text form) from the driver's error
// table, so that the file and the error object can never differ.
//
// Errors go into the area of their grade, entry number + 1; warnings of
// group 1 into the Message block, group 2 into the Text block of area 1000,
// where the coordinator looks up results that are no failure.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "HaldenDITTable.h"

namespace {

struct Area {
  int16_t number;
  const char* name;
};

constexpr Area kAreas[] = {
    {1000, "Warnings"}, {5000, "VirtualDevice"}, {5100, "Device"}, {5200, "Channel"}, {9000, "ControlCallback"},
};

void WriteBlock(FILE* out, const char* block, const std::vector<const DITEntry*>& entries) {
  if (entries.empty()) return;
  std::fprintf(out, "  %s\n", block);
  for (const DITEntry* e : entries) std::fprintf(out, "    %d: '%s';\n", e->codeInGrade + 1, e->text);
  std::fprintf(out, "  End_%s;\n", block);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dit file>\n", argv[0]);
    return 2;
  }
  std::map<int, std::vector<const DITEntry*>> errors;
  std::vector<const DITEntry*> messages;
  std::vector<const DITEntry*> texts;
  for (size_t i = 0; i < kHaldenDITTableSize; ++i) {
    const DITEntry& e = kHaldenDITTable[i];
    for (const char* p = e.text; *p != '\0'; ++p) {
      if (*p == '\'') {
        std::fprintf(stderr, "text of %d holds a quote\n", e.code);
        return 1;
      }
    }
    if (e.qualifier != 0) {
      errors[e.grade].push_back(&e);
    } else {
      (e.grade == 1 ? messages : texts).push_back(&e);
    }
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Error, warning and message texts of the Halden device driver.\n");
  std::fprintf(out, "// Made from the driver's error table; do not edit.\n");
  std::fprintf(out, "Declaration\n");
  for (const Area& a : kAreas) std::fprintf(out, "  %d: %s;\n", a.number, a.name);
  std::fprintf(out, "End_Declaration;\n");
  for (const Area& a : kAreas) {
    std::fprintf(out, "\n%s\n", a.name);
    if (a.number == 1000) {
      WriteBlock(out, "Message", messages);
      WriteBlock(out, "Text", texts);
    } else {
      WriteBlock(out, "Error", errors[a.number]);
    }
    std::fprintf(out, "End_%s;\n", a.name);
  }
  const bool ok = std::fflush(out) == 0 && !std::ferror(out);
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
