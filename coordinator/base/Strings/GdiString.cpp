/*
 * Implements buffer handling, searching, cutting, comparing and joining for 8-bit and 16-bit
 * strings. Every buffer comes from Allocate, and constructors and assignments record a length and
 * capacity only once a buffer exists, so a failed allocation leaves an empty string with a null
 * buffer. Text taken from a plain pointer ends at its NUL, while copies, searches and joins of
 * string objects go by the stored length; after a direct write that moves the text's end,
 * UpdateLength has to be called. Cutting and joining build new strings through the length
 * constructor, which places the NUL.
 */
#include "GdiString.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <new>

namespace {

template <typename Ch>
uint64_t TextLength(const Ch* text) {
  const Ch* p = text;
  while (*p != Ch(0)) {
    ++p;
  }
  return static_cast<uint64_t>(p - text);
}

template <typename Ch>
void CopyChars(Ch* to, const Ch* from, uint32_t count) {
  // Copying a string without buffer passes a null source with count 0, and memcpy must not get a
  // null pointer even then.
  if (count != 0) {
    std::memcpy(to, from, static_cast<size_t>(count) * sizeof(Ch));
  }
}

}  // namespace

// The parameter has 64 bits so that length + 1 cannot wrap to 0 on its way in. For char16_t the
// largest n accepted is 2147483647 (4294967294 bytes), which also keeps capacities within 32 bits.
template <typename Ch>
Ch* TGdiString<Ch>::Allocate(uint64_t n) {
  if (n == 0 || n * sizeof(Ch) > std::numeric_limits<uint32_t>::max()) {
    return nullptr;
  }
  return new (std::nothrow) Ch[n];
}

template <typename Ch>
void TGdiString<Ch>::Clear() {
  delete[] m_buffer;
  m_buffer = nullptr;
  m_length = 0;
  m_capacity = 0;
}

template <typename Ch>
TGdiString<Ch>::TGdiString(const Ch* text) : m_buffer(nullptr), m_length(0), m_capacity(0) {
  if (text == nullptr) {
    return;
  }
  const uint64_t length = TextLength(text);
  m_buffer = Allocate(length + 1);
  if (m_buffer == nullptr) {
    return;
  }
  m_length = static_cast<uint32_t>(length);
  m_capacity = m_length + 1;
  CopyChars(m_buffer, text, m_length + 1);
}

// A source without buffer becomes an empty string with a one-character buffer, so the copy has no
// buffer only when the allocation failed.
template <typename Ch>
TGdiString<Ch>::TGdiString(const TGdiString& other) : m_buffer(nullptr), m_length(0), m_capacity(0) {
  const uint32_t length = other.m_buffer != nullptr ? other.m_length : 0;
  m_buffer = Allocate(uint64_t(length) + 1);
  if (m_buffer == nullptr) {
    return;
  }
  m_length = length;
  m_capacity = length + 1;
  CopyChars(m_buffer, other.m_buffer, length);
  m_buffer[length] = Ch(0);
}

template <typename Ch>
TGdiString<Ch>::TGdiString(uint32_t n) : m_buffer(Allocate(uint64_t(n) + 1)), m_length(0), m_capacity(0) {
  if (m_buffer != nullptr) {
    m_length = n;
    m_capacity = n + 1;
    m_buffer[n] = Ch(0);
  }
}

template <typename Ch>
TGdiString<Ch>::~TGdiString() {
  delete[] m_buffer;
  m_buffer = nullptr;
}

