// Status of a DIT parse: level, text with its file and line, and numbered
// messages (the warnings). Sits on the file tracking of the parse.
#pragma once

#include <cstdint>

#include "DCD_ParserClasses_src/ParseStatus.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "DIT_ParserClasses_src/DIT_ParserInternal.h"

namespace DITParser {

inline constexpr const char* kDITParseOkText = DCDParser::kParseOkText;
inline constexpr const char* kDITParseWarningsText = DCDParser::kParseWarningsText;

class CDITParseStatusInternal : public DCDParser::CParseStatusLayer<CDITParserInternal, int32_t> {
 public:
  // The parse has not completed until its reader says otherwise.
  CDITParseStatusInternal() : CParseStatusLayer(DCDParser::PARSE_NOT_PARSED), m_view(this) {}
  ~CDITParseStatusInternal() override;

  CParseStatus* GetView() { return &m_view; }

 private:
  CParseStatus m_view;
};

}  // namespace DITParser
