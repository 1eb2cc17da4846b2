// The parse root of a DIT parse: the standard and the user name space of
// areas, the working stacks of the readers, and the status of the parse.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DIT_ParserClasses_src/DITModel.h"
#include "DIT_ParserClasses_src/DIT_ParseStatusInternal.h"

namespace DITParser {

// Name space indicators.
enum : int32_t { DIT_NO_NAME_SPACE = 0, DIT_STANDARD_NAME_SPACE = 1, DIT_USER_NAME_SPACE = 2 };

struct CDITNameSpace {
  CDITRef<CBranchDescriptorInternal> m_poBranchDescriptorInternal;
  std::map<uint16_t, CDITRef<CAreaInternal>> m_oAreas;
};

class CDITModuleInternal : public CDITParseStatusInternal {
 public:
  CDITModuleInternal();
  ~CDITModuleInternal() override;

  void SetNameSpaceIndicator(int32_t indicator) { m_nameSpaceIndicator = indicator; }
  int32_t GetNameSpaceIndicator() const { return m_nameSpaceIndicator; }

  // Model operations of the readers: true on success, false after the
  // failure was recorded in the status.
  bool NewBranchDescriptorOnStack();
  bool NewAreaDeclToBranchStack(const std::string& number, const std::string& areaName, int32_t kind);
  bool AddBranchDescriptor();
  bool AddDITConstantToStack(const std::string& name, const std::string& value, int32_t kind);
  bool NewAreaOnStack(const std::string& name);
  bool NewSubAreaOnStack(const std::string& name);
  bool NewTextDeclToSubAreaStack(const std::string& number, const std::string& text, int32_t kind);
  bool AddSubAreaToAreaStack();
  bool AddArea(const std::string& endName);
  bool NewDITEnumToStack(const std::string& typeName);
  bool AddEnumMemberToEnumStack(const std::string& name, const std::string& value, int32_t kind);
  bool AddDITEnum();
  bool CheckAreaDeclaration();

  // The text at an address; null when the area, sub-area or entry is absent.
  const std::string* FindText(int32_t nameSpace, uint16_t area, int32_t kind, uint16_t entry) const;

  const CDITNameSpace& StandardNameSpace() const { return m_oStdNameSpace; }
  const CDITNameSpace& UserNameSpace() const { return m_oUserNameSpace; }

 private:
  CDITNameSpace* CurrentNameSpace();
  // Top of the branch descriptor stack, else of the sub-area stack, else of
  // the area stack; null when none is open.
  CDITConstantInternal* InnermostScope() const;

  int32_t m_nameSpaceIndicator = DIT_NO_NAME_SPACE;
  CDITNameSpace m_oUserNameSpace;
  CDITNameSpace m_oStdNameSpace;
  std::vector<CDITRef<CBranchDescriptorInternal>> m_oBranchDescriptorStack;
  std::vector<CDITRef<CAreaInternal>> m_oAreaStack;
  std::vector<CDITRef<CSubAreaInternal>> m_oSubAreaStack;
  std::vector<CDITRef<CDITEnumInternal>> m_oDITEnumStack;
};

}  // namespace DITParser
