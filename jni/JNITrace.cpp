/*
 * Expands the module table twice, once into the record definitions and once into an array of their
 * addresses. A static object walks that array to register every module, and its size gives the
 * module count. JniLog writes its texts through one of these records.
 */
#include "JNITrace.h"

#include <cstdarg>

#define JNI_TRACE_DEFINE(name, version) \
  TraceModuleRecord g_Trace_##name = {TRACE_MODULE_HEADER, nullptr, #name, __FILE__, version, {0}};
JNI_TRACE_MODULES(JNI_TRACE_DEFINE)
#undef JNI_TRACE_DEFINE

namespace {

#define JNI_TRACE_ENTRY(name, version) &g_Trace_##name,
TraceModuleRecord* const g_modules[] = {JNI_TRACE_MODULES(JNI_TRACE_ENTRY)};
#undef JNI_TRACE_ENTRY

// Registers every module while the library loads, before the virtual
// machine calls JNI_OnLoad.
struct CJniTraceRegistration {
  CJniTraceRegistration() {
    for (TraceModuleRecord* module : g_modules) {
      TraceWrite(module, __LINE__, "", "", TRACE_KIND_VERSION, TRACE_MASK_ALL, "TRACE Module %s Version %04u",
                 module->moduleName, static_cast<unsigned>(module->version));
    }
  }
};

// The records and g_modules stand above this object in the same unit, so they are initialized
// before its constructor reads them.
CJniTraceRegistration g_registration;

}  // namespace

void JniLog(TraceModuleRecord& module, int32_t line, const char* className, const char* functionName,
            uint32_t maskBit, const char* format, ...) {
  TraceEnter(&module, line, className, functionName, TRACE_KIND_TEXT);
  va_list args;
  va_start(args, format);
  TraceTextV(maskBit, format, args);
  va_end(args);
}

uint32_t JniTraceModuleCount() {
  return static_cast<uint32_t>(sizeof g_modules / sizeof g_modules[0]);
}
