/*
 * Answers the bounds of the driver's code ranges and resolves a code to its classification and
 * text through the driver's error table.
 */
#include "DITError.h"

#include "DITTable.h"

int16_t CDITError::GetErrorLowerBound() {
  return kDITErrorLowerBound;
}
int16_t CDITError::GetErrorUpperBound() {
  return kDITErrorUpperBound;
}
// The skeleton lets codes from the fourth to the seventh bound pass as
// warnings: -32455 to -32443.
int16_t CDITError::GetWarningLowerBound() {
  return kDITErrorUpperBound;
}
int16_t CDITError::GetWarningUpperBound() {
  return kDITWarning1UpperBound;
}
int16_t CDITError::GetMessageLowerBound() {
  return kDITWarning1UpperBound;
}
int16_t CDITError::GetMessageUpperBound() {
  return kDITWarning2UpperBound;
}

// The text is set even when record is null. A code without an entry is reported as an error of
// grade 0 under its own number and gives -1, like an entry whose qualifier is not 0.
int16_t CDITError::LookupDIT(int16_t code, CCommTask* /*task*/, EXE_ERROR* record) {
  const HaldenDITEntry* entry = FindHaldenDITEntry(code);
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
    record->Code = entry->number;
  }
  SetText(entry->text);
  return entry->qualifier == 0 ? 0 : -1;
}
