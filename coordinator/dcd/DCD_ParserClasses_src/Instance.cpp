#include "Instance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "DCDInternal.h"
#include "ParserHelpers.h"

namespace DCDParser {

void* DCDDefaultAllocate(uint32_t size) {
  return std::malloc(size);
}

int32_t DCDDefaultRelease(void* block) {
  if (block == nullptr) return -90;
  std::free(block);
  return 0;
}

void* DCDDefaultReallocate(void* block, uint32_t size) {
  return std::realloc(block, size);
}

namespace {

uint8_t* ReadPointer(const uint8_t* at) {
  uint8_t* value = nullptr;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void WritePointer(uint8_t* at, uint8_t* value) {
  std::memcpy(at, &value, sizeof value);
}

// Element types whose values may hold sequence buffers.
bool MayHoldBuffers(const CDataTypeInternal* type) {
  if (type == nullptr) return false;
  const int32_t kind = type->GetTypeKind();
  return kind == idSTRUCT || kind == idSEQUENCE || kind == idUNION || kind == idARRAY;
}

const CDataTypeSequenceInternal* AsSequence(const CDataTypeInternal* type) {
  return static_cast<const CDataTypeSequenceInternal*>(type);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

CInstanceInternal::CInstanceInternal(CDCDInternal* root, CDataTypeInternal* type, EInstanceKind kind)
    : CIBlockInternal(root),
      m_poDataType(type),
      m_sInstanceKind(kind),
      m_pfnAllocate(root != nullptr ? root->GetAllocate() : DCDDefaultAllocate),
      m_pfnRelease(root != nullptr ? root->GetRelease() : DCDDefaultRelease),
      m_pfnReallocate(root != nullptr ? root->GetReallocate() : DCDDefaultReallocate) {
  if (root != nullptr) root->CountInstance();
  if (m_poDataType != nullptr) m_poDataType->IncrementReference();
}

CInstanceInternal::CInstanceInternal(CDCDInternal* root, CDataTypeInternal* type, std::string name,
                                     uint8_t* address)
    : CIBlockInternal(root),
      m_pData(address),
      m_poDataType(type),
      m_oName(std::move(name)),
      m_pfnAllocate(root != nullptr ? root->GetAllocate() : DCDDefaultAllocate),
      m_pfnRelease(root != nullptr ? root->GetRelease() : DCDDefaultRelease),
      m_pfnReallocate(root != nullptr ? root->GetReallocate() : DCDDefaultReallocate) {
  if (root != nullptr) root->CountInstance();
}

CInstanceInternal::CInstanceInternal(CDCDInternal* root, const CInstanceInternal* source)
    : CIBlockInternal(root),
      m_pData(source->m_pData),
      m_poDataType(source->m_poDataType),
      m_oName(source->m_oName),
      m_pfnAllocate(source->m_pfnAllocate),
      m_pfnRelease(source->m_pfnRelease),
      m_pfnReallocate(source->m_pfnReallocate) {
  if (root != nullptr) root->CountInstance();
}

CInstanceInternal::~CInstanceInternal() {
  FreeValue();
  if (m_sInstanceKind != eInstancePlain && m_poDataType != nullptr) m_poDataType->ReleaseReference();
}

void CInstanceInternal::FreeValue() {
  if (!m_bOwnsMemory) return;
  if (m_pData != nullptr) {
    ReleaseValue(m_poDataType, m_pData);
    CModelArena::Free(m_pData, m_ulValueBytes);
  }
  m_pData = nullptr;
  m_bOwnsMemory = false;
  if (m_poDCDInternal != nullptr) {
    m_poDCDInternal->ReleaseValueMemory(m_ulValueBytes);
    m_poDCDInternal->UnregisterValueOwner(this);
  }
  m_ulValueBytes = 0;
}

bool CInstanceInternal::AllocMemory() {
  if (m_pData != nullptr) return false;
  const uint32_t size = m_poDataType != nullptr ? m_poDataType->GetSize() : 0;
  const uint32_t bytes = std::max<uint32_t>(size, 1);
  if (m_poDCDInternal != nullptr && !m_poDCDInternal->ReserveValueMemory(bytes)) {
    Report(PARSE_INTERNAL_ERROR, "Alloc Memory failed for instance " + m_oName +
                                     ": the values of the description would need more than " +
                                     std::to_string(kDCDValueMemoryLimit) + " bytes.");
    return false;
  }
  uint8_t* memory = nullptr;
  if (m_poDataType != nullptr && size < std::numeric_limits<uint32_t>::max()) {
    memory = static_cast<uint8_t*>(CModelArena::TryAllocateZeroed(bytes));
  }
  if (memory == nullptr) {
    if (m_poDCDInternal != nullptr) m_poDCDInternal->ReleaseValueMemory(bytes);
    Report(PARSE_INTERNAL_ERROR, "Alloc Memory failed for instance " + m_oName + ".");
    return false;
  }
  m_pData = memory;
  m_bOwnsMemory = true;
  m_ulValueBytes = bytes;
  if (m_poDCDInternal != nullptr) m_poDCDInternal->RegisterValueOwner(this);
  return true;
}

bool CInstanceInternal::SetInstanceName(const char* name) {
  if (name == nullptr) return false;
  if (!IsIdentifierFree(name)) return false;
  if (*name == '\0') {
    Report(PARSE_INTERNAL_ERROR, "The length of the instancename of " + m_oName + " is 0.");
    return false;
  }
  m_oName = name;
  return true;
}

void CInstanceInternal::CopyValueTo(void* destination) const {
  if (m_pData == nullptr || m_poDataType == nullptr || destination == nullptr) return;
  std::memcpy(destination, m_pData, m_poDataType->GetSize());
}

// ---------------------------------------------------------------------------
// Arrays, sequences, members

uint8_t* CInstanceInternal::GetDataPointerByDim(uint32_t index) {
  if (m_poDataType == nullptr || m_poDataType->GetTypeKind() != idARRAY) {
    Report(PARSE_INTERNAL_ERROR,
           "The datatype of " + m_oName + " is not a array. GetDataPointerByDim() failed.");
    return nullptr;
  }
  if (m_pData == nullptr) return nullptr;
  const auto* array = static_cast<const CDataTypeArrayInternal*>(m_poDataType);
  if (index >= array->GetElementCount() || array->GetElementType() == nullptr) {
    Report(PARSE_INTERNAL_ERROR,
           std::string(
               "The dimension which was transfered to the function GetDataPointerByDim() is greater as") +
               " the dimension of " + m_oName + ".");
    return nullptr;
  }
  return m_pData + static_cast<size_t>(index) * array->GetElementType()->GetSize();
}

bool CInstanceInternal::IncrementCurrentSize() {
  if (m_poDataType == nullptr || m_poDataType->GetTypeKind() != idSEQUENCE) {
    Report(PARSE_INTERNAL_ERROR,
           "CInstanceInternal::IncrementCurrentSize(): the data type of " + m_oName + " is not a sequence.");
    return false;
  }
  if (m_pData == nullptr) {
    Report(PARSE_INTERNAL_ERROR,
           "CInstanceInternal::IncrementCurrentSize(): the data pointer of " + m_oName + " is NULL.");
    return false;
  }
  const auto* sequence = AsSequence(m_poDataType);
  const uint64_t elementSize =
      sequence->GetElementType() != nullptr ? sequence->GetElementType()->GetSize() : 0;
  const uint64_t used = ReadU32(m_pData + kSequenceUsedOffset);
  const uint64_t grown = used + elementSize;
  if ((sequence->IsBounded() && grown > sequence->GetBufferSize()) ||
      grown > std::numeric_limits<uint32_t>::max()) {
    Report(PARSE_SEMANTIC_ERROR, "max length of sequence " + m_oName + " exceeded.");
    return false;
  }
  WriteU32(m_pData + kSequenceUsedOffset, static_cast<uint32_t>(grown));
  return true;
}

uint32_t CInstanceInternal::GetLastElementOffset() const {
  if (m_pData == nullptr || m_poDataType == nullptr || m_poDataType->GetTypeKind() != idSEQUENCE) return 0;
  const CDataTypeInternal* element = AsSequence(m_poDataType)->GetElementType();
  const uint32_t elementSize = element != nullptr ? element->GetSize() : 0;
  const uint32_t used = ReadU32(m_pData + kSequenceUsedOffset);
  return used >= elementSize ? used - elementSize : 0;
}

bool CInstanceInternal::AppendSequenceElement(uint8_t*& element) {
  if (m_poDataType != nullptr && m_poDataType->GetTypeKind() == idSEQUENCE) {
    const CDataTypeInternal* elementType = AsSequence(m_poDataType)->GetElementType();
    if (elementType == nullptr || elementType->GetSize() == 0) {
      Report(PARSE_INTERNAL_ERROR, "The datapointer of " + m_oName + " is NULL.");
      return false;
    }
  }
  const uint32_t oldUsed = m_pData != nullptr ? ReadU32(m_pData + kSequenceUsedOffset) : 0;
  if (!IncrementCurrentSize()) return false;
  const uint32_t used = ReadU32(m_pData + kSequenceUsedOffset);
  uint8_t* buffer =
      static_cast<uint8_t*>(m_pfnReallocate(ReadPointer(m_pData + kSequencePointerOffset), used));
  if (buffer == nullptr) {
    WriteU32(m_pData + kSequenceUsedOffset, oldUsed);
    Report(PARSE_INTERNAL_ERROR, "The datapointer of " + m_oName + " is NULL.");
    return false;
  }
  std::memset(buffer + oldUsed, 0, used - oldUsed);
  WriteU32(m_pData + kSequenceAllocatedOffset, used);
  WritePointer(m_pData + kSequencePointerOffset, buffer);
  element = buffer + oldUsed;
  return true;
}

CIBlockInternal* CInstanceInternal::GetMemberElement(const std::string& name) {
  CIBlockInternal* member = nullptr;
  if (m_poDataType != nullptr && m_poDataType->GetTypeKind() == idSTRUCT) {
    member = static_cast<CDataTypeStructInternal*>(m_poDataType)->GetElementByName(name);
  } else if (m_poDataType != nullptr && m_poDataType->GetTypeKind() == idUNION) {
    member = static_cast<CDataTypeUnionInternal*>(m_poDataType)->GetUnionElementByName(name);
  } else {
    Report(PARSE_SEMANTIC_ERROR, "Invalid initialization of " + m_oName +
                                     ". This way of initialization is only valid for struct or union.");
    return nullptr;
  }
  if (member == nullptr) Report(PARSE_SEMANTIC_ERROR, name + " is not a valid member of " + m_oName + ".");
  return member;
}

CDataTypeInternal* CInstanceInternal::GetMemberType(const std::string& name) {
  CIBlockInternal* member = GetMemberElement(name);
  if (member == nullptr) return nullptr;
  if (m_poDataType->GetTypeKind() == idSTRUCT) return static_cast<CElementInternal*>(member)->GetDataType();
  return static_cast<CUnionElementInternal*>(member)->GetDataType();
}

uint8_t* CInstanceInternal::GetMemberDataPointer(const std::string& name) {
  if (m_pData == nullptr) {
    Report(PARSE_INTERNAL_ERROR, "Data pointer of " + m_oName + " is invalid.");
    return nullptr;
  }
  CIBlockInternal* member = GetMemberElement(name);
  if (member == nullptr) return nullptr;
  if (m_poDataType->GetTypeKind() == idSTRUCT) {
    return m_pData + static_cast<CElementInternal*>(member)->GetOffset();
  }
  const auto* unionType = static_cast<const CDataTypeUnionInternal*>(m_poDataType);
  if (unionType->GetSwitchType() == nullptr) {
    Report(PARSE_INTERNAL_ERROR, "Switch type of " + m_oName + " is invalid.");
    return nullptr;
  }
  // Naming a member selects it: its label goes into the discriminator.
  if (!unionType->WriteDiscriminator(m_pData, static_cast<CUnionElementInternal*>(member)->GetCaseLabel())) {
    return nullptr;
  }
  return m_pData + unionType->GetBodyOffset();
}

// ---------------------------------------------------------------------------
// Copies

bool CInstanceInternal::DeepCopy(const CDataTypeInternal* sourceType, const uint8_t* source,
                                 const CDataTypeInternal* destType, uint8_t* destination, bool report) const {
  if (sourceType == nullptr || destType == nullptr || source == nullptr || destination == nullptr)
    return false;
  if (sourceType->GetTypeKind() != destType->GetTypeKind()) {
    if (report) {
      Report(PARSE_SEMANTIC_ERROR, "Datatype " + sourceType->GetName() + " does not match to datatype " +
                                       destType->GetName() + ".");
    }
    return false;
  }
  if (sourceType->GetSize() != destType->GetSize()) {
    if (report) {
      Report(PARSE_SEMANTIC_ERROR, "Datatypesize of " + sourceType->GetName() +
                                       " is unequal to the datatypesize of " + destType->GetName() + ".");
    }
    return false;
  }
  switch (sourceType->GetTypeKind()) {
    case idSTRUCT: {
      const auto* from = static_cast<const CDataTypeStructInternal*>(sourceType);
      const auto* to = static_cast<const CDataTypeStructInternal*>(destType);
      for (size_t i = 0; i < from->GetElementCount(); ++i) {
        if (i >= to->GetElementCount()) return false;
        const CElementInternal* a = from->GetElement(i);
        const CElementInternal* b = to->GetElement(i);
        if (!DeepCopy(a->GetDataType(), source + a->GetOffset(), b->GetDataType(),
                      destination + b->GetOffset(), report)) {
          return false;
        }
      }
      return true;
    }
    case idSEQUENCE: {
      const CDataTypeInternal* fromElement = AsSequence(sourceType)->GetElementType();
      const CDataTypeInternal* toElement = AsSequence(destType)->GetElementType();
      const uint32_t used = ReadU32(source + kSequenceUsedOffset);
      const uint8_t* fromBuffer = ReadPointer(source + kSequencePointerOffset);
      // The destination never shares the source's buffer, and its record
      // states the size of the buffer it really has.
      WriteU32(destination + kSequenceAllocatedOffset, 0);
      WriteU32(destination + kSequenceUsedOffset, 0);
      WritePointer(destination + kSequencePointerOffset, nullptr);
      if (used == 0 || fromBuffer == nullptr) return true;
      uint8_t* buffer = static_cast<uint8_t*>(m_pfnAllocate(used));
      if (buffer == nullptr) return false;
      std::memset(buffer, 0, used);
      WriteU32(destination + kSequenceAllocatedOffset, used);
      WriteU32(destination + kSequenceUsedOffset, used);
      WritePointer(destination + kSequencePointerOffset, buffer);
      const uint32_t elementSize = fromElement != nullptr ? fromElement->GetSize() : 0;
      if (elementSize == 0 || toElement == nullptr) return true;
      for (uint32_t offset = 0; offset + elementSize <= used; offset += elementSize) {
        if (!DeepCopy(fromElement, fromBuffer + offset, toElement, buffer + offset, report)) return false;
      }
      return true;
    }
    case idUNION: {
      const auto* from = static_cast<const CDataTypeUnionInternal*>(sourceType);
      const auto* to = static_cast<const CDataTypeUnionInternal*>(destType);
      std::memcpy(destination, source, sourceType->GetSize());
      int32_t label = 0;
      const CUnionElementInternal* active =
          from->ReadDiscriminator(source, label) ? from->GetActiveElement(label) : from->GetDefaultElement();
      const CUnionElementInternal* target =
          active != nullptr ? to->GetUnionElementByName(active->GetName()) : nullptr;
      const uint32_t bodySize = to->GetSize() - std::min(to->GetSize(), to->GetBodyOffset());
      // The byte copy must not leave the source's buffers in the destination.
      std::memset(destination + to->GetBodyOffset(), 0, bodySize);
      if (active == nullptr || target == nullptr) return false;
      return DeepCopy(active->GetDataType(), source + from->GetBodyOffset(), target->GetDataType(),
                      destination + to->GetBodyOffset(), report);
    }
    case idARRAY: {
      const auto* from = static_cast<const CDataTypeArrayInternal*>(sourceType);
      const auto* to = static_cast<const CDataTypeArrayInternal*>(destType);
      const CDataTypeInternal* fromElement = from->GetElementType();
      const CDataTypeInternal* toElement = to->GetElementType();
      if (fromElement == nullptr || toElement == nullptr) return false;
      const uint32_t count = std::min(from->GetElementCount(), to->GetElementCount());
      if (count > 0 && !MayHoldBuffers(fromElement)) {
        // Elements copied byte for byte: the first is checked like any, the
        // others (of the same types) follow in one copy.
        if (!DeepCopy(fromElement, source, toElement, destination, report)) return false;
        const size_t size = fromElement->GetSize();
        std::memcpy(destination + size, source + size, (count - 1) * size);
        return true;
      }
      for (uint32_t i = 0; i < count; ++i) {
        if (!DeepCopy(fromElement, source + static_cast<size_t>(i) * fromElement->GetSize(), toElement,
                      destination + static_cast<size_t>(i) * toElement->GetSize(), report)) {
          return false;
        }
      }
      return true;
    }
    default:
      std::memcpy(destination, source, sourceType->GetSize());
      return true;
  }
}

void CInstanceInternal::ReleaseValue(const CDataTypeInternal* type, uint8_t* value) const {
  if (type == nullptr || value == nullptr) return;
  switch (type->GetTypeKind()) {
    case idSTRUCT: {
      const auto* structType = static_cast<const CDataTypeStructInternal*>(type);
      for (size_t i = 0; i < structType->GetElementCount(); ++i) {
        const CElementInternal* element = structType->GetElement(i);
        ReleaseValue(element->GetDataType(), value + element->GetOffset());
      }
      break;
    }
    case idUNION: {
      const auto* unionType = static_cast<const CDataTypeUnionInternal*>(type);
      int32_t label = 0;
      const CUnionElementInternal* active =
          unionType->ReadDiscriminator(value, label) ? unionType->GetActiveElement(label) : nullptr;
      if (active != nullptr) ReleaseValue(active->GetDataType(), value + unionType->GetBodyOffset());
      break;
    }
    case idARRAY: {
      const auto* arrayType = static_cast<const CDataTypeArrayInternal*>(type);
      const CDataTypeInternal* element = arrayType->GetElementType();
      if (!MayHoldBuffers(element)) break;
      for (uint32_t i = 0; i < arrayType->GetElementCount(); ++i) {
        ReleaseValue(element, value + static_cast<size_t>(i) * element->GetSize());
      }
      break;
    }
    case idSEQUENCE: {
      uint8_t* buffer = ReadPointer(value + kSequencePointerOffset);
      if (buffer == nullptr) break;
      const CDataTypeInternal* element = AsSequence(type)->GetElementType();
      const uint32_t used = ReadU32(value + kSequenceUsedOffset);
      if (MayHoldBuffers(element) && element->GetSize() != 0) {
        for (uint32_t offset = 0; offset + element->GetSize() <= used; offset += element->GetSize()) {
          ReleaseValue(element, buffer + offset);
        }
      }
      if (m_pfnRelease(buffer) != 0) break;  // the buffer stays with the value
      WritePointer(value + kSequencePointerOffset, nullptr);
      WriteU32(value + kSequenceAllocatedOffset, 0);
      WriteU32(value + kSequenceUsedOffset, 0);
      break;
    }
    default:
      break;
  }
}

bool CInstanceInternal::InitializeObjectStructure(const CInstanceInternal* parameter) {
  if (parameter == nullptr) return false;
  if (m_pData == nullptr && !AllocMemory()) return false;
  if (m_poDataType == nullptr || m_poDataType->GetTypeKind() != idSTRUCT) {
    Report(PARSE_INTERNAL_ERROR,
           "CInstanceInternal::InitializeObjectStructure() --> instance is not a struct.");
    return false;
  }
  const CElementInternal* element =
      static_cast<const CDataTypeStructInternal*>(m_poDataType)->GetElementByName(parameter->GetName());
  if (element == nullptr) {
    Report(PARSE_INTERNAL_ERROR, parameter->GetName() + " is not a element of struct " + m_oName + ".");
    return false;
  }
  if (parameter->GetData() != nullptr && parameter->GetDataType() != nullptr) {
    // The structure holds its own copy of every sequence buffer, so that
    // the parameter and the structure each release their own.
    uint8_t* member = m_pData + element->GetOffset();
    ReleaseValue(element->GetDataType(), member);
    if (!DeepCopy(parameter->GetDataType(), parameter->GetData(), element->GetDataType(), member, false)) {
      return false;
    }
  }
  m_ucValueSet = 1;
  return true;
}

bool CInstanceInternal::InitializeFromInstance(const CInstanceInternal* source, bool report) {
  if (source == nullptr || source->GetDataType() == nullptr || m_poDataType == nullptr) return false;
  if (source->GetTypeKind() != GetTypeKind()) {
    if (report) {
      Report(PARSE_SEMANTIC_ERROR, "Value " + source->GetName() + " does not match to datatype " +
                                       m_poDataType->GetName() + " of instance " + m_oName + ".");
    }
    return false;
  }
  if (source->GetDataType()->GetSize() != m_poDataType->GetSize()) {
    if (report) {
      Report(PARSE_SEMANTIC_ERROR,
             "Datatypesize of " + source->GetName() + " is unequal to the datatypesize of " + m_oName + ".");
    }
    return false;
  }
  if (source->GetData() == nullptr) return false;
  if (m_pData == nullptr && !AllocMemory()) return false;
  if (source->GetData() == m_pData) return true;
  ReleaseValue(m_poDataType, m_pData);
  return DeepCopy(source->GetDataType(), source->GetData(), m_poDataType, m_pData, report);
}

bool CInstanceInternal::AssignFromInstance(const CInstanceInternal* source) {
  if (!InitializeFromInstance(source, true)) return false;
  m_ucValueSet = 1;
  return true;
}

bool CInstanceInternal::CopyValueFrom(const CInstanceInternal* source) {
  if (source == nullptr || !source->IsValueSet() || source->GetData() == nullptr) return true;
  if (!AllocMemory()) return false;
  if (!DeepCopy(source->GetDataType(), source->GetData(), m_poDataType, m_pData, false)) return false;
  m_ucValueSet = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Setters and getters

bool CInstanceInternal::CheckSetter(EDataTypeKind kind, const char* word) {
  if (m_pData == nullptr) {
    Report(PARSE_INTERNAL_ERROR, "The Memory of " + m_oName + " is not allocated.");
    return false;
  }
  if (m_poDataType == nullptr || m_poDataType->GetTypeKind() != kind) {
    Report(PARSE_INTERNAL_ERROR, m_oName + " could not set " + word + " value.");
    return false;
  }
  return true;
}

namespace {

template <typename T>
bool InRange(const CDataTypeInternal* type, T value) {
  const auto* simple = static_cast<const CDataTypeSimpleInternal*>(type);
  if constexpr (std::is_floating_point_v<T>) {
    return !(value < static_cast<T>(simple->GetFloatingMin()) ||
             value > static_cast<T>(simple->GetFloatingMax()));
  } else {
    return static_cast<int64_t>(value) >= simple->GetIntMin() &&
           static_cast<int64_t>(value) <= simple->GetIntMax();
  }
}

}  // namespace

#define DCD_RANGE_SETTER(Name, Type, Kind, Word)                                           \
  bool CInstanceInternal::Name(Type value) {                                               \
    if (!CheckSetter(Kind, Word)) return false;                                            \
    if (!InRange<Type>(m_poDataType, value)) {                                             \
      Report(PARSE_SEMANTIC_ERROR, "Value is out of range for instance " + m_oName + "."); \
      return false;                                                                        \
    }                                                                                      \
    std::memcpy(m_pData, &value, sizeof value);                                            \
    return true;                                                                           \
  }

DCD_RANGE_SETTER(SetFloatValue, float, idFLOAT, "float")
DCD_RANGE_SETTER(SetDoubleValue, double, idDOUBLE, "double")
DCD_RANGE_SETTER(SetCharValue, int8_t, idCHAR, "char")
DCD_RANGE_SETTER(SetLongValue, int32_t, idLONG, "long")
DCD_RANGE_SETTER(SetShortValue, int16_t, idSHORT, "short")
DCD_RANGE_SETTER(SetULongValue, uint32_t, idULONG, "unsigned long")
DCD_RANGE_SETTER(SetUShortValue, uint16_t, idUSHORT, "unsigned short")
DCD_RANGE_SETTER(SetOctetValue, uint8_t, idOCTET, "octet")

#undef DCD_RANGE_SETTER

#define DCD_VALUE_GETTER(Name, Type, Kind)                                                        \
  Type CInstanceInternal::Name(const CInstanceInternal* instance) {                               \
    Type value{};                                                                                 \
    if (instance == nullptr || instance->m_pData == nullptr || instance->GetTypeKind() != Kind) { \
      return value;                                                                               \
    }                                                                                             \
    std::memcpy(&value, instance->m_pData, sizeof value);                                         \
    return value;                                                                                 \
  }

DCD_VALUE_GETTER(GetFloatValue, float, idFLOAT)
DCD_VALUE_GETTER(GetDoubleValue, double, idDOUBLE)
DCD_VALUE_GETTER(GetCharValue, int8_t, idCHAR)
DCD_VALUE_GETTER(GetLongValue, int32_t, idLONG)
DCD_VALUE_GETTER(GetShortValue, int16_t, idSHORT)
DCD_VALUE_GETTER(GetULongValue, uint32_t, idULONG)
DCD_VALUE_GETTER(GetUShortValue, uint16_t, idUSHORT)
DCD_VALUE_GETTER(GetOctetValue, uint8_t, idOCTET)

#undef DCD_VALUE_GETTER

bool CInstanceInternal::GetNumericValue(const CInstanceInternal* instance, double& real, int64_t& integer) {
  if (instance == nullptr) return false;
  switch (instance->GetTypeKind()) {
    case idFLOAT:
      real = GetFloatValue(instance);
      integer = TruncateToInt64(real);
      return true;
    case idDOUBLE:
      real = GetDoubleValue(instance);
      integer = TruncateToInt64(real);
      return true;
    case idCHAR:
      integer = GetCharValue(instance);
      break;
    case idLONG:
      integer = GetLongValue(instance);
      break;
    case idSHORT:
      integer = GetShortValue(instance);
      break;
    case idULONG:
      integer = GetULongValue(instance);
      break;
    case idUSHORT:
      integer = GetUShortValue(instance);
      break;
    case idOCTET:
      integer = GetOctetValue(instance);
      break;
    default:
      return false;
  }
  real = static_cast<double>(integer);
  return true;
}

bool CInstanceInternal::GetLongOrShortValue(const CInstanceInternal* instance, int64_t& value) {
  if (instance == nullptr) return false;
  switch (instance->GetTypeKind()) {
    case idLONG:
    case idSHORT:
    case idULONG:
    case idUSHORT: {
      double real = 0;
      return GetNumericValue(instance, real, value);
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Layout-independent form of a value

namespace {

void Append(std::vector<uint8_t>& stream, const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  stream.insert(stream.end(), p, p + size);
}

bool Take(const std::vector<uint8_t>& stream, size_t& position, void* bytes, size_t size) {
  if (position + size > stream.size()) return false;
  std::memcpy(bytes, stream.data() + position, size);
  position += size;
  return true;
}

}  // namespace

void CInstanceInternal::SerializeWalk(const CDataTypeInternal* type, const uint8_t* value,
                                      std::vector<uint8_t>& stream) const {
  switch (type->GetTypeKind()) {
    case idSTRUCT: {
      const auto* structType = static_cast<const CDataTypeStructInternal*>(type);
      for (size_t i = 0; i < structType->GetElementCount(); ++i) {
        const CElementInternal* element = structType->GetElement(i);
        SerializeWalk(element->GetDataType(), value + element->GetOffset(), stream);
      }
      break;
    }
    case idUNION: {
      const auto* unionType = static_cast<const CDataTypeUnionInternal*>(type);
      Append(stream, value, unionType->GetSwitchSize());
      int32_t label = 0;
      const CUnionElementInternal* active =
          unionType->ReadDiscriminator(value, label) ? unionType->GetActiveElement(label) : nullptr;
      if (active != nullptr) SerializeWalk(active->GetDataType(), value + unionType->GetBodyOffset(), stream);
      break;
    }
    case idARRAY: {
      const auto* arrayType = static_cast<const CDataTypeArrayInternal*>(type);
      const CDataTypeInternal* element = arrayType->GetElementType();
      if (element == nullptr) break;
      for (uint32_t i = 0; i < arrayType->GetElementCount(); ++i) {
        SerializeWalk(element, value + static_cast<size_t>(i) * element->GetSize(), stream);
      }
      break;
    }
    case idSEQUENCE: {
      const CDataTypeInternal* element = AsSequence(type)->GetElementType();
      const uint8_t* buffer = ReadPointer(value + kSequencePointerOffset);
      const uint32_t elementSize = element != nullptr ? element->GetSize() : 0;
      const uint32_t count =
          (buffer != nullptr && elementSize != 0) ? ReadU32(value + kSequenceUsedOffset) / elementSize : 0;
      Append(stream, &count, sizeof count);
      for (uint32_t i = 0; i < count; ++i)
        SerializeWalk(element, buffer + static_cast<size_t>(i) * elementSize, stream);
      break;
    }
    case idINTERFACEREF: {
      const auto* ref = static_cast<const CDataTypeInterfaceRefInternal*>(type);
      const uint32_t fields = ref->GetFieldCount();
      Append(stream, &fields, sizeof fields);
      for (uint32_t field = 0; field < fields; ++field) Append(stream, value + ref->GetFieldOffset(field), 4);
      break;
    }
    default:
      Append(stream, value, type->GetSize());
      break;
  }
}

bool CInstanceInternal::DeserializeWalk(const CDataTypeInternal* type, uint8_t* value,
                                        const std::vector<uint8_t>& stream, size_t& position) const {
  switch (type->GetTypeKind()) {
    case idSTRUCT: {
      const auto* structType = static_cast<const CDataTypeStructInternal*>(type);
      for (size_t i = 0; i < structType->GetElementCount(); ++i) {
        const CElementInternal* element = structType->GetElement(i);
        if (!DeserializeWalk(element->GetDataType(), value + element->GetOffset(), stream, position))
          return false;
      }
      return true;
    }
    case idUNION: {
      const auto* unionType = static_cast<const CDataTypeUnionInternal*>(type);
      if (!Take(stream, position, value, unionType->GetSwitchSize())) return false;
      int32_t label = 0;
      const CUnionElementInternal* active =
          unionType->ReadDiscriminator(value, label) ? unionType->GetActiveElement(label) : nullptr;
      if (active == nullptr) return true;
      return DeserializeWalk(active->GetDataType(), value + unionType->GetBodyOffset(), stream, position);
    }
    case idARRAY: {
      const auto* arrayType = static_cast<const CDataTypeArrayInternal*>(type);
      const CDataTypeInternal* element = arrayType->GetElementType();
      if (element == nullptr) return true;
      for (uint32_t i = 0; i < arrayType->GetElementCount(); ++i) {
        if (!DeserializeWalk(element, value + static_cast<size_t>(i) * element->GetSize(), stream,
                             position)) {
          return false;
        }
      }
      return true;
    }
    case idSEQUENCE: {
      uint32_t count = 0;
      if (!Take(stream, position, &count, sizeof count)) return false;
      if (count == 0) return true;
      const CDataTypeInternal* element = AsSequence(type)->GetElementType();
      const uint64_t bytes = static_cast<uint64_t>(count) * (element != nullptr ? element->GetSize() : 0);
      if (bytes == 0 || bytes > std::numeric_limits<uint32_t>::max()) return false;
      uint8_t* buffer = static_cast<uint8_t*>(m_pfnAllocate(static_cast<uint32_t>(bytes)));
      if (buffer == nullptr) return false;
      std::memset(buffer, 0, static_cast<size_t>(bytes));
      WriteU32(value + kSequenceAllocatedOffset, static_cast<uint32_t>(bytes));
      WriteU32(value + kSequenceUsedOffset, static_cast<uint32_t>(bytes));
      WritePointer(value + kSequencePointerOffset, buffer);
      for (uint32_t i = 0; i < count; ++i) {
        if (!DeserializeWalk(element, buffer + static_cast<size_t>(i) * element->GetSize(), stream,
                             position)) {
          return false;
        }
      }
      return true;
    }
    case idINTERFACEREF: {
      const auto* ref = static_cast<const CDataTypeInterfaceRefInternal*>(type);
      uint32_t fields = 0;
      if (!Take(stream, position, &fields, sizeof fields)) return false;
      for (uint32_t field = 0; field < fields; ++field) {
        uint32_t word = 0;
        if (!Take(stream, position, &word, sizeof word)) return false;
        if (field < ref->GetFieldCount()) WriteU32(value + ref->GetFieldOffset(field), word);
      }
      return true;
    }
    default:
      return Take(stream, position, value, type->GetSize());
  }
}

void CInstanceInternal::SerializeValue(std::vector<uint8_t>& stream) const {
  stream.clear();
  if (m_pData != nullptr && m_poDataType != nullptr) SerializeWalk(m_poDataType, m_pData, stream);
}

bool CInstanceInternal::DeserializeValue(const std::vector<uint8_t>& stream) {
  FreeValue();
  if (!AllocMemory()) return false;
  size_t position = 0;
  if (!DeserializeWalk(m_poDataType, m_pData, stream, position)) {
    Report(PARSE_INTERNAL_ERROR, "Alloc Memory failed for instance " + m_oName + ".");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Declared instances

bool CAttParamInternal::SetProperties(int32_t declarationKind) {
  switch (declarationKind) {
    case eDeclReadOnlyAttribute:
      m_ucReadOnly = 1, m_ucParameter = 0;
      return true;
    case eDeclAttribute:
      m_ucReadOnly = 0, m_ucParameter = 0;
      return true;
    case eDeclReadOnlyParameter:
      m_ucReadOnly = 1, m_ucParameter = 1;
      return true;
    case eDeclParameter:
      m_ucReadOnly = 0, m_ucParameter = 1;
      return true;
    default:
      Report(PARSE_INTERNAL_ERROR, "CAttParamInternal::SetProperties() : eInstanceDecl is invalid.");
      return false;
  }
}

CAttParamInternal* CAttParamInternal::CreateCopy(const CAttParamInternal* source) {
  if (source == nullptr) return nullptr;
  auto* copy = new CAttParamInternal(source->GetDCDInternal(), source->GetDataType());
  copy->AssignName(source->GetName());
  copy->m_ucReadOnly = source->m_ucReadOnly;
  copy->m_ucParameter = source->m_ucParameter;
  copy->m_ulNumber = source->m_ulNumber;
  if (!copy->CopyValueFrom(source)) {
    delete copy;
    return nullptr;
  }
  return copy;
}

CInitiateParamInternal* CInitiateParamInternal::CreateCopy(const CInstanceInternal* source) {
  if (source == nullptr) return nullptr;
  auto* copy = new CInitiateParamInternal(source->GetDCDInternal(), source->GetDataType());
  copy->AssignName(source->GetName());
  if (source->GetInstanceKind() == eInstanceInitiateParam) {
    copy->m_usPosition = static_cast<const CInitiateParamInternal*>(source)->m_usPosition;
  }
  // A value that cannot be copied leaves the copy without value.
  copy->CopyValueFrom(source);
  return copy;
}

bool COperationParamInternal::SetDirection(int32_t declarationKind) {
  switch (declarationKind) {
    case eDeclInParam:
      m_sDirection = eIn;
      return true;
    case eDeclOutParam:
      m_sDirection = eOut;
      return true;
    case eDeclInOutParam:
      m_sDirection = eInOut;
      return true;
    default:
      return false;
  }
}

}  // namespace DCDParser
