/*
 * Looks up rows of a driver's result table by code and writes the whole table out as DIT text. The
 * writer sorts the rows into areas and blocks, checks that they can be written, builds the text in
 * memory and only then touches the stream, so a refused table leaves no partial output.
 */
#include "DITTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

const DITEntry* FindDITEntry(const DITTable& table, int16_t code) {
  const DITEntry* end = table.entries + table.count;
  const DITEntry* it =
      std::lower_bound(table.entries, end, code, [](const DITEntry& e, int16_t c) { return e.code < c; });
  // lower_bound stops at the first code not below the wanted one: with rows 3 and 7, a search for
  // 5 lands on 7, hence the equality test.
  return it != end && it->code == code ? it : nullptr;
}

namespace {

// Area 1000 holds the warnings and messages.
constexpr int16_t kTextArea = 1000;

struct Block {
  std::vector<const DITEntry*> entries;
};

}  // namespace

bool WriteDITText(std::FILE* out, const DITTable& table, const DITAreaName* areas, size_t areaCount,
                  const char* header) {
  // area -> blocks in the order Error, Message, Text
  std::map<int16_t, std::array<Block, 3>> byArea;
  for (size_t i = 0; i < table.count; ++i) {
    const DITEntry& e = table.entries[i];
    // The quote delimits the entry texts below, so one inside a text would end it early.
    if (std::strchr(e.text, '\'') != nullptr) {
      return false;
    }
    if (e.qualifier != 0) {
      byArea[e.grade][0].entries.push_back(&e);
    } else {
      // For rows with qualifier 0 the grade picks the block, not the area.
      byArea[kTextArea][e.grade == 1 ? 1 : 2].entries.push_back(&e);
    }
  }
  const auto nameOf = [&](int16_t area) -> const char* {
    for (size_t i = 0; i < areaCount; ++i) {
      if (areas[i].grade == area) return areas[i].name;
    }
    return nullptr;
  };
  for (const auto& [area, blocks] : byArea) {
    // Checked before any text is built, because nameOf's result goes into std::string below, which
    // must not get null.
    if (nameOf(area) == nullptr) return false;
  }

  std::string text = "/* ";
  text += header != nullptr ? header : "";
  text += " */\nDeclaration\n";
  for (const auto& [area, blocks] : byArea) {
    text += "  " + std::to_string(area) + ": " + nameOf(area) + ";\n";
  }
  text += "End_Declaration;\n";
  static const char* const kBegin[] = {"Error", "Message", "Text"};
  for (const auto& [area, blocks] : byArea) {
    const std::string name = nameOf(area);
    text += "\n" + name + "\n";
    for (int b = 0; b < 3; ++b) {
      if (blocks[b].entries.empty()) continue;
      text += std::string("  ") + kBegin[b] + "\n";
      for (const DITEntry* e : blocks[b].entries) {
        // A codeInGrade of 0 is written as entry 1.
        text += "    " + std::to_string(e->codeInGrade + 1) + ": '" + e->text + "';\n";
      }
      text += std::string("  End_") + kBegin[b] + ";\n";
    }
    text += "End_" + name + ";\n";
  }
  // The flush brings out write errors that buffering would hide; the stream stays open for the
  // caller.
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}
