// Texts from the coordinator on their way to Java. The coordinator's texts
// are 8-bit and need not be UTF-8 (a driver's DIT text may hold a Latin-1
// "°"), while NewStringUTF takes modified UTF-8 only. Every text handed to
// NewStringUTF therefore passes one conversion:
// - well-formed UTF-8 stays as it is, except that U+0000 becomes C0 80 and a
//   character beyond the basic plane becomes its surrogate pair, each half
//   in three bytes;
// - the forms modified UTF-8 has of its own (C0 80, a surrogate in three
//   bytes), which Java's GetStringUTFChars hands out, stay as they are, so
//   that a text from Java comes back unchanged;
// - any other byte is read as Latin-1: 0xB0 becomes "°" (C2 B0).
#pragma once

#include <jni.h>

#include <cstddef>
#include <string>

std::string ToModifiedUtf8(const char* bytes, size_t length);

// A new Java string of a zero-terminated text (null for a null text), at
// most maxLength bytes of it.
jstring NewJavaString(JNIEnv* env, const char* text, size_t maxLength = static_cast<size_t>(-1));

// The modified UTF-8 bytes of a Java string into bytes, copied and released
// at once; a null string gives the empty text. False when the virtual
// machine could not hand them out: its OutOfMemoryError is then pending,
// and the caller returns at once, without calling the coordinator and
// without further JNI calls.
bool JavaStringBytes(JNIEnv* env, jstring text, std::string& bytes);

// GetStringUTFChars of a Java string; every conversion of the binding takes
// the bytes here.
const char* GetJavaStringUTFChars(JNIEnv* env, jstring text);

// Test control (not exported): a function that takes the place of
// GetStringUTFChars in GetJavaStringUTFChars, so that a test bed can make a
// conversion fail as the virtual machine does when it runs out of memory;
// null restores GetStringUTFChars.
using TJavaStringCharsHook = const char* (*)(JNIEnv* env, jstring text);
void SetJavaStringCharsHook(TJavaStringCharsHook hook);
