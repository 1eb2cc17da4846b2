// The actions of the DCD grammar: each builds a piece of the object model
// of the parse root through the root's working stacks. An action that
// answers false ends the parse; it has reported why (a message in the
// parse status, or a line on standard output where the object model has
// already worded the message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DCD_ParserClasses_src/DCDInternal.h"

namespace DCDGrammar {

class CDCDActions {
 public:
  enum EFuncBlock { eFuncModule, eFuncInterface, eFuncOperation };
  // How a value was written in the DCD.
  enum ELiteralForm {
    eInteger,
    eNegativeInteger,
    eFloat,
    eNegativeFloat,
    eCharacter,
    eString,
    eConstantName,
    eDefaultLabel,
  };
  enum ESimpleType {
    eOctet,
    eUnsignedShort,
    eUnsignedLong,
    eShort,
    eLong,
    eFloat32,
    eDouble,
    eChar,
    eBoolean
  };

  explicit CDCDActions(DCDParser::CDCDInternal* root) : m_root(*root) {}

  // Flags and selectors.
  void SetDeclarationKind(int32_t kind) { m_root.m_eInstanceDecl = kind; }
  void SetIREFPossible(bool set) { m_root.m_ucIREFPossible = set ? 1 : 0; }
  void SetTypedef(bool set) { m_root.m_ucTypedef = set ? 1 : 0; }
  void SetSwitchType(bool set) { m_root.m_ucSwitchType = set ? 1 : 0; }
  void SetNested(bool set) { m_root.m_ucNested = set ? 1 : 0; }
  void SetValiditySelector(int32_t selector) { m_root.m_lValiditySelector = selector; }

  // File level.
  bool AddTypesToRoot();
  bool AddConstToRoot();
  bool AddInterfaceToRoot();
  bool AddOperationToRoot();
  bool AddModuleToRoot();
  bool CheckStacks();

  // Modules.
  bool ModuleDefinition(const char* name);
  bool AddTypeToModule();
  bool AddInitiateParamToModule();
  bool AddConstToModule();
  bool AddInterfaceToModule();
  bool AddOperationToModule();
  bool AddModuleToModule();

  // Interfaces and operations.
  bool ForwardInterfaceDecl(const char* name, bool isAbstract);
  bool InterfaceDefinition(const char* name, bool isAbstract);
  bool InheritanceInterfaceName(const char* name);
  bool AddInstancesToInterface();
  bool AddOperationToInterface();
  bool OperationHeader(const char* name, bool isVirtual);
  bool AddForwardOpDecl();
  bool AddOpParamToOperation();

  // Attribute and parameter declarations.
  bool CreateAttrDeclInstance();
  bool CreateAttrDeclCopy();
  bool AddIBlockToAttrDecl();

  // Function IDs and text blocks. A null literal takes the constant on top
  // of the constant stack.
  bool FunctionID(EFuncBlock block, const char* literal);
  bool SetFuncBlockIBlock(EFuncBlock block);
  bool PushIBlock();
  bool DeleteIBlock();
  bool SetTextList(int32_t textKind);
  bool DitLiteral(const char* literal);
  bool DitConstant();

  // Typedefs.
  bool AddTypeNameToTypeDecl();
  bool CreateTypeCopy();
  bool AddIBlockToTypeDecl();

  // Constants and initialisers.
  bool CreateConstInstance();
  bool PushCopyOnStack();
  bool CheckInitDecStack();
  bool SetInitializeFlag();
  bool ConstIdentifier(const char* name);
  bool InitVarWithConstIdent();
  bool PushNextSeqInstance();
  bool Constant(const char* literal, ELiteralForm form);
  bool CreateArrays();
  bool NextListElement();
  bool CheckIfSeqOrArray();
  bool DestroyArray();
  bool NameOfVarToInit(const char* name);
  bool AddIBlockToStructUnionMember();
  bool PopStructOrUnion();

  // Data types.
  bool SimpleTypespec(ESimpleType type);
  bool TypespecIdentifier(const char* name);
  bool CreateNewType(DCDParser::EDataTypeKind kind);
  bool NameTopType(const char* name, DCDParser::EDataTypeKind kind);
  bool EnumEntry(const char* name, const char* literal, bool fromConstant);
  bool AddDeclToStructMember();
  bool AddIBlockToStructElement();
  bool AddMemberToStruct();
  bool SwitchTypespecIdentifier(const char* name);
  bool AddSwitchTypespecToUnion();
  bool CaseLabel(const char* literal, ELiteralForm form);
  bool AddDeclaratorToUnion();
  bool AddIBlockToUnionElement();
  bool AddMemberToUnion();
  bool AddTypespecToSeq();
  bool SequenceMaxLength(const char* literal);

  // Declarators and value ranges.
  bool CreateDeclarator(const char* name);
  bool Index(const char* literal);
  bool ValConstant(const char* literal, ELiteralForm form);

  // Why the last action that only printed its refusal refused, as the
  // printed line says it (or more precisely); empty when none did. A parse
  // that such an action stopped names it in its status.
  const std::string& LastRefusal() const { return m_oLastRefusal; }

 private:
  bool Internal(const std::string& text);
  bool Semantic(const std::string& text);
  bool Printed(const char* format, ...) __attribute__((format(printf, 2, 3)));

  DCDParser::CDataTypeInternal* LookupType(const std::string& name);
  DCDParser::CInstanceInternal* LookupConstant(const std::string& name);
  DCDParser::CDataTypeInternal* CopyType(DCDParser::CDataTypeInternal* source);
  DCDParser::CDataTypeArrayInternal* MakeArray(DCDParser::CDataTypeInternal* element,
                                               const DCDParser::CDeclarator& declarator);
  // Adds the declarator's dimensions to the member type in place.
  bool WrapMemberArray(const char* arrayRefused);
  bool GrowSequence(DCDParser::CInstanceInternal* target, const char* noElementType);
  bool OpenElementList(const char* noElementType);
  DCDParser::CDataTypeInternal* OwnMemberType(DCDParser::CIBlockInternal* member, bool unionMember);
  DCDParser::CIFuncBase* FuncBlock(EFuncBlock block) const;
  bool AddTypes(bool toModule);

  DCDParser::CDCDInternal& m_root;
  // Every open brace list: the index of its target on the instance stack,
  // and for an array target the array and the element the list comes to
  // next. An element's target is made only when the list reaches it.
  struct SOpenList {
    size_t depth;
    DCDParser::CInstanceInternal* array;
    uint32_t next;
  };
  bool PushNextArrayElement(SOpenList& list);
  std::vector<SOpenList> m_oOpenLists;
  // The identifier of a union's switch type named no type.
  bool m_bSwitchTypeMissing = false;
  // The base types of SimpleTypespec, by ESimpleType, as found.
  DCDParser::CDataTypeInternal* m_apBaseTypes[eBoolean + 1] = {};
  std::string m_oLastRefusal;
};

}  // namespace DCDGrammar
