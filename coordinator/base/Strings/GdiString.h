// STRING and WSTRING: the coordinator's own 8-bit and 16-bit strings.
//
// Both keep three members in this order: the buffer (null for a string
// built from a null pointer), the length and the capacity (buffer size in
// characters, NUL included; 0 exactly when there is no buffer). Buffers are
// sized exactly on construction and copy; assignment reuses a buffer that is
// large enough and never shrinks it. No operation throws: a failed
// allocation leaves the string without buffer.
#pragma once

#include <cstdint>

#include "GdiExport.h"

template <typename Ch>
class GDI_EXPORT TGdiString {
 public:
  TGdiString(const Ch* text);
  TGdiString(const TGdiString& other);
  TGdiString(TGdiString&& other) noexcept
      : m_buffer(other.m_buffer), m_length(other.m_length), m_capacity(other.m_capacity) {
    other.m_buffer = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
  }
  // Reserving constructor: length n, n + 1 characters, contents undefined
  // but for the NUL at index n.
  explicit TGdiString(uint32_t n);
  ~TGdiString();

  TGdiString& operator=(const TGdiString& other);
  TGdiString& operator=(const Ch* text);

  const Ch* AsCharPtr() const { return m_buffer; }
  uint32_t Length() const { return m_length; }
  uint32_t Capacity() const { return m_capacity; }

  // Length becomes the length of the text up to the first NUL of the buffer.
  void UpdateLength();
  // Makes room for n characters and a NUL, keeping the text and the length.
  Ch* Reserve(uint32_t n);

  bool Find(const TGdiString& sub, uint32_t& pos) const;
  bool ReverseFind(const TGdiString& sub, uint32_t& pos) const;
  bool IsBlank() const;
  TGdiString SubString(uint32_t start, uint32_t count) const;
  TGdiString LeftOf(const TGdiString& sep) const;

 protected:
  Ch* ChangeCharPtr() { return m_buffer; }
  // Allocates n characters; null when memory is short or the byte size of
  // the request does not fit in 32 bits.
  static Ch* Allocate(uint64_t n);
  void Clear();

  Ch* m_buffer;
  uint32_t m_length;
  uint32_t m_capacity;
};

extern template class TGdiString<char>;
extern template class TGdiString<char16_t>;

class GDI_EXPORT STRING : public TGdiString<char> {
 public:
  STRING(const char* text = "") : TGdiString(text) {}
  STRING(const TGdiString& other) : TGdiString(other) {}
  STRING(TGdiString&& other) noexcept : TGdiString(static_cast<TGdiString&&>(other)) {}
  explicit STRING(uint32_t n) : TGdiString(n) {}
  STRING(const STRING& other) = default;
  STRING(STRING&& other) noexcept = default;
  STRING& operator=(const STRING& other) = default;
  STRING& operator=(const char* text) {
    TGdiString::operator=(text);
    return *this;
  }

  using TGdiString::ChangeCharPtr;

  STRING SubString(uint32_t start, uint32_t count) const { return TGdiString::SubString(start, count); }
  STRING LeftOf(const STRING& sep) const { return TGdiString::LeftOf(sep); }
  STRING ToUpper() const;
  void AssignNumber(uint32_t value);
};

class GDI_EXPORT WSTRING : public TGdiString<char16_t> {
 public:
  WSTRING(const char16_t* text = u"") : TGdiString(text) {}
  WSTRING(const TGdiString& other) : TGdiString(other) {}
  WSTRING(TGdiString&& other) noexcept : TGdiString(static_cast<TGdiString&&>(other)) {}
  explicit WSTRING(uint32_t n) : TGdiString(n) {}
  WSTRING(const WSTRING& other) = default;
  WSTRING(WSTRING&& other) noexcept = default;
  WSTRING& operator=(const WSTRING& other) = default;
  WSTRING& operator=(const char16_t* text) {
    TGdiString::operator=(text);
    return *this;
  }

  using TGdiString::ChangeCharPtr;
};

GDI_EXPORT bool operator==(const STRING& left, const STRING& right);
GDI_EXPORT STRING operator+(const STRING& left, const STRING& right);
GDI_EXPORT bool operator==(const WSTRING& left, const WSTRING& right);
GDI_EXPORT WSTRING operator+(const WSTRING& left, const WSTRING& right);
