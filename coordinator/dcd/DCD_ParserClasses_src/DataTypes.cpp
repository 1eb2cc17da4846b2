/*
 * Builds the data types of a parsed DCD and works out where their values lie in a flat byte
 * buffer. Struct, union, sequence and interface reference layouts go through AlignField for
 * placing a field and RoundUpSize for the trailing padding, with the packing taken from the root
 * object. Types are filled step by step: elements, entries, dimensions or a switch type are
 * checked first and stored if they fit, and a refused step answers false. A typedef is a second
 * object that copies the layout data or range and shares the element objects of the type it
 * aliases. When the size of interface references changes, Relayout runs through the contained
 * types first and then recomputes the containers, with a shared set of finished types.
 */
#include "DataTypes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "DCDInternal.h"
#include "Instance.h"
#include "ObjectTables.h"
#include "ParserHelpers.h"

namespace DCDParser {

// idBOOLEAN and idENUM are left out although ToWidth gives them an integer width, so code that
// accepts them, such as SetSwitchType, has to test for them itself.
bool IsIntegerKind(int32_t kind) {
  return kind == idCHAR || kind == idLONG || kind == idSHORT || kind == idULONG || kind == idUSHORT ||
         kind == idOCTET;
}

bool IsNumericKind(int32_t kind) {
  return IsIntegerKind(kind) || kind == idFLOAT || kind == idDOUBLE;
}

namespace {

// An integer value truncated to the width and signedness of the kind.
int64_t ToWidth(int64_t value, int32_t kind) {
  // A value outside the kind's range wraps instead of being clamped: 200 as idCHAR becomes -56,
  // and -1 as idUSHORT becomes 65535.
  switch (kind) {
    case idCHAR:
      return static_cast<int8_t>(value);
    case idOCTET:
    case idBOOLEAN:
      return static_cast<uint8_t>(value);
    case idSHORT:
    case idENUM:
      return static_cast<int16_t>(value);
    case idUSHORT:
      return static_cast<uint16_t>(value);
    case idLONG:
      return static_cast<int32_t>(value);
    case idULONG:
      return static_cast<uint32_t>(value);
    default:
      return value;
  }
}

}  // namespace

// The second modulo keeps a size that is already a multiple unchanged: 10 with alignment 4 gives
// 10 + 2 = 12, while 8 gives 8 + (4 % 4) = 8. An alignment of 0 counts as 1. The sum is formed in
// 64 bits so that overflow is seen, and rounded is left untouched on failure.
bool RoundUpSize(uint32_t size, uint16_t alignment, uint32_t& rounded) {
  if (alignment == 0) alignment = 1;
  const uint64_t value = static_cast<uint64_t>(size) + (alignment - size % alignment) % alignment;
  if (value > std::numeric_limits<uint32_t>::max()) return false;
  rounded = static_cast<uint32_t>(value);
  return true;
}

// Places one field and advances the running offset to its end. With size 4, natural alignment 4,
// packing 2 and a running offset of 3, the effective alignment is 2, the field lands at 4 and the
// running offset becomes 8. The offsets are written on success only, but runningMaxAlignment may
// already be raised when false is returned, so callers pass a working copy and store it after
// success.
bool AlignField(uint32_t size, uint16_t naturalAlignment, uint16_t& runningMaxAlignment,
                uint32_t& runningOffset, int16_t packing, uint32_t& fieldOffset) {
  uint16_t effective = naturalAlignment == 0 ? 1 : naturalAlignment;
  // Packing can lower an alignment but not raise it; a packing of 0 or less leaves the natural
  // alignment in force.
  if (packing > 0 && static_cast<uint16_t>(packing) < effective) effective = static_cast<uint16_t>(packing);
  runningMaxAlignment = std::max(runningMaxAlignment, effective);
  uint32_t offset = 0;
  if (!RoundUpSize(runningOffset, effective, offset)) return false;
  const uint64_t end = static_cast<uint64_t>(offset) + size;
  if (end > std::numeric_limits<uint32_t>::max()) return false;
  fieldOffset = offset;
  runningOffset = static_cast<uint32_t>(end);
  return true;
}

// ---------------------------------------------------------------------------
// Base

CDataTypeInternal::CDataTypeInternal(CDCDInternal* root, EDataTypeKind kind, CDataTypeInternal* aliased)
    : CIBlockInternal(root), m_eKind(kind), m_poAliasedType(aliased) {
  // A typedef starts out with the name of the type it aliases, until SetName gives it its own.
  if (aliased != nullptr) m_oName = aliased->m_oName;
  // This runs before the derived part of the object exists, so registration must not rely on
  // virtual methods of the concrete type. The same holds for unregistering in the destructor,
  // where the derived part is already gone.
  if (root != nullptr) root->RegisterDataType(this);
}

CDataTypeInternal::~CDataTypeInternal() {
  if (m_poDCDInternal != nullptr) m_poDCDInternal->UnregisterDataType(this);
}

int16_t CDataTypeInternal::GetPacking() const {
  // Without a root the packing is 1, which places fields without padding.
  return m_poDCDInternal != nullptr ? m_poDCDInternal->GetPacking() : 1;
}

// Fallback for kinds that do not override it, which are struct and union: they refuse a limit
// silently, while enum, sequence and interface reference report an error through RefuseValidity.
bool CDataTypeInternal::SetValidityFromConstant(const CInstanceInternal*, int32_t) {
  return false;
}

bool CDataTypeInternal::SetValidityFromLiteral(const char*, int32_t, int32_t) {
  return false;
}

bool CDataTypeInternal::RefuseValidity(const char* kindName) const {
  Report(PARSE_SEMANTIC_ERROR, std::string("data type ") + kindName + " does not support validity.");
  return false;
}

// A refused name leaves the current one in place. Built-in types pass false for checkIdentifier
// because their names are not declared by the DCD.
bool CDataTypeInternal::SetName(const char* name, bool checkIdentifier) {
  if (name == nullptr || *name == '\0') return false;
  if (checkIdentifier && !IsIdentifierFree(name)) return false;
  m_oName = name;
  return true;
}

// ---------------------------------------------------------------------------
// Simple types

const char* CDataTypeSimpleInternal::BaseName(EDataTypeKind kind) {
  switch (kind) {
    case idFLOAT:
      return "float";
    case idDOUBLE:
      return "double";
    case idCHAR:
      return "char";
    case idBOOLEAN:
      return "boolean";
    case idLONG:
      return "long";
    case idSHORT:
      return "short";
    case idULONG:
      return "unsigned long";
    case idUSHORT:
      return "unsigned short";
    case idOCTET:
      return "octet";
    default:
      return "";
  }
}

CDataTypeSimpleInternal::CDataTypeSimpleInternal(CDCDInternal* root, EDataTypeKind kind)
    : CDataTypeInternal(root, kind, nullptr) {
  SetName(BaseName(kind), false);
  switch (kind) {
    case idFLOAT:
      // lowest() is needed here, since min() of a floating type is its smallest positive normal
      // value, not its most negative one. The step of floating kinds stays 0.
      m_dMin = std::numeric_limits<float>::lowest();
      m_dMax = std::numeric_limits<float>::max();
      break;
    case idDOUBLE:
      m_dMin = std::numeric_limits<double>::lowest();
      m_dMax = std::numeric_limits<double>::max();
      break;
    case idCHAR:
      m_llMin = -128, m_llMax = 127, m_llStep = 1;
      break;
    case idLONG:
      m_llMin = std::numeric_limits<int32_t>::min(), m_llMax = std::numeric_limits<int32_t>::max(),
      m_llStep = 1;
      break;
    case idSHORT:
      m_llMin = -32768, m_llMax = 32767, m_llStep = 1;
      break;
    case idULONG:
      m_llMin = 0, m_llMax = std::numeric_limits<uint32_t>::max(), m_llStep = 1;
      break;
    case idUSHORT:
      m_llMin = 0, m_llMax = 65535, m_llStep = 1;
      break;
    case idOCTET:
      m_llMin = 0, m_llMax = 255, m_llStep = 1;
      break;
    default:
      // idBOOLEAN ends up here and keeps all its limits at 0; both SetValidity methods of this
      // class refuse it.
      break;
  }
}

// The limits are copied by value, so a range set on the typedef later does not change the aliased
// type. The aliased type must not be null, because the initializers read from it directly.
CDataTypeSimpleInternal::CDataTypeSimpleInternal(CDCDInternal* root, CDataTypeSimpleInternal* aliased)
    : CDataTypeInternal(root, aliased->GetTypeKind(), aliased),
      m_llMin(aliased->m_llMin),
      m_llMax(aliased->m_llMax),
      m_llStep(aliased->m_llStep),
      m_dMin(aliased->m_dMin),
      m_dMax(aliased->m_dMax),
      m_dStep(aliased->m_dStep) {}

// Simple types are naturally aligned: a double asks for 8, a short for 2. Packing is applied
// later, in AlignField.
uint16_t CDataTypeSimpleInternal::GetAlignment() const {
  return static_cast<uint16_t>(GetSize());
}

uint32_t CDataTypeSimpleInternal::GetSize() const {
  switch (GetTypeKind()) {
    case idDOUBLE:
      return 8;
    case idFLOAT:
    case idLONG:
    case idULONG:
      return 4;
    case idSHORT:
    case idUSHORT:
      return 2;
    default:
      // Covers char, boolean and octet.
      return 1;
  }
}

bool CDataTypeSimpleInternal::StoreInteger(int64_t value, int32_t selector) {
  // Truncating before storing keeps the limits in the type's own width, which LabelFitsSwitch
  // relies on when it compares labels with them. A limit of 70000 on a short is stored as 70000 -
  // 65536 = 4464.
  value = ToWidth(value, GetTypeKind());
  switch (selector) {
    case eValidityMin:
      m_llMin = value;
      return true;
    case eValidityMax:
      m_llMax = value;
      return true;
    case eValidityStep:
      m_llStep = value;
      return true;
    default:
      // eValidityNone and unknown selectors change nothing.
      return false;
  }
}

bool CDataTypeSimpleInternal::StoreFloating(double value, int32_t selector) {
  // A float type keeps its limits at float precision, although the members that hold them are
  // doubles.
  if (GetTypeKind() == idFLOAT) value = NarrowToFloat(value);
  switch (selector) {
    case eValidityMin:
      m_dMin = value;
      return true;
    case eValidityMax:
      m_dMax = value;
      return true;
    case eValidityStep:
      m_dStep = value;
      return true;
    default:
      return false;
  }
}

bool CDataTypeSimpleInternal::SetValidityFromConstant(const CInstanceInternal* constant, int32_t selector) {
  const int32_t kind = GetTypeKind();
  if (kind == idBOOLEAN) return false;
  if (constant == nullptr || constant->GetInstanceKind() != eInstanceConstant ||
      constant->GetDataType() == nullptr) {
    return false;
  }
  const int32_t sourceKind = constant->GetTypeKind();
  const bool floatingTarget = (kind == idFLOAT || kind == idDOUBLE);
  // The comparisons depend on the numeric order of EDataTypeKind, where idFLOAT is 0, idDOUBLE 1,
  // idCHAR 2 and idOCTET 8. A floating target takes a constant of any simple kind; an integer
  // target starts at idCHAR and so refuses float and double constants. Inserting or reordering
  // kinds would change what is accepted here.
  if (floatingTarget ? (sourceKind < idFLOAT || sourceKind > idOCTET)
                     : (sourceKind < idCHAR || sourceKind > idOCTET)) {
    return false;
  }
  const uint8_t* data = constant->GetData();
  if (data == nullptr) return false;
  double real = 0;
  int64_t integer = 0;
  // A boolean constant can serve as a limit although a boolean type has none itself. Its single
  // byte is the value, given in both forms because the target may be floating or integer.
  if (sourceKind == idBOOLEAN) {
    integer = data[0];
    real = static_cast<double>(integer);
  } else if (!CInstanceInternal::GetNumericValue(constant, real, integer)) {
    return false;
  }
  if (floatingTarget) return StoreFloating(real, selector);
  // A floating limit of an integer type is truncated toward zero.
  return StoreInteger(integer, selector);
}

// Works in two steps: the literal kind is first matched against the type's kind, and only a
// suitable pair is converted. A negative literal is refused for octet and the unsigned kinds, so
// it cannot wrap into a large positive limit, and a floating literal is refused for the integer
// kinds.
bool CDataTypeSimpleInternal::SetValidityFromLiteral(const char* text, int32_t selector,
                                                     int32_t literalKind) {
  if (text == nullptr) return false;
  const int32_t kind = GetTypeKind();
  bool suits = false;
  switch (literalKind) {
    case eLiteralUnsigned:
      suits = IsNumericKind(kind);
      break;
    case eLiteralNegative:
      suits = kind == idFLOAT || kind == idDOUBLE || kind == idCHAR || kind == idLONG || kind == idSHORT;
      break;
    case eLiteralFloat:
      suits = kind == idFLOAT || kind == idDOUBLE;
      break;
    case eLiteralChar:
      suits = kind == idCHAR || kind == idOCTET;
      break;
    default:
      break;
  }
  if (!suits) return false;
  switch (kind) {
    case idCHAR:
    case idOCTET:
      if (literalKind == eLiteralChar) {
        // The character is taken from index 1, behind the opening quote, so a shorter text has
        // none to offer. It is read as unsigned and then narrowed by StoreInteger: byte 233
        // becomes -23 for a char and stays 233 for an octet.
        if (std::strlen(text) < 2) return false;
        return StoreInteger(static_cast<unsigned char>(text[1]), selector);
      }
      return StoreInteger(StrToLong32(text), selector);
    case idSHORT:
    case idUSHORT:
    case idLONG:
      return StoreInteger(StrToLong32(text), selector);
    case idULONG:
      // An unsigned long limit may exceed 2147483647, which a signed 32-bit parse could not
      // represent.
      return StoreInteger(StrToULong32(text), selector);
    case idFLOAT: {
      float value = 0;
      // Text that cannot be read as a number leaves the existing limit unchanged.
      if (!ReadWholeNumber(text, value)) return false;
      return StoreFloating(value, selector);
    }
    case idDOUBLE: {
      double value = 0;
      if (!ReadWholeNumber(text, value)) return false;
      return StoreFloating(value, selector);
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Elements

CElementInternal::CElementInternal(CDCDInternal* root, std::string name)
    : CIBlockInternal(root), m_oName(std::move(name)) {}

CElementInternal::~CElementInternal() = default;

CUnionElementInternal::CUnionElementInternal(CDCDInternal* root, std::string name)
    : CIBlockInternal(root), m_oName(std::move(name)) {}

CUnionElementInternal::~CUnionElementInternal() = default;

bool CUnionElementInternal::SetName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  m_oName = name;
  return true;
}

bool CUnionElementInternal::SetDataType(CDataTypeInternal* type) {
  // A null type is refused here, and AddUnionElement again refuses an element without a type,
  // because ComputeLayout reads the type of each element without a check.
  if (type == nullptr) return false;
  m_poDataType = type;
  return true;
}

bool CUnionElementInternal::SetCaseLabelFromLiteral(const char* text, int32_t literalKind) {
  switch (literalKind) {
    case eLiteralUnsigned:
      if (text == nullptr) return false;
      m_lCaseLabel = StrToLong32(text);
      return true;
    case eLiteralChar:
      if (text == nullptr || std::strlen(text) < 2) return false;
      // The signed narrowing matches ReadDiscriminator, which reads a char switch as int8_t. A
      // character with byte value 233 gives the label -23 on both sides; an unsigned conversion
      // here would leave such a member unreachable.
      m_lCaseLabel = static_cast<int8_t>(text[1]);
      return true;
    case eLiteralDefault:
      // The default branch is marked by a reserved label value and the text is not looked at, so
      // it may be null.
      m_lCaseLabel = kDefaultCaseLabel;
      return true;
    default:
      return false;
  }
}

// Only the integer kinds are accepted, so a boolean constant is refused. An unsigned long constant
// of 4294967295 becomes the label -1, the same value ReadDiscriminator yields for that bit
// pattern.
bool CUnionElementInternal::SetCaseLabelFromConstant(const CInstanceInternal* constant) {
  if (constant == nullptr || constant->GetData() == nullptr || !IsIntegerKind(constant->GetTypeKind())) {
    return false;
  }
  double real = 0;
  int64_t integer = 0;
  if (!CInstanceInternal::GetNumericValue(constant, real, integer)) return false;
  // An unsigned long label keeps its 32-bit pattern.
  m_lCaseLabel = static_cast<int32_t>(integer);
  return true;
}

CEnumEntryInternal::CEnumEntryInternal(CDCDInternal* root, CInstanceInternal* constant)
    : CDeclarationInternal(root), m_poConstant(constant) {}

CEnumEntryInternal::~CEnumEntryInternal() = default;

const std::string& CEnumEntryInternal::GetName() const {
  // The name is returned by reference, so an entry without a constant needs a string that outlives
  // the call.
  static const std::string empty;
  return m_poConstant ? m_poConstant->GetName() : empty;
}

// Reads two bytes of the constant's data, which requires a constant of type short. Copying them
// avoids any demand on the alignment of the data. An entry without data counts as 0.
int16_t CEnumEntryInternal::GetValue() const {
  const uint8_t* data = m_poConstant ? m_poConstant->GetData() : nullptr;
  if (data == nullptr) return 0;
  int16_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// ---------------------------------------------------------------------------
// Struct

CDataTypeStructInternal::CDataTypeStructInternal(CDCDInternal* root)
    : CDataTypeInternal(root, idSTRUCT, nullptr) {}

// The copied list refers to the same element objects, so offsets set through one type show in the
// other. Size and alignment are separate members, which is why a typedef needs its own Relayout.
CDataTypeStructInternal::CDataTypeStructInternal(CDCDInternal* root, CDataTypeStructInternal* aliased)
    : CDataTypeInternal(root, idSTRUCT, aliased),
      m_oElements(aliased->m_oElements),
      m_ulSize(aliased->m_ulSize),
      m_sAlignment(aliased->m_sAlignment) {}

CDataTypeStructInternal::~CDataTypeStructInternal() = default;

// The candidate is the end of the previous element before alignment. After a long and a char the
// candidate is 5; a short then goes to offset 6, ends at 8 and, with alignment 4, gives a struct
// size of 8. Although the method is const, it writes the offset into the element.
bool CDataTypeStructInternal::PlaceElement(CElementInternal* element, uint32_t candidate, uint16_t& alignment,
                                           uint32_t& size) const {
  const CDataTypeInternal* type = element->GetDataType();
  uint32_t offset = 0;
  uint32_t running = candidate;
  if (!AlignField(type->GetSize(), type->GetAlignment(), alignment, running, GetPacking(), offset))
    return false;
  if (!RoundUpSize(running, alignment, size)) return false;
  // The offset is stored last, once both the field and the padded struct size are known to fit, so
  // a failed placement leaves the old offset.
  element->SetOffset(offset);
  return true;
}

bool CDataTypeStructInternal::SetStructElement(CElementInternal* element) {
  if (element == nullptr || element->GetDataType() == nullptr) return false;
  if (GetElementByName(element->GetName()) != nullptr) {
    Report(PARSE_SEMANTIC_ERROR, element->GetName() + " is already defined in data type " + GetName() + ".");
    return false;
  }
  uint32_t candidate = 0;
  if (!m_oElements.empty()) {
    const CElementInternal* last = m_oElements.back().Get();
    // The end of the last element is used instead of m_ulSize, because the size includes trailing
    // padding. A long followed by a char has size 8, yet another char belongs at offset 5.
    candidate = last->GetOffset() + last->GetDataType()->GetSize();
  }
  uint16_t alignment = m_sAlignment;
  uint32_t size = 0;
  const uint32_t previousOffset = element->GetOffset();
  if (!PlaceElement(element, candidate, alignment, size)) {
    element->SetOffset(previousOffset);
    return false;
  }
  // The alignment and size were computed in local copies and are taken over only now, so a refused
  // element leaves the struct as it was.
  m_sAlignment = alignment;
  m_ulSize = size;
  element->SetParent(this);
  m_oElements.emplace_back(element);
  return true;
}

void CDataTypeStructInternal::Relayout(std::set<CDataTypeInternal*>& done) {
  // The set keeps a type that is reached along several paths from being laid out twice, and it
  // ends the recursion.
  if (!done.insert(this).second) return;
  for (const auto& element : m_oElements) {
    // Contained types go first because PlaceElement below uses their new sizes and alignments.
    if (CDataTypeInternal* type = element->GetDataType(); type != nullptr) type->Relayout(done);
  }
  // The layout starts from alignment 1, not from m_sAlignment, so that nothing is carried over
  // from the earlier layout.
  uint16_t alignment = 1;
  uint32_t size = 0;
  uint32_t candidate = 0;
  for (const auto& element : m_oElements) {
    // A layout that no longer fits 32 bits keeps its last offsets; the
    // value memory of such a type cannot be allocated.
    if (!PlaceElement(element.Get(), candidate, alignment, size)) return;
    candidate = element->GetOffset() + element->GetDataType()->GetSize();
  }
  m_sAlignment = alignment;
  m_ulSize = size;
}

CElementInternal* CDataTypeStructInternal::GetElementByName(const std::string& name) const {
  return FindByName(m_oElements, name);
}

CDataTypeInternal* CDataTypeStructInternal::GetElementTypeByName(const std::string& name) const {
  const CElementInternal* element = GetElementByName(name);
  return element != nullptr ? element->GetDataType() : nullptr;
}

// The walk uses the type's own m_poCursor together with GetNextElement, so it is state of the
// type, not of the caller. Loops that must be independent of it can use GetElement with an index.
CElementInternal* CDataTypeStructInternal::GetFirstElement() {
  return CursorFirst(m_oElements, m_poCursor);
}

CElementInternal* CDataTypeStructInternal::GetNextElement(const CElementInternal* previous) {
  return CursorNext(m_oElements, m_poCursor, previous);
}

// ---------------------------------------------------------------------------
// Union

CDataTypeUnionInternal::CDataTypeUnionInternal(CDCDInternal* root)
    : CDataTypeInternal(root, idUNION, nullptr) {}

CDataTypeUnionInternal::CDataTypeUnionInternal(CDCDInternal* root, CDataTypeUnionInternal* aliased)
    : CDataTypeInternal(root, idUNION, aliased),
      m_poSwitchType(aliased->m_poSwitchType),
      m_oElements(aliased->m_oElements),
      m_ulSize(aliased->m_ulSize),
      m_sAlignment(aliased->m_sAlignment),
      m_ulBodyOffset(aliased->m_ulBodyOffset) {}

CDataTypeUnionInternal::~CDataTypeUnionInternal() = default;

// The range idCHAR to idUSHORT relies on the order of EDataTypeKind and leaves out float, double
// and octet. Neither the layout nor existing labels are revisited here, so the switch type has to
// be set before elements are added.
bool CDataTypeUnionInternal::SetSwitchType(CDataTypeInternal* type) {
  if (type == nullptr) return false;
  const int32_t kind = type->GetTypeKind();
  if (!((kind >= idCHAR && kind <= idUSHORT) || kind == idENUM)) return false;
  m_poSwitchType = type;
  return true;
}

uint32_t CDataTypeUnionInternal::GetSwitchSize() const {
  if (!m_poSwitchType) return 0;
  switch (m_poSwitchType->GetTypeKind()) {
    case idCHAR:
    case idBOOLEAN:
    case idOCTET:
      return 1;
    case idSHORT:
    case idUSHORT:
    case idENUM:
      return 2;
    case idLONG:
    case idULONG:
      return 4;
    default:
      return 0;
  }
}

// Signedness matters because the result is compared with the case labels: the bytes of 65534 give
// 65534 for an unsigned short switch but -2 for a short. The values are copied out since the
// record may sit at any address. On failure label is not changed.
bool CDataTypeUnionInternal::ReadDiscriminator(const uint8_t* value, int32_t& label) const {
  if (value == nullptr || !m_poSwitchType) return false;
  switch (m_poSwitchType->GetTypeKind()) {
    case idCHAR:
      label = static_cast<int8_t>(value[0]);
      return true;
    case idBOOLEAN:
    case idOCTET:
      label = value[0];
      return true;
    case idSHORT:
    case idENUM: {
      int16_t v = 0;
      std::memcpy(&v, value, sizeof v);
      label = v;
      return true;
    }
    case idUSHORT: {
      uint16_t v = 0;
      std::memcpy(&v, value, sizeof v);
      label = v;
      return true;
    }
    case idLONG:
    // An unsigned long shares the signed path and keeps its 32-bit pattern, so 4294967295 is
    // reported as -1, as in the stored labels.
    case idULONG:
      std::memcpy(&label, value, sizeof label);
      return true;
    default:
      return false;
  }
}

// Only the width matters for writing, since signed and unsigned values of one width have the same
// bytes: -2 is written as 65534 in two bytes. Higher bits of the label are dropped without a
// check, so the label must fit the switch to be read back unchanged.
bool CDataTypeUnionInternal::WriteDiscriminator(uint8_t* value, int32_t label) const {
  const uint32_t size = GetSwitchSize();
  if (value == nullptr || size == 0) return false;
  if (size == 1) {
    value[0] = static_cast<uint8_t>(label);
  } else if (size == 2) {
    const uint16_t v = static_cast<uint16_t>(label);
    std::memcpy(value, &v, sizeof v);
  } else {
    std::memcpy(value, &label, sizeof label);
  }
  return true;
}

bool CDataTypeUnionInternal::LabelFitsSwitch(int32_t label) const {
  // Without a switch type there is nothing to compare with, so the label is accepted.
  if (!m_poSwitchType) return true;
  switch (m_poSwitchType->GetTypeKind()) {
    case idLONG:
    case idSHORT:
    case idUSHORT: {
      const auto* simple = static_cast<const CDataTypeSimpleInternal*>(m_poSwitchType.Get());
      // The limits may have been narrowed by a validity range: a long limited to 0 through 10
      // refuses the label 11. The cast relies on the kind, which these cases restrict to simple
      // types.
      return label >= simple->GetIntMin() && label <= simple->GetIntMax();
    }
    case idULONG: {
      // Labels of an unsigned long switch are 32-bit patterns.
      const auto* simple = static_cast<const CDataTypeSimpleInternal*>(m_poSwitchType.Get());
      // Going through uint32_t undoes the signed storage: the label -1 is compared as 4294967295
      // and not as a negative number.
      const int64_t value = static_cast<uint32_t>(label);
      return value >= simple->GetIntMin() && value <= simple->GetIntMax();
    }
    case idENUM:
      // The range test has to come before the narrowing cast; otherwise 65537 would be looked up
      // as the entry value 1.
      if (label < std::numeric_limits<int16_t>::min() || label > std::numeric_limits<int16_t>::max())
        return false;
      return static_cast<const CDataTypeEnumInternal*>(m_poSwitchType.Get())
          ->HasEnumValue(static_cast<int16_t>(label));
    default:
      return true;
  }
}

bool CDataTypeUnionInternal::AddUnionElement(CUnionElementInternal* element) {
  if (element == nullptr) return false;
  bool hasDefault = false;
  for (const auto& existing : m_oElements) {
    if (existing->GetName() == element->GetName()) {
      Report(PARSE_SEMANTIC_ERROR,
             element->GetName() + " is already defined in data type " + GetName() + ".");
      return false;
    }
    // Collected in the same pass as the name check, so that a second default branch can be refused
    // below.
    hasDefault = hasDefault || existing->IsDefault();
  }
  if (element->GetDataType() == nullptr) return false;
  if (element->IsDefault()) {
    if (hasDefault) {
      Report(PARSE_SEMANTIC_ERROR, "Default is already defined in data type " + GetName() + ".");
      return false;
    }
  } else if (!LabelFitsSwitch(element->GetCaseLabel())) {
    Report(PARSE_SEMANTIC_ERROR, "switch value does not match the switch type.");
    return false;
  }
  // ComputeLayout works on the element list, so the element has to be in it beforehand and is
  // taken out again if the union no longer fits 32 bits.
  m_oElements.emplace_back(element);
  if (!ComputeLayout()) {
    m_oElements.pop_back();
    ComputeLayout();
    return false;
  }
  element->SetParent(this);
  return true;
}

// Lays out the switch at the start and then all members as one field at a shared offset. With a
// short switch, a long and a double member and packing 8, the body goes to offset 8 and the size
// is 16; with packing 4 it goes to offset 4 and the size is 12. The members are written only at
// the end, so a failure keeps the previous layout.
bool CDataTypeUnionInternal::ComputeLayout() {
  // Starting from the current alignment means it can only grow as elements are added; Relayout
  // resets it to 1 beforehand when it may shrink.
  uint16_t runningMax = m_sAlignment;
  uint32_t runningOffset = 0;
  uint32_t switchOffset = 0;
  const int16_t packing = GetPacking();
  if (m_poSwitchType) {
    if (!AlignField(m_poSwitchType->GetSize(), m_poSwitchType->GetAlignment(), runningMax, runningOffset,
                    packing, switchOffset)) {
      return false;
    }
  }
  uint32_t bodySize = 0;
  uint16_t bodyAlignment = 1;
  for (const auto& element : m_oElements) {
    const CDataTypeInternal* type = element->GetDataType();
    // Size and alignment are maximized separately because they can come from different members: a
    // char array of 5 and a short give a body of size 5 with alignment 2.
    bodySize = std::max(bodySize, type->GetSize());
    bodyAlignment = std::max(bodyAlignment, type->GetAlignment());
  }
  uint32_t bodyOffset = 0;
  uint32_t size = 0;
  if (!AlignField(bodySize, bodyAlignment, runningMax, runningOffset, packing, bodyOffset) ||
      !RoundUpSize(runningOffset, runningMax, size)) {
    return false;
  }
  m_ulBodyOffset = bodyOffset;
  m_ulSize = size;
  m_sAlignment = runningMax;
  return true;
}

void CDataTypeUnionInternal::Relayout(std::set<CDataTypeInternal*>& done) {
  if (!done.insert(this).second) return;
  for (const auto& element : m_oElements) {
    if (CDataTypeInternal* type = element->GetDataType(); type != nullptr) type->Relayout(done);
  }
  const uint16_t previous = m_sAlignment;
  m_sAlignment = 1;
  // ComputeLayout leaves the size and body offset alone when it fails, so the old alignment is put
  // back to match them.
  if (!ComputeLayout()) m_sAlignment = previous;
}

CUnionElementInternal* CDataTypeUnionInternal::GetUnionElementByName(const std::string& name) const {
  return FindByName(m_oElements, name);
}

CDataTypeInternal* CDataTypeUnionInternal::GetUnionElementTypeByName(const std::string& name) const {
  const CUnionElementInternal* element = GetUnionElementByName(name);
  return element != nullptr ? element->GetDataType() : nullptr;
}

CUnionElementInternal* CDataTypeUnionInternal::GetDefaultElement() const {
  for (const auto& element : m_oElements) {
    if (element->IsDefault()) return element.Get();
  }
  return nullptr;
}

// Default branches are skipped while searching, so a specific label wins even if the default was
// added earlier. If two members carry the same label, the first one added is chosen. Null means
// that no label matches and the union has no default.
CUnionElementInternal* CDataTypeUnionInternal::GetActiveElement(int32_t label) const {
  for (const auto& element : m_oElements) {
    if (!element->IsDefault() && element->GetCaseLabel() == label) return element.Get();
  }
  return GetDefaultElement();
}

CUnionElementInternal* CDataTypeUnionInternal::GetFirstUnionElement() {
  return CursorFirst(m_oElements, m_poCursor);
}

CUnionElementInternal* CDataTypeUnionInternal::GetNextUnionElement(const CUnionElementInternal* previous) {
  return CursorNext(m_oElements, m_poCursor, previous);
}

// ---------------------------------------------------------------------------
// Enum

CDataTypeEnumInternal::CDataTypeEnumInternal(CDCDInternal* root) : CDataTypeInternal(root, idENUM, nullptr) {}

CDataTypeEnumInternal::CDataTypeEnumInternal(CDCDInternal* root, CDataTypeEnumInternal* aliased)
    : CDataTypeInternal(root, idENUM, aliased), m_oEntries(aliased->m_oEntries) {}

CDataTypeEnumInternal::~CDataTypeEnumInternal() = default;

// The names within the enum are checked first to give the more specific message. Entry names also
// have to be free among the top-level identifiers, because they do not form a scope of their own.
bool CDataTypeEnumInternal::AddEnumEntry(CEnumEntryInternal* entry) {
  if (entry == nullptr) return false;
  if (HasEnumEntry(entry->GetName())) {
    Report(PARSE_SEMANTIC_ERROR, entry->GetName() + " is already defined in data type " + GetName() + ".");
    return false;
  }
  if (!IsIdentifierFree(entry->GetName())) return false;
  entry->SetParent(this);
  m_oEntries.emplace_back(entry);
  return true;
}

bool CDataTypeEnumInternal::HasEnumEntry(const std::string& name) const {
  return std::any_of(m_oEntries.begin(), m_oEntries.end(),
                     [&](const auto& e) { return e->GetName() == name; });
}

bool CDataTypeEnumInternal::HasEnumValue(int16_t value) const {
  return std::any_of(m_oEntries.begin(), m_oEntries.end(),
                     [&](const auto& e) { return e->GetValue() == value; });
}

// The pointer refers to the name string held by the entry's constant, so it must not be kept
// beyond the life of that constant. If several entries have the value, the first one is named;
// null means there is none.
const char* CDataTypeEnumInternal::GetEntryNameOfValue(int16_t value) const {
  for (const auto& entry : m_oEntries) {
    if (entry->GetValue() == value) return entry->GetName().c_str();
  }
  return nullptr;
}

// Counts on from the entry added last, not from the highest value: after entries with 5 and 2 the
// next value is 3. An empty enum starts at 0.
int16_t CDataTypeEnumInternal::NextEnumValue() const {
  if (m_oEntries.empty()) return 0;
  return static_cast<int16_t>(m_oEntries.back()->GetValue() + 1);
}

CEnumEntryInternal* CDataTypeEnumInternal::GetFirstEnumEntry() {
  return CursorFirst(m_oEntries, m_poCursor);
}

CEnumEntryInternal* CDataTypeEnumInternal::GetNextEnumEntry(const CEnumEntryInternal* previous) {
  return CursorNext(m_oEntries, m_poCursor, previous);
}

// ---------------------------------------------------------------------------
// Sequence

CDataTypeSequenceInternal::CDataTypeSequenceInternal(CDCDInternal* root)
    : CDataTypeInternal(root, idSEQUENCE, nullptr) {
  // Allocated size, used size, element pointer.
  uint16_t alignment = 1;
  uint32_t running = 0;
  uint32_t offset = 0;
  const int16_t packing = GetPacking();
  // The offsets of the two counters are 0 and 4 and are not kept. An 8-byte pointer follows at 8,
  // giving a record of 16 bytes, whatever the packing. The results are not tested because such
  // small sizes cannot overflow.
  AlignField(4, 4, alignment, running, packing, offset);
  AlignField(4, 4, alignment, running, packing, offset);
  AlignField(sizeof(void*), alignof(void*), alignment, running, packing, m_ulPointerOffset);
  RoundUpSize(running, alignment, m_ulSize);
}

CDataTypeSequenceInternal::CDataTypeSequenceInternal(CDCDInternal* root, CDataTypeSequenceInternal* aliased)
    : CDataTypeInternal(root, idSEQUENCE, aliased),
      m_poElementType(aliased->m_poElementType),
      m_ulMaxLength(aliased->m_ulMaxLength),
      m_ulSize(aliased->m_ulSize),
      m_ulPointerOffset(aliased->m_ulPointerOffset) {}

CDataTypeSequenceInternal::~CDataTypeSequenceInternal() = default;

// The record holds only a pointer to the elements, so its size does not depend on the element type
// and no new layout is needed.
bool CDataTypeSequenceInternal::SetElementType(CDataTypeInternal* type) {
  if (type == nullptr) return false;
  m_poElementType = type;
  return true;
}

bool CDataTypeSequenceInternal::SetMaxLengthFromLiteral(const char* text, int32_t literalKind) {
  if (text == nullptr) return false;
  if (literalKind != eLiteralUnsigned) {
    Report(PARSE_SEMANTIC_ERROR,
           std::string(text) + " is a invalid data type for max length in sequence " + GetName() + ".");
    return false;
  }
  // A length of 0 makes the sequence unbounded, see IsBounded.
  m_ulMaxLength = StrToULong32(text);
  return true;
}

bool CDataTypeSequenceInternal::SetMaxLengthFromConstant(const CInstanceInternal* constant) {
  if (constant == nullptr) return false;
  const int32_t kind = constant->GetTypeKind();
  // Char and octet constants are refused too, so IsIntegerKind cannot replace this test.
  if (kind != idLONG && kind != idSHORT && kind != idULONG && kind != idUSHORT) {
    Report(PARSE_SEMANTIC_ERROR,
           constant->GetName() + " is a invalid data type for max length in sequence " + GetName() + ".");
    return false;
  }
  if (constant->GetData() == nullptr || !constant->IsValueSet()) return false;
  int64_t value = 0;
  CInstanceInternal::GetLongOrShortValue(constant, value);
  m_ulMaxLength = static_cast<uint32_t>(value);
  return true;
}

// Answers 0 for an unbounded sequence as well as for one without an element type, so 0 does not
// mean that the sequence holds no elements.
uint64_t CDataTypeSequenceInternal::GetBufferSize() const {
  const uint64_t elementSize = m_poElementType ? m_poElementType->GetSize() : 0;
  return static_cast<uint64_t>(m_ulMaxLength) * elementSize;
}

// ---------------------------------------------------------------------------
// Array

CDataTypeArrayInternal::CDataTypeArrayInternal(CDCDInternal* root)
    : CDataTypeInternal(root, idARRAY, nullptr) {}

CDataTypeArrayInternal::CDataTypeArrayInternal(CDCDInternal* root, CDataTypeArrayInternal* aliased)
    : CDataTypeInternal(root, idARRAY, aliased),
      m_poElementType(aliased->m_poElementType),
      m_oDimensions(aliased->m_oDimensions) {}

CDataTypeArrayInternal::~CDataTypeArrayInternal() = default;

// Checking the count after each factor keeps it within 32 bits, so the next 64-bit product cannot
// overflow: 70000 by 70000 gives 4900000000 and is refused. Without an element type only the count
// is tested; SetElementType tests again with the real size, so both setters can be called in
// either order.
bool CDataTypeArrayInternal::Fits(CDataTypeInternal* elementType,
                                  const std::vector<int32_t>& dimensions) const {
  uint64_t count = 1;
  for (const int32_t dimension : dimensions) {
    if (dimension < 1) return false;
    count *= static_cast<uint64_t>(dimension);
    if (count > std::numeric_limits<uint32_t>::max()) return false;
  }
  const uint64_t elementSize = elementType != nullptr ? elementType->GetSize() : 0;
  return count * elementSize <= std::numeric_limits<uint32_t>::max();
}

bool CDataTypeArrayInternal::SetElementType(CDataTypeInternal* type) {
  if (type == nullptr || !Fits(type, m_oDimensions)) return false;
  m_poElementType = type;
  return true;
}

bool CDataTypeArrayInternal::SetDimensions(const std::vector<int32_t>& dimensions) {
  if (!Fits(m_poElementType.Get(), dimensions)) return false;
  m_oDimensions = dimensions;
  return true;
}

uint32_t CDataTypeArrayInternal::GetElementCount() const {
  uint64_t count = 1;
  for (const int32_t dimension : m_oDimensions) count *= static_cast<uint64_t>(dimension);
  return static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

uint32_t CDataTypeArrayInternal::GetSize() const {
  if (!m_poElementType) return 0;
  const uint64_t size = static_cast<uint64_t>(GetElementCount()) * m_poElementType->GetSize();
  // The element type may grow in a Relayout after Fits accepted the array. Clamping then yields
  // the largest size, where a plain cast would wrap to a small one.
  return static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}

uint16_t CDataTypeArrayInternal::GetAlignment() const {
  return m_poElementType ? m_poElementType->GetAlignment() : 1;
}

// An array has no range of its own: the limit is set on the element type object itself and
// therefore applies wherever that object is used.
bool CDataTypeArrayInternal::SetValidityFromConstant(const CInstanceInternal* constant, int32_t selector) {
  return m_poElementType && m_poElementType->SetValidityFromConstant(constant, selector);
}

bool CDataTypeArrayInternal::SetValidityFromLiteral(const char* text, int32_t selector, int32_t literalKind) {
  return m_poElementType && m_poElementType->SetValidityFromLiteral(text, selector, literalKind);
}

// Size and alignment are derived from the element type on each call, so laying out the element
// type is enough.
void CDataTypeArrayInternal::Relayout(std::set<CDataTypeInternal*>& done) {
  if (!done.insert(this).second) return;
  if (m_poElementType) m_poElementType->Relayout(done);
}

// ---------------------------------------------------------------------------
// Interface reference

CDataTypeInterfaceRefInternal::CDataTypeInterfaceRefInternal(CDCDInternal* root)
    : CDataTypeInternal(root, idINTERFACEREF, nullptr) {
  SetName("InterfaceRef", false);
  ComputeLayout();
}

CDataTypeInterfaceRefInternal::CDataTypeInterfaceRefInternal(CDCDInternal* root,
                                                             CDataTypeInterfaceRefInternal* aliased)
    : CDataTypeInternal(root, idINTERFACEREF, aliased) {
  ComputeLayout();
}

// Two fields give offsets 0 and 4 and size 8; four give 0, 4, 8 and 12 and size 16. Without a root
// the version is -1, which selects two fields.
void CDataTypeInterfaceRefInternal::ComputeLayout() {
  const int32_t version = m_poDCDInternal != nullptr ? m_poDCDInternal->GetInterfaceRefLayoutVersion() : -1;
  const uint32_t fields = (version == eGDI44 || version == eGDI45) ? 4 : 2;
  // Resizing the list also sets what GetFieldCount answers, and assign drops fields left from an
  // earlier four-field layout.
  m_oFieldOffsets.assign(fields, 0);
  uint16_t alignment = 1;
  uint32_t running = 0;
  for (uint32_t field = 0; field < fields; ++field) {
    AlignField(4, 4, alignment, running, GetPacking(), m_oFieldOffsets[field]);
  }
  RoundUpSize(running, alignment, m_ulSize);
}

void CDataTypeInterfaceRefInternal::Relayout(std::set<CDataTypeInternal*>& done) {
  if (!done.insert(this).second) return;
  ComputeLayout();
}

}  // namespace DCDParser
