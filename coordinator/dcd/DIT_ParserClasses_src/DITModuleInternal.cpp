/*
 * Builds the model of a DIT parse on working stacks. A New...Stack call pushes an unfinished
 * branch descriptor, area, sub-area or enumeration, further calls fill the top one, and the
 * matching Add call hands it to its owner and pops it. Sub-areas end in their area, while areas
 * and declarations end in the name space picked by the indicator, so that must be set before
 * AddBranchDescriptor or AddArea runs. Areas must be declared before they are added;
 * CheckAreaDeclaration tests the reverse once reading is over. A refused item stays on its stack,
 * and the false result is the reader's sign to stop.
 */
#include "DIT_ParserClasses_src/DITModuleInternal.h"

#include <new>

namespace DITParser {

// Both name spaces get a descriptor at once, so AddBranchDescriptor can merge into it without a
// null test and CheckAreaDeclaration finds one even for a name space no file was read into.
CDITModuleInternal::CDITModuleInternal() {
  m_oUserNameSpace.m_poBranchDescriptorInternal =
      CDITRef<CBranchDescriptorInternal>(new CBranchDescriptorInternal(this));
  m_oStdNameSpace.m_poBranchDescriptorInternal =
      CDITRef<CBranchDescriptorInternal>(new CBranchDescriptorInternal(this));
}

// The objects released here were built with a pointer to this module. Emptying the stacks and name
// spaces in the body does it while all members and the status base are still alive.
CDITModuleInternal::~CDITModuleInternal() {
  // Sub-areas see their area as parent scope, so they go first.
  m_oSubAreaStack.clear();
  m_oDITEnumStack.clear();
  m_oAreaStack.clear();
  m_oBranchDescriptorStack.clear();
  m_oStdNameSpace = CDITNameSpace();
  m_oUserNameSpace = CDITNameSpace();
}

// Null for DIT_NO_NAME_SPACE, the initial indicator, and for unknown values; AddBranchDescriptor
// and AddArea turn that into an "undefined name space" message.
CDITNameSpace* CDITModuleInternal::CurrentNameSpace() {
  switch (m_nameSpaceIndicator) {
    case DIT_STANDARD_NAME_SPACE:
      return &m_oStdNameSpace;
    case DIT_USER_NAME_SPACE:
      return &m_oUserNameSpace;
    default:
      return nullptr;
  }
}

// Decides which object receives constants and enumerations. With an area and a sub-area open the
// sub-area gets them; once AddSubAreaToAreaStack has popped it, the area does. An open declaration
// block takes precedence over both.
CDITConstantInternal* CDITModuleInternal::InnermostScope() const {
  if (!m_oBranchDescriptorStack.empty()) return m_oBranchDescriptorStack.back().get();
  if (!m_oSubAreaStack.empty()) return m_oSubAreaStack.back().get();
  if (!m_oAreaStack.empty()) return m_oAreaStack.back().get();
  return nullptr;
}

bool CDITModuleInternal::NewBranchDescriptorOnStack() {
  // The nothrow form covers only the memory of the object itself, which gives null and a level 4
  // message. A bad_alloc from inside the constructor still propagates.
  CBranchDescriptorInternal* descriptor = new (std::nothrow) CBranchDescriptorInternal(this);
  if (descriptor == nullptr) {
    AddMessage(4,
               "CDITModuleInternal::NewBranchDescriptorOnStack(): new CBranchDescriptorInternal() failed.");
    return false;
  }
  m_oBranchDescriptorStack.emplace_back(descriptor);
  return true;
}

// The declaration goes into the open block only. The name space does not see it until
// AddBranchDescriptor merges the block.
bool CDITModuleInternal::NewAreaDeclToBranchStack(const std::string& number, const std::string& areaName,
                                                  int32_t kind) {
  if (m_oBranchDescriptorStack.empty()) {
    AddMessage(4, "CDITModuleInternal::NewAreaDeclToBranchStack(): m_oBranchDescriptorStack is empty.");
    return false;
  }
  return m_oBranchDescriptorStack.back()->AddAreaDeclaration(number, areaName, kind);
}

// Merges the open block into the descriptor of the current name space, which may already hold
// declarations from earlier blocks.
bool CDITModuleInternal::AddBranchDescriptor() {
  if (m_oBranchDescriptorStack.empty()) {
    AddMessage(4, "CDITModuleInternal::AddBranchDescriptor(): m_oBranchDescriptorStack is empty.");
    return false;
  }
  CBranchDescriptorInternal* top = m_oBranchDescriptorStack.back().get();
  if (top == nullptr) {
    AddMessage(4, "CDITModuleInternal::AddBranchDescriptor(): m_oBranchDescriptorStack.top() is NULL.");
    return false;
  }
  CDITNameSpace* nameSpace = CurrentNameSpace();
  if (nameSpace == nullptr) {
    AddMessage(4, "CDITModuleInternal::AddBranchDescriptor(): undefined name space.");
    return false;
  }
  auto& target = nameSpace->m_poBranchDescriptorInternal->Declarations();
  for (const auto& [number, name] : top->Declarations()) {
    // IDs must be unique within one name space only: 7 may be declared in both the standard and
    // the user one, but a second block declaring 7 in the same one gets a level 3 message and
    // stays on the stack.
    if (target.count(number) != 0) {
      AddMessage(3, "The ID of the area declaration \"" + name + "\" is already defined.");
      return false;
    }
    target[number] = name;
  }
  // Constants and enumerations of the declaration block end with it.
  m_oBranchDescriptorStack.pop_back();
  return true;
}

// There is no stack of constants: the constant is stored directly in the innermost open scope, and
// without one it is refused.
bool CDITModuleInternal::AddDITConstantToStack(const std::string& name, const std::string& value,
                                               int32_t kind) {
  CDITConstantInternal* scope = InnermostScope();
  if (scope == nullptr) {
    AddMessage(4, "CDITModuleInternal::AddDITConstantToStack(): DIT Constant was not added.");
    return false;
  }
  return scope->AddConstant(name, value, kind);
}

bool CDITModuleInternal::NewAreaOnStack(const std::string& name) {
  CAreaInternal* area = new (std::nothrow) CAreaInternal(this, name);
  if (area == nullptr) {
    AddMessage(4, "CDITModuleInternal::NewAreaOnStack: new CAreaInternal() failed.");
    return false;
  }
  m_oAreaStack.emplace_back(area);
  return true;
}

bool CDITModuleInternal::NewSubAreaOnStack(const std::string& name) {
  // The enclosing area becomes the parent scope. It is null when no area is open; such a sub-area
  // can be built, but AddSubAreaToAreaStack refuses it.
  CAreaInternal* area = m_oAreaStack.empty() ? nullptr : m_oAreaStack.back().get();
  CSubAreaInternal* subArea = new (std::nothrow) CSubAreaInternal(this, area, name);
  if (subArea == nullptr) {
    AddMessage(4, "CDITModuleInternal::NewSubAreaOnStack: new CSubAreaInternal() failed.");
    return false;
  }
  m_oSubAreaStack.emplace_back(subArea);
  return true;
}

bool CDITModuleInternal::NewTextDeclToSubAreaStack(const std::string& number, const std::string& text,
                                                   int32_t kind) {
  if (m_oSubAreaStack.empty()) {
    AddMessage(4, "CDITModuleInternal::NewTextDeclToSubAreaStack: m_oSubAreaStack is empty.");
    return false;
  }
  return m_oSubAreaStack.back()->AddText(number, text, kind);
}

bool CDITModuleInternal::AddSubAreaToAreaStack() {
  if (m_oSubAreaStack.empty()) {
    AddMessage(4, "CDITModuleInternal::AddSubAreaToAreaStack(): m_oSubAreaStack is empty.");
    return false;
  }
  if (!m_oSubAreaStack.back()) {
    AddMessage(4, "CDITModuleInternal::AddSubAreaToAreaStack(): m_oSubAreaStack.top() is NULL.");
    return false;
  }
  if (m_oAreaStack.empty()) {
    AddMessage(4, "CDITModuleInternal::AddSubAreaToAreaStack(): m_oAreaStack is empty.");
    return false;
  }
  if (!m_oAreaStack.back()) {
    AddMessage(4, "CDITModuleInternal::AddSubAreaToAreaStack(): m_oAreaStack.top() is NULL.");
    return false;
  }
  // The pop below follows only when the area has accepted the sub-area, so a refused one is still
  // the top of its stack.
  if (!m_oAreaStack.back()->AddSubArea(m_oSubAreaStack.back().get())) {
    return false;
  }
  m_oSubAreaStack.pop_back();
  return true;
}

// Closes the open area: looks up its number by name, checks it and the end name, then files the
// area in the current name space. For example, with 3 declared as "Login", area "Login" and end
// name "End_Login" lead to number 3 and the entry m_oAreas[3]. The number is set only after every
// check has passed.
bool CDITModuleInternal::AddArea(const std::string& endName) {
  if (m_oAreaStack.empty()) {
    AddMessage(4, "CDITModuleInternal::AddArea(): m_oAreaStack is empty.");
    return false;
  }
  CAreaInternal* area = m_oAreaStack.back().get();
  if (area == nullptr) {
    AddMessage(4, "CDITModuleInternal::AddArea(): m_oAreaStack.top() is NULL.");
    return false;
  }
  CDITNameSpace* nameSpace = CurrentNameSpace();
  if (nameSpace == nullptr) {
    AddMessage(4, "CDITModuleInternal::AddArea(): undefined name space.");
    return false;
  }
  if (!nameSpace->m_poBranchDescriptorInternal) {
    AddMessage(4, "CDITModuleInternal::AddArea(): rpoBranchDescriptorInternal is NULL.");
    return false;
  }
  const auto& declarations = nameSpace->m_poBranchDescriptorInternal->Declarations();
  auto declared = declarations.begin();
  // Declarations are keyed by number, so finding a name takes a linear search; the first entry
  // with that name decides.
  while (declared != declarations.end() && declared->second != area->Name()) {
    ++declared;
  }
  if (declared == declarations.end()) {
    AddMessage(3, "Area: " + area->Name() + " is not declared.");
    return false;
  }
  const uint16_t number = declared->first;
  // The number is the key, so without this test emplace would silently keep the earlier area and
  // the new one would be lost with the pop.
  if (nameSpace->m_oAreas.count(number) != 0) {
    AddMessage(3, "Area: " + area->Name() + " is already defined.");
    return false;
  }
  if (endName != "End_" + area->Name()) {
    AddMessage(2, "\"" + area->Name() + "\" is syntactical incorrect.");
    return false;
  }
  area->SetNumber(number);
  // The name space takes its reference before the stack gives up its own, so the area is held
  // throughout.
  nameSpace->m_oAreas.emplace(number, m_oAreaStack.back());
  m_oAreaStack.pop_back();
  return true;
}

// The enumeration gets only its type name here and has no owner until AddDITEnum.
bool CDITModuleInternal::NewDITEnumToStack(const std::string& typeName) {
  CDITEnumInternal* enumeration = new (std::nothrow) CDITEnumInternal(this, typeName);
  if (enumeration == nullptr) {
    AddMessage(4, "CDITModuleInternal::NewDITEnumToStack: new CDITEnumInternal() failed.");
    return false;
  }
  m_oDITEnumStack.emplace_back(enumeration);
  return true;
}

// Needs both an open enumeration and an open scope, because the member is added through the scope,
// which is passed the enumeration as well.
bool CDITModuleInternal::AddEnumMemberToEnumStack(const std::string& name, const std::string& value,
                                                  int32_t kind) {
  if (m_oDITEnumStack.empty()) {
    AddMessage(4, "CDITModuleInternal::AddEnumMemberToEnumStack(): m_oDITEnumStack is empty.");
    return false;
  }
  if (!m_oDITEnumStack.back()) {
    AddMessage(4, "CDITModuleInternal::AddEnumMemberToEnumStack(): m_oDITEnumStack.top() is NULL.");
    return false;
  }
  CDITConstantInternal* scope = InnermostScope();
  if (scope == nullptr) {
    AddMessage(4, "CDITModuleInternal::AddEnumMemberToEnumStack(): DIT enumeration constant was not added.");
    return false;
  }
  return scope->AddEnumMember(*m_oDITEnumStack.back().get(), name, value, kind);
}

// The scope is determined again here, so the same scope must be innermost as when the members were
// added. The enumeration is popped only once that scope has accepted it.
bool CDITModuleInternal::AddDITEnum() {
  if (m_oDITEnumStack.empty()) {
    AddMessage(4, "CDITModuleInternal::AddDITEnum(): m_oDITEnumStack is empty.");
    return false;
  }
  if (!m_oDITEnumStack.back()) {
    AddMessage(4, "CDITModuleInternal::AddDITEnum(): m_oDITEnumStack.top() is NULL.");
    return false;
  }
  CDITConstantInternal* scope = InnermostScope();
  if (scope == nullptr) {
    AddMessage(4, "CDITModuleInternal::AddDITEnum(): DIT enum was not added.");
    return false;
  }
  if (!scope->AddDITEnum(m_oDITEnumStack.back().get())) {
    return false;
  }
  m_oDITEnumStack.pop_back();
  return true;
}

// Tests that each declared area was defined; the opposite case cannot arise, since AddArea refuses
// undeclared areas. Run it only after all files are read. The standard name space comes first, and
// the first unresolved declaration ends the check, so at most one is reported. A name space
// without declarations passes.
bool CDITModuleInternal::CheckAreaDeclaration() {
  const struct {
    const CDITNameSpace* nameSpace;
    const char* missing;
  } nameSpaces[] = {
      {&m_oStdNameSpace,
       "CDITModuleInternal::CheckAreaDeclaration(): m_oStdNameSpace.m_poBranchDescriptorInternal is NULL."},
      {&m_oUserNameSpace,
       "CDITModuleInternal::CheckAreaDeclaration(): m_oUserNameSpace.m_poBranchDescriptorInternal is NULL."},
  };
  for (const auto& entry : nameSpaces) {
    if (!entry.nameSpace->m_poBranchDescriptorInternal) {
      AddMessage(4, entry.missing);
      return false;
    }
    for (const auto& [number, name] : entry.nameSpace->m_poBranchDescriptorInternal->Declarations()) {
      if (entry.nameSpace->m_oAreas.count(number) == 0) {
        AddMessage(3, "Area declaration \"" + name + "\" could not be resolved.");
        return false;
      }
    }
  }
  return true;
}

const std::string* CDITModuleInternal::FindText(int32_t nameSpace, uint16_t area, int32_t kind,
                                                uint16_t entry) const {
  // Any indicator other than DIT_STANDARD_NAME_SPACE selects the user name space.
  const CDITNameSpace& space = nameSpace == DIT_STANDARD_NAME_SPACE ? m_oStdNameSpace : m_oUserNameSpace;
  auto found = space.m_oAreas.find(area);
  if (found == space.m_oAreas.end()) {
    return nullptr;
  }
  // The kind selects the sub-area within the area, and the entry number then selects the text
  // within that sub-area.
  const CSubAreaInternal* subArea = found->second->FindSubArea(kind);
  return subArea != nullptr ? subArea->FindText(entry) : nullptr;
}

}  // namespace DITParser
