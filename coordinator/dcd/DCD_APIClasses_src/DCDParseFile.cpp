#include "DCD_APIClasses_src/DCDParseFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DCDGrammar/DCDGrammar.h"
#include "DCD_ParserClasses_src/DCDInternal.h"
#include "DIT_APIClasses_src/DITModule.h"
#include "Preprocessor/Preprocessor.h"

using DCDParser::CDCDInternal;

CDCDInternal* g_poDCDInternal = nullptr;

namespace {

// The version macro's text as a C integer (decimal, 0x hexadecimal or
// leading-zero octal); a value that names no GDI version counts as 4.4.
int32_t VersionIndexOfMacro(const char* text) {
  switch (std::strtoll(text, nullptr, 0)) {
    case 0x405:
      return DCDParser::eGDI45;
    case 0x404:
      return DCDParser::eGDI44;
    case 0x403:
      return DCDParser::eGDI43;
    case 0x402:
      return DCDParser::eGDI42;
    default:
      return DCDParser::eGDI44;
  }
}

// The process-wide parse state points at the root only while the driver
// runs, however it ends.
class CParseInProgress {
 public:
  explicit CParseInProgress(CDCDInternal* root) { g_poDCDInternal = root; }
  ~CParseInProgress() { g_poDCDInternal = nullptr; }
  CParseInProgress(const CParseInProgress&) = delete;
  CParseInProgress& operator=(const CParseInProgress&) = delete;
};

}  // namespace

CDCDInternal* DCDParseFile(const char* path, CDCDInternal* root) {
  if (root == nullptr) {
    return nullptr;
  }
  CParseInProgress inProgress(root);
  DCDParser::CModelArena::CScope arena(root->GetArena());
  if (path == nullptr) {
    root->AddMessage(DCDParser::PARSE_INTERNAL_ERROR,
                     "ParseInternal delivered a NULL pointer for the file to parse.");
    return root;
  }

  // The copy is removed however the parse ends (also by the preprocessor's
  // destructor, should a step below leave early).
  CPreprocessor preprocessor;
  const CPreprocessorStatus* preprocessed = preprocessor.Preprocess(path);
  if (preprocessed == nullptr) {
    root->SetStatus(DCDParser::PARSE_NOT_PARSED, "The preprocessor could not be started.", path, 0);
    return root;
  }
  const DCDParser::CUnclosedComment& unclosed = preprocessed->GetUnclosedComment();
  if (!unclosed.file.empty()) {
    root->NoteUnclosedComment(unclosed.file, unclosed.line);
  }
  if (preprocessed->GetStatusLevel() > DCDParser::PARSE_WARNINGS) {
    root->CopyStatusOf(*preprocessed, DCDParser::MapPreprocessorLevel(preprocessed->GetStatusLevel()));
    root->SetStatusPlace(preprocessed->GetStatusPlace(), preprocessed->StatusFollowsUnclosedComment());
    return root;
  }
  for (int32_t index = 0; index < preprocessor.GetParsedFileCount(); ++index) {
    root->AddPreprocessedFile(preprocessor.GetParsedFile(index));
  }

  // The GDI version decides the layout of interface references from the
  // first declaration on.
  std::string file = preprocessor.GetOutputFileName();
  if (!file.empty()) {
    const char* version = preprocessor.GetDefineValue("GDI_DCD_VER");
    if (version == nullptr) {
      root->SetGDIVersion(DCDParser::eGDI43);
    } else {
      root->SetGDIVersion(VersionIndexOfMacro(version), true);
    }
  } else {
    // An input that was already preprocessed is read as it stands.
    std::printf("GDI_DCD_VER 4.4 assumed for the parse process (needed for alignment calculation)\n");
    root->SetGDIVersion(DCDParser::eGDI44);
    file = path;
  }

  std::printf("DCDParser Version: %s\n", DITParser::GetParserVersion());
  PrintStampedLine("DCDParser starts:");
  std::printf("DCD File: %s\n", file.c_str());

  // Include names and DIT files are found next to the DCD file itself; the
  // preprocessor's copy lies in a private folder of its own.
  root->SetBaseFolder(path);

  if (!root->DeclareBaseTypes()) {
    preprocessor.RemoveOutputFile();
    root->AddMessage(DCDParser::PARSE_INTERNAL_ERROR, "Declare base datatypes failed.");
    return root;
  }
  if (!root->DeclareBaseConstants()) {
    preprocessor.RemoveOutputFile();
    root->AddMessage(DCDParser::PARSE_INTERNAL_ERROR, "Declare base constants failed.");
    return root;
  }
  if (root->OpenFile(file.c_str()) != 0) {
    preprocessor.RemoveOutputFile();
    root->AddMessage(DCDParser::PARSE_FATAL, ("Could not access the dcd file: " + file).c_str());
    return root;
  }
  FILE* input = std::fopen(file.c_str(), "r");
  if (input == nullptr) {
    preprocessor.RemoveOutputFile();
    root->AddMessage(DCDParser::PARSE_INTERNAL_ERROR, ("Could not open the file: " + file).c_str());
    return root;
  }

  // The scan closes the file and every file it included, and frees its
  // buffers and token texts, whatever the grammar answers. What it reports
  // refers to the line it reads; the semantic pass knows no line.
  root->SetReadPlace(DCDParser::EStatusPlace::eLine);
  const bool scanned = DCDGrammar::DCDScanAndParse(root, input) == 0;
  if (scanned) {
    root->SetReadPlace(DCDParser::EStatusPlace::eAfterInput);
    root->PassUnclosedComment();
  }
  // What a comment that its file never closed swallowed is lost, however
  // well the rest parses (the declarations after it, a whole included file's
  // interfaces): the description is not the one written. Where the rest did
  // not parse, that error stands, named after the comment.
  const DCDParser::CUnclosedComment& swallowing = root->GetUnclosedComment();
  if (scanned && !swallowing.file.empty() && root->GetStatusLevel() != DCDParser::PARSE_FATAL) {
    root->SetStatus(DCDParser::PARSE_FATAL, "EOF in comment", swallowing.file, swallowing.line);
    root->SetStatusPlace(DCDParser::EStatusPlace::eLine, true);
  }
  if (scanned && root->SemanticPass() == 0) {
    if (root->GetMessageCount() == 0) {
      root->AddMessage(DCDParser::PARSE_OK, DCDParser::kParseOkText);
    } else {
      root->AddMessage(DCDParser::PARSE_WARNINGS, DCDParser::kParseWarningsText);
    }
  }
  root->SetReadPlace(DCDParser::EStatusPlace::eNone);
  // The copy is gone once the parse ends: a status that names it (before
  // the copy's first marker named the user's file) points nowhere.
  if (file != path && root->GetStatusFile() == file) {
    root->SetStatusPlace(DCDParser::EStatusPlace::eNone, false);
  }

  preprocessor.RemoveOutputFile();
  PrintStampedLine("DCDParser finished:");
  return root;
}
