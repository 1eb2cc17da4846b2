// The error object of the 4.3 generation.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "CTCtrl.h"
#include "GDIError.h"
#include "PA_API4.h"

CGDIError::CGDIError(CVD* owner, char separator) : m_pOwner(owner), m_Separator(separator) {
  std::memset(m_Buffer, 0, sizeof(m_Buffer));
}

CGDIError::~CGDIError() {
  // The standard object is what call contexts fall back to, and it outlives
  // the task registry.
  if (static_cast<void*>(this) != static_cast<void*>(&GetSTDError())) GetCommTaskControl().ForgetErrorObject(this);
}

void CGDIError::SetText(const char* text) {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_Text = text ? text : "";
}

std::string CGDIError::GetText() {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_Text;
}

bool CGDIError::IsError(int16_t code) {
  // With the standard object's bounds, both -32717, the code -32748 lies below them and 5 above,
  // so both count as errors.
  return code != 0 && (code < GetWarningLowerBound() || code > GetMessageUpperBound());
}

int16_t CGDIError::Describe(int16_t code, CCommTask* task, EXE_ERROR* record, std::string& text) {
  // LookupDIT may call SetText on this object while the lock is held here, which works only
  // because the lock is recursive.
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  int16_t returnValue;
  if (const GDIErrorEntry* e = FindGDIErrorEntry(code)) {
    if (record) {
      record->Qual = e->qual;
      record->Grade = e->grade;
      record->Code = e->code;
    }
    m_Text = e->text;
    returnValue = e->returnValue;
  } else {
    // Without this, a LookupDIT that sets no text would hand back the text of an earlier code.
    m_Text.clear();
    returnValue = LookupDIT(code, task, record);
  }
  text = m_Text;
  if (record && record->pText) FillPlaceholders(text, m_Separator, record->pText, GetGDIErrorTextSize(record));
  return returnValue;
}

int16_t CGDIError::Record(int16_t code, CCommTask* task, EXE_ERROR* record, uint32_t logId,
                          const std::string& serial) {
  if (!record) return code;
  if (task && task->GetCode() == code) return code;
  // The call needs its own copy: Describe gives up the lock on return, and another thread may then
  // replace m_Text before this result is stored and logged.
  std::string text;
  int16_t returnValue = Describe(code, task, record, text);
  if (!task) return code;
  task->StoreResult(code, returnValue, text);
  if (returnValue != 0 && returnValue != 1 && !task->IsCallbackCall())
    GetPA().DebugPrintf("ID%03" PRIu32 ".SN%s  GDI-ERROR (%d)  Return:%d  Qual:%d  Grade:%d  Code:%d  => '%s'",
                        logId, serial.c_str(), code, returnValue, record->Qual, record->Grade, record->Code,
                        text.c_str());
  return code;
}

bool CGDIError::StoreParameters(EXE_ERROR* record, const char* format, va_list args) {
  if (!record) return false;
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // A null format or a failed conversion counts as an empty text, which below removes the record's
  // old list.
  if (!format || std::vsnprintf(m_Buffer, sizeof(m_Buffer), format, args) < 0) m_Buffer[0] = '\0';
  size_t length = std::strlen(m_Buffer);
  char* list = nullptr;
  if (length > 0) {
    // The parts one after another, each ended, and the empty string that
    // ends the list.
    list = static_cast<char*>(GetPA().os_allocate(static_cast<uint32_t>(length + 2)));
    if (list) {
      std::memcpy(list, m_Buffer, length);
      // With '@' as separator, "a@bc" has length 4 and takes 6 bytes: a, end, b, c, end, end.
      for (size_t i = 0; i < length; ++i)
        if (list[i] == m_Separator) list[i] = '\0';
      list[length] = '\0';
      list[length + 1] = '\0';
    }
  }
  // The old list goes only now, because the arguments formatted above may point into it. It goes
  // even when the allocation failed.
  if (record->pText) GetPA().os_free(record->pText);
  record->pText = list;
  return length == 0 || list != nullptr;
}

// The priority has this object constructed before globals that have none or a higher number, and
// destroyed after them.
CSTDError g_STDError __attribute__((init_priority(1002)));

CSTDError& GetSTDError() {
  return g_STDError;
}
