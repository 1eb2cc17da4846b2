/*
 * Builds the in-memory form of a description while a parser recognises it, using the stacks in
 * m_root as working memory shared by the methods. Steps that begin a type, instance, operation,
 * interface or module push it; later steps find it on top of its stack, name and fill it, and hand
 * it to its container. As a rule an object is popped once the receiver has accepted it, so a
 * refused one stays on its stack. The order of calls therefore decides which object a step meets.
 * Brace lists add a second record, m_oOpenLists, of positions in the instance stack.
 */
#include "DCDGrammar/DCDActions.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace DCDGrammar {

using namespace DCDParser;

namespace {

// Rests on the numbering of the type kinds: whatever lies from idFLOAT to idOCTET, both included,
// counts as simple. A simple kind numbered outside that range would miss the first branch of
// CopyType, and a compound kind placed inside it would be cast to CDataTypeSimpleInternal.
bool IsSimpleKind(int32_t kind) {
  return kind >= idFLOAT && kind <= idOCTET;
}

// Used for message texts. Anything other than a module or an interface falls back to the operation
// wording, as it does in FuncBlockStack and FuncBlock, so a new block kind needs its case in all
// three switches or it will be handled as an operation.
const char* FuncBlockName(CDCDActions::EFuncBlock block) {
  switch (block) {
    case CDCDActions::eFuncModule:
      return "module";
    case CDCDActions::eFuncInterface:
      return "interface";
    default:
      return "operation";
  }
}

const char* FuncBlockStack(CDCDActions::EFuncBlock block) {
  switch (block) {
    case CDCDActions::eFuncModule:
      return "m_oModuleStack";
    case CDCDActions::eFuncInterface:
      return "m_oInterfaceStack";
    default:
      return "m_oOperationStack";
  }
}

}  // namespace

// ---------------------------------------------------------------- helpers

bool CDCDActions::Internal(const std::string& text) {
  // Records the text as an internal error in the root and returns false, so that a caller can
  // refuse and report in one return statement. Callers use it chiefly when a stack is empty or its
  // top is of the wrong kind, which means the actions ran out of step with each other.
  m_root.AddMessage(PARSE_INTERNAL_ERROR, text.c_str());
  return false;
}

// The counterpart of Internal for mistakes in the description itself, such as an undeclared name
// or a value out of range.
bool CDCDActions::Semantic(const std::string& text) {
  m_root.AddMessage(PARSE_SEMANTIC_ERROR, text.c_str());
  return false;
}

// Refuses without adding a message to m_root: the text goes to standard output and is kept in
// m_oLastRefusal, replacing the text of the previous refusal. For example, the format "index: %s
// is not accepted as index!" with a line break and the argument 0 prints that line and stores it
// without the line break.
bool CDCDActions::Printed(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // vprintf uses up the argument list it is given, so the measuring call below needs a copy taken
  // before printing. The final formatting starts the list afresh, which is allowed after va_end.
  va_copy(again, arguments);
  std::vprintf(format, arguments);
  va_end(arguments);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  // A negative length means the format could not be converted, and a zero length means there is no
  // text; both leave m_oLastRefusal empty.
  m_oLastRefusal.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) {
    va_start(arguments, format);
    // The size passed is one more than the string's length because vsnprintf counts the closing
    // NUL, which falls on the terminator that std::string keeps behind its characters. With the
    // bare length the last character would be cut off.
    std::vsnprintf(m_oLastRefusal.data(), m_oLastRefusal.size() + 1, format, arguments);
    va_end(arguments);
  }
  while (!m_oLastRefusal.empty() && m_oLastRefusal.back() == '\n') m_oLastRefusal.pop_back();
  return false;
}

// Global types first, then the open modules from the innermost outwards.
CDataTypeInternal* CDCDActions::LookupType(const std::string& name) {
  // A global type wins over a type of the same name in an open module. The loop tests and then
  // decrements because size_t cannot go below zero: with two open modules it visits index 1, the
  // inner one, and then index 0.
  if (CDataTypeInternal* type = m_root.FindDataType(name)) return type;
  for (size_t i = m_root.m_oModuleStack.size(); i-- > 0;) {
    if (CDataTypeInternal* type = m_root.m_oModuleStack[i]->GetDataType(name)) return type;
  }
  return nullptr;
}

// Searches in the same order as LookupType, so a global constant hides one of the same name in an
// open module.
CInstanceInternal* CDCDActions::LookupConstant(const std::string& name) {
  if (CInstanceInternal* constant = m_root.FindConstant(name)) return constant;
  for (size_t i = m_root.m_oModuleStack.size(); i-- > 0;) {
    if (CInstanceInternal* constant = m_root.m_oModuleStack[i]->GetConstant(name)) return constant;
  }
  return nullptr;
}

// A new type of the source's kind that records the source as the type it
// was made from.
CDataTypeInternal* CDCDActions::CopyType(CDataTypeInternal* source) {
  CDCDInternal* root = &m_root;
  const int32_t kind = source->GetTypeKind();
  // The simple kinds are handled before the switch because a whole range of them shares one class.
  // Here and below the casts rely on GetTypeKind agreeing with the object's real class.
  if (IsSimpleKind(kind))
    return new CDataTypeSimpleInternal(root, static_cast<CDataTypeSimpleInternal*>(source));
  switch (kind) {
    case idSTRUCT:
      return new CDataTypeStructInternal(root, static_cast<CDataTypeStructInternal*>(source));
    case idENUM:
      return new CDataTypeEnumInternal(root, static_cast<CDataTypeEnumInternal*>(source));
    case idSEQUENCE:
      return new CDataTypeSequenceInternal(root, static_cast<CDataTypeSequenceInternal*>(source));
    case idUNION:
      return new CDataTypeUnionInternal(root, static_cast<CDataTypeUnionInternal*>(source));
    case idARRAY:
      return new CDataTypeArrayInternal(root, static_cast<CDataTypeArrayInternal*>(source));
    case idINTERFACEREF:
      return new CDataTypeInterfaceRefInternal(root, static_cast<CDataTypeInterfaceRefInternal*>(source));
    default:
      // The callers use the result without testing it for null, so a new type kind needs its case
      // above before any action can meet such a type.
      return nullptr;
  }
}

// An array of the declarator's dimensions over the element type; null when
// the element type is refused (nothing else is changed then).
CDataTypeArrayInternal* CDCDActions::MakeArray(CDataTypeInternal* element, const CDeclarator& declarator) {
  // The unique_ptr deletes the half-built array when a dimension or the element type is refused.
  // On success the caller puts the array in the element's place: with long on top of the type
  // stack and the declarator x[4], the array overwrites long there, and long is reached through
  // the array from then on.
  auto array = std::make_unique<CDataTypeArrayInternal>(&m_root);
  if (element == nullptr || !array->SetDimensions(declarator) || !array->SetElementType(element)) {
    return nullptr;
  }
  return array.release();
}

// The target must be a sequence; the callers test its kind before they come here, as the cast does
// not. A fresh element is appended and a plain instance over its data is pushed, so the next
// initialiser step finds that element on top. The sequence stays underneath and can grow again
// once the element has been consumed.
bool CDCDActions::GrowSequence(CInstanceInternal* target, const char* noElementType) {
  const auto* sequence = static_cast<const CDataTypeSequenceInternal*>(target->GetDataType());
  CDataTypeInternal* elementType = sequence->GetElementType();
  if (elementType == nullptr) return Printed("%s", noElementType);
  uint8_t* element = nullptr;
  if (!target->AppendSequenceElement(element)) return false;
  // The element carries the sequence's own name, so that a type conflict reported for one of its
  // values names the variable that the description declares.
  m_root.m_oInstanceStack.push(new CInstanceInternal(&m_root, elementType, target->GetName(), element));
  return true;
}

// A value range given on a struct or union member belongs to that member:
// a simple type that others use too is first replaced by a copy of its own
// (for an array member, its element type), so that the range does not
// change the shared type.
CDataTypeInternal* CDCDActions::OwnMemberType(CIBlockInternal* member, bool unionMember) {
  // Just one of the two pointers is set, and the flag must match the real class of the member
  // because the casts are unchecked.
  auto* structMember = unionMember ? nullptr : static_cast<CElementInternal*>(member);
  auto* unionElement = unionMember ? static_cast<CUnionElementInternal*>(member) : nullptr;
  CDataTypeInternal* type = unionMember ? unionElement->GetDataType() : structMember->GetDataType();
  if (type == nullptr) return nullptr;
  const bool array = type->GetTypeKind() == idARRAY;
  // A reference count of 1 means that this member is the sole user, so the type may be changed in
  // place. With two members of the shared type long, the count is above 1 and the member being
  // given a range moves to a copy, while the other keeps the unrestricted long. The second limit
  // of a range can then land on the copy made for the first.
  if ((IsSimpleKind(type->GetTypeKind()) || array) && type->GetReferenceCount() > 1) {
    CDataTypeInternal* own = CopyType(type);
    if (unionMember) {
      unionElement->SetDataType(own);
    } else {
      structMember->SetDataType(own);
    }
    type = own;
  }
  // The array has to be the member's own before its element type is exchanged; in the other order
  // the new element type would show up in every member that shares the array.
  if (array) {
    auto* arrayType = static_cast<CDataTypeArrayInternal*>(type);
    CDataTypeInternal* element = arrayType->GetElementType();
    if (element != nullptr && IsSimpleKind(element->GetTypeKind()) && element->GetReferenceCount() > 1) {
      std::unique_ptr<CDataTypeInternal> own(CopyType(element));
      // The copy is released to the array when the array accepts it; otherwise the unique_ptr
      // deletes it and the array keeps the element type it had. The function returns the array
      // itself, not the element type, in either case.
      if (arrayType->SetElementType(own.get())) own.release();
    }
  }
  return type;
}

// Returns the block being built, for modules the innermost open one, or null when none is open.
// FunctionID and SetFuncBlockIBlock turn the null into a message that names the stack.
CIFuncBase* CDCDActions::FuncBlock(EFuncBlock block) const {
  switch (block) {
    case eFuncModule:
      return m_root.m_oModuleStack.empty() ? nullptr : m_root.m_oModuleStack.top();
    case eFuncInterface:
      return m_root.m_oInterfaceStack.empty() ? nullptr : m_root.m_oInterfaceStack.top();
    default:
      return m_root.m_oOperationStack.empty() ? nullptr : m_root.m_oOperationStack.top();
  }
}

// ---------------------------------------------------------------- file level

