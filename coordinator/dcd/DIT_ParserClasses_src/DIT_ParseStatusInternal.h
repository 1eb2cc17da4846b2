// Status of a DIT parse: level, text with its file and line, and numbered
// messages (the warnings). Sits on the file tracking of the parse.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "DIT_APIClasses_src/DITModule.h"
#include "DIT_ParserClasses_src/DIT_ParserInternal.h"

namespace DITParser {

inline constexpr const char* kDITParseOkText = "The parse process runs without errors.";
inline constexpr const char* kDITParseWarningsText = "The parse process runs with warnings.";

struct CDITMessage {
  int32_t line = 0;
  std::string file;
  std::string text;
};

class CDITParseStatusInternal : public CDITParserInternal {
 public:
  CDITParseStatusInternal() : m_view(this) {}
  ~CDITParseStatusInternal() override;

  // A warning (level 1, other than the closing warnings text) is appended
  // with the current file and line; anything else replaces the status.
  void AddMessage(int32_t level, const std::string& text);
  void AppendMessage(const std::string& file, int32_t line, const std::string& text);
  void SetStatus(int32_t level, const std::string& text, const std::string& file, int32_t line);
  void SetLine(int32_t line) { m_line = line; }

  int32_t GetStatusLevel() const { return m_level; }
  const std::string& GetStatusText() const { return m_text; }
  const std::string& GetStatusFile() const { return m_file; }
  int32_t GetStatusLine() const { return m_line; }
  int32_t GetMessageCount() const { return static_cast<int32_t>(m_messages.size()); }
  const CDITMessage* GetMessage(int32_t number) const;

  CParseStatus* GetView() { return &m_view; }

 private:
  CParseStatus m_view;
  int32_t m_level = 7;  // the parse has not completed
  std::string m_text;
  std::string m_file;
  int32_t m_line = 0;
  std::map<int32_t, CDITMessage> m_messages;
};

}  // namespace DITParser