template <typename Ch>
TGdiString<Ch>& TGdiString<Ch>::operator=(const TGdiString& other) {
  if (this == &other) {
    return *this;
  }
  // Empties the text but keeps this string's buffer and capacity, unlike assignment from a null
  // pointer, which frees them.
  if (other.m_buffer == nullptr) {
    m_length = 0;
    if (m_buffer != nullptr) {
      m_buffer[0] = Ch(0);
    }
    return *this;
  }
  const uint32_t length = other.m_length;
  if (m_capacity < uint64_t(length) + 1) {
    Ch* fresh = Allocate(uint64_t(length) + 1);
    delete[] m_buffer;
    m_buffer = fresh;
    if (fresh == nullptr) {
      m_length = 0;
      m_capacity = 0;
      return *this;
    }
    m_capacity = length + 1;
  }
  m_length = length;
  CopyChars(m_buffer, other.m_buffer, length);
  m_buffer[length] = Ch(0);
  return *this;
}

template <typename Ch>
TGdiString<Ch>& TGdiString<Ch>::operator=(const Ch* text) {
  if (text == nullptr) {
    Clear();
    return *this;
  }
  const uint64_t length = TextLength(text);
  if (m_capacity < length + 1) {
    // The text may lie inside the old buffer: copy before freeing it.
    Ch* fresh = Allocate(length + 1);
    if (fresh != nullptr) {
      CopyChars(fresh, text, static_cast<uint32_t>(length));
    }
    delete[] m_buffer;
    m_buffer = fresh;
    if (fresh == nullptr) {
      m_length = 0;
      m_capacity = 0;
      return *this;
    }
    m_capacity = static_cast<uint32_t>(length + 1);
  } else {
    // The text may overlap the target, as when a string is assigned a pointer to its own third
    // character, so memcpy would not do.
    std::memmove(m_buffer, text, static_cast<size_t>(length) * sizeof(Ch));
  }
  m_length = static_cast<uint32_t>(length);
  m_buffer[m_length] = Ch(0);
  return *this;
}

template <typename Ch>
void TGdiString<Ch>::UpdateLength() {
  m_length = m_buffer != nullptr ? static_cast<uint32_t>(TextLength(m_buffer)) : 0;
}

template <typename Ch>
Ch* TGdiString<Ch>::Reserve(uint32_t n) {
  if (m_capacity >= uint64_t(n) + 1) {
    return m_buffer;
  }
  Ch* fresh = Allocate(uint64_t(n) + 1);
  if (fresh == nullptr) {
    m_capacity = m_buffer != nullptr ? static_cast<uint32_t>(TextLength(m_buffer)) + 1 : 0;
    return m_buffer;
  }
  if (m_buffer != nullptr) {
    CopyChars(fresh, m_buffer, m_capacity);
    delete[] m_buffer;
  }
  m_buffer = fresh;
  m_capacity = n + 1;
  return m_buffer;
}

// The length check comes first because m_length - sub.m_length is unsigned. In "a.b.c", "." is
// found at 1. An empty sub matches at 0, and a failed search leaves pos 0 too, so only the result
// tells them apart.
template <typename Ch>
bool TGdiString<Ch>::Find(const TGdiString& sub, uint32_t& pos) const {
  pos = 0;
  if (sub.m_buffer == nullptr || sub.m_length > m_length) {
    return false;
  }
  if (sub.m_length == 0) {
    return true;
  }
  for (uint32_t at = 0; at <= m_length - sub.m_length; ++at) {
    if (std::memcmp(m_buffer + at, sub.m_buffer, size_t(sub.m_length) * sizeof(Ch)) == 0) {
      pos = at;
      return true;
    }
  }
  return false;
}

template <typename Ch>
bool TGdiString<Ch>::ReverseFind(const TGdiString& sub, uint32_t& pos) const {
  pos = 0;
  if (sub.m_buffer == nullptr || sub.m_length > m_length) {
    return false;
  }
  // Starting one past the last candidate and decrementing in the condition lets position 0 be
  // tried without an unsigned wrap. In "a.b.c", "." is compared first at 4 and found at 3; an
  // empty sub matches at m_length.
  for (uint32_t at = m_length - sub.m_length + 1; at-- > 0;) {
    if (sub.m_length == 0 ||
        std::memcmp(m_buffer + at, sub.m_buffer, size_t(sub.m_length) * sizeof(Ch)) == 0) {
      pos = at;
      return true;
    }
  }
  return false;
}

