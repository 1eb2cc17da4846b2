// dcd_frontend_run preprocess|parse <file>: one run of the description-file
// front end as a whole process, the way a tool that reads a DCD file runs
// it. "preprocess" writes the preprocessed copy and removes it again;
// "parse" runs the whole parse entry (preprocessing, scanning, grammar,
// semantic pass) and frees the object model before the process ends. The
// progress lines go to standard output; the exit status is 0 when the run
// ended without errors (warnings allowed).
#include <cstdio>
#include <cstring>

#include "DCD_APIClasses_src/DCD.h"
#include "Preprocessor/Preprocessor.h"

namespace {

int Preprocess(const char* path) {
  CPreprocessor preprocessor;
  const CPreprocessorStatus* status = preprocessor.Preprocess(path);
  const bool ok = status != nullptr && status->GetStatusLevel() <= 1;
  if (!ok) {
    std::fprintf(stderr, "preprocessing failed: %s\n", status != nullptr ? status->GetStatusText() : "");
  }
  preprocessor.RemoveOutputFile();
  return ok ? 0 : 1;
}

int Parse(const char* path) {
  DCDParser::CDCD dcd;
  DCDParser::CParseStatus* status = dcd.Parse(path, 1);
  const bool ok = status != nullptr && status->GetStatusLevel() <= 1;
  if (!ok) {
    std::fprintf(stderr, "parse failed: %s\n", status != nullptr ? status->GetStatusText() : "");
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "preprocess") == 0) {
    return Preprocess(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "parse") == 0) {
    return Parse(argv[2]);
  }
  std::fprintf(stderr, "usage: %s preprocess|parse <file>\n", argv[0]);
  return 2;
}