// The types of one typedef (last name on top) must all be of one kind.
bool CDCDActions::AddTypes(bool toModule) {
  auto& types = m_root.m_oDataTypeStack;
  // Reads the top without a test, so both callers first make sure that the stack holds something.
  const int32_t kind = types.top()->GetTypeKind();
  // The whole stack is compared before anything is added, so a conflict of kinds leaves the root
  // and the module unchanged.
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i]->GetTypeKind() != kind) {
      return Internal(toModule ? "add_type_to_module: typeconflict with type copies!"
                               : "definition typedecl: typeconflict with type copies!");
    }
  }
  // Empties the stack from the top, which adds the names in reverse: for a typedef of A and B, B
  // is on top and goes in first, then A. If A is refused, B has already been added and A remains
  // on the stack.
  while (!types.empty()) {
    CDataTypeInternal* type = types.top();
    const bool added = toModule ? m_root.m_oModuleStack.top()->AddDataType(type) : m_root.AddDataType(type);
    if (!added) {
      return Printed(toModule ? "add_type_to_module: TypeDecl was not added!\n"
                              : "definition typedecl: TypeDecl was not added!\n");
    }
    types.pop();
  }
  return true;
}

bool CDCDActions::AddTypesToRoot() {
  if (m_root.m_oDataTypeStack.empty()) {
    return Internal("definition typedecl: g_poDCDInternal->m_oDataTypeStack is empty!");
  }
  return AddTypes(false);
}

// Takes one constant per call, unlike AddTypes, which empties its stack. The pop drops a pointer
// without deleting the object, because after a successful AddConstant the root holds it; the other
// methods that add to a container hand over in the same way.
bool CDCDActions::AddConstToRoot() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty())
    return Internal("definition constantdecl: g_poDCDInternal->m_oInstanceStack is invalid!");
  if (!m_root.AddConstant(instances.top()))
    return Printed("definition constantdecl: Constant was not added!\n");
  instances.pop();
  return true;
}

bool CDCDActions::AddInterfaceToRoot() {
  auto& interfaces = m_root.m_oInterfaceStack;
  if (interfaces.empty())
    return Internal("definition interfacedecl: g_poDCDInternal->m_oInterfaceStack is invalid!");
  if (!m_root.AddGlobalInterface(interfaces.top())) {
    return Printed("definition interfacedecl: Interface was not added!\n");
  }
  interfaces.pop();
  return true;
}

bool CDCDActions::AddOperationToRoot() {
  auto& operations = m_root.m_oOperationStack;
  if (operations.empty())
    return Internal("definition operationdecl: g_poDCDInternal->m_oOperationStack is invalid!");
  if (!m_root.AddGlobalOperation(operations.top())) {
    return Printed("definition operationdecl: Operation was not added!\n");
  }
  operations.pop();
  return true;
}

bool CDCDActions::AddModuleToRoot() {
  auto& modules = m_root.m_oModuleStack;
  if (modules.empty()) return Internal("definition module: g_poDCDInternal->m_oModuleStack is invalid!");
  if (!m_root.AddModule(modules.top())) return Printed("definition module: Module was not added!\n");
  modules.pop();
  return true;
}

// An object left on one of these stacks means that some step pushed it and no later step took it.
// The check stops at the first stack that is not empty, so one call reports one leftover at most.
bool CDCDActions::CheckStacks() {
  if (!m_root.m_oDataTypeStack.empty()) {
    return Internal("check_stacks: g_poDCDInternal->m_oDataTypeStack is not empty!");
  }
  if (!m_root.m_oDeclaratorStack.empty()) {
    return Internal("check_stacks: g_poDCDInternal->m_oDeclaratorStack is not empty!");
  }
  if (!m_root.m_oDataTypeStackForSequence.empty()) {
    return Internal("check_stacks: g_poDCDInternal->m_oDataTypeStackForSequence is not empty!");
  }
  if (!m_root.m_oConstIdentifierStack.empty()) {
    return Internal("check_stacks: g_poDCDInternal->m_oConstIdentifierStack is not empty!");
  }
  if (!m_root.m_oInstanceStack.empty()) {
    return Internal("check_stacks: g_poDCDInternal->m_oInstanceStack is not empty!");
  }
  if (!m_root.m_oElementStack.empty()) {
    return Internal("check_stacks: g_poDCDInternal->m_oElementStack is not empty!");
  }
  if (!m_root.m_oIBlockStack.empty()) {
    return Internal("check_stacks: g_poDCDInternal->m_oIBlockStack is not empty!");
  }
  return true;
}

// ---------------------------------------------------------------- modules

bool CDCDActions::ModuleDefinition(const char* name) {
  // Modules nest on this stack: the outermost open module is at index 0 and the innermost on top.
  // New types, constants and interfaces go to the top one, and AddModuleToModule or
  // AddModuleToRoot takes a module off when it is complete.
  m_root.m_oModuleStack.push(new CModuleInternal(&m_root, name));
  return true;
}

bool CDCDActions::AddTypeToModule() {
  if (m_root.m_oModuleStack.empty() || m_root.m_oDataTypeStack.empty()) {
    return Internal(
        "add_type_to_module: g_poDCDInternal->m_oDataTypeStack is g_poDCDInternal->m_oModuleStack or "
        "invalid!");
  }
  return AddTypes(true);
}

bool CDCDActions::AddInitiateParamToModule() {
  auto& instances = m_root.m_oInstanceStack;
  if (m_root.m_oModuleStack.empty() || instances.empty()) {
    return Internal(
        "add_const_to_module: g_poDCDInternal->m_oInstanceStack is g_poDCDInternal->m_oModuleStack or "
        "invalid!");
  }
  CInstanceInternal* parameter = instances.top();
  // Unlike the other additions to a module, a refusal here does not stop the parse. It is
  // therefore printed directly and not through Printed, which would also overwrite m_oLastRefusal.
  if (!m_root.m_oModuleStack.top()->AddInitiateParam(parameter)) {
    // The parameter is dropped and the parse goes on.
    std::printf("add_initiate_param_to_module: initiate_param was not added!\n");
    // The pointer leaves the stack before the object may be deleted, so that the stack does not
    // hold a dangling entry.
    instances.pop();
    parameter->DeleteIfUnreferenced();
    return true;
  }
  instances.pop();
  return true;
}

bool CDCDActions::AddConstToModule() {
  auto& instances = m_root.m_oInstanceStack;
  if (m_root.m_oModuleStack.empty() || instances.empty()) {
    return Internal(
        "add_const_to_module: g_poDCDInternal->m_oInstanceStack is g_poDCDInternal->m_oModuleStack or "
        "invalid!");
  }
  if (!m_root.m_oModuleStack.top()->AddConstant(instances.top())) {
    return Printed("add_const_to_module: constantdecl was not added!\n");
  }
  instances.pop();
  return true;
}

bool CDCDActions::AddInterfaceToModule() {
  auto& interfaces = m_root.m_oInterfaceStack;
  if (m_root.m_oModuleStack.empty() || interfaces.empty()) {
    return Internal(
        "add_interface_to_module: g_poDCDInternal->m_oInterfaceStack is g_poDCDInternal->m_oModuleStack or "
        "invalid!");
  }
  if (!m_root.m_oModuleStack.top()->AddInterface(interfaces.top())) {
    return Printed("add_interface_to_module: constantdecl was not added!\n");
  }
  interfaces.pop();
  return true;
}

bool CDCDActions::AddOperationToModule() {
  auto& operations = m_root.m_oOperationStack;
  if (m_root.m_oModuleStack.empty() || operations.empty()) {
    return Internal(
        "add_operation_to_module: g_poDCDInternal->m_oOperationStack is g_poDCDInternal->m_oModuleStack or "
        "invalid!");
  }
  if (!m_root.m_oModuleStack.top()->AddOperation(operations.top())) {
    return Printed("add_operation_to_module: operationdecl was not added!\n");
  }
  operations.pop();
  return true;
}

bool CDCDActions::AddModuleToModule() {
  auto& modules = m_root.m_oModuleStack;
  // Two entries are needed, the finished inner module on top and the module around it below. With
  // a single open module, AddModuleToRoot is the step that applies.
  if (modules.size() < 2)
    return Internal("add_module_to_module: g_poDCDInternal->m_oModuleStack is invalid!");
  CModuleInternal* inner = modules.top();
  if (inner == nullptr)
    return Internal("add_module_to_module: g_poDCDInternal->m_oModuleStack.top() is NULL!");
  // The inner module has to come off first, because the enclosing one is reached only as the new
  // top. With outer and inner stacked, the pop exposes outer; if outer refuses, inner is pushed
  // back so that it is still on the stack when the parse fails.
  modules.pop();
  if (!modules.top()->AddModule(inner)) {
    modules.push(inner);
    return Printed("add_module_to_module: module was not added!\n");
  }
  return true;
}

// ---------------------------------------------------------------- interfaces and operations

bool CDCDActions::ForwardInterfaceDecl(const char* name, bool isAbstract) {
  // The declaration goes to the innermost open module, or to the root outside modules.
  // TypespecIdentifier later searches the open modules for it to decide where a reference to a not
  // yet defined interface is kept.
  auto* declaration = new CForwardDecl(&m_root, name, isAbstract ? 1 : 0);
  const bool stored = m_root.m_oModuleStack.empty()
                          ? m_root.AddForwardDecl(declaration)
                          : m_root.m_oModuleStack.top()->AddForwardInterfaceDecl(declaration);
  // A duplicate has been reported by its container; the parse goes on.
  if (!stored) delete declaration;
  return true;
}

bool CDCDActions::InterfaceDefinition(const char* name, bool isAbstract) {
  m_root.m_oInterfaceStack.push(new CInterfaceInternal(&m_root, name, isAbstract ? 1 : 0));
  return true;
}

// The base interface must be known, at least by declaration, before the interface under
// construction may name it. An unknown name is a mistake in the description and is reported as
// such; a refusal by the interface itself is only printed.
bool CDCDActions::InheritanceInterfaceName(const char* name) {
  if (m_root.m_oInterfaceStack.empty()) {
    return Internal("inheritance_interfacename: g_poDCDInternal->m_oInterfaceStack is invalid!");
  }
  if (!m_root.IsInterfaceDeclared(name)) return Semantic(std::string(name) + " is undeclared.");
  if (!m_root.m_oInterfaceStack.top()->AddBaseInterfaceName(name)) {
    return Printed("inheritance_interfacename: AddBaseInterface returned false!\n");
  }
  return true;
}

