// Common bases of the DCD object model: reference counting and the link to
// the parse root, the parent link, the DIT text-ID lists and block, the
// function ID of modules, interfaces and operations, forward declarations
// and declarators.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DCD_ParserClasses_src/ModelArena.h"

namespace DCDParser {

class CDCDInternal;
class CInstanceInternal;

// Text kinds: index into the text-ID lists and the groups of the block.
enum ETextKind : int32_t {
  eTextKindText = 0,
  eTextKindMessage = 1,
  eTextKindInfo = 2,
  eTextKindError = 3,
  eTextKindQuestion = 4,
};
inline constexpr int32_t kTextKindCount = 5;
inline constexpr size_t kMaxTextIDs = 3;

// What the next declared instance becomes (the grammar's declaration kind).
enum EInstanceDecl : int32_t {
  eDeclReadOnlyAttribute = 0,
  eDeclAttribute = 1,
  eDeclReadOnlyParameter = 2,
  eDeclParameter = 3,
  eDeclCreateParam = 4,
  eDeclInitiateParam = 5,
  eDeclInParam = 6,
  eDeclOutParam = 7,
  eDeclInOutParam = 8,
  eDeclNone = 9,
};

// Instance kinds created by the front end.
enum EInstanceKind : int16_t {
  eInstancePlain = 0,  // a view on data owned elsewhere
  eInstanceConstant = 1,
  eInstanceAttParam = 2,
  eInstanceCreateParam = 3,
  eInstanceInitiateParam = 5,
  eInstanceOperationParam = 7,
};

// Intrusive reference count. A container that stores an object raises the
// count; the last release deletes it. An object never stored has count 0 and
// is deleted directly by whoever made it.
class CReferenceBaseInternal {
 public:
  DCD_MODEL_ARENA_OBJECT

  explicit CReferenceBaseInternal(CDCDInternal* root) : m_poDCDInternal(root) {}
  CReferenceBaseInternal(const CReferenceBaseInternal&) = delete;
  CReferenceBaseInternal& operator=(const CReferenceBaseInternal&) = delete;
  virtual ~CReferenceBaseInternal() = default;

  void IncrementReference() { ++m_lReferenceCount; }
  // Lowers the count and deletes the object when no reference remains
  // (also for an object that was never stored).
  void ReleaseReference() {
    if (--m_lReferenceCount <= 0) Delete(this);
  }
  // Deletes the object when nobody holds a reference to it.
  void DeleteIfUnreferenced() {
    if (m_lReferenceCount <= 0) Delete(this);
  }
  int32_t GetReferenceCount() const { return m_lReferenceCount; }
  CDCDInternal* GetDCDInternal() const { return m_poDCDInternal; }

 protected:
  // Hands a message to the root's parse status (nothing without a root).
  void Report(int32_t level, const std::string& text) const;
  // The root's identifier test (true without a root).
  bool IsIdentifierFree(std::string_view name) const;

  CDCDInternal* m_poDCDInternal;

 private:
  // Objects whose last reference goes while another one is being deleted
  // on the same thread are deleted after it, one after another: releasing
  // a chain of 100000 typedefs must not recurse 100000 destructors deep.
  static void Delete(CReferenceBaseInternal* object);

