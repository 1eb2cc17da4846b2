// The module information text of the library.
#include <cstdio>
#include <string>

#include "GdiExport.h"

#ifndef TOLV22_JNI_COMPANY_NAME
// Used only when the build defines no value of its own.
#define TOLV22_JNI_COMPANY_NAME ""
#endif
#ifndef TOLV22_JNI_LEGAL_COPYRIGHT
#define TOLV22_JNI_LEGAL_COPYRIGHT ""
#endif

namespace {

// Pads the key to 20 characters so that the colons line up: "Comments" gets 12 spaces. The buffer
// limits a line to 511 characters, newline included.
void AddLine(std::string& text, const char* key, const char* value) {
  char line[512];
  std::snprintf(line, sizeof line, "%-20s: %s\n", key, value);
  text += line;
}

std::string BuildModuleInfo() {
  std::string text;
  // Date and time at which this source file was compiled, not when the library was linked.
  AddLine(text, "Creation date", __DATE__);
  AddLine(text, "Creation time", __TIME__);
  text += "\n";
  AddLine(text, "Comments", "ASAM GDI4.2/4.3.2/4.4 TOLV22 JNI");
  AddLine(text, "CompanyName", TOLV22_JNI_COMPANY_NAME);
  AddLine(text, "FileDescription", "Library TOLV22 JNI GDI4.2/4.3.2/4.4");
  AddLine(text, "FileVersion", "2.14.0.0");
  AddLine(text, "InternalName", "TOLV22_JNI");
  AddLine(text, "LegalCopyright", TOLV22_JNI_LEGAL_COPYRIGHT);
  AddLine(text, "OriginalFilename", "tolv22_jni");
  AddLine(text, "ProductName", "TOLV22 Java Native Interface");
  AddLine(text, "ProductVersion", "4.4.0.0");
  AddLine(text, "SpecialBuild", "Release Build");
  return text;
}

}  // namespace

// Built on the first call and kept for the life of the library.
extern "C" GDI_EXPORT const char* KsvGetModuleInfo() {
  // The text is never changed afterwards, so the returned pointer stays valid; it belongs to the
  // library and callers must not free it.
  static const std::string text = BuildModuleInfo();
  return text.c_str();
}