// Only the space character counts, so a tab makes the text not blank; an empty string is blank.
template <typename Ch>
bool TGdiString<Ch>::IsBlank() const {
  for (uint32_t i = 0; i < m_length; ++i) {
    if (m_buffer[i] != Ch(' ')) {
      return false;
    }
  }
  return true;
}

template <typename Ch>
TGdiString<Ch> TGdiString<Ch>::SubString(uint32_t start, uint32_t count) const {
  if (start >= m_length) {
    // The cast selects the length constructor; a plain 0 would fit the pointer constructor as
    // well.
    return TGdiString(static_cast<uint32_t>(0));
  }
  // Written without start + count, which could overflow: length 5, start 3 and count 4294967295
  // give 2.
  if (count > m_length - start) {
    count = m_length - start;
  }
  TGdiString result(count);
  if (result.m_buffer != nullptr) {
    CopyChars(result.m_buffer, m_buffer + start, count);
  }
  return result;
}

// "key=value" with "=" gives "key". Without a match the whole text is returned, while an empty sep
// gives an empty string.
template <typename Ch>
TGdiString<Ch> TGdiString<Ch>::LeftOf(const TGdiString& sep) const {
  uint32_t pos = 0;
  if (Find(sep, pos)) {
    return SubString(0, pos);
  }
  return *this;
}

template class TGdiString<char>;
template class TGdiString<char16_t>;

STRING STRING::ToUpper() const {
  STRING result(*this);
  if (result.m_buffer == nullptr) {
    return STRING(static_cast<uint32_t>(0));
  }
  for (uint32_t i = 0; i < result.m_length; ++i) {
    // toupper is defined for unsigned char values, so a negative char must be converted first.
    result.m_buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(result.m_buffer[i])));
  }
  return result;
}

void STRING::AssignNumber(uint32_t value) {
  // Room for the ten digits of 4294967295 and the NUL.
  char digits[11];
  char* p = digits + sizeof(digits);
  *--p = '\0';
  // Digits are written from the back, 407 as 7, 0, 4; the body runs once even for 0, which gives
  // "0".
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  *this = p;
}

namespace {

// Compares up to the NUL; a string without buffer reads as the empty text.
template <typename Ch>
bool TextsEqual(const Ch* left, const Ch* right) {
  static constexpr Ch empty = Ch(0);
  left = left != nullptr ? left : &empty;
  right = right != nullptr ? right : &empty;
  // Ends at left's NUL or the first difference, so right is not read past its own NUL. "ab" and
  // "abc" stop at index 2 and differ there.
  while (*left != Ch(0) && *left == *right) {
    ++left;
    ++right;
  }
  return *left == *right;
}

template <typename S>
S Concatenate(const S& left, const S& right) {
  const uint32_t l = left.AsCharPtr() != nullptr ? left.Length() : 0;
  const uint32_t r = right.AsCharPtr() != nullptr ? right.Length() : 0;
  // Summed in 64 bits; the length plus its NUL must fit in 32 bits, otherwise the result has no
  // buffer, as after a failed allocation.
  if (uint64_t(l) + r >= std::numeric_limits<uint32_t>::max()) {
    return S(nullptr);
  }
  S result(l + r);
  auto* out = result.ChangeCharPtr();
  if (out != nullptr) {
    CopyChars(out, left.AsCharPtr(), l);
    CopyChars(out + l, right.AsCharPtr(), r);
  }
  return result;
}

}  // namespace

bool operator==(const STRING& left, const STRING& right) { return TextsEqual(left.AsCharPtr(), right.AsCharPtr()); }
STRING operator+(const STRING& left, const STRING& right) { return Concatenate(left, right); }
bool operator==(const WSTRING& left, const WSTRING& right) {
  return TextsEqual(left.AsCharPtr(), right.AsCharPtr());
}
WSTRING operator+(const WSTRING& left, const WSTRING& right) { return Concatenate(left, right); }
