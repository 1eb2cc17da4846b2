// Reader of DIT files in XML form: a "DIT" element with "Area" elements,
// their sub-area elements of numbered entries, and each entry's texts in one
// or more languages, of which one is chosen per entry.
#pragma once

namespace DITParser {

class CDITModuleInternal;

// Reads the standard DIT (always searched, or the given one) and then the
// DIT at the path into the root. Called with the DIT lock held; the outcome
// is in the root's status.
CDITModuleInternal* ReadXmlDIT(const char* path, CDITModuleInternal* root, const char* comErrorDIT,
                               const char* language);

}  // namespace DITParser
