/*
 * Draws a word as banner text by looking up a glyph for each character and joining the glyph rows
 * side by side, one output line at a time. A null or empty word leaves the seven lines empty.
 */
#include "BlockLetters.h"

#include <cstring>

namespace {

struct Glyph {
  char letter;
  const char* rows[BLOCK_LETTER_ROWS];
};

// Every row is seven characters wide, like the blank that Row returns for a letter without a
// glyph; a row of another width would shift the letters to its right.
constexpr Glyph kGlyphs[] = {
    {'2', {" ***** ", "*     *", "      *", "  **** ", " *     ", "*      ", "*******"}},
    {'D', {"****** ", "*     *", "*     *", "*     *", "*     *", "*     *", "****** "}},
    {'E', {"*******", "*      ", "*      ", "*****  ", "*      ", "*      ", "*******"}},
    {'G', {" ***** ", "*      ", "*      ", "*  ****", "*     *", "*     *", " ***** "}},
    {'I', {"*******", "   *   ", "   *   ", "   *   ", "   *   ", "   *   ", "*******"}},
    {'L', {"*      ", "*      ", "*      ", "*      ", "*      ", "*      ", "*******"}},
    {'N', {"*     *", "**    *", "* *   *", "*  *  *", "*   * *", "*    **", "*     *"}},
    {'O', {"  ***  ", " *   * ", "*     *", "*     *", "*     *", " *   * ", "  ***  "}},
    {'T', {"*******", "   *   ", "   *   ", "   *   ", "   *   ", "   *   ", "   *   "}},
    {'V', {"*     *", "*     *", "*     *", " *   * ", " *   * ", "  * *  ", "   *   "}},
};

const char* Row(char letter, int row) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.letter == letter) {
      return glyph.rows[row];
    }
  }
  return "       ";
}

}  // namespace

void RenderBlockLetters(const char* word, std::string (&lines)[BLOCK_LETTER_ROWS]) {
  for (int row = 0; row < BLOCK_LETTER_ROWS; ++row) {
    std::string& line = lines[row];
    line.clear();
    for (const char* c = word; c != nullptr && *c != '\0'; ++c) {
      if (c != word) {
        line += "  ";
      }
      line += Row(*c, row);
    }
    // Two letters take 7 + 2 + 7 = 16 columns before this trim.
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
  }
}
