/*
 * Moves a scanner between nested include files and text it has given back, and cuts tokens,
 * include names and line markers out of raw strings. At the end of a buffer the run must ask about
 * given-back text first and about the file second, because the file's own buffer waits beneath
 * those texts. Leaving either one makes the topmost remaining buffer current again. Kept token
 * texts live in blocks that never move and are freed together, so their pointers survive later
 * additions.
 */
#include "ScanRun.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ModelArena.h"

namespace DCDParser {

bool CScanInputStack::EndFile(void* scanner) {
  CScanInput& current = m_inputs.back();
  if (current.file != nullptr) {
    std::fclose(current.file);
    // Cleared so that CloseAll does not close it a second time: the first file stays on the stack
    // with its buffer when this returns false.
    current.file = nullptr;
  }
  if (m_inputs.size() <= 1) {
    return false;
  }
  // Popping drops the givenBack list without deleting its buffers, so EndGivenBack must have
  // emptied it before.
  m_functions.deleteFileBuffer(scanner, current);
  m_inputs.pop_back();
  SwitchToCurrent(scanner);
  return true;
}

void CScanInputStack::CloseAll(void* scanner) {
  while (!m_inputs.empty()) {
    CScanInput& input = m_inputs.back();
    for (void* buffer : input.givenBack) {
      m_functions.deleteTextBuffer(scanner, buffer);
    }
    input.givenBack.clear();
    m_functions.deleteFileBuffer(scanner, input);
    if (input.file != nullptr) {
      std::fclose(input.file);
    }
    m_inputs.pop_back();
  }
}

void CScanInputStack::GiveBack(void* scanner, const std::string& text) {
  if (text.empty() || m_inputs.empty()) {
    return;
  }
  // scanText makes the new buffer current itself, so no switch follows.
  m_inputs.back().givenBack.push_back(m_functions.scanText(scanner, text.data(), text.size()));
}

bool CScanInputStack::EndGivenBack(void* scanner) {
  if (m_inputs.empty() || m_inputs.back().givenBack.empty()) {
    return false;
  }
  CScanInput& input = m_inputs.back();
  m_functions.deleteTextBuffer(scanner, input.givenBack.back());
  input.givenBack.pop_back();
  SwitchToCurrent(scanner);
  return true;
}

void CScanInputStack::SwitchToCurrent(void* scanner) {
  const CScanInput& input = m_inputs.back();
  m_functions.switchTo(scanner, input.givenBack.empty() ? input.buffer : input.givenBack.back());
}

const std::string& CScanRegion::Split(size_t length, CScanInputStack& inputs, void* scanner) {
  m_token.assign(m_text, 0, length);
  // A length equal to the text gives nothing back; a longer one makes substr throw.
  inputs.GiveBack(scanner, m_text.substr(length));
  m_text.clear();
  return m_token;
}

void CKeptTexts::NewBlock(size_t least) {
  // Room is reserved before the allocation, so the later push_back cannot throw and lose the new
  // block.
  m_blocks.reserve(m_blocks.size() + 1);
  char* chars = nullptr;
  size_t size = std::max(least, kFirstBlockSize);
  // The first block comes from the heap; later ones fall back to it when the text is too long or
  // no huge block can be mapped.
  if (!m_blocks.empty() && CModelArena::kInUse && least <= CModelArena::kHugeBlockSize) {
    chars = static_cast<char*>(CModelArena::MapHugeBlock());
    if (chars != nullptr) size = CModelArena::kHugeBlockSize;
  }
  const bool huge = chars != nullptr;
  if (!huge) chars = new char[size];
  m_blocks.push_back({chars, huge});
  m_next = chars;
  m_end = chars + size;
}

void CKeptTexts::Clear() {
  for (const SBlock& block : m_blocks) {
    if (block.huge) {
      CModelArena::UnmapHugeBlock(block.chars);
    } else {
      delete[] block.chars;
    }
  }
  m_blocks.clear();
  // Equal pointers mean no room, so the next Keep takes a new block even for an empty text.
  m_next = m_end = nullptr;
}

size_t TokenToLastCloser(const std::string& text, char closer) {
  const size_t last = text.rfind(closer);
  // Index 0 is the opener itself and does not count as a closer: a lone quote gives 0, while "a"
  // "b" c gives 7.
  return last != std::string::npos && last > 0 ? last + 1 : 0;
}

size_t IncludeNameLength(const std::string& text) {
  // The last ">" that has a "." among the four characters before it, with
  // at least one character between the "<" and that ".".
  for (size_t close = text.rfind('>'); close != std::string::npos && close >= 3;
       close = text.rfind('>', close - 1)) {
    const size_t from = close >= 4 ? close - 4 : 0;
    // For "<a.h> x>" the last ">" at 7 has no dot in reach, then the one at 4 finds the dot at 2
    // and 5 is returned.
    for (size_t dot = close - 1; dot >= from && dot >= 2; --dot) {
      if (text[dot] == '.') {
        return close + 1;
      }
    }
  }
  return 0;
}

std::string IncludePath(const char* token, const std::string& baseFolder) {
  const size_t length = std::strlen(token);
  const std::string name = length >= 2 ? std::string(token + 1, length - 2) : std::string();
  const bool absolute = (name.size() > 1 && name.find(':', 1) != std::string::npos) ||
                        name.find("\\\\") != std::string::npos || (!name.empty() && name[0] == '/');
  // No separator is inserted, so baseFolder must bring its own.
  return absolute ? name : baseFolder + name;
}

void ReadLineMarker(const char* marker, size_t maxName, int32_t& line, std::string& name) {
  const char* p = marker + 6;
  long long number = 0;
  while (*p >= '0' && *p <= '9') {
    number = number * 10 + (*p - '0');
    if (number > INT32_MAX) {
      number = INT32_MAX;
    }
    ++p;
  }
  p += 2;  // the blank or tab and the opening double quote
  const char* end = std::strchr(p, '"');
  size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
  if (length > maxName) {
    length = maxName;
  }
  line = static_cast<int32_t>(number);
  name.assign(p, length);
}

std::string ScannerFatalText(const char* message) {
  const std::string text = message != nullptr ? message : "";
  if (text == "fatal error - scanner input buffer overflow") {
    return "input buffer overflow, can't enlarge buffer because scanner uses REJECT";
  }
  return text;
}

std::string SyntaxErrorText(const char* parserMessage, const char* lastToken) {
  const bool overflow = parserMessage != nullptr && std::strcmp(parserMessage, "memory exhausted") == 0;
  return std::string(overflow ? "parser stack overflow" : "parse error") + ": \"" + lastToken +
         "\" is syntactical incorrect.";
}

}  // namespace DCDParser
