// Parse status and parser context, shared by the DCD parse root and the
// preprocessor: the stack of files being read with their line numbers, the
// numbered list of opened files, and the outcome of a parse as a level, a
// text with the file and line it refers to, and numbered warnings.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace DCDParser {

// Status levels of a parse.
enum : int32_t {
  PARSE_OK = 0,               // completed without warnings
  PARSE_WARNINGS = 1,         // completed with warnings
  PARSE_SYNTAX_ERROR = 2,
  PARSE_SEMANTIC_ERROR = 3,
  PARSE_INTERNAL_ERROR = 4,   // also: a file that cannot be opened
  PARSE_FATAL = 5,            // reading error; no semantic pass
  PARSE_VERSION_ERROR = 6,    // GDI version or structure of the DCD
  PARSE_NOT_PARSED = 7,       // not parsed yet, or an unmapped preprocessor failure
};

inline constexpr const char* kParseOkText = "The parse process runs without errors.";
inline constexpr const char* kParseWarningsText = "The parse process runs with warnings.";

// The folder of a path with its trailing separator (up to and including the
// last backslash, else the last slash; "" when there is neither), and the
// name after it (the whole path when there is no separator).
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The files being read with their current lines, the innermost include on
// top, and the base names of every file entered (a set that nothing in the
// front end consults). The parser context of the DCD parse and of the
// preprocessor, and the file tracking of the DIT reader, are made of it.
class CParsedFileStack {
 public:
  virtual ~CParsedFileStack();

  // Tops of the stacks: "" and 0 when they are empty.
  std::string GetCurrentFile() const;
  int32_t GetCurrentLine() const;
  // Replace the top of a stack (push when it is empty).
  void ReplaceCurrentFile(const std::string& name);
  void ReplaceCurrentLine(int32_t line);
  // Counts one line end of the file being read (up to the largest line).
  void IncrementCurrentLine();
  size_t GetFileDepth() const { return m_fileStack.size(); }

 protected:
  // Probes the file for reading; a path that is empty, cannot be opened for
  // reading or is a directory is refused. Otherwise the path is pushed with
  // line 1 and its base name (after the last backslash, else the last slash)
  // entered.
  bool EnterFile(const std::string& path);

  std::vector<std::string> m_fileStack;
  std::vector<int32_t> m_lineStack;

 private:
  std::set<std::string> m_baseNames;
};

class CParserInternal : public CParsedFileStack {
 public:
  explicit CParserInternal(int16_t packing = 1) : m_packing(packing) {}
  ~CParserInternal() override;

  // Probes the file for reading. 2 when the path is null, empty or cannot be
  // opened for reading (a directory included); otherwise pushes the path
  // with line 1, enters it into the opened files and answers 0.
  int32_t OpenFile(const char* path);

  void AddOpenedFile(const std::string& name);
  // Pops the file and then the line. False when the file stack was empty
  // (nothing removed) or the line stack was (only the file removed).
  bool RemoveParsedFile();

  const std::map<int32_t, std::string>& GetOpenedFiles() const { return m_openedFiles; }

  void SetBaseFolder(const std::string& folder) { m_baseFolder = folder; }
  const std::string& GetBaseFolder() const { return m_baseFolder; }
  int16_t GetPacking() const { return m_packing; }
  void SetPacking(int16_t packing) { m_packing = packing; }

 private:
  std::map<int32_t, std::string> m_openedFiles;
  std::string m_baseFolder;
  int16_t m_packing;
};

class CParseStatusInternal;

// The status view handed to callers.
class CParseStatus {
 public:
  explicit CParseStatus(const CParseStatusInternal* status) : m_status(status) {}
  int32_t GetStatusLevel() const;
  const char* GetStatusText() const;
  // Where the parse went wrong, as a line for the user (StatusPlaceText);
  // empty when there is nothing to add to the status text.
  std::string GetStatusPlaceText() const;

 private:
  const CParseStatusInternal* m_status;
};

struct CParseMessage {
  int32_t line = 0;
  std::string file;
  std::string text;
};

// What the file and line of a status refer to, so that a failed parse can
// tell the user where to look: the user's own files, as the "#line"
// markers of a preprocessed copy name them.
enum class EStatusPlace : uint8_t {
  eNone,        // set before or apart from reading the input: the text says what failed
  eLine,        // set while the input was read: the line at which reading stood
  eEndOfInput,  // set once the input had ended: the end of the file
  eAfterInput,  // set after the whole input was read (the semantic pass): the file, no line
};

// Where a comment began that its file never closed; an empty file when there
// was none.
struct CUnclosedComment {
  std::string file;
  int32_t line = 0;
};

// The line that tells the user where a failed parse went wrong; empty when
// the place says nothing the status text does not. The unclosed comment
// (an empty file when the status does not follow one) is named in place of
// the position: the text after its beginning was lost, and with it most
// likely the cause.
std::string StatusPlaceText(EStatusPlace place, const std::string& file, int32_t line,
                            const CUnclosedComment& unclosedComment);

// A preprocessor failure keeps its level where a parse status knows it (2
// to 5); anything else is a preprocessing that did not complete.
inline int32_t MapPreprocessorLevel(int32_t level) {
  return level >= PARSE_SYNTAX_ERROR && level <= PARSE_FATAL ? level : PARSE_NOT_PARSED;
}

