/*
 * Turns the numbers of a driver result into readable text. Parse builds a fresh model under one
 * process-wide lock, hands the path to the XML or text reader and returns a view of the outcome
 * kept in the root. GetText maps the four result numbers to an address of name space, area,
 * sub-area kind and entry, looks that up in the root and expands the parameters into the caller's
 * buffer. Both work on m_root, so a lookup before the first Parse finds nothing, and each Parse
 * discards the texts of the one before.
 */
#include "DIT_APIClasses_src/DITModule.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "DITXMLParser/DITXMLParser.h"
#include "DIT_ParserClasses_src/DITModuleInternal.h"
#include "DIT_ParserClasses_src/DITTextReader.h"
#include "OSLib/CritSec.h"
#include "Preprocessor/Preprocessor.h"

namespace DITParser {

namespace {

// The text scanner and grammar work on one reader at a time; DIT parses are
// serialised, and take the preprocessor's lock only after this one.
CFastCriticalSection& DITLock() {
  static CFastCriticalSection lock;
  return lock;
}

struct CTextAddress {
  int32_t nameSpace;
  uint16_t area;
  int32_t kind;
  uint16_t entry;
};

// Returns false, with address left as it was, when no text belongs to the numbers. Codes and
// grades count from 0 but entries from 1, hence the added 1 in the branches that use them.
bool AddressOf(int16_t qualifier, int16_t grade, int16_t code, int16_t returnCode, CTextAddress& address) {
  const auto entry = [](int value) { return static_cast<uint16_t>(value); };
  if (returnCode == 0) {
    if (qualifier != 0) return false;
    if (grade == 1) {
      address = {DIT_USER_NAME_SPACE, 1000, DIT_SUBAREA_MESSAGE, entry(code + 1)};
      return true;
    }
    if (grade == 2) {
      address = {DIT_USER_NAME_SPACE, 1000, DIT_SUBAREA_TEXT, entry(code + 1)};
      return true;
    }
    return false;
  }
  // The return code itself picks the entry, so -7 reads entry 7 of area 5.
  if (returnCode >= -99 && returnCode <= -2) {
    address = {DIT_STANDARD_NAME_SPACE, 5, DIT_SUBAREA_ERROR, entry(-returnCode)};
    return true;
  }
  if (returnCode != -1) {
    return false;
  }
  switch (qualifier) {
    case 1:
      if (code != 0) return false;
      // Grade 9 gives entry 10 of the standard area 1, grade 10 gives entry 11 of the user area
      // 10.
      address = {grade <= 9 ? DIT_STANDARD_NAME_SPACE : DIT_USER_NAME_SPACE,
                 static_cast<uint16_t>(grade <= 9 ? 1 : 10), DIT_SUBAREA_ERROR, entry(grade + 1)};
      return true;
    case 2:
      // The casts turn negative values into large ones, so one comparison checks both ends. The
      // limits keep the entry within 16 bits: 651 and 99 give 651 * 100 + 99 + 1 = 65200.
      if (static_cast<uint16_t>(grade) > 651 || static_cast<uint16_t>(code) > 99) return false;
      address = {DIT_STANDARD_NAME_SPACE, 2, DIT_SUBAREA_ERROR, entry(grade * 100 + code + 1)};
      return true;
    case 4:
      if (grade <= 0 || code < 0) return false;
      address = {DIT_USER_NAME_SPACE, static_cast<uint16_t>(grade), DIT_SUBAREA_ERROR, entry(code + 1)};
      return true;
    case 6:
      address = {DIT_USER_NAME_SPACE, static_cast<uint16_t>(grade), DIT_SUBAREA_ERROR, entry(code + 1)};
      return true;
    default:
      return false;
  }
}

// Fills "@n@" places with the n-th parameter (from 1), nothing when there is
// none. After an opening at sign without a closing one nothing more follows.
std::string Expand(const std::string& text, const char* parameters) {
  std::vector<const char*> list;
  if (parameters != nullptr) {
    // An empty text ends the list, so "A\0B\0\0" gives two parameters, and an empty parameter in
    // the middle would hide those after it.
    for (const char* p = parameters; *p != '\0'; p += std::strlen(p) + 1) {
      list.push_back(p);
    }
  }
  std::string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('@', pos);
    if (open == std::string::npos) {
      result.append(text, pos, std::string::npos);
      break;
    }
    result.append(text, pos, open - pos);
    const size_t close = text.find('@', open + 1);
    if (close == std::string::npos) {
      break;
    }
    const std::string number = text.substr(open + 1, close - open - 1);
    // Base 0 also accepts hexadecimal and leading-zero octal numbers. Without digits the result is
    // 0, which matches no parameter, so "@@" disappears from the text.
    const uint16_t index = static_cast<uint16_t>(std::strtoul(number.c_str(), nullptr, 0));
    if (index >= 1 && index <= list.size()) {
      result.append(list[index - 1]);
    }
    pos = close + 1;
  }
  return result;
}

}  // namespace

const char* GetParserVersion() {
  return "1.2.2.0";
}

CDITModule::~CDITModule() {
  delete m_root;
}

CParseStatus* CDITModule::Parse(const char* path, const char* comErrorDIT, const char* language) {
  CCritSecLock lock(DITLock());
  delete m_root;
  m_root = new (std::nothrow) CDITModuleInternal();
  if (m_root == nullptr) {
    return nullptr;
  }
  if (path == nullptr) {
    m_root->AddMessage(5, "The DIT file to parse is NULL!");
    return m_root->GetView();
  }

  const size_t length = std::strlen(path);
  // Only the last character, in lower case, selects the reader: "A.XML" goes to the XML reader and
  // "A.DIT" to the text reader. An empty path yields '\0' and so counts as text.
  const char last =
      length > 0 ? static_cast<char>(std::tolower(static_cast<unsigned char>(path[length - 1]))) : '\0';
  const bool xml = last == '.' || last == 'x' || last == 'm' || last == 'l';

  std::printf("DITParser Version: %s\n", GetParserVersion());
  PrintStampedLine("DITParser starts:");
  if (comErrorDIT != nullptr) {
    std::printf("The ComError DIT \"%s\" will be used by the DITParser.\n", comErrorDIT);
  } else {
    std::printf("The ComError DIT will be searched by the DITParser.\n");
  }
  if (xml) {
    ReadXmlDIT(path, m_root, comErrorDIT, language);
  } else {
    ReadTextDIT(path, m_root, comErrorDIT, language);
  }
  PrintStampedLine("DITParser finished:");
  return m_root->GetView();
}

const char* CDITModule::GetText(int16_t qualifier, int16_t grade, int16_t code, int16_t returnCode,
                                const char* parameters, char* buffer, uint32_t bufferLength,
                                uint8_t* found) const {
  if (found != nullptr) {
    *found = 0;
  }
  CTextAddress address{};
  if (m_root == nullptr || buffer == nullptr || bufferLength == 0 ||
      !AddressOf(qualifier, grade, code, returnCode, address)) {
    return "";
  }
  const std::string* text = m_root->FindText(address.nameSpace, address.area, address.kind, address.entry);
  if (text == nullptr) {
    return "";
  }
  const std::string expanded = Expand(*text, parameters);
  // Clearing the whole buffer and copying at most bufferLength - 1 bytes keeps the result
  // terminated: with a length of 4, "Error" arrives as "Err".
  std::memset(buffer, 0, bufferLength);
  std::memcpy(buffer, expanded.data(), std::min<size_t>(expanded.size(), bufferLength - 1));
  if (found != nullptr) {
    *found = 1;
  }
  return buffer;
}

}  // namespace DITParser
