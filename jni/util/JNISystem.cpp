/*
 * Sends both Java beep exports through one process-wide hook, which starts out as a trace writer.
 * Each export first builds a call object that traces the entry and, on scope exit, the return,
 * then calls Beep, which loads the hook and runs it on the calling thread.
 */
#include "util/JNISystem.h"

#include <jni.h>

#include <atomic>

#include "JNITrace.h"

namespace {

constexpr const char* kClass = "JNI_System";

void TraceBeep(uint32_t frequency, uint32_t duration) {
  JNI_LOG(g_Trace_JNI_Util, kClass, "Beep", JNI_LOG_UTIL, "Beep %u Hz %u ms",
          static_cast<unsigned>(frequency), static_cast<unsigned>(duration));
}

// Never holds null, because SetBeepHook stores TraceBeep in its place; Beep relies on that and
// calls without a check.
std::atomic<BeepHook> g_hook{&TraceBeep};

// "-> Function Call" and "<- Return" of a utility export.
class CUtilCall {
 public:
  CUtilCall(const char* function, int32_t line) : m_function(function), m_line(line) {
    if (TraceCallsOn(g_Trace_JNI_Util)) {
      TraceWrite(&g_Trace_JNI_Util, m_line, kClass, m_function, TRACE_KIND_CALL, TRACE_MASK_CALLS,
                 "-> Function Call");
    }
  }
  ~CUtilCall() {
    if (TraceReturnsOn(g_Trace_JNI_Util)) {
      TraceWrite(&g_Trace_JNI_Util, m_line, kClass, m_function, TRACE_KIND_RETURN,
                 TRACE_MASK_CALLS | TRACE_MASK_RETURNS, "<- Return");
    }
  }
  CUtilCall(const CUtilCall&) = delete;
  CUtilCall& operator=(const CUtilCall&) = delete;

 private:
  const char* m_function;
  int32_t m_line;
};

}  // namespace

void SetBeepHook(BeepHook hook) {
  // A Beep on another thread may already have loaded the old hook, so that one can still run after
  // this store.
  g_hook.store(hook != nullptr ? hook : &TraceBeep);
}

void Beep(uint32_t frequency, uint32_t duration) {
  g_hook.load()(frequency, duration);
}

extern "C" JNIEXPORT void JNICALL Java_tolv22_util_System_Beep(JNIEnv* /*env*/, jclass /*receiver*/) {
  CUtilCall call("Beep", __LINE__);
  Beep(1000, 100);
}

extern "C" JNIEXPORT void JNICALL Java_tolv22_util_System_BeepEx(JNIEnv* /*env*/, jclass /*receiver*/,
                                                                 jint frequency, jint duration) {
  CUtilCall call("BeepEx", __LINE__);
  // The comparison is made on the signed jint before the cast, so -1 becomes 20 and not
  // 4294967295.
  Beep(static_cast<uint32_t>(frequency < 20 ? 20 : frequency),
       static_cast<uint32_t>(duration < 20 ? 20 : duration));
}
