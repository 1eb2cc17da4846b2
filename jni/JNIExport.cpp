/*
 * Keeps an export's call in order: it traces entry and return and turns failures into Java
 * exceptions. The body that Run executes resolves Java peers to native addresses, passes the
 * native result through a check and wraps what it got for Java. The steps share m_raised, which
 * the helpers set when they report a failure and the destructor reads to choose the kind of return
 * line. A check that gives false leaves an exception pending, so the body must return its neutral
 * value at once.
 */
#include "JNIExport.h"

#include <cstdio>

#include "JNIGlobalObj.h"
#include "JNIObjectMap.h"
#include "JNIText.h"
#include "errors/JNIException.h"
#include "errors/JNIGDICOError.h"
#include "errors/JNIGDIDDError.h"

namespace {
constexpr int16_t kDriverError = -1008;
}  // namespace

CJNIExport::CJNIExport(JNIEnv* env, TraceModuleRecord& module, const char* className, const char* method,
                       int32_t line)
    : m_env(env),
      m_module(module),
      m_className(className),
      m_method(method),
      m_line(line),
      m_raised(false),
      m_unexpectedText(nullptr),
      m_unexpectedTail(nullptr),
      m_unexpectedBit(JNI_LOG_CPP) {
  if (TraceCallsOn(m_module)) {
    TraceWrite(&m_module, m_line, m_module.moduleName, m_method, TRACE_KIND_CALL, TRACE_MASK_CALLS,
               "-> Function Call");
  }
}

CJNIExport::~CJNIExport() {
  if (TraceReturnsOn(m_module)) {
    TraceWrite(&m_module, m_line, m_module.moduleName, m_method,
               m_raised ? TRACE_KIND_RETURN_EARLY : TRACE_KIND_RETURN, TRACE_MASK_CALLS | TRACE_MASK_RETURNS,
               "<- Return");
  }
}

void CJNIExport::Raise(const char* side, const std::string& text, uint32_t logBit) {
  m_raised = true;
  RaiseGDIError(m_env, std::string(side) + " (" + m_className + "::" + m_method + ") : " + text, logBit);
}

void CJNIExport::RaiseText(const std::string& text, uint32_t logBit) {
  m_raised = true;
  RaiseGDIError(m_env, text, logBit);
}

void* CJNIExport::Address(jobject peer, const char* peerClass) {
  CJNILocalObj local(m_env, peer);
  void* const address = local.GetCObj();
  if (address == nullptr) {
    Raise("JNI",
          std::string("Missing mapped native object (") + (peerClass != nullptr ? peerClass : m_className) +
              ")",
          JNI_LOG_JNI);
  }
  return address;
}

bool CJNIExport::Succeeded(int16_t result) {
  if (result == 0) {
    return true;
  }
  m_raised = true;
  RaiseGDICOError(m_env, result);
  return false;
}

// The holder is filled before the result is judged, so Java can read the record after a success
// too. For example, -1008 with a holder throws that holder, -1008 without one throws a new
// GDIDDError, and 5 falls through to the code-only check at the end, which raises a GDICOError.
bool CJNIExport::Succeeded(int16_t result, const GDIERROR& error, jobject holder) {
  if (holder != nullptr) {
    CJNIException filled = CJNIException::FillHolder(m_env, holder, error);
    if (result == kDriverError) {
      m_raised = true;
      filled.ThrowThis();
      return false;
    }
    // A holder that could not be filled (no set method, or set threw) is
    // the failure Java sees when the call itself succeeded.
    if (result == 0 && m_env->ExceptionCheck()) {
      m_raised = true;
      return false;
    }
  } else if (result == kDriverError) {
    m_raised = true;
    RaiseGDIDDError(m_env, error);
    return false;
  }
  return Succeeded(result);
}

bool CJNIExport::Text(jstring text, std::string& bytes) {
  if (JavaStringBytes(m_env, text, bytes)) {
    return true;
  }
  // Only the flag is set, since the exception from the string conversion is already pending and is
  // the one Java gets.
  m_raised = true;
  return false;
}

// Counts converted bytes, not Java characters: 511 pass, 512 raise. The message comes to 39
// characters, so it fits the 64-byte buffer.
bool CJNIExport::InstanceNameFits(const std::string& name) {
  if (name.size() <= kMaxInstanceName) {
    return true;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Instance name too large (max.len = %u)",
                static_cast<unsigned>(kMaxInstanceName));
  Raise("JAVA", text, JNI_LOG_JAVA);
  return false;
}

jobject CJNIExport::Wrap(const char* className, void* address) {
  const std::string path = std::string("tolv22/internals/interfaces/I") + className;
  CJNILocalObj_env_s_v wrapper(m_env, path.c_str(), address);
  if (wrapper.GetObject() == nullptr) {
    m_raised = true;
  }
  return wrapper.Detach();
}

jobject CJNIExport::WrapMapped(const char* className, void* address) {
  // The share lives until the if ends, so the peer cannot go while its local reference is made.
  if (const std::shared_ptr<CJNIGlobalObj> peer = CJNIObjectMap::Find(address)) {
    return peer->NewLocalRef(m_env);
  }
  return Wrap(className, address);
}

bool CJNIExport::NotNull(const void* object) {
  if (object != nullptr) {
    return true;
  }
  Raise("CPP", "returned zero object but non error.", JNI_LOG_CPP);
  return false;
}

void CJNIExport::SetUnexpectedText(const char* text, uint32_t logBit) {
  m_unexpectedText = text;
  m_unexpectedBit = logBit;
}

void CJNIExport::SetUnexpectedTail(const char* tail, uint32_t logBit) {
  m_unexpectedTail = tail;
  m_unexpectedBit = logBit;
}

// Runs inside the catch block of Run or RunVoid. A whole text wins over a tail, and both setters
// write the same log bit, so the one called last decides it.
void CJNIExport::Unexpected() {
  if (m_unexpectedText != nullptr) {
    RaiseText(m_unexpectedText, m_unexpectedBit);
    return;
  }
  Raise("CPP", m_unexpectedTail != nullptr ? m_unexpectedTail : "throws an unexpected exception.", m_unexpectedBit);
}
