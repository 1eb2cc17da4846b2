/*
 * Deletes model objects without deep recursion and checks the numbers a declaration takes in
 * before storing them. Text IDs, function IDs and array dimensions arrive either as literal text
 * or as constant instances; both forms are range-checked at 64 bits or as a signed 32-bit value,
 * then narrowed. The setters answer false for input they refuse and leave the stored value as it
 * was. Text lists have to be set before the area, because the area is written only into a
 * declaration that already has lists.
 */
#include "Declarations.h"

#include <limits>
#include <vector>

#include "DCDInternal.h"
#include "Instance.h"
#include "ParserHelpers.h"

namespace DCDParser {

void CReferenceBaseInternal::Delete(CReferenceBaseInternal* object) {
  // Most deletions release nothing further; the list of those waiting is
  // kept between them rather than made for each.
  thread_local std::vector<CReferenceBaseInternal*> t_pending;
  thread_local bool t_deleting = false;
  // True only when a destructor run by one of the deletes below releases another object; that
  // object is queued and the outer call deletes it.
  if (t_deleting) {
    t_pending.push_back(object);
    return;
  }
  t_deleting = true;
  delete object;
  while (!t_pending.empty()) {
    // The pointer is taken off the list before the delete, since that delete may push further
    // objects and reallocate the vector.
    CReferenceBaseInternal* next = t_pending.back();
    t_pending.pop_back();
    delete next;
  }
  t_deleting = false;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  if (t_pending.capacity() > 4096) std::vector<CReferenceBaseInternal*>().swap(t_pending);
}

void CReferenceBaseInternal::Report(int32_t level, const std::string& text) const {
  if (m_poDCDInternal != nullptr) m_poDCDInternal->AddMessage(level, text.c_str());
}

bool CReferenceBaseInternal::IsIdentifierFree(std::string_view name) const {
  return m_poDCDInternal == nullptr || m_poDCDInternal->IsIdentifierFree(name);
}

// ---------------------------------------------------------------------------
// Text-ID lists and block

bool CIBlockInternal::SetTextList(int32_t kind, const TTextIDList& ids) {
  if (kind < 0 || kind >= kTextKindCount || ids.size() > kMaxTextIDs) return false;
  if (!m_poTextLists) m_poTextLists = MakeModelUnique<TTextLists>();
  if (!m_poTextBlock) m_poTextBlock = MakeModelUnique<TTextBlock>(TTextBlock{});
  // An empty list counts as not given, so storing an empty one leaves the kind open for a later
  // call.
  TTextIDList& list = (*m_poTextLists)[kind];
  // A text kind can be given once.
  if (!list.empty()) return false;
  list = ids;
  return true;
}

bool CIBlockInternal::SetDITAreaID(uint32_t area) {
  if (area > 65535) return false;
  // The area is not remembered here: lists added later start with area 0.
  if (!m_poTextLists) return true;
  if (!m_poTextBlock) m_poTextBlock = MakeModelUnique<TTextBlock>(TTextBlock{});
  for (int32_t kind = 0; kind < kTextKindCount; ++kind) {
    // Each group spans three values, so kind 2 has its area at index 6. A non-zero area is kept,
    // so the first one set wins.
    uint16_t& groupArea = (*m_poTextBlock)[3 * kind];
    if (groupArea == 0) groupArea = static_cast<uint16_t>(area);
  }
  return true;
}

bool CIBlockInternal::CopyIBlock(const CIBlockInternal* source) {
  if (source == nullptr) return false;
  // Lists and block are copied by value and independently; a part the source lacks stays unchanged
  // in this object.
  if (source->m_poTextLists) {
    if (!m_poTextLists) m_poTextLists = MakeModelUnique<TTextLists>();
    *m_poTextLists = *source->m_poTextLists;
  }
  if (source->m_poTextBlock) {
    if (!m_poTextBlock) m_poTextBlock = MakeModelUnique<TTextBlock>(TTextBlock{});
    *m_poTextBlock = *source->m_poTextBlock;
  }
  return true;
}

bool CIBlockInternal::ParseTextID(const char* text, uint16_t& id) {
  uint64_t value = 0;
  if (!StrToUnsigned64(text, value) || value > 65535) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

bool CIBlockInternal::TextIDFromConstant(const CInstanceInternal* constant, uint16_t& id) {
  if (constant == nullptr || constant->GetDataType() == nullptr) return false;
  int64_t value = 0;
  if (!CInstanceInternal::GetLongOrShortValue(constant, value)) return false;
  // A key is never negative.
  if (value < 0 || value > 65535) return false;
  id = static_cast<uint16_t>(value);
  return true;
}

// ---------------------------------------------------------------------------
// Function IDs

bool CIFuncBase::RegisterAndSetID(uint32_t id) {
  // Registration comes first, so a refused ID never reaches m_ulID. Without a root there is no
  // uniqueness check.
  if (m_poDCDInternal != nullptr && !m_poDCDInternal->RegisterFunctionID(id)) return false;
  m_ulID = id;
  return true;
}

bool CIFuncBase::SetIDFromString(const char* text) {
  uint64_t value = 0;
  // Checked before the cast, which would turn 4294967296 into 0.
  if (!StrToUnsigned64(text, value) || value > std::numeric_limits<uint32_t>::max()) return false;
  return RegisterAndSetID(static_cast<uint32_t>(value));
}

bool CIFuncBase::SetIDFromConstant(const CInstanceInternal* constant) {
  if (constant == nullptr || constant->GetInstanceKind() != eInstanceConstant) return false;
  const CDataTypeInternal* type = constant->GetDataType();
  // At most 4 bytes means the cast below drops no significant bits: -1 becomes 4294967295.
  if (type == nullptr || type->GetSize() > 4) return false;
  int64_t value = 0;
  if (!CInstanceInternal::GetLongOrShortValue(constant, value)) return false;
  // Negative values stand for their 32-bit patterns.
  return RegisterAndSetID(static_cast<uint32_t>(value));
}

// ---------------------------------------------------------------------------
// Declarators

bool CDeclarator::AddDimension(const char* text) {
  if (text == nullptr) return false;
  const int32_t value = StrToLong32(text);
  if (value < 1) return false;
  m_oDimensions.push_back(value);
  return true;
}

bool CDeclarator::AddDimension(const CInstanceInternal* constant) {
  int64_t value = 0;
  if (!CInstanceInternal::GetLongOrShortValue(constant, value)) return false;
  // The upper bound keeps 2147483648 from turning negative in the 32-bit dimension.
  if (value < 1 || value > std::numeric_limits<int32_t>::max()) return false;
  m_oDimensions.push_back(static_cast<int32_t>(value));
  return true;
}

}  // namespace DCDParser