  int32_t m_lReferenceCount = 0;
};

// A counted reference held by a container.
template <class T>
class CRefPtr {
 public:
  CRefPtr() = default;
  CRefPtr(T* object) : m_p(object) {  // NOLINT(google-explicit-constructor)
    if (m_p != nullptr) m_p->IncrementReference();
  }
  CRefPtr(const CRefPtr& other) : CRefPtr(other.m_p) {}
  CRefPtr(CRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ~CRefPtr() { Reset(); }
  CRefPtr& operator=(const CRefPtr& other) {
    if (other.m_p != nullptr) other.m_p->IncrementReference();
    Reset();
    m_p = other.m_p;
    return *this;
  }
  CRefPtr& operator=(CRefPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }
  void Reset() {
    if (T* old = std::exchange(m_p, nullptr)) old->ReleaseReference();
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

class CDeclarationInternal : public CReferenceBaseInternal {
 public:
  explicit CDeclarationInternal(CDCDInternal* root) : CReferenceBaseInternal(root) {}
  void SetParent(CDeclarationInternal* parent) { m_poParent = parent; }
  CDeclarationInternal* GetParent() const { return m_poParent; }

 private:
  CDeclarationInternal* m_poParent = nullptr;
};

// A declaration that may carry DIT text references: five lists of at most
// three 16-bit IDs (one per text kind) and a block of fifteen values, five
// groups of three whose first value is the text area.
class CIBlockInternal : public CDeclarationInternal {
 public:
  using TTextIDList = std::vector<uint16_t>;
  using TTextLists = std::array<TTextIDList, kTextKindCount>;
  using TTextBlock = std::array<uint16_t, 3 * kTextKindCount>;

  explicit CIBlockInternal(CDCDInternal* root) : CDeclarationInternal(root) {}

  bool HasTextLists() const { return m_poTextLists != nullptr; }
  bool SetTextList(int32_t kind, const TTextIDList& ids);
  bool SetText(const TTextIDList& ids) { return SetTextList(eTextKindText, ids); }
  bool SetMessage(const TTextIDList& ids) { return SetTextList(eTextKindMessage, ids); }
  bool SetInfo(const TTextIDList& ids) { return SetTextList(eTextKindInfo, ids); }
  bool SetError(const TTextIDList& ids) { return SetTextList(eTextKindError, ids); }
  bool SetQuestion(const TTextIDList& ids) { return SetTextList(eTextKindQuestion, ids); }
  // Writes the area into every group whose area is still 0; fails for an
  // area above 65535, changes nothing for a declaration without text lists.
  bool SetDITAreaID(uint32_t area);
  bool CopyIBlock(const CIBlockInternal* source);

  // A text as a 16-bit DIT key (base from the prefix).
  static bool ParseTextID(const char* text, uint16_t& id);
  // An integer constant of at most 16 bits as a DIT key.
  static bool TextIDFromConstant(const CInstanceInternal* constant, uint16_t& id);

  const TTextLists* GetTextLists() const { return m_poTextLists.get(); }
  const TTextBlock* GetTextBlock() const { return m_poTextBlock.get(); }

 private:
  TModelUnique<TTextLists> m_poTextLists;
  TModelUnique<TTextBlock> m_poTextBlock;
};

// Function ID and name of modules, interfaces and operations. Every ID
// given in the DCD is unique across the whole DCD.
class CIFuncBase : public CIBlockInternal {
 public:
  CIFuncBase(CDCDInternal* root, std::string name) : CIBlockInternal(root), m_oName(std::move(name)) {}

  bool SetIDFromString(const char* text);
  bool SetIDFromConstant(const CInstanceInternal* constant);
  // Stores the ID without registering it (the predefined modules).
  bool SetID(uint32_t id) {
    m_ulID = id;
    return true;
  }
  uint32_t GetID() const { return m_ulID; }
  const std::string& GetName() const { return m_oName; }

 private:
  bool RegisterAndSetID(uint32_t id);

  uint32_t m_ulID = 0;
  std::string m_oName;
};

// Common base of modules, interfaces and operations.
class CIFuncBlockInternal : public CIFuncBase {
 public:
  enum EFuncBlockKind : int32_t { eModule = 0, eInterface = 1, eOperation = 2 };
  CIFuncBlockInternal(CDCDInternal* root, std::string name, EFuncBlockKind kind)
      : CIFuncBase(root, std::move(name)), m_eKind(kind) {}
  EFuncBlockKind GetFuncBlockKind() const { return m_eKind; }

 private:
  EFuncBlockKind m_eKind;
};

// Forward declaration of an interface (flag: abstract) or of an operation
// (flag: virtual).
class CForwardDecl : public CDeclarationInternal {
 public:
  CForwardDecl(CDCDInternal* root, std::string name, uint8_t flag)
      : CDeclarationInternal(root), m_oName(std::move(name)), m_ucFlag(flag) {}
  const std::string& GetName() const { return m_oName; }
  uint8_t GetFlag() const { return m_ucFlag; }
  bool IsAbstract() const { return m_ucFlag != 0; }
  bool IsVirtual() const { return m_ucFlag != 0; }

 private:
  std::string m_oName;
  uint8_t m_ucFlag;
};

// A declared name with its array dimensions (not reference counted).
class CDeclarator {
 public:
  DCD_MODEL_ARENA_OBJECT

  explicit CDeclarator(std::string name) : m_oName(std::move(name)) {}
  // A dimension from a literal text: accepted when at least 1.
  bool AddDimension(const char* text);
  // A dimension from an integer constant: accepted when at least 1.
  bool AddDimension(const CInstanceInternal* constant);
  bool HasDimensions() const { return !m_oDimensions.empty(); }
  const std::string& GetName() const { return m_oName; }
  void CopyDimensions(std::vector<int32_t>& target) const { target = m_oDimensions; }
  const std::vector<int32_t>& GetDimensions() const { return m_oDimensions; }

 private:
  std::string m_oName;
  std::vector<int32_t> m_oDimensions;
};

}  // namespace DCDParser