bool CDCDActions::AddInstancesToInterface() {
  auto& instances = m_root.m_oInstanceStack;
  if (m_root.m_oInterfaceStack.empty() || instances.empty()) {
    return Internal(
        "interfacebody: g_poDCDInternal->m_oInterfaceStack or g_poDCDInternal->m_oInstanceStack is invalid!");
  }
  CInterfaceInternal* interface = m_root.m_oInterfaceStack.top();
  // Takes all instances of one declaration, last declared first: for an attribute declaration of a
  // and b, b is on top and is added before a. The instance kind chooses the list in the interface,
  // and an instance of any other kind stops the loop while it is still on the stack.
  while (!instances.empty()) {
    CInstanceInternal* instance = instances.top();
    switch (instance->GetInstanceKind()) {
      case eInstanceAttParam:
        if (!interface->AddAttParam(instance))
          return Printed("interfacebody: AttParam was not added to Interface!\n");
        break;
      case eInstanceCreateParam:
        if (!interface->AddCreateParam(instance)) {
          return Printed("interfacebody: CreateParam was not added to Interface!\n");
        }
        break;
      default:
        return Printed("interfacebody: Invalid Instance Type!\n");
    }
    instances.pop();
  }
  return true;
}

bool CDCDActions::AddOperationToInterface() {
  auto& operations = m_root.m_oOperationStack;
  if (m_root.m_oInterfaceStack.empty() || operations.empty()) {
    return Internal(
        "interfacebody: g_poDCDInternal->m_oInterfaceStack or g_poDCDInternal->m_oOperationStack is "
        "invalid!");
  }
  if (!m_root.m_oInterfaceStack.top()->AddOperation(operations.top())) {
    return Printed("interfacebody: Operation was not added to Interface!\n");
  }
  operations.pop();
  return true;
}

bool CDCDActions::OperationHeader(const char* name, bool isVirtual) {
  m_root.m_oOperationStack.push(new COperationInternal(&m_root, name, isVirtual ? 1 : 0));
  return true;
}

// The header of an operation is parsed into a full COperationInternal before it is known to be a
// mere forward declaration. This step keeps its name and virtual flag in a CForwardDecl and throws
// the operation away.
bool CDCDActions::AddForwardOpDecl() {
  auto& operations = m_root.m_oOperationStack;
  if (m_root.m_oInterfaceStack.empty() || operations.empty()) {
    return Internal("add_forward_op_decl: g_poDCDInternal->m_oInterfaceStack is invalid!");
  }
  COperationInternal* operation = operations.top();
  // Name and flag are read before the operation may be deleted two statements further on.
  auto* declaration = new CForwardDecl(&m_root, operation->GetName(), operation->IsVirtual());
  operations.pop();
  operation->DeleteIfUnreferenced();
  // By now the operation is off its stack whatever the interface answers. A refused declaration
  // has no owner and is deleted here, and in contrast to ForwardInterfaceDecl the refusal ends the
  // action with false.
  if (!m_root.m_oInterfaceStack.top()->AddForwardOperationDecl(declaration)) {
    delete declaration;
    return Printed("add_forward_op_decl: AddForwardOpDecl returned false!\n");
  }
  return true;
}

bool CDCDActions::AddOpParamToOperation() {
  auto& instances = m_root.m_oInstanceStack;
  if (m_root.m_oOperationStack.empty() || instances.empty()) {
    return Internal(
        "add_opparam_to_operation: g_poDCDInternal->m_oInterfaceStack or g_poDCDInternal->m_oInstanceStack "
        "is "
        "invalid!");
  }
  if (!m_root.m_oOperationStack.top()->AddParameter(instances.top())) {
    return Printed("add_opparam_to_operation: OperationParam was not added to Operation!\n");
  }
  instances.pop();
  return true;
}

// ---------------------------------------------------------------- attribute and parameter declarations

bool CDCDActions::CreateAttrDeclInstance() {
  // Turns the type and the declarator on top of their stacks into one instance, whose class
  // follows from m_eInstanceDecl, the kind of declaration noted in the root beforehand. Further
  // declarators of the same declaration are left to CreateAttrDeclCopy.
  auto& types = m_root.m_oDataTypeStack;
  auto& declarators = m_root.m_oDeclaratorStack;
  if (types.empty() || declarators.empty()) {
    return Internal(
        "create_attparam_instance: g_poDCDInternal->m_oDataTypeStack or g_poDCDInternal->m_oDeclaratorStack "
        "is "
        "invalid!");
  }
  CDeclarator* declarator = declarators.top();
  if (declarator->HasDimensions()) {
    CDataTypeArrayInternal* array = MakeArray(types.top(), *declarator);
    if (array == nullptr) return Printed("create_attrdecl_instance: BaseType was not set to Array!\n");
    // The array replaces its element type on the stack at once, so that it stays reachable there
    // if the kind of declaration turns out to be unknown below.
    types.top() = array;
  }
  CDataTypeInternal* type = types.top();
  const int32_t kind = m_root.m_eInstanceDecl;
  CInstanceInternal* instance = nullptr;
  switch (kind) {
    case eDeclReadOnlyAttribute:
    case eDeclAttribute:
    case eDeclReadOnlyParameter:
    case eDeclParameter: {
      auto* attParam = new CAttParamInternal(&m_root, type);
      // The four attribute and parameter kinds share one class; SetProperties derives the
      // differences between them from the kind. The operation parameters further down do the same
      // with SetDirection.
      attParam->SetProperties(kind);
      instance = attParam;
      break;
    }
    case eDeclCreateParam:
      instance = new CCreateParamInternal(&m_root, type);
      break;
    case eDeclInitiateParam:
      instance = new CInitiateParamInternal(&m_root, type);
      break;
    case eDeclInParam:
    case eDeclOutParam:
    case eDeclInOutParam: {
      auto* parameter = new COperationParamInternal(&m_root, type);
      parameter->SetDirection(kind);
      instance = parameter;
      break;
    }
    default:
      return Printed("create_attparam_instance: unknown attparam type!\n");
  }
  // From here on the instance is on its stack, so that a refused name
  // leaves it where the root disposes of it.
  types.pop();
  m_root.m_oInstanceStack.push(instance);
  if (!instance->SetInstanceName(declarator->GetName().c_str())) {
    return Printed("create_attrdecl_instance: %s is already defined!\n", declarator->GetName().c_str());
  }
  // The kind is cleared once the instance is complete, so a later declaration that fails to set
  // its own kind ends in the default case above and does not inherit this one.
  m_root.m_eInstanceDecl = eDeclNone;
  // The declarator is deleted last because the refusal message above still reads its name. After a
  // refusal it stays on its stack.
  delete declarator;
  declarators.pop();
  return true;
}

// Makes one more instance for each declarator still waiting, with the class, properties and value
// of the instance on top. With attribute a on the instance stack and the declarator b waiting, it
// pushes an attribute b with the same read-only and parameter flags.
bool CDCDActions::CreateAttrDeclCopy() {
  auto& instances = m_root.m_oInstanceStack;
  auto& declarators = m_root.m_oDeclaratorStack;
  while (!declarators.empty()) {
    if (instances.empty())
      return Internal("create_attrdecl_copy: g_poDCDInternal->m_oInstanceStack.top() is invalid!");
    CInstanceInternal* source = instances.top();
    CDeclarator* declarator = declarators.top();
    // Plain instances and constants are ruled out before anything is created. That also lets the
    // switch below treat its default case as an operation parameter.
    const int16_t sort = source->GetInstanceKind();
    if (sort != eInstanceAttParam && sort != eInstanceCreateParam && sort != eInstanceInitiateParam &&
        sort != eInstanceOperationParam) {
      return Internal("create_attrdecl_copy: InstanceID is invalid!");
    }
    CDataTypeInternal* type = source->GetDataType();
    if (declarator->HasDimensions()) {
      type = MakeArray(type, *declarator);
      if (type == nullptr) return Printed("create_attrdecl_copy: BaseType was not set to Array!\n");
    }
    CInstanceInternal* copy = nullptr;
    const char* refused = "create_attrdecl_copy: Data is not set to attparam copy!\n";
    switch (sort) {
      case eInstanceAttParam: {
        const auto* attParam = static_cast<const CAttParamInternal*>(source);
        auto* attParamCopy = new CAttParamInternal(&m_root, type);
        // SetProperties takes a declaration kind, not flags, so the kind is rebuilt from the two
        // flags of the source: read-only and parameter give eDeclReadOnlyParameter, read-only
        // alone gives eDeclReadOnlyAttribute.
        attParamCopy->SetProperties(
            attParam->IsReadOnly()
                ? (attParam->IsParameter() ? eDeclReadOnlyParameter : eDeclReadOnlyAttribute)
                : (attParam->IsParameter() ? eDeclParameter : eDeclAttribute));
        copy = attParamCopy;
        break;
      }
      case eInstanceCreateParam:
        copy = new CCreateParamInternal(&m_root, type);
        refused = "create_attrdecl_copy: Data is not set to createparam copy!\n";
        break;
      case eInstanceInitiateParam:
        copy = new CInitiateParamInternal(&m_root, type);
        refused = "create_attrdecl_copy: Data is not set to initiateparam copy!\n";
        break;
      default: {
        auto* parameterCopy = new COperationParamInternal(&m_root, type);
        // The direction is already in its stored form here, so it is passed to SetDirectionValue;
        // SetDirection expects a declaration kind such as eDeclInParam.
        parameterCopy->SetDirectionValue(static_cast<const COperationParamInternal*>(source)->GetDirection());
        copy = parameterCopy;
        break;
      }
    }
    // The copy goes on the stack before it is named or given a value, so that a refusal of either
    // leaves it there.
    instances.push(copy);
    if (!copy->SetInstanceName(declarator->GetName().c_str())) {
      return Printed("create_attrdecl_copy: %s is already defined!\n", declarator->GetName().c_str());
    }
    // Declarations without an initialiser have no value to copy.
    if (source->GetData() != nullptr && source->IsValueSet() && !copy->AssignFromInstance(source)) {
      return Printed("%s", refused);
    }
    delete declarator;
    declarators.pop();
  }
  return true;
}

bool CDCDActions::AddIBlockToAttrDecl() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty() || m_root.m_oIBlockStack.empty()) {
    return Internal(
        "add_iblock_to_attrdecl: g_poDCDInternal->m_oInstanceStack or g_poDCDInternal->m_oIBlockStack is "
        "invalid!");
  }
  const CIBlockInternal* block = m_root.m_oIBlockStack.top();
  // A block without texts is accepted and ignored, which leaves the instances as they are. The
  // block is not popped here; DeleteIBlock does that.
  if (!block->HasTextLists()) return true;
  // The texts stand once for the whole declaration, so all instances on the stack receive a copy.
  for (size_t i = 0; i < instances.size(); ++i) {
    if (!instances[i]->CopyIBlock(block))
      return Printed("add_iblock_to_attrdecl: SetIBlock returned false!\n");
  }
  return true;
}

