/*
 * Looks a code up in the object's table and fills the optional record and the text; an unlisted
 * code gives -1 and keeps the raw code in the record.
 */
#include "XmDITError.h"

int16_t CXmDITError::LookupDIT(int16_t code, CCommTask*, EXE_ERROR* record) {
  const DITEntry* entry = FindDITEntry(m_Table, code);
  if (entry == nullptr) {
    if (record != nullptr) {
      record->Qual = 4;
      record->Grade = 0;
      record->Code = code;
    }
    SetText("ERROR_NOT_DEFINED");
    return -1;
  }
  if (record != nullptr) {
    record->Qual = entry->qualifier;
    record->Grade = entry->grade;
    record->Code = entry->codeInGrade;
  }
  SetText(entry->text);
  return entry->returnValue;
}
