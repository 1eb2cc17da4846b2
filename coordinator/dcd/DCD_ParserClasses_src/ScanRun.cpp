#include "ScanRun.h"

#include <cstdint>
#include <cstring>

namespace DCDParser {

bool CScanInputStack::EndFile(void* scanner) {
  CScanInput& current = m_inputs.back();
  if (current.file != nullptr) {
    std::fclose(current.file);
    current.file = nullptr;
  }
  if (m_inputs.size() <= 1) {
    return false;
  }
  m_deleteBuffer(scanner, current);
  m_inputs.pop_back();
  m_switchTo(scanner, m_inputs.back());
  return true;
}

void CScanInputStack::CloseAll(void* scanner) {
  while (!m_inputs.empty()) {
    CScanInput& input = m_inputs.back();
    m_deleteBuffer(scanner, input);
    if (input.file != nullptr) {
      std::fclose(input.file);
    }
    m_inputs.pop_back();
  }
}

std::string IncludePath(const char* token, const std::string& baseFolder) {
  const size_t length = std::strlen(token);
  const std::string name = length >= 2 ? std::string(token + 1, length - 2) : std::string();
  const bool absolute = (name.size() > 1 && name.find(':', 1) != std::string::npos) ||
                        name.find("\\\\") != std::string::npos || (!name.empty() && name[0] == '/');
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
