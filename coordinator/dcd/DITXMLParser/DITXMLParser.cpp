/*
 * Reads a DIT written in XML into a module object, first the standard DIT if one is found and then
 * the user's own. The document is walked from areas through their subareas to the entries, and
 * each level is opened on the module's stack, filled and then added to the level above. One text
 * per entry is chosen by language. The first failure is recorded in the module and unwinds the
 * whole walk as false, while warnings let it go on. The caller gets the same module back in either
 * case and must read the outcome from its status.
 */
#include "DITXMLParser/DITXMLParser.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "DIT_APIClasses_src/StandardDITSearch.h"
#include "DIT_ParserClasses_src/DITModuleInternal.h"

namespace DITParser {

namespace {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// What the C conversion "%d" accepts at the start of a text: optional white
// space, an optional sign, at least one decimal digit.
bool StartsWithInteger(const char* text) {
  // The character functions are undefined for negative values, which a plain char above 127 may
  // have.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  // Only the start is judged: " -12x" is accepted, "+x" and an empty text are not.
  return std::isdigit(*p) != 0;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Walks one document at a time and can be used again for the next. It keeps no result of its own:
// everything read goes into the module, which it does not own and which must outlive it, as must
// the language text. A Read method that returns false has left the line of the failure in the
// module.
class CXmlReader {
 public:
  CXmlReader(CDITModuleInternal* root, const char* language) : m_root(root), m_language(language) {}

  bool ReadDocument(const std::string& path, int32_t nameSpace);

 private:
  bool ReadDIT(const XMLElement* dit);
  bool ReadArea(const XMLElement* area);
  bool ReadSubArea(const XMLElement* subArea, const char* kindName);
  bool ReadEntry(const XMLElement* entry);

  // Records a failure and names the element's line.
  bool Fail(int32_t level, const std::string& text, const XMLElement* element) {
    m_root->AddMessage(level, text);
    return FailedAt(element);
  }
  // Adds no message; it serves the cases where a call on the module itself returned false.
  bool FailedAt(const XMLElement* element) {
    m_root->SetLine(element->GetLineNum());
    return false;
  }
  // Unlike Fail it does not touch the module's current line or stop the walk.
  void Warn(const std::string& text, const XMLElement* element) {
    m_root->AppendMessage(m_root->GetCurrentFile(), element->GetLineNum(), text);
  }

  CDITModuleInternal* m_root;
  const char* m_language;
};

bool CXmlReader::ReadDocument(const std::string& path, int32_t nameSpace) {
  // Set anew for each document, since the same module takes in both the standard and the user's
  // DIT.
  m_root->SetNameSpaceIndicator(nameSpace);
  // White space in element text is collapsed as the texts are written for:
  // ends dropped, each run one blank; line ends are spelled "@CRLF@". The
  // library bounds the nesting depth and reads only inside its buffer.
  tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
  if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
    m_root->AddMessage(5, "Could not load the xml file " + Quoted(path) + ".");
    return false;
  }
  const XMLElement* dit = document.FirstChildElement("DIT");
  if (dit == nullptr) {
    m_root->AddMessage(2, "XML node \"DIT\" not found.");
    return false;
  }
  return ReadDIT(dit);
}

// Goes over the areas twice, first to check and declare them all and then to read their contents.
// A "DIT" node without areas passes both loops and succeeds.
bool CXmlReader::ReadDIT(const XMLElement* dit) {
  if (!m_root->NewBranchDescriptorOnStack()) {
    return FailedAt(dit);
  }
  // Every area of the file is declared before the first one is defined.
  for (const XMLElement* area = dit->FirstChildElement("Area"); area != nullptr;
       area = area->NextSiblingElement("Area")) {
    const char* number = area->Attribute("number");
    const char* name = area->Attribute("name");
    if (number == nullptr) {
      return Fail(2, "There is no \"number\" attribute for the \"Area\" node.", area);
    }
    // The null test must come first, because StartsWithInteger reads through the pointer.
    if (!StartsWithInteger(number)) {
      return Fail(3, Quoted(number) + " is an invalid value for the attribute \"number\".", area);
    }
    if (name == nullptr) {
      return Fail(2, "There is no \"name\" attribute for the \"Area\" node.", area);
    }
    if (*name == '\0') {
      return Fail(3, "\"\" is an invalid value for the attribute \"name\".", area);
    }
    // The number is handed on as text, so digits followed by other characters, which the check
    // above lets through, arrive here unchanged.
    if (!m_root->NewAreaDeclToBranchStack(number, name, DIT_LITERAL)) {
      return FailedAt(area);
    }
  }
  if (!m_root->AddBranchDescriptor()) {
    return FailedAt(dit);
  }
  for (const XMLElement* area = dit->FirstChildElement("Area"); area != nullptr;
       area = area->NextSiblingElement("Area")) {
    if (!ReadArea(area)) {
      return false;
    }
  }
  return true;
}

bool CXmlReader::ReadArea(const XMLElement* area) {
  const char* name = area->Attribute("name");
  if (name == nullptr) {
    return Fail(2, "There is no \"name\" attribute for the \"Area\" node.", area);
  }
  // Only the name is given; the number was stated in the declaration made by ReadDIT.
  if (!m_root->NewAreaOnStack(name)) {
    return FailedAt(area);
  }
  // Text, Message, Error, whatever their order in the document; a second
  // element of a kind is not read.
  static const struct {
    const char* element;
    const char* kind;
  } kSubAreas[] = {{"SubAreaText", "Text"}, {"SubAreaMessage", "Message"}, {"SubAreaError", "Error"}};
  for (const auto& subArea : kSubAreas) {
    const XMLElement* element = area->FirstChildElement(subArea.element);
    if (element != nullptr && !ReadSubArea(element, subArea.kind)) {
      return false;
    }
  }
  // An area named "Pump" is closed with "End_Pump".
  if (!m_root->AddArea(std::string("End_") + name)) {
    return FailedAt(area);
  }
  return true;
}

// A subarea without entries is still opened and added. When an entry fails, the subarea stays
// unadded on the stack, which is acceptable only because the failure ends the parse.
bool CXmlReader::ReadSubArea(const XMLElement* subArea, const char* kindName) {
  if (!m_root->NewSubAreaOnStack(kindName)) {
    return FailedAt(subArea);
  }
  for (const XMLElement* entry = subArea->FirstChildElement("Entry"); entry != nullptr;
       entry = entry->NextSiblingElement("Entry")) {
    if (!ReadEntry(entry)) {
      return false;
    }
  }
  if (!m_root->AddSubAreaToAreaStack()) {
    return FailedAt(subArea);
  }
  return true;
}

// Declares exactly one text for the entry. With a language given, its exact match wins, then "en",
// then the first language in sorted order. Without one, a single text is taken silently whatever
// its language, and several lead to "en" or the first. An entry with no "Text" node is declared
// with an empty text and a warning.
bool CXmlReader::ReadEntry(const XMLElement* entry) {
  const char* numberAttribute = entry->Attribute("number");
  if (numberAttribute == nullptr) {
    return Fail(2, "There is no \"number\" attribute for the \"Entry\" node.", entry);
  }
  if (!StartsWithInteger(numberAttribute)) {
    return Fail(3, Quoted(numberAttribute) + " is an invalid value for the attribute \"number\".", entry);
  }
  const std::string number = numberAttribute;
  // Begins with a blank and ends with the full stop, so the messages built with it must stop right
  // after their last word.
  const std::string ofEntry = " the \"Entry\" node with the attribute \"number\" = " + Quoted(number) + ".";

  const XMLElement* firstText = entry->FirstChildElement("Text");
  if (firstText == nullptr) {
    Warn("There is no \"Text\" node for" + ofEntry, entry);
    if (!m_root->NewTextDeclToSubAreaStack(number, "", DIT_LITERAL)) {
      return FailedAt(entry);
    }
    return true;
  }

  // Sorted by language, so "first" below means alphabetical and not document order: with "fr"
  // written before "de", "de" is taken.
  std::map<std::string, const XMLElement*> texts;
  for (const XMLElement* text = firstText; text != nullptr; text = text->NextSiblingElement("Text")) {
    const char* language = text->Attribute("language");
    if (language == nullptr) {
      return Fail(2, "There is no \"language\" attribute for the \"Text\" node.", text);
    }
    if (*language == '\0') {
      return Fail(3, "\"\" is an invalid value for the attribute \"language\".", text);
    }
    // A repeated language fails the parse even when that language would not have been chosen.
    if (!texts.emplace(language, text).second) {
      return Fail(3, "There is already a \"Text\" defined with the \"language\" = " + Quoted(language) + ".",
                  text);
    }
  }
  if (texts.empty()) {
    return Fail(4, "The TextElementMap is empty.", entry);
  }

  const XMLElement* chosen = nullptr;
  auto useDefaultOrFirst = [&] {
    auto english = texts.find("en");
    if (english != texts.end()) {
      Warn("The default language \"en\" will be used for" + ofEntry, english->second);
      chosen = english->second;
    } else {
      auto first = texts.begin();
      Warn("The language " + Quoted(first->first) + " will be used for" + ofEntry, first->second);
      chosen = first->second;
    }
  };
  if (m_language != nullptr) {
    // The comparison is exact, so "EN" does not find "en".
    auto match = texts.find(m_language);
    if (match != texts.end()) {
      chosen = match->second;
    } else {
      Warn(
          "There is no \"Text\" node found that matches the language " + Quoted(m_language) + " in" + ofEntry,
          entry);
      // Asked for "es" with only "de" and "fr" present, the entry gets three warnings: no match,
      // no "en", and the use of "de".
      if (texts.count("en") == 0) {
        Warn("There is no \"Text\" node found that matches the default language \"en\" in" + ofEntry, entry);
      }
      useDefaultOrFirst();
    }
  } else if (texts.size() == 1) {
    chosen = texts.begin()->second;
  } else {
    Warn("The node \"Entry\" with the attribute \"number\" = " + Quoted(number) +
             " has more than 1 \"Text\" node.",
         entry);
    useDefaultOrFirst();
  }
  if (chosen == nullptr) {
    return Fail(4, "The TextElementToUse is not set.", entry);
  }

  const XMLNode* content = chosen->FirstChild();
  // Only the first child counts, and only if it is text: an empty "Text" node, or one that starts
  // with a nested element, gives an empty string.
  const std::string text = content != nullptr && content->ToText() != nullptr ? content->Value() : "";
  if (!m_root->NewTextDeclToSubAreaStack(number, text, DIT_LITERAL)) {
    return FailedAt(chosen);
  }
  return true;
}

}  // namespace

// Returns root on every path, including failures, so the pointer says nothing about success. A
// null path is treated as an empty one.
CDITModuleInternal* ReadXmlDIT(const char* path, CDITModuleInternal* root, const char* comErrorDIT,
                               const char* language) {
  const std::string file = path != nullptr ? path : "";
  if (language != nullptr) {
    std::printf("DIT Language: %s\n", language);
  } else {
    root->AppendMessage(
        file, 0,
        "There is no language specified for the parse process. The \"Text\" nodes with the default "
        "language \"en\" or the first \"Text\" nodes will be used.");
  }
  // Set before the search for the standard DIT, which is handed the root.
  root->SetBaseFolderAndPath(file);

  CXmlReader reader(root, language);
  const std::string standard = FindStandardDIT(*root, EDITForm::xml, file, comErrorDIT, language);
  // The standard DIT first, then the DIT itself: each is named, entered and
  // read; the first that fails ends the parse.
  const auto readFile = [&](const std::string& path, int32_t nameSpace, const char* fileText,
                            const char* accessText) {
    // fileText is used as the printf format, so it must remain a fixed text with a single "%s".
    std::printf(fileText, path.c_str());
    if (root->OpenFile(path) != 0) {
      root->AddMessage(4, accessText + path);
      return false;
    }
    return reader.ReadDocument(path, nameSpace);
  };
  // An empty name means that no standard DIT applies, and reading starts with the user's file.
  if (!standard.empty() && !readFile(standard, DIT_STANDARD_NAME_SPACE, "Standard DIT File: %s\n",
                                     "Could not access the standard dit file: ")) {
    return root;
  }
  if (!readFile(file, DIT_USER_NAME_SPACE, "DIT File: %s\n", "Could not access the dit file: ")) {
    return root;
  }
  // Reached only when all reading succeeded: any message collected on the way makes the closing
  // status 1 instead of 0.
  if (root->GetMessageCount() > 0) {
    root->AddMessage(1, kDITParseWarningsText);
  } else {
    root->AddMessage(0, kDITParseOkText);
  }
  return root;
}

}  // namespace DITParser
