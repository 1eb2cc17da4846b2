/*
 * Works out where the standard DIT may lie and picks the first file that can be read. The path of
 * the DIT is split into pieces, which are combined with fixed base names and the language into two
 * ordered lists. FindStandardDIT probes the fallback list only when the primary one gave nothing,
 * so the order within the lists decides which file wins. Building the lists does not touch the
 * disk; only the probe does, and a caller can replace it.
 */
#include "DIT_APIClasses_src/StandardDITSearch.h"

#include <sys/stat.h>

#include <cstdio>

#include "DIT_ParserClasses_src/DITModuleInternal.h"

namespace DITParser {

namespace {

struct CSearchPieces {
  std::string folder;    // D: folder of the DIT with its separator
  std::string stem;      // S: file name without its last extension, then "."
  std::string ext;       // X
  std::string lang;      // L
  std::string langDash;  // L with "-" for "_"
};

// "/dit/drv.v2.dit" gives the folder "/dit/" and the stem "drv.v2.", and the language "en_US"
// gives "en-US" as langDash. The extension follows from the form, not from the path, and a null
// language becomes an empty text.
CSearchPieces Pieces(EDITForm form, const std::string& path, const char* language) {
  CSearchPieces pieces;
  pieces.folder = DCDParser::FolderOf(path);
  std::string name = path.substr(pieces.folder.size());
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    name.erase(dot);
  }
  pieces.stem = name + ".";
  pieces.ext = form == EDITForm::xml ? ".xml" : ".dit";
  pieces.lang = language != nullptr ? language : "";
  pieces.langDash = pieces.lang;
  for (char& c : pieces.langDash) {
    if (c == '_') c = '-';
  }
  return pieces;
}

bool HasComErrorDIT(const char* comErrorDIT) {
  return comErrorDIT != nullptr && *comErrorDIT != '\0';
}

}  // namespace

bool DITFileCanBeRead(const std::string& path) {
  struct stat info {};
  // On POSIX systems fopen can open a directory for reading, so directories are ruled out before
  // the probe.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return false;
  }
  FILE* probe = std::fopen(path.c_str(), "r");
  if (probe == nullptr) {
    return false;
  }
  std::fclose(probe);
  return true;
}

std::vector<std::string> StandardDITPrimaryCandidates(EDITForm form, const std::string& path,
                                                      const char* comErrorDIT, const char* language) {
  // A given file is the sole candidate for an XML DIT. For the text form comErrorDIT has no
  // influence on the list.
  if (form == EDITForm::xml && HasComErrorDIT(comErrorDIT)) {
    return {comErrorDIT};
  }
  const CSearchPieces p = Pieces(form, path, language);
  const std::string& D = p.folder;
  const std::string& S = p.stem;
  const std::string& X = p.ext;
  const std::string& L = p.lang;
  std::vector<std::string> candidates;
  if (form == EDITForm::text) {
    candidates = {D + "COM_ERR" + X, D + S + "COM_ERR" + X};
    for (const char* base : {"Com_Error4_3", "gdi43_baseerror10", "gdi_baseerror"}) {
      // With the folder "/dit/", the stem "drv." and "en_US", the first round adds
      // "/dit/Com_Error4_3_en_US.dit" and then "/dit/drv.Com_Error4_3_en_US.dit".
      candidates.push_back(D + base + "_" + L + X);
      candidates.push_back(D + S + base + "_" + L + X);
    }
  } else {
    for (const char* base : {"COM_ERR", "Com_Error4_3", "gdi43_baseerror10", "gdi_baseerror"}) {
      candidates.push_back(D + base + X);
      candidates.push_back(D + S + base + X);
      candidates.push_back(D + base + "_" + L + X);
      candidates.push_back(D + S + base + "_" + L + X);
    }
  }
  // For a language without an underscore these two repeat names already in the list.
  candidates.push_back(D + "gdi_baseerror_" + p.langDash + X);
  candidates.push_back(D + S + "gdi_baseerror_" + p.langDash + X);
  return candidates;
}

std::vector<std::string> StandardDITFallbackCandidates(EDITForm form, const std::string& path,
                                                       const char* comErrorDIT, const char* language) {
  if (form == EDITForm::xml && HasComErrorDIT(comErrorDIT)) {
    return {};
  }
  const CSearchPieces p = Pieces(form, path, language);
  const std::string E1 = p.folder + "gdi_baseerror_en_US" + p.ext;
  const std::string E2 = p.folder + p.stem + "gdi_baseerror_en_US" + p.ext;
  const std::string G1 = p.folder + "gdi_baseerror_de_DE" + p.ext;
  const std::string G2 = p.folder + p.stem + "gdi_baseerror_de_DE" + p.ext;
  const std::string& L = p.lang;
  // Only the first two letters count, both lower or both upper case: "de_AT" puts the German files
  // first, while "De" or an empty language takes the English-first order at the end.
  if (L.size() > 1 && (L.compare(0, 2, "en") == 0 || L.compare(0, 2, "EN") == 0)) {
    return {E1, E2, E1, E2, G1, G2};
  }
  if (L.size() > 1 && (L.compare(0, 2, "de") == 0 || L.compare(0, 2, "DE") == 0)) {
    return {G1, G2, E1, E2, G1, G2};
  }
  return {E1, E2, G1, G2};
}

std::string FindStandardDIT(CDITModuleInternal& root, EDITForm form, const std::string& path,
                            const char* comErrorDIT, const char* language, const TDITFileProbe& probe) {
  for (const std::string& candidate : StandardDITPrimaryCandidates(form, path, comErrorDIT, language)) {
    if (probe(candidate)) {
      return candidate;
    }
  }
  // This list is empty for an XML DIT with a given file, so an unreadable one leads straight to
  // the not-found message.
  for (const std::string& candidate : StandardDITFallbackCandidates(form, path, comErrorDIT, language)) {
    if (probe(candidate)) {
      root.AddMessage(1, "Fallback standard DIT is used.");
      return candidate;
    }
  }
  root.AddMessage(1, "Standard DIT was not found.");
  return std::string();
}

}  // namespace DITParser