// ---------------------------------------------------------------- function IDs and text blocks

bool CDCDActions::FunctionID(EFuncBlock block, const char* literal) {
  // The ID comes from the literal when there is one; a null literal means that ConstIdentifier has
  // put a named constant on m_oConstIdentifierStack.
  CIFuncBase* target = FuncBlock(block);
  // The texts of the failures are made only on failure: every function
  // block of a description passes here.
  const char* name = FuncBlockName(block);
  bool set = false;
  if (literal != nullptr) {
    if (target == nullptr) {
      return Internal(std::string("functionid_") + name + ": g_poDCDInternal->" + FuncBlockStack(block) +
                      " is invalid!");
    }
    set = target->SetIDFromString(literal);
  } else {
    auto& constants = m_root.m_oConstIdentifierStack;
    if (target == nullptr || constants.empty()) {
      return Internal(std::string("functionid_") + name + ": g_poDCDInternal->" + FuncBlockStack(block) +
                      " or g_poDCDInternal->m_oConstIdentifierStack is invalid!");
    }
    set = target->SetIDFromConstant(constants.top());
    // The constant is consumed whether or not it was accepted as an ID. It is not deleted, since
    // the stack merely points at a constant that the root or a module holds.
    constants.pop();
  }
  if (!set) return Printed("functionid_%s: ID is invalid!\n", name);
  return true;
}

// Copies the current text block to the module, interface or operation being built. FunctionID has
// to run before this, because the target's ID is read below.
bool CDCDActions::SetFuncBlockIBlock(EFuncBlock block) {
  CIFuncBase* target = FuncBlock(block);
  const char* name = FuncBlockName(block);
  if (target == nullptr || m_root.m_oIBlockStack.empty()) {
    return Internal(std::string("ifuncblock_") + name + ": g_poDCDInternal->" + FuncBlockStack(block) +
                    " or g_poDCDInternal->m_oIBlockStack is invalid!");
  }
  if (!target->CopyIBlock(m_root.m_oIBlockStack.top())) {
    return Printed("ifuncblock_%s: SetIBlock returned false!\n", name);
  }
  // The text area follows the block's own ID, whatever that ID is at this moment. An ID set later
  // would not reach the area through this call.
  if (!target->SetDITAreaID(target->GetID()))
    return Printed("ifuncblock_module: SetDITAreaID returned false!\n");
  return true;
}

// Opens an empty text block for SetTextList to fill. The steps that attach texts copy from the top
// block, so one block can serve several targets before DeleteIBlock removes it.
bool CDCDActions::PushIBlock() {
  m_root.m_oIBlockStack.push(new CIBlockInternal(&m_root));
  return true;
}

bool CDCDActions::DeleteIBlock() {
  auto& blocks = m_root.m_oIBlockStack;
  if (blocks.empty()) return Internal("delete_iblock_stack: g_poDCDInternal->m_oIBlockStack is invalid!");
  CIBlockInternal* block = blocks.top();
  // Popped before the deletion, so that no entry on the stack points at a block that is gone. The
  // block survives if something still refers to it.
  blocks.pop();
  block->DeleteIfUnreferenced();
  return true;
}

bool CDCDActions::SetTextList(int32_t textKind) {
  // Both tables are indexed by textKind, so their entries must stay in the order of the text kinds
  // and there must be kTextKindCount of them. A kind outside the range is refused without any
  // message.
  static constexpr const char* kRefused[] = {
      "text: SetText returned false!\n", "message: SetMessage returned false!\n",
      "_info: SetInfo returned false!\n", "_error: SetError returned false!\n",
      "_question: SetQuestion returned false!\n"};
  static constexpr const char* kStackName[] = {"_text", "_message", "_info", "_error", "_question"};
  if (textKind < 0 || textKind >= kTextKindCount) return false;
  if (m_root.m_oIBlockStack.empty() || m_root.m_oDITList.empty()) {
    return Internal(std::string(kStackName[textKind]) +
                    ": g_poDCDInternal->m_oIBlockStack or is g_poDCDInternal->m_oDITList invalid!");
  }
  const bool set = m_root.m_oIBlockStack.top()->SetTextList(textKind, m_root.m_oDITList);
  // The IDs are cleared after success and after refusal alike, so that the next text list does not
  // start with the IDs of this one.
  m_root.m_oDITList.clear();
  if (!set) return Printed("%s", kRefused[textKind]);
  return true;
}

// Collects one text ID; SetTextList takes the collected list later. The open block is not touched
// here, but requiring one catches an ID that would have no text list to go to.
bool CDCDActions::DitLiteral(const char* literal) {
  if (m_root.m_oIBlockStack.empty()) return Internal("dit: g_poDCDInternal->m_oIBlockStack is invalid!");
  uint16_t id = 0;
  if (!CIBlockInternal::ParseTextID(literal, id)) {
    return Semantic(std::string(literal) + " is out of range for dit access.");
  }
  m_root.m_oDITList.push_back(id);
  return true;
}

bool CDCDActions::DitConstant() {
  auto& constants = m_root.m_oConstIdentifierStack;
  if (m_root.m_oIBlockStack.empty() || constants.empty()) {
    return Internal(
        "dit: g_poDCDInternal->m_oIBlockStack or is g_poDCDInternal->m_oConstIdentifierStack is invalid!");
  }
  uint16_t id = 0;
  if (!CIBlockInternal::TextIDFromConstant(constants.top(), id)) {
    // The constant is still on its stack here because the message needs its name; it is popped
    // after its value has been accepted.
    return Semantic("Value of " + constants.top()->GetName() + " is out of range for dit access.");
  }
  m_root.m_oDITList.push_back(id);
  constants.pop();
  return true;
}

// ---------------------------------------------------------------- typedefs

bool CDCDActions::AddTypeNameToTypeDecl() {
  // Gives the first name of a typedef to the type on top, in place. That is why SimpleTypespec and
  // TypespecIdentifier push a copy while m_ucTypedef is set: otherwise the typedef would rename a
  // type that others use.
  auto& types = m_root.m_oDataTypeStack;
  auto& declarators = m_root.m_oDeclaratorStack;
  if (types.empty() || declarators.empty()) {
    return Internal(
        "add_type_name_to_typedecl: g_poDCDInternal->m_oDataTypeStack or g_poDCDInternal->m_oDeclaratorStack "
        "is "
        "invalid!");
  }
  CDeclarator* declarator = declarators.top();
  if (declarator->HasDimensions()) {
    CDataTypeArrayInternal* array = MakeArray(types.top(), *declarator);
    if (array == nullptr) return Printed("add_type_name_to_typedecl: BaseType was not set to Array!\n");
    types.top() = array;
  }
  if (!types.top()->SetName(declarator->GetName().c_str(), true)) {
    return Printed("add_type_name_to_typedecl: %s is already defined!\n", declarator->GetName().c_str());
  }
  delete declarator;
  declarators.pop();
  return true;
}

// Supplies the type for a further name of a typedef. The types already on the stack stay below the
// new one, so that AddTypesToRoot or AddTypeToModule can add them all together.
bool CDCDActions::CreateTypeCopy() {
  auto& types = m_root.m_oDataTypeStack;
  auto& declarators = m_root.m_oDeclaratorStack;
  if (types.empty() || declarators.empty()) {
    return Internal(
        "create_type_copy: g_poDCDInternal->m_oDataTypeStack or g_poDCDInternal->m_oDeclaratorStack is "
        "invalid!");
  }
  CDataTypeInternal* top = types.top();
  const EDataTypeKind kind = top->GetTypeKind();
  CDataTypeInternal* type = nullptr;
  if (IsSimpleKind(kind)) {
    // Each further name of a simple typedef starts from the base type.
    type = new CDataTypeSimpleInternal(&m_root, kind);
  } else if (kind == idINTERFACEREF) {
    return Printed("create_type_copy: invalid type!\n");
  } else {
    type = CopyType(top);
  }
  // Pushed before the dimensions and the name are dealt with, so that the new type is on the stack
  // if either is refused.
  types.push(type);
  CDeclarator* declarator = declarators.top();
  if (declarator->HasDimensions()) {
    // The element type gets the declarator's name as well before the array is built over it. The
    // array then takes the element's place on the stack and receives the same name below.
    type->SetName(declarator->GetName().c_str(), false);
    CDataTypeArrayInternal* array = MakeArray(type, *declarator);
    if (array == nullptr) return Printed("create_type_copy: BaseType was not set to Array!\n");
    types.top() = array;
  }
  if (!types.top()->SetName(declarator->GetName().c_str(), true)) {
    return Printed("create_type_copy: %s is already defined!\n", declarator->GetName().c_str());
  }
  delete declarator;
  declarators.pop();
  return true;
}

bool CDCDActions::AddIBlockToTypeDecl() {
  auto& types = m_root.m_oDataTypeStack;
  if (types.empty() || m_root.m_oIBlockStack.empty()) {
    return Internal(
        "add_iblock_to_typedecl: g_poDCDInternal->m_oDataTypeStack or g_poDCDInternal->m_oIBlockStack is "
        "invalid!");
  }
  const CIBlockInternal* block = m_root.m_oIBlockStack.top();
  if (!block->HasTextLists()) return true;
  // One text block applies to every name of the typedef, so each type on the stack gets a copy.
  for (size_t i = 0; i < types.size(); ++i) {
    if (!types[i]->CopyIBlock(block)) return Printed("add_iblock_to_typedecl: SetIBlock returned false!\n");
  }
  return true;
}

// ---------------------------------------------------------------- constants and initialisers

bool CDCDActions::CreateConstInstance() {
  // Creates the constant without a value. PushCopyOnStack, the initialiser steps,
  // CheckInitDecStack and SetInitializeFlag then work on it while it remains on the instance
  // stack.
  auto& types = m_root.m_oDataTypeStack;
  auto& declarators = m_root.m_oDeclaratorStack;
  if (types.empty() || declarators.empty()) {
    return Internal(
        "create_const_instance: g_poDCDInternal->m_oDataTypeStack or g_poDCDInternal->m_oDeclaratorStack is "
        "invalid!");
  }
  CDeclarator* declarator = declarators.top();
  if (declarator->HasDimensions()) {
    CDataTypeArrayInternal* array = MakeArray(types.top(), *declarator);
    if (array == nullptr) return Printed("create_const_instance: BaseType was not set to Array!\n");
    types.top() = array;
  }
  auto* constant = new CConstantInternal(&m_root, types.top());
  types.pop();
  m_root.m_oInstanceStack.push(constant);
  if (!constant->SetInstanceName(declarator->GetName().c_str())) {
    return Printed("create_const_instance: %s is already defined!\n", declarator->GetName().c_str());
  }
  delete declarator;
  declarators.pop();
  return true;
}

