/*
 * Forwards the calls made on view objects to the internal objects behind them and turns the
 * answers back into views. A getter that yields an object fetches an internal pointer and passes
 * it to a small helper, which sets the out-reference or reports false. Getters that belong to one
 * kind of data type first check the kind and only then cast the internal pointer. For a Next call,
 * the previous view is translated to its internal object, with null passed on as null. The views
 * hold no data of their own beyond that one pointer, which is used without a null check.
 */
#include "DCDObjectViews.h"

#include "DCD_ParserClasses_src/DITList.h"
#include "DCD_ParserClasses_src/DataTypes.h"
#include "DCD_ParserClasses_src/Instance.h"
#include "DCD_ParserClasses_src/Interface.h"
#include "DCD_ParserClasses_src/Module.h"
#include "DCD_ParserClasses_src/Operation.h"
#include "GdiDriverInterface.h"

namespace DCDParser {

namespace {

// Hands out the view of an internal object found by a getter.
template <class TView, class TInternal>
bool Hand(TView*& out, TInternal* found) {
  // The out-reference is left alone on null, so at the end of a walk the caller's variable still
  // holds the last object; the return value is the only end signal.
  if (found == nullptr) return false;
  out = found->GetView();
  return true;
}

// Same contract as Hand, but fetches the view through GetAttParamView, which yields the CAttParam
// type the callers hand out.
bool HandAttParam(CAttParam*& out, CAttParamInternal* found) {
  if (found == nullptr) return false;
  out = found->GetAttParamView();
  return true;
}

// A static_cast checks nothing at run time, so the kind must be tested first. Two kinds are
// accepted because signed and unsigned types of one width share a getter; a getter for a single
// kind passes it twice, as the float ones do.
const CDataTypeSimpleInternal* SimpleOf(const CDataTypeInternal* type, EDataTypeKind a, EDataTypeKind b) {
  if (type == nullptr || (type->GetTypeKind() != a && type->GetTypeKind() != b)) return nullptr;
  return static_cast<const CDataTypeSimpleInternal*>(type);
}

// The caller must pair TInternal with the kind that class stands for, since the compiler cannot
// check the pair and a wrong one would make the cast invalid. Null and other kinds both come back
// as null, so callers need a single test.
template <class TInternal>
TInternal* KindOf(CDataTypeInternal* type, EDataTypeKind kind) {
  if (type == nullptr || type->GetTypeKind() != kind) return nullptr;
  return static_cast<TInternal*>(type);
}

}  // namespace

// ---------------------------------------------------------------------------
// Data types

uint32_t CDataType::GetSize() const {
  return m_poDataTypeInternal->GetSize();
}

EDataTypeKind CDataType::GetTypeKind() const {
  return m_poDataTypeInternal->GetTypeKind();
}

const char* CDataType::GetName() const {
  return m_poDataTypeInternal->GetName().c_str();
}

uint8_t CDataType::IsNested() const {
  return m_poDataTypeInternal->IsNested();
}

// The integer limits are kept in the type's own width and signedness; a
// getter hands out the same bits in its width, so the unsigned kinds read
// as unsigned once the caller takes them so.
#define GDI_RANGE_GETTER(Getter, Type, KindA, KindB, Read)                                \
  Type CDataTypeSimple::Getter() const {                                                  \
    const CDataTypeSimpleInternal* simple = SimpleOf(m_poDataTypeInternal, KindA, KindB); \
    return simple != nullptr ? static_cast<Type>(simple->Read()) : Type{0};               \
  }

// Each line generates one getter, with the kinds it accepts and the internal read it uses. An
// octet maximum of 255 leaves GetCharMax as -1 and reads as 255 again once cast to uint8_t. A type
// of another kind yields 0, which looks like a real limit of 0, so the kind should be read first.
// GetLongMax is absent here because it also serves sequences and is written out below.
GDI_RANGE_GETTER(GetCharMin, int8_t, idCHAR, idOCTET, GetIntMin)
GDI_RANGE_GETTER(GetCharMax, int8_t, idCHAR, idOCTET, GetIntMax)
GDI_RANGE_GETTER(GetCharStep, int8_t, idCHAR, idOCTET, GetIntStep)
GDI_RANGE_GETTER(GetShortMin, int16_t, idSHORT, idUSHORT, GetIntMin)
GDI_RANGE_GETTER(GetShortMax, int16_t, idSHORT, idUSHORT, GetIntMax)
GDI_RANGE_GETTER(GetShortStep, int16_t, idSHORT, idUSHORT, GetIntStep)
GDI_RANGE_GETTER(GetLongMin, int32_t, idLONG, idULONG, GetIntMin)
GDI_RANGE_GETTER(GetLongStep, int32_t, idLONG, idULONG, GetIntStep)
GDI_RANGE_GETTER(GetFloatMin, float, idFLOAT, idFLOAT, GetFloatingMin)
GDI_RANGE_GETTER(GetFloatMax, float, idFLOAT, idFLOAT, GetFloatingMax)
GDI_RANGE_GETTER(GetFloatStep, float, idFLOAT, idFLOAT, GetFloatingStep)
GDI_RANGE_GETTER(GetDoubleMin, double, idDOUBLE, idDOUBLE, GetFloatingMin)
GDI_RANGE_GETTER(GetDoubleMax, double, idDOUBLE, idDOUBLE, GetFloatingMax)
GDI_RANGE_GETTER(GetDoubleStep, double, idDOUBLE, idDOUBLE, GetFloatingStep)

#undef GDI_RANGE_GETTER

// Callers read the maximum length of a sequence through the same getter as
// the largest value of a long.
int32_t CDataTypeSimple::GetLongMax() const {
  // Tested before the simple kinds, because SimpleOf refuses a sequence and the result would then
  // be 0.
  if (const auto* sequence = KindOf<CDataTypeSequenceInternal>(m_poDataTypeInternal, idSEQUENCE)) {
    // A length above 2147483647 turns negative here; cast back to uint32_t it has its value again.
    return static_cast<int32_t>(sequence->GetMaxLength());
  }
  const CDataTypeSimpleInternal* simple = SimpleOf(m_poDataTypeInternal, idLONG, idULONG);
  // For an unsigned long, a maximum of 4294967295 is returned as -1 and must be taken as unsigned
  // by the caller.
  return simple != nullptr ? static_cast<int32_t>(simple->GetIntMax()) : 0;
}

// The kind test comes first in the condition, so a type that is no struct is never dereferenced
// and the element stays untouched. False therefore means either a wrong kind or a struct without a
// first element. The union and enum walks below work the same way.
bool CDataTypeStruct::GetFirstElement(CElement*& element) {
  auto* type = KindOf<CDataTypeStructInternal>(m_poDataTypeInternal, idSTRUCT);
  return type != nullptr && Hand(element, type->GetFirstElement());
}

// A walk starts with GetFirstElement and passes the element last received as previous until the
// answer is false. Since the position is shared, two interleaved walks over one struct can disturb
// each other.
bool CDataTypeStruct::GetNextElement(CElement*& element, const CElement* previous) {
  auto* type = KindOf<CDataTypeStructInternal>(m_poDataTypeInternal, idSTRUCT);
  return type != nullptr &&
         Hand(element, type->GetNextElement(previous != nullptr ? previous->GetInternal() : nullptr));
}

bool CDataTypeUnion::GetFirstUnionElement(CUnionElement*& element) {
  auto* type = KindOf<CDataTypeUnionInternal>(m_poDataTypeInternal, idUNION);
  return type != nullptr && Hand(element, type->GetFirstUnionElement());
}

bool CDataTypeUnion::GetNextUnionElement(CUnionElement*& element, const CUnionElement* previous) {
  auto* type = KindOf<CDataTypeUnionInternal>(m_poDataTypeInternal, idUNION);
  return type != nullptr &&
         Hand(element, type->GetNextUnionElement(previous != nullptr ? previous->GetInternal() : nullptr));
}

// Also false when the union itself has no switch type to offer, so the answer alone does not prove
// another kind.
bool CDataTypeUnion::GetSwitchType(CDataType*& switchType) const {
  auto* type = KindOf<CDataTypeUnionInternal>(m_poDataTypeInternal, idUNION);
  return type != nullptr && Hand(switchType, type->GetSwitchType());
}

bool CDataTypeEnum::GetFirstEnumEntry(CEnumEntry*& entry) {
  auto* type = KindOf<CDataTypeEnumInternal>(m_poDataTypeInternal, idENUM);
  return type != nullptr && Hand(entry, type->GetFirstEnumEntry());
}

bool CDataTypeEnum::GetNextEnumEntry(CEnumEntry*& entry, const CEnumEntry* previous) {
  auto* type = KindOf<CDataTypeEnumInternal>(m_poDataTypeInternal, idENUM);
  return type != nullptr &&
         Hand(entry, type->GetNextEnumEntry(previous != nullptr ? previous->GetInternal() : nullptr));
}

bool CDataTypeArray::GetElementType(CDataType*& elementType) const {
  auto* type = KindOf<CDataTypeArrayInternal>(m_poDataTypeInternal, idARRAY);
  return type != nullptr && Hand(elementType, type->GetElementType());
}

// Gives 0 for a type that is no array, whereas an array without dimensions counts 1.
uint32_t CDataTypeArray::GetElementCount() const {
  auto* type = KindOf<CDataTypeArrayInternal>(m_poDataTypeInternal, idARRAY);
  return type != nullptr ? type->GetElementCount() : 0;
}

bool CDataTypeSequence::GetElementType(CDataType*& elementType) const {
  auto* type = KindOf<CDataTypeSequenceInternal>(m_poDataTypeInternal, idSEQUENCE);
  return type != nullptr && Hand(elementType, type->GetElementType());
}

// A 0 has two meanings, a type that is no sequence or a sequence without a stated maximum; only
// the kind tells them apart.
uint32_t CDataTypeSequence::GetMaxLength() const {
  auto* type = KindOf<CDataTypeSequenceInternal>(m_poDataTypeInternal, idSEQUENCE);
  return type != nullptr ? type->GetMaxLength() : 0;
}

// ---------------------------------------------------------------------------
// Struct elements, union elements, enum entries

const char* CElement::GetName() const {
  return m_poElementInternal->GetName().c_str();
}

bool CElement::GetDataType(CDataType*& type) const {
  return Hand(type, m_poElementInternal->GetDataType());
}

const char* CUnionElement::GetName() const {
  return m_poUnionElementInternal->GetName().c_str();
}

bool CUnionElement::GetDataType(CDataType*& type) const {
  return Hand(type, m_poUnionElementInternal->GetDataType());
}

bool CUnionElement::IsDefault() const {
  return m_poUnionElementInternal->IsDefault();
}

// A written label could equal the number that stands for the default branch, so callers should ask
// IsDefault before comparing values.
int32_t CUnionElement::GetCaseValue() const {
  return m_poUnionElementInternal->GetCaseLabel();
}

const char* CEnumEntry::GetName() const {
  return m_poEnumEntryInternal->GetName().c_str();
}

int16_t CEnumEntry::GetValue() const {
  return m_poEnumEntryInternal->GetValue();
}

// ---------------------------------------------------------------------------
// Instances, attributes and parameters

const char* CInstance::GetName() const {
  return m_poInstanceInternal->GetName().c_str();
}

bool CInstance::GetDataType(CDataType*& type) const {
  return Hand(type, m_poInstanceInternal->GetDataType());
}

// Defined here and not in the header because converting to the base CInstanceInternal pointer
// needs the full class, which the header only declares. The base keeps this one pointer for both
// roles.
CAttParam::CAttParam(CAttParamInternal* internal) : CInstance(internal) {}

// The downcast holds because the constructor accepts nothing but a CAttParamInternal, and neither
// class offers a way to replace the pointer or copy the view.
CAttParamInternal* CAttParam::GetAttParamInternal() const {
  return static_cast<CAttParamInternal*>(m_poInstanceInternal);
}

uint8_t CAttParam::IsReadOnly() const {
  return GetAttParamInternal()->IsReadOnly();
}

uint8_t CAttParam::IsParameter() const {
  return GetAttParamInternal()->IsParameter();
}

uint32_t CAttParam::GetID() const {
  return GetAttParamInternal()->GetID();
}

// ---------------------------------------------------------------------------
// Modules, interfaces, operations

uint32_t CModule::GetID() const {
  return m_poModuleInternal->GetID();
}

const char* CModule::GetName() const {
  return m_poModuleInternal->GetName().c_str();
}

bool CModule::GetInterfaceByID(CInterface*& interface, uint32_t id) const {
  return Hand(interface, m_poModuleInternal->GetInterfaceByID(id));
}

// A null name is answered before the lookup, so the internal search never receives one; the
// lookups by name in CInterface keep the same order.
bool CModule::GetInterfaceByName(CInterface*& interface, const char* name) const {
  return name != nullptr && Hand(interface, m_poModuleInternal->GetInterfaceByName(name));
}

bool CModule::GetFirstInterface(CInterface*& interface) {
  return Hand(interface, m_poModuleInternal->GetFirstInterface());
}

// The cursor belongs to the module, so nested loops over the interfaces of one module would share
// it.
bool CModule::GetNextInterface(CInterface*& interface, const CInterface* previous) {
  return Hand(interface,
              m_poModuleInternal->GetNextInterface(previous != nullptr ? previous->GetInternal() : nullptr));
}

bool CModule::GetInitiateParamInstance(CInstance*& instance) const {
  return Hand(instance, m_poModuleInternal->GetInitiateParamInstance());
}

uint32_t CInterface::GetID() const {
  return m_poInterfaceInternal->GetID();
}

const char* CInterface::GetName() const {
  return m_poInterfaceInternal->GetName().c_str();
}

bool CInterface::GetOperationByID(COperation*& operation, uint32_t id) const {
  return Hand(operation, m_poInterfaceInternal->GetOperationByID(id));
}

bool CInterface::GetOperationByName(COperation*& operation, const char* name) const {
  return name != nullptr && Hand(operation, m_poInterfaceInternal->GetOperationByName(name));
}

bool CInterface::GetFirstOperation(COperation*& operation) {
  return Hand(operation, m_poInterfaceInternal->GetFirstOperation());
}

bool CInterface::GetNextOperation(COperation*& operation, const COperation* previous) {
  return Hand(operation, m_poInterfaceInternal->GetNextOperation(previous != nullptr ? previous->GetInternal()
                                                                                     : nullptr));
}

bool CInterface::GetAttParamByID(CAttParam*& attParam, uint32_t number) const {
  return HandAttParam(attParam, m_poInterfaceInternal->GetAttParamByID(number));
}

bool CInterface::GetAttParamByName(CAttParam*& attParam, const char* name) const {
  return name != nullptr && HandAttParam(attParam, m_poInterfaceInternal->GetAttParamByName(name));
}

bool CInterface::GetFirstAttParam(CAttParam*& attParam) {
  return HandAttParam(attParam, m_poInterfaceInternal->GetFirstAttParam());
}

// Takes the previous object through GetAttParamInternal, since the inherited GetInternal would
// give only the plain instance type.
bool CInterface::GetNextAttParam(CAttParam*& attParam, const CAttParam* previous) {
  return HandAttParam(attParam, m_poInterfaceInternal->GetNextAttParam(
                                    previous != nullptr ? previous->GetAttParamInternal() : nullptr));
}

bool CInterface::GetCreateParamInstance(CInstance*& instance) const {
  return Hand(instance, m_poInterfaceInternal->GetCreateParamInstance());
}

uint32_t COperation::GetID() const {
  return m_poOperationInternal->GetID();
}

const char* COperation::GetName() const {
  return m_poOperationInternal->GetName().c_str();
}

// The in and out sides are asked for separately, and each answers false on its own when the
// operation has no such instance.
bool COperation::GetInParamInstance(CInstance*& instance) const {
  return Hand(instance, m_poOperationInternal->GetInParamInstance());
}

bool COperation::GetOutParamInstance(CInstance*& instance) const {
  return Hand(instance, m_poOperationInternal->GetOutParamInstance());
}

// ---------------------------------------------------------------------------
// DIT list

CParseStatus* CDIT::ParseDIT(const char* language) {
  // A null status is passed on as null, so the caller must test the result before reading it.
  CParseStatusInternal* status = m_poDITInternal->ParseDIT(language);
  return status != nullptr ? status->GetView() : nullptr;
}

const char* CDIT::GetErrorText(const EXE_ERROR* result, int16_t returnCode, char* buffer, uint32_t bufferSize,
                               uint8_t* found) const {
  // Without a record there is no qualifier, grade or code to look up, so the return code is
  // ignored and the buffer is not written. The result is then a literal and not the caller's
  // buffer, so callers should use the returned pointer. The found flag is optional and is cleared
  // only when given.
  if (result == nullptr) {
    if (found != nullptr) *found = 0;
    return "";
  }
  // The record has one layout whatever alignment the driver agreed on; its
  // fields are read by name, never at offsets of a packed form.
  return m_poDITInternal->GetErrorText(result->Qual, result->Grade, result->Code, returnCode, result->pText,
                                       buffer, bufferSize, found);
}

}  // namespace DCDParser
