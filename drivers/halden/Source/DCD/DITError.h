// The Halden driver's error object: the bounds of its code ranges and the
// description of each code from the driver's error table.
#pragma once

#include "GDIError.h"

class CDITError : public CGDIError {
 public:
  // One per device; the separator of parameter texts is '@'.
  CDITError(CVD* owner, char separator) : CGDIError(owner, separator) {}
  ~CDITError() override = default;

  int16_t GetErrorLowerBound() override;
  int16_t GetErrorUpperBound() override;
  int16_t GetWarningLowerBound() override;
  int16_t GetWarningUpperBound() override;
  int16_t GetMessageLowerBound() override;
  int16_t GetMessageUpperBound() override;
  // An entry writes its qualifier, grade and number, sets its text and
  // answers -1 for an error, 0 for a warning; any other code gives 4, 0,
  // the code, "ERROR_NOT_DEFINED" and -1. The call context is not read.
  int16_t LookupDIT(int16_t code, CCommTask* task, EXE_ERROR* record) override;
};
