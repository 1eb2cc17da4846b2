// The objects of a DIT model: scopes of named constants and enumerations
// (branch descriptors with their area declarations, areas, sub-areas with
// their numbered texts) and the enumerations. Every object counts its
// holders and is deleted with the last one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace DITParser {

class CDITModuleInternal;

// Holds one count of an object for as long as it lives.
template <class T>
class CDITRef {
 public:
  CDITRef() = default;
  explicit CDITRef(T* object) : m_object(object) {
    if (m_object != nullptr) m_object->AddRef();
  }
  CDITRef(const CDITRef& other) : CDITRef(other.m_object) {}
  CDITRef(CDITRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  CDITRef& operator=(CDITRef other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~CDITRef() {
    if (m_object != nullptr) m_object->Release();
  }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

// Sub-area kinds by name.
enum : int32_t {
  DIT_SUBAREA_OTHER = 0,
  DIT_SUBAREA_TEXT = 1,
  DIT_SUBAREA_ERROR = 2,
  DIT_SUBAREA_MESSAGE = 3
};
int32_t DITSubAreaKind(const std::string& name);

// How a number or value text is given.
enum : int32_t { DIT_LITERAL = 0, DIT_CONSTANT_NAME = 1 };

// Converts a numeric literal as an unsigned integer with base detection
// (decimal, 0x hexadecimal, leading-zero octal).
unsigned long long DITLiteralValue(const std::string& text);

class CDITEnumInternal {
 public:
  CDITEnumInternal(CDITModuleInternal* root, std::string typeName)
      : m_root(root), m_typeName(std::move(typeName)) {}
  void AddRef() { ++m_refCount; }
  void Release() {
    if (--m_refCount == 0) delete this;
  }

  // Appends a member; without a value it takes the last member's value plus
  // 1, or 0 for the first. False when the name is already a member.
  bool AddMember(const std::string& name, std::optional<int16_t> value);
  const std::vector<std::pair<std::string, int16_t>>& Members() const { return m_members; }
  const std::string& TypeName() const { return m_typeName; }

 private:
  ~CDITEnumInternal() = default;

  int32_t m_refCount = 0;
  CDITModuleInternal* m_root;
  std::vector<std::pair<std::string, int16_t>> m_members;
  std::string m_typeName;
};

class CDITConstantInternal {
 public:
  CDITConstantInternal(CDITModuleInternal* root, CDITConstantInternal* parent)
      : m_root(root), m_parent(parent) {}
  virtual ~CDITConstantInternal();
  CDITConstantInternal(const CDITConstantInternal&) = delete;
  CDITConstantInternal& operator=(const CDITConstantInternal&) = delete;

  void AddRef() { ++m_refCount; }
  void Release() {
    if (--m_refCount == 0) delete this;
  }

  // Own constants, then the members of own enumerations (by type name, then
  // in list order), then the parent scope.
  bool FindConstant(const std::string& name, uint16_t& value) const;

  bool AddConstant(const std::string& name, const std::string& value, int32_t kind);
  bool AddEnumMember(CDITEnumInternal& enumeration, const std::string& name, const std::string& value,
                     int32_t kind);
  bool AddDITEnum(CDITEnumInternal* enumeration);

 protected:
  // A number in a scope: a literal up to 0xFFFF or the name of a constant.
  // The callers word their own failures; 4 is recorded here for a bad kind.
  enum class NumberResult { ok, out_of_range, undefined, bad_kind };
  NumberResult ResolveNumber(const std::string& text, int32_t kind, uint16_t& value) const;
  CDITModuleInternal* Root() const { return m_root; }

 private:
  int32_t m_refCount = 0;
  CDITModuleInternal* m_root;
  std::map<std::string, uint16_t> m_constants;
  std::map<std::string, CDITRef<CDITEnumInternal>> m_enums;
  // The area of a sub-area; it outlives the sub-area's use as a scope.
  CDITConstantInternal* m_parent;
};

class CBranchDescriptorInternal : public CDITConstantInternal {
 public:
  explicit CBranchDescriptorInternal(CDITModuleInternal* root) : CDITConstantInternal(root, nullptr) {}

  bool AddAreaDeclaration(const std::string& number, const std::string& name, int32_t kind);
  const std::map<uint16_t, std::string>& Declarations() const { return m_declarations; }
  std::map<uint16_t, std::string>& Declarations() { return m_declarations; }

 private:
  std::map<uint16_t, std::string> m_declarations;
};

class CSubAreaInternal;

class CAreaInternal : public CDITConstantInternal {
 public:
  CAreaInternal(CDITModuleInternal* root, std::string name)
      : CDITConstantInternal(root, nullptr), m_name(std::move(name)) {}

  bool AddSubArea(CSubAreaInternal* subArea);
  const CSubAreaInternal* FindSubArea(int32_t kind) const;
  const std::string& Name() const { return m_name; }
  uint16_t Number() const { return m_number; }
  void SetNumber(uint16_t number) { m_number = number; }

 private:
  std::string m_name;
  uint16_t m_number = 0;
  std::map<int32_t, CDITRef<CSubAreaInternal>> m_subAreas;
};

class CSubAreaInternal : public CDITConstantInternal {
 public:
  CSubAreaInternal(CDITModuleInternal* root, CAreaInternal* area, std::string name)
      : CDITConstantInternal(root, area), m_name(std::move(name)), m_kind(DITSubAreaKind(m_name)) {}

  bool AddText(const std::string& number, const std::string& text, int32_t kind);
  const std::string* FindText(uint16_t entry) const;
  const std::string& Name() const { return m_name; }
  int32_t Kind() const { return m_kind; }

  // "@CRLF@" becomes a carriage return and a line feed; a continued line
  // keeps one leading blank.
  static std::string NormaliseText(const std::string& text);

 private:
  std::string m_name;
  int32_t m_kind;
  std::map<uint16_t, std::string> m_texts;
};

}  // namespace DITParser
