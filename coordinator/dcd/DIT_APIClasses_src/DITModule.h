// The DIT reader: DIT files (error, message and plain texts of a device
// driver, grouped into numbered areas) in text or XML form, together with
// the standard DIT of communication errors, and the lookup of the text that
// belongs to a driver result.
#pragma once

#include <cstdint>

#include "DCD_ParserClasses_src/ParseStatus.h"

namespace DITParser {

class CDITModuleInternal;
class CDITParseStatusInternal;

// The version printed by the front end's parsers.
const char* GetParserVersion();

// Read-only view on the status of the last parse of a module. Valid until
// the next Parse on the same module or its destruction.
class CParseStatus : public DCDParser::CParseStatusView<CDITParseStatusInternal> {
 public:
  using CParseStatusView::CParseStatusView;
};

class CDITModule {
 public:
  CDITModule() = default;
  ~CDITModule();
  CDITModule(const CDITModule&) = delete;
  CDITModule& operator=(const CDITModule&) = delete;

  // Reads the DIT (XML when the path ends in ".xml", else text) with the
  // standard DIT: the given one, or, when it is null, the one searched by
  // the language. Only one parse runs in the process at a time. Null only
  // when no parse root can be made.
  CParseStatus* Parse(const char* path, const char* comErrorDIT, const char* language);

  // The text of a driver result, its "@n@" places filled with the numbered
  // texts of the NUL-separated parameter list (ended by an empty text; may
  // be null). Returns the buffer when a text was found, else "" with the
  // buffer untouched. A buffer length of 0 finds nothing.
  const char* GetText(int16_t qualifier, int16_t grade, int16_t code, int16_t returnCode,
                      const char* parameters, char* buffer, uint32_t bufferLength, uint8_t* found) const;

 private:
  CDITModuleInternal* m_root = nullptr;
};

}  // namespace DITParser
