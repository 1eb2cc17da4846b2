// ParseMacroFile and the state of one parse: the scan buffer on the file,
// the last token text, the error routine and the collection of the token
// texts afterwards. Parses are serialised by the macro lock, which the
// caller holds.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "COErr.h"
#include "MacroGlobals.h"
#include "MacroParseRun.h"
#include "ParserManager.h"

namespace {

constexpr int kScanBufferSize = 16384;

std::atomic<CParserManager*> g_CurrentParserManager{nullptr};

std::string g_LastToken;
// A character that starts no token was met: the parse fails and keeps the
// text that names it.
bool g_Unrecognized = false;

// The file being parsed and the line of it being read (the parser
// manager's count goes on across files); the line where the last block
// comment began, and whether the input ended inside it.
std::string g_File;
int g_FileLine = 1;
int g_CommentLine = 0;
bool g_CommentNotClosed = false;

}  // namespace

CParserManager* CParserManager::GetCurrent() {
  return g_CurrentParserManager.load(std::memory_order_acquire);
}

void CParserManager::SetCurrent(CParserManager* manager) {
  g_CurrentParserManager.store(manager, std::memory_order_release);
}

char* MacroKeep(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) {
    throw CMacroScannerFatal{"out of dynamic memory in yy_create_buffer()"};
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  if (GarbageCollector().Add(copy) != 0) {
    std::free(copy);
    throw CMacroScannerFatal{"out of dynamic memory in yy_create_buffer()"};
  }
  return copy;
}

void MacroSetLastToken(const char* text, size_t length) {
  g_LastToken.assign(text, length);
}

const std::string& MacroLastToken() {
  return g_LastToken;
}

void MacroCountLine() {
  ++g_FileLine;
  if (CParserManager* manager = CParserManager::GetCurrent()) {
    manager->CountLine();
  }
}

void MacroBeginComment() {
  g_CommentLine = g_FileLine;
}

// What the comment swallowed is lost, however well the rest parses: none
// of the file runs.
void MacroCommentNotClosed() {
  const std::string text = "a comment opened at line " + std::to_string(g_CommentLine) + " of " + g_File +
                           " is never closed; nothing of the file is run";
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  if (CParserManager* manager = CParserManager::GetCurrent()) {
    manager->SetErrorText(STRING(text.c_str()));
  }
  g_CommentNotClosed = true;
}

void MacroUnrecognized(const char* text) {
  CParserManager* manager = CParserManager::GetCurrent();
  std::printf("unrecognized character \"%s\" line %d!\n", text, manager != nullptr ? manager->GetLineNumber() : 0);
  std::fflush(stdout);
  if (manager != nullptr) {
    manager->SetErrorText(STRING((std::string("unrecognized character: >") + text + "<").c_str()));
  }
  g_Unrecognized = true;
}

bool MacroReduce(int rule, const char* shape, TMacroSemantic* values, TMacroSemantic* result) {
  CParserManager* manager = CParserManager::GetCurrent();
  return manager != nullptr && manager->Reduce(rule, shape, values, *result) == 0;
}

void MacroSyntaxError(const char* message) {
  CParserManager* manager = CParserManager::GetCurrent();
  // The unrecognized character or the comment that ended the input is the
  // cause.
  if (manager == nullptr || g_Unrecognized || g_CommentNotClosed) {
    return;
  }
  const std::string text = std::string(message) + ": <" + g_LastToken + "> is syntactical incorrect.";
  manager->SetErrorText(STRING(text.c_str()));
  manager->SetLastCode(-1030);
}

int16_t ParseMacroFile(const STRING& fileName) {
  const char* path = fileName.AsCharPtr();
  if (path == nullptr || path[0] == '\0') {
    return 0;
  }
  CParserManager* manager = CParserManager::GetCurrent();
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    if (manager != nullptr) {
      manager->SetErrorText(STRING((std::string("Could not open the file: ") + path).c_str()));
    }
    return COCODE_MACRO_FILE;
  }
  g_LastToken.clear();
  g_Unrecognized = false;
  g_File = path;
  g_FileLine = 1;
  g_CommentNotClosed = false;
  int parsed = 1;
  void* scanner = nullptr;
  if (manager != nullptr && gdimacroscan_lex_init(&scanner) == 0) {
    void* buffer = nullptr;
    try {
      buffer = MacroCreateBuffer(file, kScanBufferSize, scanner);
      MacroSwitchToBuffer(buffer, scanner);
      parsed = gdimacro_parse(scanner);
    } catch (const CMacroScannerFatal& fatal) {
      manager->SetErrorText(STRING(fatal.text));
      parsed = 1;
    }
    if (buffer != nullptr) {
      MacroDeleteBuffer(buffer, scanner);
    }
    gdimacroscan_lex_destroy(scanner);
  }
  std::fclose(file);
  GarbageCollector().Collect();
  return parsed == 0 && !g_Unrecognized && !g_CommentNotClosed ? int16_t{0} : COCODE_MACRO_SYNTAX;
}