// The status of a parse on top of its file tracking: a level, a text with
// the file and line it refers to, and the warnings numbered from 1. The DCD
// parse status, the DIT reader's status and the preprocessor's status are
// made of it; each brings its own file tracking (TParser, which knows the
// current file and line), the level it starts from and the type of its
// message numbers.
template <class TParser, class TNumber>
class CParseStatusLayer : public TParser {
 public:
  // A warning (level 1, other than the closing warnings text) is appended to
  // the messages with the current file and line; anything else replaces the
  // status, the last call winning.
  void AddMessage(int32_t level, const std::string& text) {
    if (level == PARSE_WARNINGS && text != kParseWarningsText) {
      AppendMessage(this->GetCurrentFile(), this->GetCurrentLine(), text);
      return;
    }
    SetStatus(level, text, this->GetCurrentFile(), this->GetCurrentLine());
    m_place = m_readPlace;
    m_afterUnclosedComment = m_readPastUnclosedComment;
  }
  // A status set directly refers to no place of the input, until SetStatusPlace.
  void SetStatus(int32_t level, const std::string& text, const std::string& file, int32_t line) {
    m_level = level;
    m_text = text;
    m_file = file;
    m_line = line;
    m_place = EStatusPlace::eNone;
    m_afterUnclosedComment = false;
  }
  // What the file and line of the statuses that AddMessage sets from now on
  // refer to; the parse run says so as it reads.
  void SetReadPlace(EStatusPlace place) { m_readPlace = place; }
  void SetStatusPlace(EStatusPlace place, bool afterUnclosedComment) {
    m_place = place;
    m_afterUnclosedComment = afterUnclosedComment;
  }
  EStatusPlace GetStatusPlace() const { return m_place; }

  // The first comment of the input that its file never closed (the text
  // after its beginning is lost), and whether reading has got as far as it:
  // only a status set after that may follow from it.
  void NoteUnclosedComment(const std::string& file, int32_t line) {
    if (m_unclosedComment.file.empty()) {
      m_unclosedComment = CUnclosedComment{file, line};
    }
  }
  const CUnclosedComment& GetUnclosedComment() const { return m_unclosedComment; }
  void PassUnclosedComment() { m_readPastUnclosedComment = !m_unclosedComment.file.empty(); }
  bool ReadPastUnclosedComment() const { return m_readPastUnclosedComment; }
  bool StatusFollowsUnclosedComment() const { return m_afterUnclosedComment; }
  void SetLine(int32_t line) { m_line = line; }
  void AppendMessage(const std::string& file, int32_t line, const std::string& text) {
    const TNumber number = static_cast<TNumber>(m_messages.size()) + 1;
    m_messages[number] = CParseMessage{line, file, text};
  }
  // Takes over another parse's outcome read through its status view: the
  // status with the level given, then the messages in number order.
  template <class TView>
  void CopyStatusOf(const TView& view, int32_t level) {
    SetStatus(level, view.GetStatusText(), view.GetFileName(), view.GetLineNumber());
    for (int32_t number = 1; number <= view.GetMessageCount(); ++number) {
      AppendMessage(view.GetMessageFileName(number), view.GetMessageLineNumber(number),
                    view.GetMessageText(number));
    }
  }

  int32_t GetStatusLevel() const { return m_level; }
  const std::string& GetStatusText() const { return m_text; }
  const std::string& GetStatusFile() const { return m_file; }
  int32_t GetStatusLine() const { return m_line; }

  TNumber GetMessageCount() const { return static_cast<TNumber>(m_messages.size()); }
  // The i-th message, 1-based; null outside 1..count.
  const CParseMessage* GetMessage(TNumber number) const {
    const auto it = m_messages.find(number);
    return it != m_messages.end() ? &it->second : nullptr;
  }

 protected:
  template <class... TArgs>
  explicit CParseStatusLayer(int32_t initialLevel, TArgs&&... parserArguments)
      : TParser(std::forward<TArgs>(parserArguments)...), m_level(initialLevel) {}

 private:
  int32_t m_level;
  std::string m_text;
  std::string m_file;
  int32_t m_line = 0;
  EStatusPlace m_place = EStatusPlace::eNone;
  EStatusPlace m_readPlace = EStatusPlace::eNone;
  CUnclosedComment m_unclosedComment;
  bool m_readPastUnclosedComment = false;
  bool m_afterUnclosedComment = false;
  std::map<TNumber, CParseMessage> m_messages;
};

// The read-only status view of the DIT reader and of the preprocessor: the
// status and the numbered messages of a status layer. The members are made
// for each status type where it is defined (an explicit instantiation), so
// that the callers need not know it.
template <class TStatus>
class CParseStatusView {
 public:
  explicit CParseStatusView(const TStatus* status) : m_status(status) {}

  int32_t GetStatusLevel() const;
  const char* GetStatusText() const;
  const char* GetFileName() const;
  int32_t GetLineNumber() const;
  EStatusPlace GetStatusPlace() const;
  const CUnclosedComment& GetUnclosedComment() const;
  bool StatusFollowsUnclosedComment() const;
  int32_t GetMessageCount() const;
  // Messages are numbered from 1; a number without a message gives "" or 0.
  const char* GetMessageText(int32_t number) const;
  const char* GetMessageFileName(int32_t number) const;
  int32_t GetMessageLineNumber(int32_t number) const;

 private:
  const TStatus* m_status;
};

class CParseStatusInternal : public CParseStatusLayer<CParserInternal, uint32_t> {
 public:
  explicit CParseStatusInternal(int16_t packing = 1);
  ~CParseStatusInternal() override;

  // A null text counts as "".
  void AddMessage(int32_t level, const char* text);
  using CParseStatusLayer::AddMessage;

  // Copies another parse's outcome: its status with the level mapped as
  // given, then its messages in number order.
  void CopyStatusFrom(const CParseStatusInternal& other, int16_t mappedLevel);

  CParseStatus* GetView() { return &m_view; }

 private:
  CParseStatus m_view;
};

}  // namespace DCDParser
