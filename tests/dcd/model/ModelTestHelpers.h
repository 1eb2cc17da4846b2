// Builds pieces of a DCD object model the way the grammar's actions do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DCD_ParserClasses_src/DCDInternal.h"

namespace dcdtest {

using namespace DCDParser;

// A root with the base types and constants of a parse.
inline std::unique_ptr<CDCDInternal> MakeRoot(int32_t gdiVersion = eGDI43, int16_t packing = 1,
                                              uint8_t checkVersion = 1) {
  // The version and packing are fixed when the root is built, while the GDI version is set
  // afterwards, before any base type is declared. A failed declaration is only recorded as a test
  // failure, so the root is returned either way.
  auto root = std::make_unique<CDCDInternal>(nullptr, nullptr, nullptr, checkVersion, packing);
  root->SetGDIVersion(gdiVersion);
  EXPECT_TRUE(root->DeclareBaseTypes());
  EXPECT_TRUE(root->DeclareBaseConstants());
  return root;
}

// Looks the type up by name in the root, so the root must already have its base types, as MakeRoot
// gives it. An unknown name fails the test but still returns null to the caller.
inline CDataTypeInternal* Base(CDCDInternal& root, const char* name) {
  CDataTypeInternal* type = root.FindDataType(name);
  EXPECT_NE(type, nullptr) << name;
  return type;
}

// A struct type with the given members, laid out as it is filled.
inline CDataTypeStructInternal* MakeStruct(
    CDCDInternal& root, const std::string& name,
    const std::vector<std::pair<std::string, CDataTypeInternal*>>& members) {
  auto* type = new CDataTypeStructInternal(&root);
  // An empty name leaves the struct without one.
  if (!name.empty()) type->SetName(name.c_str(), false);
  for (const auto& [memberName, memberType] : members) {
    auto* element = new CElementInternal(&root, memberName);
    element->SetDataType(memberType);
    // The member's type is set before this call because the struct is laid out as each member
    // arrives. A refused element was not taken over, so it is deleted here, and the loop goes on
    // with the next member.
    if (!type->SetStructElement(element)) {
      ADD_FAILURE() << "member " << memberName;
      delete element;
    }
  }
  return type;
}

inline CDataTypeSequenceInternal* MakeSequence(CDCDInternal& root, CDataTypeInternal* element,
                                               uint32_t maxLength = 0) {
  auto* type = new CDataTypeSequenceInternal(&root);
  type->SetElementType(element);
  // Zero means that no maximum is set at all. Any other length is passed as decimal text, so 16
  // becomes "16", the form in which a literal arrives from a parse.
  if (maxLength != 0) type->SetMaxLengthFromLiteral(std::to_string(maxLength).c_str(), eLiteralUnsigned);
  return type;
}

inline CDataTypeArrayInternal* MakeArray(CDCDInternal& root, CDataTypeInternal* element,
                                         std::vector<int32_t> dimensions) {
  auto* type = new CDataTypeArrayInternal(&root);
  EXPECT_TRUE(type->SetDimensions(dimensions));
  EXPECT_TRUE(type->SetElementType(element));
  // The array takes the name of its element type, so an array made from a type named "long" is
  // itself named "long".
  type->SetName(element->GetName().c_str(), false);
  return type;
}

// Only builds the case with its type and label; adding it to a union is left to the caller. The
// label is text, read according to the literal kind, which is unsigned unless the caller says
// otherwise.
inline CUnionElementInternal* MakeCase(CDCDInternal& root, const std::string& name, CDataTypeInternal* type,
                                       const char* label, int32_t literalKind = eLiteralUnsigned) {
  auto* element = new CUnionElementInternal(&root, name);
  element->SetDataType(type);
  element->SetCaseLabelFromLiteral(label, literalKind);
  return element;
}

// A constant of the type, held by the root's constant table.
inline CConstantInternal* MakeConstant(CDCDInternal& root, const std::string& name, CDataTypeInternal* type) {
  auto* constant = new CConstantInternal(&root, type);
  EXPECT_TRUE(constant->SetInstanceName(name.c_str()));
  // The constant has memory from here on but no value; a caller that needs one writes it
  // afterwards, for example with SetMember.
  EXPECT_TRUE(constant->AllocMemory());
  return constant;
}

// Sets a member (struct element by name path "a.b") from a literal through
// a temporary view, as the grammar's initialiser does.
inline bool SetMember(CInstanceInternal& owner, const std::string& member, const char* literal,
                      int32_t literalKind) {
  // The path is resolved twice, once for the address and once for the type. If either is missing,
  // nothing is written and the result is false.
  uint8_t* address = owner.GetMemberDataPointer(member);
  CDataTypeInternal* type = owner.GetMemberType(member);
  if (address == nullptr || type == nullptr) return false;
  // The view is laid over the owner's own bytes and allocates none, so the literal is written
  // straight into the owner and stays there when the view ends.
  CInstanceInternal view(owner.GetDCDInternal(), type, owner.GetName(), address);
  return view.InitializeFromLiteral(literal, literalKind);
}

// Copies the bytes instead of casting the pointer, because a packed member may lie at an address
// not aligned for T. T must be trivially copyable, and sizeof(T) bytes must be readable at the
// address.
template <typename T>
T ReadAt(const uint8_t* at) {
  T value{};
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A copy of a sequence's header fields. The data pointer still refers to the sequence's own
// buffer, so it must not be freed through this record.
struct SequenceRecord {
  uint32_t allocated;
  uint32_t used;
  uint8_t* data;
};

// Each field is read at its own offset, so the record's layout need not match the one in memory.
// The values are listed in the order of the record's fields.
inline SequenceRecord ReadSequence(const uint8_t* at) {
  return {ReadAt<uint32_t>(at + kSequenceAllocatedOffset), ReadAt<uint32_t>(at + kSequenceUsedOffset),
          ReadAt<uint8_t*>(at + kSequencePointerOffset)};
}

// Function blocks and their members, made as the grammar's actions make
// them: created, named, given an ID through the used-ID registry.
inline COperationInternal* MakeOperation(CDCDInternal& root, const std::string& name, uint32_t id,
                                         bool isVirtual = false) {
  // The ID goes in as decimal text, so 7 is passed as "7". A refused ID fails the test under the
  // operation's name, yet the operation is still returned.
  auto* operation = new COperationInternal(&root, name, isVirtual ? 1 : 0);
  EXPECT_TRUE(operation->SetIDFromString(std::to_string(id).c_str())) << name;
  return operation;
}

// Gives the instance an unsigned literal as its value, when one is given.
inline void SetLiteralValue(CInstanceInternal& instance, const char* value) {
  // With no value given, the instance is neither written nor marked as set.
  if (value == nullptr) return;
  EXPECT_TRUE(instance.InitializeFromLiteral(value, eLiteralUnsigned));
  instance.MarkValueSet();
}

// An operation parameter of the declaration kind (eDeclInParam,
// eDeclOutParam, eDeclInOutParam), with an optional value.
inline COperationParamInternal* MakeOpParam(CDCDInternal& root, int32_t kind, const std::string& name,
                                            CDataTypeInternal* type, const char* value = nullptr) {
  auto* parameter = new COperationParamInternal(&root, type);
  EXPECT_TRUE(parameter->SetDirection(kind));
  EXPECT_TRUE(parameter->SetInstanceName(name.c_str()));
  SetLiteralValue(*parameter, value);
  return parameter;
}

// The parameter is made in the operation's own root, so both belong to one model. Once added it is
// the operation's; a refused one is deleted here, as no one else holds it.
inline void AddParam(COperationInternal& operation, int32_t kind, const std::string& name,
                     CDataTypeInternal* type, const char* value = nullptr) {
  COperationParamInternal* parameter = MakeOpParam(*operation.GetDCDInternal(), kind, name, type, value);
  if (!operation.AddParameter(parameter)) {
    ADD_FAILURE() << "parameter " << name;
    delete parameter;
  }
}

inline CInterfaceInternal* MakeInterface(CDCDInternal& root, const std::string& name, uint32_t id,
                                         bool isAbstract = false) {
  auto* interface = new CInterfaceInternal(&root, name, isAbstract ? 1 : 0);
  EXPECT_TRUE(interface->SetIDFromString(std::to_string(id).c_str())) << name;
  return interface;
}

// The kind is applied before the name and value. The result is attached to nothing yet;
// AddAttribute does that for plain attributes.
inline CAttParamInternal* MakeAttParam(CDCDInternal& root, const std::string& name, CDataTypeInternal* type,
                                       int32_t kind = eDeclAttribute, const char* value = nullptr) {
  auto* member = new CAttParamInternal(&root, type);
  EXPECT_TRUE(member->SetProperties(kind));
  EXPECT_TRUE(member->SetInstanceName(name.c_str()));
  SetLiteralValue(*member, value);
  return member;
}

inline void AddAttribute(CInterfaceInternal& interface, const std::string& name, CDataTypeInternal* type) {
  CAttParamInternal* member = MakeAttParam(*interface.GetDCDInternal(), name, type);
  if (!interface.AddAttParam(member)) {
    ADD_FAILURE() << "attribute " << name;
    delete member;
  }
}

// T cannot be deduced, so the caller names it. It needs a constructor taking the root and the
// type, and must be usable as a CInstanceInternal for SetLiteralValue.
template <class T>
T* MakeValued(CDCDInternal& root, const std::string& name, CDataTypeInternal* type, const char* value) {
  auto* parameter = new T(&root, type);
  EXPECT_TRUE(parameter->SetInstanceName(name.c_str()));
  SetLiteralValue(*parameter, value);
  return parameter;
}

inline CModuleInternal* MakeModule(CDCDInternal& root, const std::string& name, uint32_t id) {
  auto* module = new CModuleInternal(&root, name);
  EXPECT_TRUE(module->SetIDFromString(std::to_string(id).c_str())) << name;
  return module;
}

// The texts of the warnings recorded so far.
inline std::vector<std::string> Warnings(const CDCDInternal& root) {
  std::vector<std::string> texts;
  // Messages are numbered from 1, so with two recorded the loop reads 1 and 2.
  for (uint32_t i = 1; i <= root.GetMessageCount(); ++i) texts.push_back(root.GetMessage(i)->text);
  return texts;
}

// The whole text must match; a part of a warning is not found.
inline bool HasWarning(const CDCDInternal& root, const std::string& text) {
  const std::vector<std::string> texts = Warnings(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace dcdtest
