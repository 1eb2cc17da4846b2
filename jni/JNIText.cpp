/*
 * Converts text between native bytes and Java strings. On the way in, ToModifiedUtf8 turns
 * arbitrary bytes into the modified UTF-8 that NewStringUTF requires, reading bytes that form no
 * valid sequence as Latin-1. On the way out, JavaStringBytes copies the characters Java supplies
 * as they are, still in modified UTF-8. A process-wide hook can take the place of the call that
 * fetches those characters.
 */
#include "JNIText.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

std::atomic<TJavaStringCharsHook> g_StringCharsHook{nullptr};

bool IsContinuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

void AppendThreeByteUnit(std::string& out, uint32_t unit) {
  out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
  out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

// The length of the sequence at bytes that stays as it is (2 or 3), 4 for a
// character beyond the basic plane, 0 for a byte to read as Latin-1.
size_t SequenceAt(const uint8_t* bytes, size_t left) {
  const uint8_t lead = bytes[0];
  // C0 80 is how modified UTF-8 writes the zero character, so this one overlong form is kept.
  if (left >= 2 && lead == 0xC0 && bytes[1] == 0x80) {
    return 2;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return left >= 2 && IsContinuation(bytes[1]) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !IsContinuation(bytes[1]) || !IsContinuation(bytes[2])) {
      return 0;
    }
    // No overlong form; ED A0..BF is a surrogate, which modified UTF-8 has.
    return lead == 0xE0 && bytes[1] < 0xA0 ? 0 : 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !IsContinuation(bytes[1]) || !IsContinuation(bytes[2]) || !IsContinuation(bytes[3])) {
      return 0;
    }
    // Keeps to U+10000 up to U+10FFFF: F0 90 starts the range and F4 8F ends it.
    if ((lead == 0xF0 && bytes[1] < 0x90) || (lead == 0xF4 && bytes[1] > 0x8F)) {
      return 0;
    }
    return 4;
  }
  return 0;
}

}  // namespace

std::string ToModifiedUtf8(const char* text, size_t length) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  std::string out;
  out.reserve(length + 8);
  size_t i = 0;
  while (i < length) {
    const uint8_t byte = bytes[i];
    if (byte >= 0x01 && byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    if (byte == 0) {
      out.append("\xC0\x80", 2);
      ++i;
      continue;
    }
    const size_t sequence = SequenceAt(bytes + i, length - i);
    if (sequence == 2 || sequence == 3) {
      out.append(text + i, sequence);
    } else if (sequence == 4) {
      // Modified UTF-8 has no four-byte form, so the character becomes two surrogates of three
      // bytes each. F0 9F 98 80 is 0x1F600, offset 0xF600, giving D83D and DE00, written as ED A0
      // BD ED B8 80.
      const uint32_t code = ((bytes[i] & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) |
                            ((bytes[i + 2] & 0x3Fu) << 6) | (bytes[i + 3] & 0x3Fu);
      const uint32_t offset = code - 0x10000;
      AppendThreeByteUnit(out, 0xD800 | (offset >> 10));
      AppendThreeByteUnit(out, 0xDC00 | (offset & 0x3FF));
    } else {
      // Only this byte is consumed, and the next one is examined afresh. A lone E9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
      i += 1;
      continue;
    }
    i += sequence;
  }
  return out;
}

jstring NewJavaString(JNIEnv* env, const char* text, size_t maxLength) {
  if (env == nullptr || text == nullptr) {
    return nullptr;
  }
  const std::string converted = ToModifiedUtf8(text, ::strnlen(text, maxLength));
  return env->NewStringUTF(converted.c_str());
}

void SetJavaStringCharsHook(TJavaStringCharsHook hook) {
  g_StringCharsHook.store(hook);
}

const char* GetJavaStringUTFChars(JNIEnv* env, jstring text) {
  // Loaded once into a local, so a hook reset by another thread between test and call cannot leave
  // a null pointer here.
  if (const TJavaStringCharsHook hook = g_StringCharsHook.load()) {
    return hook(env, text);
  }
  return env->GetStringUTFChars(text, nullptr);
}

bool JavaStringBytes(JNIEnv* env, jstring text, std::string& bytes) {
  bytes.clear();
  if (env == nullptr || text == nullptr) {
    return true;
  }
  const char* chars = GetJavaStringUTFChars(env, text);
  if (chars == nullptr) {
    return false;
  }
  bytes = chars;
  // Also releases characters that a hook returned, so a hook must return a pointer this call
  // accepts.
  env->ReleaseStringUTFChars(text, chars);
  return true;
}
