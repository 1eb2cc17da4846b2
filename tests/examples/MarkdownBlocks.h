// The indented blocks of a Markdown page (a program, a command line, a
// macro), for the tests that take a page at its word.
#pragma once

#include <string>
#include <vector>

#include "TestFiles.h"

namespace gditest {

// The indented blocks of the page's section under the heading ("## ..."),
// or of the whole page for an empty heading, in order, each without its
// indent and its trailing empty lines. Deeper headings stay in the section.
inline std::vector<std::string> IndentedBlocks(const std::string& page, const std::string& heading = "") {
  std::vector<std::string> blocks;
  bool inSection = heading.empty();
  bool inBlock = false;
  std::string pendingEmpty;
  for (const std::string& line : ReadLines(page)) {
    if (!heading.empty() && line.rfind("## ", 0) == 0) {
      inSection = line == heading;
      inBlock = false;
      continue;
    }
    if (!inSection) continue;
    if (line.rfind("    ", 0) == 0) {
      if (!inBlock) {
        blocks.emplace_back();
        inBlock = true;
      } else {
        blocks.back() += pendingEmpty;
      }
      pendingEmpty.clear();
      blocks.back() += line.substr(4) + "\n";
    } else if (line.empty() && inBlock) {
      pendingEmpty += "\n";
    } else {
      inBlock = false;
      pendingEmpty.clear();
    }
  }
  return blocks;
}

}  // namespace gditest