// Separates the declared instance from the target of its initialiser. With constant c on the stack
// the result is c and a second instance made from it; the initialiser consumes the second one, so
// that c alone remains and CheckInitDecStack can tell that the value is complete.
bool CDCDActions::PushCopyOnStack() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty()) return Internal("push_copy_on_stack: g_poDCDInternal->m_oInstanceStack is invalid!");
  // The memory must exist before the second instance is made, as that instance is built from the
  // declared one.
  if (!instances.top()->AllocMemory()) return Internal("push_copy_on_stack: Alloc Memory returned false!");
  instances.push(new CInstanceInternal(&m_root, instances.top()));
  return true;
}

// After a complete initialiser only the declared instance is left. Anything above it is a target
// that never received its value: with c and two open targets on the stack, both are removed and c
// is reported as incomplete.
bool CDCDActions::CheckInitDecStack() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty())
    return Internal("check_initdec_stack: g_poDCDInternal->m_oInstanceStack is invalid!");
  if (instances.size() == 1) return true;
  while (instances.size() > 1) {
    CInstanceInternal* extra = instances.top();
    instances.pop();
    extra->DeleteIfUnreferenced();
  }
  return Semantic(instances.top()->GetName() + " is not complete initialized.");
}

// Marks whatever is on top, so the initialiser's own targets must be gone by now.
// CreateAttrDeclCopy copies a value only from an instance that carries this mark.
bool CDCDActions::SetInitializeFlag() {
  if (m_root.m_oInstanceStack.empty()) {
    return Internal("set_initialize_flag: g_poDCDInternal->m_oInstanceStack is invalid!");
  }
  m_root.m_oInstanceStack.top()->MarkValueSet();
  return true;
}

bool CDCDActions::ConstIdentifier(const char* name) {
  CInstanceInternal* constant = LookupConstant(name);
  if (constant == nullptr) {
    std::printf("constidentifier: %s is unknown!\n", name);
    return Semantic("Identifier " + std::string(name) + " is undefined.");
  }
  // The stack receives the pointer found in the root or in an open module, not a copy. The steps
  // that use the constant pop it without deleting it.
  m_root.m_oConstIdentifierStack.push(constant);
  return true;
}

// Assigns a named constant to the current target and consumes both. On a type conflict both
// remain, as the message reads their names. The target may be deleted after it is popped; the
// constant is just dropped from the stack.
bool CDCDActions::InitVarWithConstIdent() {
  auto& constants = m_root.m_oConstIdentifierStack;
  auto& instances = m_root.m_oInstanceStack;
  if (constants.empty())
    return Internal("init_var_with_constident: g_poDCDInternal->m_oConstIdentifierStack is invalid!");
  if (instances.empty())
    return Internal("init_var_with_constident: g_poDCDInternal->m_oInstanceStack is invalid!");
  CInstanceInternal* constant = constants.top();
  CInstanceInternal* target = instances.top();
  if (!target->InitializeFromConstant(constant)) {
    return Printed("init_var_with_constident: typeconflict between %s and %s!\n", constant->GetName().c_str(),
                   target->GetName().c_str());
  }
  constants.pop();
  instances.pop();
  target->DeleteIfUnreferenced();
  return true;
}

// Prepares the target for the next value. A sequence has no place for it until an element has been
// appended, whereas any other target is ready as it stands and is left alone.
bool CDCDActions::PushNextSeqInstance() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty())
    return Internal("push_next_seq_instance: g_poDCDInternal->m_oInstanceStack is invalid!");
  if (instances.top()->GetTypeKind() != idSEQUENCE) return true;
  return GrowSequence(instances.top(),
                      "push_next_seq_instance: poDataTypeSequence->GetDataTypePtr() returned NULL!\n");
}

// Writes one literal into the target on top and removes that target, so that the enclosing object
// is on top again. The form selects how the text is read and which refusal is printed; eInteger
// takes the default case and is read as unsigned.
bool CDCDActions::Constant(const char* literal, ELiteralForm form) {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty()) return Internal("constant: g_poDCDInternal->m_oInstanceStack is invalid!");
  CInstanceInternal* target = instances.top();
  std::string text = literal;
  int32_t kind = eLiteralUnsigned;
  const char* refused = "constant -> int: typeconflict between %s and %s!\n";
  switch (form) {
    case eNegativeInteger:
      // The minus sign arrives as the form and not in the literal, so it is put back in front: 5
      // with eNegativeInteger becomes "-5", read as eLiteralNegative. Negative floats get the sign
      // in the same way but keep the ordinary float kind, since the text then carries it.
      text = "-" + text;
      kind = eLiteralNegative;
      refused = "constant -> neg int: typeconflict between %s and %s!\n";
      break;
    case eFloat:
      kind = eLiteralFloat;
      refused = "constant -> float: typeconflict between %s and %s!\n";
      break;
    case eNegativeFloat:
      text = "-" + text;
      kind = eLiteralFloat;
      refused = "constant -> neg float: typeconflict between %s and %s!\n";
      break;
    case eCharacter:
      kind = eLiteralChar;
      refused = "constant: typeconflict between %s and %s!\n";
      break;
    case eString:
      kind = eLiteralString;
      refused = "constant -> string: typeconflict between %s and %s!\n";
      break;
    default:
      break;
  }
  // On refusal the target is kept, so its name can be printed next to the text that did not fit.
  if (!target->InitializeFromLiteral(text.c_str(), kind)) {
    return Printed(refused, text.c_str(), target->GetName().c_str());
  }
  instances.pop();
  target->DeleteIfUnreferenced();
  return true;
}

// A brace list whose target is a sequence of sequences or arrays and is
// itself the target of the enclosing list stands for one new element: the
// sequence grows and the new element becomes the list's target.
bool CDCDActions::OpenElementList(const char* noElementType) {
  auto& instances = m_root.m_oInstanceStack;
  CInstanceInternal* target = instances.top();
  // The depth of the innermost open list is the index of its target, and size minus 1 is the index
  // of the top, so equality means that the top is that very target. In a constant of type sequence
  // of sequences of long, the outer brace finds no open list and does not grow the sequence, while
  // each inner brace finds the outer list's target on top and appends an inner sequence.
  if (target->GetTypeKind() != idSEQUENCE || m_oOpenLists.empty() ||
      m_oOpenLists.back().depth != instances.size() - 1) {
    return true;
  }
  const auto* sequence = static_cast<const CDataTypeSequenceInternal*>(target->GetDataType());
  if (sequence->GetElementType() == nullptr) return Printed("%s", noElementType);
  const int32_t elementKind = sequence->GetElementType()->GetTypeKind();
  // For elements of other kinds the brace does not stand for an array or sequence element, so
  // nothing is appended here. Elements that are structs or unions are appended by NameOfVarToInit.
  if (elementKind != idARRAY && elementKind != idSEQUENCE) return true;
  return GrowSequence(target, noElementType);
}

// Starts a list that has values. Take c, a sequence of sequences of long, set to {{1,2},{3}}: c is
// at index 0 and its target at index 1. The outer brace opens a list of depth 1; the first inner
// brace grows the target, puts the new element at index 2 and opens a list of depth 2.
// DestroyArray ends that list by removing index 2, and the second inner brace repeats this.
bool CDCDActions::CreateArrays() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty()) {
    return Internal("create_arrays: g_poDCDInternal->m_oInstanceStack.top() is not a array or a sequence!");
  }
  int16_t kind = instances.top()->GetTypeKind();
  if (kind != idARRAY && kind != idSEQUENCE) {
    return Internal("create_arrays: g_poDCDInternal->m_oInstanceStack.top() is not a array or a sequence!");
  }
  if (!OpenElementList("create_arrays: poDataTypeSequence->GetDataTypePtr() returned NULL!\n")) return false;
  CInstanceInternal* target = instances.top();
  // The kind is read again because OpenElementList may have pushed a new element: for a sequence
  // of arrays the top was the sequence before the call and is an array now.
  kind = target->GetTypeKind();
  if (kind == idSEQUENCE) {
    // Elements are appended as the list names them.
    m_oOpenLists.push_back({instances.size() - 1, nullptr, 0});
    return true;
  }
  // The list fills the elements in storage order; the elements it leaves
  // out keep their zeroed value without a target of their own.
  m_oOpenLists.push_back({instances.size() - 1, target, 0});
  // The first element is pushed at once so that the first value finds a target; NextListElement
  // does this for the values after it. For a[3] set to {1,2}, element 0 is pushed here, element 1
  // at the next step, and DestroyArray then ends the list with element 2 never pushed.
  return PushNextArrayElement(m_oOpenLists.back());
}

bool CDCDActions::NextListElement() {
  if (m_oOpenLists.empty()) {
    return Internal("next_list_element: g_poDCDInternal->m_oInstanceStack is invalid!");
  }
  SOpenList& list = m_oOpenLists.back();
  // A null array marks the list of a sequence or an empty list, where there is no next element to
  // push. Sequences get theirs from PushNextSeqInstance or GrowSequence.
  return list.array == nullptr || PushNextArrayElement(list);
}

// Past the last element nothing is pushed: a further value then meets the
// array itself, which refuses it.
bool CDCDActions::PushNextArrayElement(SOpenList& list) {
  // list.next is the index of the element to push, counted through the whole array from 0, so the
  // valid values run up to the element count minus 1. It is raised only after the element's
  // address has been obtained.
  const auto* array = static_cast<const CDataTypeArrayInternal*>(list.array->GetDataType());
  if (list.next >= array->GetElementCount()) return true;
  uint8_t* element = list.array->GetDataPointerByDim(list.next);
  if (element == nullptr) {
    return Printed("create_arrays: poArrayInstance->GetDataPointerByDim(ulTypeDim-1) returned NULL!\n");
  }
  ++list.next;
  m_root.m_oInstanceStack.push(
      new CInstanceInternal(&m_root, array->GetElementType(), list.array->GetName(), element));
  return true;
}

