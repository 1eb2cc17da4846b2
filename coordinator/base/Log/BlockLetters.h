// Block letters for the banners of the coordinator's logs.
#pragma once

#include <string>

inline constexpr int BLOCK_LETTER_ROWS = 7;

// Renders the word (capital letters and digits; anything else as a blank)
// into seven lines, letters two columns apart, trailing blanks removed.
void RenderBlockLetters(const char* word, std::string (&lines)[BLOCK_LETTER_ROWS]);
