// The search for the standard DIT of communication errors that goes with a
// DIT: candidates beside the DIT, by name and language, then the English
// and German fallbacks.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace DITParser {

class CDITModuleInternal;

enum class EDITForm { text, xml };

// Whether a candidate can be opened for reading.
using TDITFileProbe = std::function<bool(const std::string& path)>;
bool DITFileCanBeRead(const std::string& path);

// The primary candidates in the order they are tried. language may be null.
std::vector<std::string> StandardDITPrimaryCandidates(EDITForm form, const std::string& path,
                                                      const char* comErrorDIT, const char* language);
// The fallback candidates in the order they are tried; none for an XML DIT
// with a given standard DIT.
std::vector<std::string> StandardDITFallbackCandidates(EDITForm form, const std::string& path,
                                                       const char* comErrorDIT, const char* language);

// The first primary candidate that can be read, else the first fallback
// (with the message "Fallback standard DIT is used."), else "" (with the
// message "Standard DIT was not found."); messages go to the root.
std::string FindStandardDIT(CDITModuleInternal& root, EDITForm form, const std::string& path,
                            const char* comErrorDIT, const char* language,
                            const TDITFileProbe& probe = DITFileCanBeRead);

}  // namespace DITParser