// Accepts an empty brace list and opens it as a list of its own, so that DestroyArray can close it
// like any other. Inside a list for a sequence of sequences, an inner empty list still appends one
// element, which then stays without values.
bool CDCDActions::CheckIfSeqOrArray() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty())
    return Internal("check_if_seq_or_array: g_poDCDInternal->m_oInstanceStack is invalid!");
  const int16_t kind = instances.top()->GetTypeKind();
  if (kind != idARRAY && kind != idSEQUENCE) {
    return Semantic(instances.top()->GetName() + " is not a sequence or array.");
  }
  if (!OpenElementList("create_arrays: poDataTypeSequence->GetDataTypePtr() returned NULL!\n")) return false;
  // An empty list names no element.
  m_oOpenLists.push_back({instances.size() - 1, nullptr, 0});
  return true;
}

// The targets the list opened and did not consume go, and with them the
// target of the list itself.
bool CDCDActions::DestroyArray() {
  auto& instances = m_root.m_oInstanceStack;
  // The list's target sits at index depth, so the stack must hold more than depth entries. A
  // smaller stack means that the target was consumed by another step; the list is then left open
  // and the action fails.
  if (m_oOpenLists.empty() || instances.size() <= m_oOpenLists.back().depth) {
    std::printf("destroy_array: g_poDCDInternal->m_oInstanceStack is invalid!\n");
    return Internal("destroy_array: g_poDCDInternal->m_oInstanceStack is invalid!");
  }
  const size_t depth = m_oOpenLists.back().depth;
  m_oOpenLists.pop_back();
  // With depth 1 and four instances on the stack, indexes 3, 2 and 1 are removed in that order and
  // the declared instance at index 0 remains, as CheckInitDecStack expects.
  while (instances.size() > depth) {
    CInstanceInternal* target = instances.top();
    instances.pop();
    target->DeleteIfUnreferenced();
  }
  return true;
}

// Makes the named member of the struct or union on top the next target. With p and its target on
// the stack, the name x pushes an instance over x's data; Constant consumes it, and
// PopStructOrUnion later removes the target of p.
bool CDCDActions::NameOfVarToInit(const char* name) {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty())
    return Internal("name_of_var_to_init: g_poDCDInternal->m_oInstanceStack is invalid!");
  CInstanceInternal* target = instances.top();
  if (target->GetTypeKind() == idSEQUENCE) {
    const auto* sequence = static_cast<const CDataTypeSequenceInternal*>(target->GetDataType());
    const CDataTypeInternal* elementType = sequence->GetElementType();
    if (elementType == nullptr) {
      return Printed("name_of_var_to_init: poDataTypeSequence->GetDataTypePtr() returned NULL!\n");
    }
    // A member name that meets a sequence of structs or unions begins a new element. The sequence
    // grows and its element becomes the target, so the names that follow find the struct or union
    // on top and do not grow the sequence again until PopStructOrUnion has removed it.
    if (elementType->IsStructOrUnion()) {
      if (!GrowSequence(target,
                        "name_of_var_to_init: poDataTypeSequence->GetDataTypePtr() returned NULL!\n")) {
        return false;
      }
      target = instances.top();
    }
  }
  if (!target->IsStructOrUnion()) {
    std::printf("name_of_var_to_init: g_poDCDInternal->m_oInstanceStack.top() is not a struct or union!\n");
    return Internal("name_of_var_to_init: g_poDCDInternal->m_oInstanceStack.top() is not a struct or union!");
  }
  CIBlockInternal* member = nullptr;
  CDataTypeInternal* memberType = nullptr;
  if (target->GetTypeKind() == idSTRUCT) {
    CElementInternal* element =
        static_cast<CDataTypeStructInternal*>(target->GetDataType())->GetElementByName(name);
    if (element != nullptr) memberType = element->GetDataType();
    member = element;
  } else {
    CUnionElementInternal* element =
        static_cast<CDataTypeUnionInternal*>(target->GetDataType())->GetUnionElementByName(name);
    if (element != nullptr) memberType = element->GetDataType();
    member = element;
  }
  // An unknown member is an error in the description, so it is reported as semantic, while a known
  // member without a data address is reported as internal.
  if (member == nullptr) return Semantic(std::string(name) + " is undefined.");
  uint8_t* address = target->GetMemberDataPointer(name);
  if (address == nullptr) return Internal("The data pointer of " + std::string(name) + " is NULL.");
  // The member named here receives a text block written after its value.
  m_root.m_oIBlockStackForInitializer.push(member);
  instances.push(new CInstanceInternal(&m_root, memberType, name, address));
  return true;
}

// Attaches the current text block to the member that NameOfVarToInit noted last, not to the value
// that was set. The member is popped afterwards, so a second call reaches the one noted before it.
bool CDCDActions::AddIBlockToStructUnionMember() {
  auto& members = m_root.m_oIBlockStackForInitializer;
  if (members.empty() || m_root.m_oIBlockStack.empty()) {
    return Internal(
        "add_iblock_to_struct_union_member: g_poDCDInternal->m_oIBlockStackForInitializer or "
        "g_poDCDInternal->m_oIBlockStack is invalid");
  }
  if (!members.top()->CopyIBlock(m_root.m_oIBlockStack.top())) {
    return Printed("add_iblock_to_struct_union_member: SetIBlock failed\n");
  }
  members.pop();
  return true;
}

bool CDCDActions::PopStructOrUnion() {
  auto& instances = m_root.m_oInstanceStack;
  if (instances.empty())
    return Internal("pop_struct_or_union: g_poDCDInternal->m_oInstanceStack.top() is invalid!");
  CInstanceInternal* target = instances.top();
  if (!target->IsStructOrUnion()) {
    return Printed(
        "pop_struct_or_union: g_poDCDInternal->m_oInstanceStack.top() is not a struct or a union!\n");
  }
  instances.pop();
  // Only a plain instance may be deleted here; an instance of one of the declared kinds is taken
  // off the stack but left alive.
  if (target->GetInstanceKind() == eInstancePlain) target->DeleteIfUnreferenced();
  return true;
}

// ---------------------------------------------------------------- data types

bool CDCDActions::SimpleTypespec(ESimpleType simple) {
  struct SSimple {
    const char* name;
    const char* action;
    const char* typedefAction;
  };
  // Indexed by ESimpleType, so the rows must keep the order of that enumeration. The name is the
  // key under which the root knows the type; the other two columns are used in error messages
  // alone, the last one inside a typedef.
  static constexpr SSimple kTypes[] = {
      {"octet", "bytetypespec", "inttypespec"},         {"unsigned short", "inttypespec", "inttypespec"},
      {"unsigned long", "inttypespec", "inttypespec"},  {"short", "inttypespec", "inttypespec"},
      {"long", "inttypespec", "inttypespec"},           {"float", "floattypespec", "floattypespec"},
      {"double", "floattypespec", "floattypespec"},     {"char", "chartypespec", "chartypespec"},
      {"boolean", "booleantypespec", "booleantypespec"}};
  const SSimple& entry = kTypes[simple];
  // The base types never change during a parse; each is looked up once.
  CDataTypeInternal*& base = m_apBaseTypes[simple];
  // A missing type leaves the cached pointer null, so it is looked up again at the next use. The
  // kind test behind it is a guard for the cast in CopyType.
  if (base == nullptr) base = m_root.FindDataType(entry.name);
  if (base == nullptr || !IsSimpleKind(base->GetTypeKind())) {
    if (m_root.m_ucTypedef != 0) {
      return Internal(std::string(entry.typedefAction) + ": " + entry.name + " is not defined.");
    }
    std::printf("%s: %s not found!\n", entry.action, entry.name);
    return Internal(std::string(entry.name) + " is not defined.");
  }
  // A typedef and a union's switch type get a type of their own.
  const bool switchCopy =
      m_root.m_ucSwitchType != 0 && simple != eOctet && simple != eFloat32 && simple != eDouble;
  if (m_root.m_ucTypedef != 0 || switchCopy) {
    m_root.m_oDataTypeStack.push(CopyType(base));
  } else {
    // Outside a typedef or a switch type the shared base type itself is pushed, so that all plain
    // members of type long refer to one object. OwnMemberType depends on this sharing being
    // visible in the reference count.
    m_root.m_oDataTypeStack.push(base);
  }
  return true;
}

// Resolves a type name in three stages: an existing type, then an interface already defined, then
// an interface declared ahead. The last two are tried only while m_ucIREFPossible is set, and they
// create a reference type under the interface's name.
bool CDCDActions::TypespecIdentifier(const char* name) {
  auto& types = m_root.m_oDataTypeStack;
  const bool typedefFlag = m_root.m_ucTypedef != 0;
  const bool interfaceRefs = m_root.m_ucIREFPossible != 0;
  if (CDataTypeInternal* found = LookupType(name)) {
    if (found->GetTypeKind() == idINTERFACEREF && !interfaceRefs) {
      return Semantic("Data type " + std::string(name) + " is not allowed.");
    }
    // A typedef will rename the type it finds on the stack, so it must get a copy; other uses
    // share the type that was found.
    types.push(typedefFlag ? CopyType(found) : found);
    return true;
  }
  if (!interfaceRefs) return Semantic("Data type " + std::string(name) + " is undefined.");

  // A reference to an interface: a type of its own, named by the interface,
  // kept in the module that knows the interface.
  CDataTypeInternal* base = m_root.FindDataType("InterfaceRef");
  if (base == nullptr) return Internal("Data type InterfaceRef is undefined.");
  if (base->GetTypeKind() != idINTERFACEREF)
    return Internal("The data type id InterfaceRef is not idINTERFACEREF.");
  auto& modules = m_root.m_oModuleStack;
  bool known = m_root.FindGlobalInterface(name) != nullptr;
  // known is tested before the index is lowered, so the search ends at the first open module, from
  // the innermost outwards, that has the interface.
  for (size_t i = modules.size(); !known && i-- > 0;) known = modules[i]->GetInterfaceByName(name) != nullptr;
  CModuleInternal* holder = nullptr;
  if (known) {
    if (modules.empty()) {
      return Semantic("The use of the interface reference " + std::string(name) +
                      " is not allowed outside of modules.");
    }
    // For a defined interface the reference type goes to the innermost open module, even if an
    // outer module or the root holds the interface. For a forward declaration it goes to the
    // module with the declaration.
    holder = modules.top();
  } else {
    for (size_t i = modules.size(); holder == nullptr && i-- > 0;) {
      if (modules[i]->GetForwardInterfaceDecl(name) != nullptr) holder = modules[i];
    }
    if (holder == nullptr) return Semantic("Data type " + std::string(name) + " is undeclared.");
  }
  auto* reference =
      new CDataTypeInterfaceRefInternal(&m_root, static_cast<CDataTypeInterfaceRefInternal*>(base));
  reference->SetName(name, false);
  // A refusal has been reported by the module; the type is used all the same.
  holder->AddDataType(reference);
  // A typedef renames what it gets, so it gets a type of its own and the
  // module keeps the reference under the interface's name.
  types.push(typedefFlag ? CopyType(reference) : reference);
  return true;
}

