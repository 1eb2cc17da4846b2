// The DIT list of a DCD: the DIT file of every language that the "Header"
// constant names, the status and the DIT module of the last DIT parse.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DCD_ParserClasses_src/ParseStatus.h"
#include "DIT_APIClasses_src/DITModule.h"

namespace DCDParser {

class CDITInternal {
 public:
  explicit CDITInternal(int16_t packing);
  ~CDITInternal();
  CDITInternal(const CDITInternal&) = delete;
  CDITInternal& operator=(const CDITInternal&) = delete;

  CDIT* GetView() { return &m_oView; }

  // A null argument fails; an empty language is accepted and not stored; a
  // language already present fails.
  bool AddDIT(const char* language, const char* file);
  // Parses the DIT file of the language (the standard DIT is searched by
  // the language); the status stays valid until the next ParseDIT. Null
  // when no status, DIT module or DIT parse result can be made.
  CParseStatusInternal* ParseDIT(const char* language);
  // The text of a driver result; "" (found cleared) before a successful
  // DIT parse.
  const char* GetErrorText(int16_t qualifier, int16_t grade, int16_t code, int16_t returnCode,
                           const char* textList, char* buffer, uint32_t bufferLength, uint8_t* found) const;

  const std::map<std::string, std::string>& GetDITFiles() const { return m_oDITFiles; }
  size_t GetDITCount() const { return m_oDITFiles.size(); }
  void Clear();

 private:
  CDIT m_oView{this};
  std::unique_ptr<CParseStatusInternal> m_poStatus;
  std::map<std::string, std::string> m_oDITFiles;
  std::unique_ptr<DITParser::CDITModule> m_poDITModule;
  int16_t m_sPacking;
};

}  // namespace DCDParser
