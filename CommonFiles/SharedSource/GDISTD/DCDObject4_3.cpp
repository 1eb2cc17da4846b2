// Result recording of the 4.3 generation's DCD objects.
#include <cstdarg>

#include "DCDObject.h"
#include "GDIError.h"

// The pointer is used unchecked because the constructor and SetErrorObject both fall back to the
// standard error object.
int16_t CDCDObject::SetError(int16_t code, CCommTask* task, EXE_ERROR* record) {
  return m_pError->Record(code, task, record, GetLogId(), GetSerialNumber());
}

namespace {

// The parameters go into the record before the code does, and without a record they are skipped.
// Both variadic methods come through here because a va_list can be handed on while an ellipsis
// cannot.
int16_t SetErrorWithList(CDCDObject& object, CGDIError& error, int16_t code, CCommTask* task,
                         EXE_ERROR* record, const char* format, va_list args) {
  if (record) error.StoreParameters(record, format, args);
  return object.SetError(code, task, record);
}

}  // namespace

int16_t CDCDObject::SetErrorText(int16_t code, CCommTask* task, EXE_ERROR* record, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int16_t r = SetErrorWithList(*this, *m_pError, code, task, record, format, args);
  va_end(args);
  return r;
}

int16_t CDCDObject::SetErrorWithParam(int16_t code, CCommTask* task, EXE_ERROR* record, const char* format,
                                      ...) {
  va_list args;
  va_start(args, format);
  int16_t r = SetErrorWithList(*this, *m_pError, code, task, record, format, args);
  va_end(args);
  return r;
}

bool CDCDObject::IsError(int16_t code) {
  return m_pError->IsError(code);
}

// A null argument selects the standard error object, which keeps m_pError usable for SetError and
// IsError.
void CDCDObject::SetErrorObject(CGDIError* errorObject) {
  m_pError = errorObject ? errorObject : &GetSTDError();
}