// Pushes an empty enum, struct, union or sequence that is filled while it stays on the stack.
// Types of its members or elements are pushed above it and taken off again, so it is back on top
// whenever a member is complete. Other kinds are refused without a message.
bool CDCDActions::CreateNewType(EDataTypeKind kind) {
  CDataTypeInternal* type = nullptr;
  switch (kind) {
    case idENUM:
      type = new CDataTypeEnumInternal(&m_root);
      break;
    case idSTRUCT:
      type = new CDataTypeStructInternal(&m_root);
      break;
    case idUNION:
      type = new CDataTypeUnionInternal(&m_root);
      break;
    case idSEQUENCE:
      type = new CDataTypeSequenceInternal(&m_root);
      break;
    default:
      return false;
  }
  type->SetNested(m_root.m_ucNested != 0);
  m_root.m_oDataTypeStack.push(type);
  return true;
}

// The two conditional texts serve the messages only, and any kind other than enum or struct is
// worded as a union there. The comparison with the top type uses the kind as given.
bool CDCDActions::NameTopType(const char* name, EDataTypeKind kind) {
  auto& types = m_root.m_oDataTypeStack;
  const char* action = kind == idENUM ? "enumspec" : (kind == idSTRUCT ? "structspec" : "unionspec");
  const char* word = kind == idENUM ? "enum" : (kind == idSTRUCT ? "struct" : "union");
  if (types.empty()) {
    if (kind == idSTRUCT)
      return Internal("structspec: g_poDCDInternal->m_oDataTypeStack.top() is not a struct!");
    return Internal(std::string(action) + ": g_poDCDInternal->m_oDataTypeStack is invalid!");
  }
  if (types.top()->GetTypeKind() != kind) {
    return Internal(std::string(action) + ": g_poDCDInternal->m_oDataTypeStack.top() is not a " + word + "!");
  }
  types.top()->SetName(name, false);
  return true;
}

// Adds one entry to the enum on top and also makes it a constant of type short in the open module
// or the root, so that ConstIdentifier can find the entry by its name. The value comes from a
// named constant, a literal or the enum's own next value, in that order of preference.
bool CDCDActions::EnumEntry(const char* name, const char* literal, bool fromConstant) {
  auto& types = m_root.m_oDataTypeStack;
  auto& constants = m_root.m_oConstIdentifierStack;
  if (types.empty()) return Internal("enumentry: g_poDCDInternal->m_oDataTypeStack is invalid!");
  if (types.top()->GetTypeKind() != idENUM) {
    return Internal("enumentry: g_poDCDInternal->m_oDataTypeStack.top() is not a enum!");
  }
  if (fromConstant && constants.empty()) {
    return Internal("enumentry: g_poDCDInternal->m_oConstIdentifierStack is invalid!");
  }
  auto* enumType = static_cast<CDataTypeEnumInternal*>(types.top());
  // The tests for a repeated name and for a missing constant come before anything is created, so a
  // failure up to here changes nothing.
  if (enumType->HasEnumEntry(name)) return Semantic(std::string(name) + " is already defined");
  CDataTypeInternal* shortType = m_root.FindDataType("short");
  if (shortType == nullptr) {
    return Internal("enumentry: g_poDCDInternal->GetDataTypePtrByName(\"short\") returned NULL!");
  }
  // Held by a unique_ptr because a refused name or value returns early, and the constant would
  // otherwise be lost; nothing else refers to it until the entry is made.
  std::unique_ptr<CConstantInternal> constant = std::make_unique<CConstantInternal>(&m_root, shortType);
  if (!constant->SetInstanceName(name)) return Printed("enumentry: EnumEntry %s is not set!\n", name);
  bool valued = false;
  if (fromConstant) {
    valued = constant->InitializeFromConstant(constants.top());
    // The named constant is consumed even when its value does not suit the entry.
    constants.pop();
  } else if (literal != nullptr) {
    valued = constant->InitializeFromLiteral(literal, eLiteralUnsigned);
  } else {
    valued = constant->InitializeEnumEntryValue(enumType->NextEnumValue());
  }
  if (!valued) return Printed("enumentry: EnumEntry %s is not set!\n", name);
  constant->MarkValueSet();
  CConstantInternal* entryConstant = constant.release();
  // The entry holds the constant from here on.
  auto* entry = new CEnumEntryInternal(&m_root, entryConstant);
  if (!enumType->AddEnumEntry(entry)) {
    delete entry;
    return Printed("enumentry: EnumEntry %s is not set!\n", name);
  }
  // Comes last, when the enum already holds the entry. If the root or the module refuses the
  // constant, the action fails but the entry stays in the enum.
  const bool added = m_root.m_oModuleStack.empty() ? m_root.AddConstant(entryConstant)
                                                   : m_root.m_oModuleStack.top()->AddConstant(entryConstant);
  if (!added) return Printed("enumentry: enum constant was not added!\n");
  return true;
}

// An array member is named like its element type, which must have a name.
bool CDCDActions::WrapMemberArray(const char* arrayRefused) {
  // Relies on both stacks holding something, which AddDeclToStructMember and AddDeclaratorToUnion
  // check first. A declarator without dimensions leaves the type as it is.
  auto& types = m_root.m_oDataTypeStack;
  CDeclarator* declarator = m_root.m_oDeclaratorStack.top();
  if (!declarator->HasDimensions()) return true;
  CDataTypeInternal* element = types.top();
  if (element->GetName().empty()) return Semantic("Identifier is invalid\n");
  CDataTypeArrayInternal* array = MakeArray(element, *declarator);
  if (array == nullptr) return Printed("%s", arrayRefused);
  array->SetNested(true);
  // For a member declared as long x[4] the array is named "long"; the name x goes to the struct or
  // union element and not to its type.
  array->SetName(element->GetName().c_str(), false);
  types.top() = array;
  return true;
}

// Combines the member's type and declarator into an element. With struct S below long on the type
// stack and the declarator x, the element x of type long goes to m_oElementStack and S is on top
// again. ValConstant can then add a range to x, and AddMemberToStruct puts x into S.
bool CDCDActions::AddDeclToStructMember() {
  auto& types = m_root.m_oDataTypeStack;
  auto& declarators = m_root.m_oDeclaratorStack;
  if (types.empty() || declarators.empty()) {
    return Internal(
        "add_declarator_to_struct: g_poDCDInternal->m_oDataTypeStack or g_poDCDInternal->m_oDeclaratorStack "
        "is "
        "invalid!");
  }
  if (!WrapMemberArray("add_decl_to_struct_member: BaseType was not set to Array!\n")) return false;
  CDeclarator* declarator = declarators.top();
  auto* element = new CElementInternal(&m_root, declarator->GetName());
  element->SetDataType(types.top());
  m_root.m_oElementStack.push(element);
  types.pop();
  delete declarator;
  declarators.pop();
  return true;
}

bool CDCDActions::AddIBlockToStructElement() {
  if (m_root.m_oElementStack.empty() || m_root.m_oIBlockStack.empty()) {
    return Internal(
        "add_iblock_to_struct_element: g_poDCDInternal->m_oElementStack or g_poDCDInternal->m_oIBlockStack "
        "is "
        "invalid!");
  }
  const CIBlockInternal* block = m_root.m_oIBlockStack.top();
  if (!block->HasTextLists()) return true;
  CDataTypeInternal* type = m_root.m_oElementStack.top()->GetDataType();
  if (type == nullptr || !type->CopyIBlock(block)) {
    return Printed("add_iblock_to_struct_element: SetIBlock returned false!\n");
  }
  return true;
}

bool CDCDActions::AddMemberToStruct() {
  auto& types = m_root.m_oDataTypeStack;
  auto& elements = m_root.m_oElementStack;
  if (types.empty() || elements.empty()) {
    return Internal("add_values_to_struct: g_poDCDInternal->m_oDataTypeStack or oElementStack is invalid!");
  }
  if (types.top()->GetTypeKind() != idSTRUCT) {
    return Internal("add_values_to_struct: g_poDCDInternal->m_oDataTypeStack.top() is not a struct!");
  }
  // A refused member ends the action with false and no message from here; the element remains on
  // its stack.
  if (!static_cast<CDataTypeStructInternal*>(types.top())->SetStructElement(elements.top())) return false;
  elements.pop();
  return true;
}

bool CDCDActions::SwitchTypespecIdentifier(const char* name) {
  if (CDataTypeInternal* found = LookupType(name)) {
    m_root.m_oDataTypeStack.push(found);
  } else {
    // An unknown name does not fail here: nothing is pushed and the flag carries the fact to
    // AddSwitchTypespecToUnion, which refuses the union.
    m_bSwitchTypeMissing = true;
  }
  return true;
}

bool CDCDActions::AddSwitchTypespecToUnion() {
  auto& types = m_root.m_oDataTypeStack;
  const bool missing = m_bSwitchTypeMissing;
  // Cleared as soon as it is read, so that the missing type of one union does not spoil the next.
  m_bSwitchTypeMissing = false;
  // The switch type must be on top and the union directly below it, at size minus 2. The flag is
  // tested first because with a missing switch type nothing was pushed, and the top would be the
  // union or something unrelated.
  if (missing || types.size() < 2 || types[types.size() - 2]->GetTypeKind() != idUNION) {
    return Internal("unionspec: g_poDCDInternal->m_oDataTypeStack.top() is not a union!");
  }
  CDataTypeInternal* switchType = types.top();
  types.pop();
  if (!static_cast<CDataTypeUnionInternal*>(types.top())->SetSwitchType(switchType)) {
    // The switch type had to come off to reach the union; it goes back so that a refusal leaves
    // the stack as it was found.
    types.push(switchType);
    return Printed("add_switchtypespec_to_union: switchtypespec is invalid for union!\n");
  }
  return true;
}

// Starts a union member from its label. The element is pushed before the label is set, so a
// refused label leaves it on the stack. AddDeclaratorToUnion then adds name and type, and
// AddMemberToUnion moves the element into the union.
bool CDCDActions::CaseLabel(const char* literal, ELiteralForm form) {
  auto* element = new CUnionElementInternal(&m_root);
  m_root.m_oUnionElementStack.push(element);
  bool set = false;
  switch (form) {
    case eInteger:
      set = element->SetCaseLabelFromLiteral(literal, eLiteralUnsigned);
      break;
    case eCharacter:
      set = element->SetCaseLabelFromLiteral(literal, eLiteralChar);
      break;
    case eConstantName: {
      auto& constants = m_root.m_oConstIdentifierStack;
      if (constants.empty())
        return Internal("caselabel: g_poDCDInternal->m_oConstIdentifierStack is invalid!");
      set = element->SetCaseLabelFromConstant(constants.top());
      // Popped whether or not the union element accepted it; the literal argument plays no part
      // for this form.
      constants.pop();
      break;
    }
    default:
      // All forms other than integer, character and constant name end up here and are taken as the
      // default label, whatever the literal holds.
      if (!element->SetCaseLabelFromLiteral("default", eLiteralDefault)) {
        return Printed("caselabel: default was not set to unionelement!\n");
      }
      return true;
  }
  if (!set) return Printed("caselabel: switch value was not set to unionelement!\n");
  return true;
}

bool CDCDActions::AddDeclaratorToUnion() {
  auto& types = m_root.m_oDataTypeStack;
  auto& declarators = m_root.m_oDeclaratorStack;
  if (m_root.m_oUnionElementStack.empty() || types.empty() || declarators.empty()) {
    return Internal("add_declarator_to_union: g_poDCDInternal->m_oUnionElementStack is invalid!");
  }
  if (!WrapMemberArray("add_declarator_to_union: BaseType was not set to Array!\n")) return false;
  CDeclarator* declarator = declarators.top();
  CUnionElementInternal* element = m_root.m_oUnionElementStack.top();
  // The name is set before the type, and the type is not tried when the name is refused. In either
  // failure the type and the declarator stay on their stacks.
  if (!element->SetName(declarator->GetName().c_str()) || !element->SetDataType(types.top())) {
    return Printed("add_declarator_to_union: BaseType was not set to Element!\n");
  }
  types.pop();
  delete declarator;
  declarators.pop();
  return true;
}

bool CDCDActions::AddIBlockToUnionElement() {
  if (m_root.m_oUnionElementStack.empty() || m_root.m_oIBlockStack.empty()) {
    return Internal(
        "add_iblock_to_union_element: g_poDCDInternal->m_oUnionElementStack or "
        "g_poDCDInternal->m_oIBlockStack is "
        "invalid!");
  }
  const CIBlockInternal* block = m_root.m_oIBlockStack.top();
  if (!block->HasTextLists()) return true;
  CDataTypeInternal* type = m_root.m_oUnionElementStack.top()->GetDataType();
  if (type == nullptr || !type->CopyIBlock(block)) {
    return Printed("add_iblock_to_union_element: SetIBlock returned false!\n");
  }
  return true;
}

bool CDCDActions::AddMemberToUnion() {
  auto& types = m_root.m_oDataTypeStack;
  auto& elements = m_root.m_oUnionElementStack;
  if (types.empty() || elements.empty()) {
    return Internal(
        "add_member_to_union: g_poDCDInternal->m_oDataTypeStack or g_poDCDInternal->m_oUnionElementStack is "
        "invalid!");
  }
  if (types.top()->GetTypeKind() != idUNION) {
    return Internal("add_member_to_union: g_poDCDInternal->m_oDataTypeStack.top() is not a union!\n");
  }
  // Needs an element that has passed CaseLabel and AddDeclaratorToUnion, since this step does not
  // check that it has a label or a type.
  if (!static_cast<CDataTypeUnionInternal*>(types.top())->AddUnionElement(elements.top())) return false;
  elements.pop();
  return true;
}

bool CDCDActions::AddTypespecToSeq() {
  auto& types = m_root.m_oDataTypeStack;
  auto& forSequence = m_root.m_oDataTypeStackForSequence;
  if (types.empty()) return Internal("add_typespec_to_seq: g_poDCDInternal->m_oDataTypeStack is invalid!");
  // The element type is parked on a second stack because the sequence lies beneath it. For a
  // sequence of sequences of long the types are outer, inner and long: the first call puts long
  // into inner, the second puts inner into outer, and outer remains.
  forSequence.push(types.top());
  types.pop();
  if (types.empty()) return Internal("add_typespec_to_seq: g_poDCDInternal->m_oDataTypeStack is invalid!");
  if (types.top()->GetTypeKind() != idSEQUENCE) {
    return Internal("add_typespec_to_seq: g_poDCDInternal->m_oDataTypeStack.top() is not a sequence!");
  }
  if (!static_cast<CDataTypeSequenceInternal*>(types.top())->SetElementType(forSequence.top())) {
    // A refused element type stays on the second stack, apart from the sequence it was meant for;
    // CheckStacks looks there too.
    return Printed("add_typespec_to_seq: Element is not set!\n");
  }
  forSequence.pop();
  return true;
}

bool CDCDActions::SequenceMaxLength(const char* literal) {
  auto& types = m_root.m_oDataTypeStack;
  if (types.empty()) return Internal("sequencespec: g_poDCDInternal->m_oDataTypeStack is invalid!");
  if (types.top()->GetTypeKind() != idSEQUENCE) {
    return Internal("sequencespec: g_poDCDInternal->m_oDataTypeStack.top() is not a sequence!");
  }
  auto* sequence = static_cast<CDataTypeSequenceInternal*>(types.top());
  // A literal gives the limit directly, and a null literal means the limit is the constant that
  // ConstIdentifier pushed. The constant is popped only after it was accepted, because the refusal
  // prints its name.
  if (literal != nullptr) {
    if (!sequence->SetMaxLengthFromLiteral(literal, eLiteralUnsigned)) {
      return Printed("sequencespec: %s is not accepted as maxsize!\n", literal);
    }
    return true;
  }
  auto& constants = m_root.m_oConstIdentifierStack;
  if (constants.empty())
    return Internal("sequencespec: g_poDCDInternal->m_oConstIdentifierStack is invalid!");
  if (!sequence->SetMaxLengthFromConstant(constants.top())) {
    return Printed("sequencespec: %s is not accepted as maxsize!\n", constants.top()->GetName().c_str());
  }
  constants.pop();
  return true;
}

// ---------------------------------------------------------------- declarators and value ranges

bool CDCDActions::CreateDeclarator(const char* name) {
  // The declarator waits here with its name while Index adds dimensions to it. The step that gives
  // the name to a type, an instance or a member deletes it on success.
  m_root.m_oDeclaratorStack.push(new CDeclarator(name));
  return true;
}

bool CDCDActions::Index(const char* literal) {
  auto& declarators = m_root.m_oDeclaratorStack;
  auto& constants = m_root.m_oConstIdentifierStack;
  if (literal != nullptr) {
    // Dimensions go to the declarator on top, one per call: x[2][3] takes two calls, first with 2
    // and then with 3. For a literal, a missing declarator and a refused dimension produce the
    // same message.
    if (declarators.empty() || !declarators.top()->AddDimension(literal)) {
      return Printed("index: %s is not accepted as index!\n", literal);
    }
    return true;
  }
  if (constants.empty() || declarators.empty()) {
    return Internal("index: g_poDCDInternal->m_oConstIdentifierStack is invalid!");
  }
  if (!declarators.top()->AddDimension(constants.top())) {
    return Printed("index: %s is not accepted as index!\n", constants.top()->GetName().c_str());
  }
  constants.pop();
  return true;
}

// Sets one limit of a value range. The selector kept in m_root is passed on unchanged to tell the
// type which limit is meant, so it must be set before each call.
bool CDCDActions::ValConstant(const char* literal, ELiteralForm form) {
  auto& types = m_root.m_oDataTypeStack;
  if (types.empty()) return Internal("valconstant: g_poDCDInternal->m_oDataTypeStack is invalid!");
  CDataTypeInternal* target = types.top();
  // With a struct or union on top, the range belongs to the member just declared, whose type has
  // already been moved from the type stack into its element. OwnMemberType finds it there and
  // separates it from its other users; any other type on top receives the limit itself.
  if (target->GetTypeKind() == idSTRUCT) {
    if (m_root.m_oElementStack.empty())
      return Internal("valconstant: g_poDCDInternal->m_oElementStack is invalid");
    target = OwnMemberType(m_root.m_oElementStack.top(), false);
  } else if (target->GetTypeKind() == idUNION) {
    if (m_root.m_oUnionElementStack.empty()) {
      return Internal("valconstant: g_poDCDInternal->m_oUnionElementStack is invalid");
    }
    target = OwnMemberType(m_root.m_oUnionElementStack.top(), true);
  }
  if (target == nullptr) return Internal("valconstant: g_poDCDInternal->m_oDataTypeStack is invalid!");
  const int32_t selector = m_root.m_lValiditySelector;
  bool set = false;
  if (form == eConstantName) {
    auto& constants = m_root.m_oConstIdentifierStack;
    if (constants.empty()) return Internal("valconstant: g_poDCDInternal->m_oDataTypeStack is invalid!");
    set = target->SetValidityFromConstant(constants.top(), selector);
    // Popped only on success, since the refusal below reads the constant's name from the top of
    // the stack.
    if (set) constants.pop();
  } else {
    std::string text = literal;
    int32_t kind = eLiteralUnsigned;
    switch (form) {
      case eNegativeInteger:
        text = "-" + text;
        kind = eLiteralNegative;
        break;
      case eFloat:
        kind = eLiteralFloat;
        break;
      case eNegativeFloat:
        text = "-" + text;
        kind = eLiteralFloat;
        break;
      case eCharacter:
        kind = eLiteralChar;
        break;
      default:
        break;
    }
    set = target->SetValidityFromLiteral(text.c_str(), selector, kind);
  }
  if (!set) {
    // Called for its printed line only. The text it leaves in m_oLastRefusal is replaced below by
    // one that names the value and the type.
    Printed("valconstant: invalid type %s\n", target->GetName().c_str());
    // The value is shown as the description wrote it: a constant by its name, a negative number
    // with the sign put back, so that 5 with eNegativeInteger appears as -5.
    const std::string value = form == eConstantName ? m_root.m_oConstIdentifierStack.top()->GetName()
                              : form == eNegativeInteger || form == eNegativeFloat ? "-" + std::string(literal)
                                                                                   : std::string(literal);
    m_oLastRefusal = value + " is not accepted as a limit of the value range of " + target->GetName() + ".";
    return false;
  }
  return true;
}

}  // namespace DCDGrammar
