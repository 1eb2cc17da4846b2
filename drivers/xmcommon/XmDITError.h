// The error class of an xm driver: the bounds of the driver's code ranges
// for the 4.3 skeleton's error object, and the description of each of its
// codes from the driver's table. Each driver's CDITError is this class on
// its own table and bounds; one exists per device.
#pragma once

#include <cstdint>

#include "DITTable.h"
#include "GDIError.h"

class CVD;

// The six bounds the skeleton asks for, in the order of its slots.
struct XmDITBounds {
  int16_t errorLower;
  int16_t errorUpper;
  int16_t warningLower;
  int16_t warningUpper;
  int16_t messageLower;
  int16_t messageUpper;
};

class CXmDITError : public CGDIError {
 public:
  CXmDITError(CVD* owner, char separator, const DITTable& table, const XmDITBounds& bounds)
      : CGDIError(owner, separator), m_Table(table), m_Bounds(bounds) {}
  ~CXmDITError() override = default;

  int16_t GetErrorLowerBound() override { return m_Bounds.errorLower; }
  int16_t GetErrorUpperBound() override { return m_Bounds.errorUpper; }
  int16_t GetWarningLowerBound() override { return m_Bounds.warningLower; }
  int16_t GetWarningUpperBound() override { return m_Bounds.warningUpper; }
  int16_t GetMessageLowerBound() override { return m_Bounds.messageLower; }
  int16_t GetMessageUpperBound() override { return m_Bounds.messageUpper; }

  // A code of the table: the record's qualifier, grade and code in grade,
  // its stored text as the error text, and its return value. Any other
  // code: 4, 0, the code itself, "ERROR_NOT_DEFINED", -1. The call context
  // is not read; the parameter texts of the record are left to the error
  // object.
  int16_t LookupDIT(int16_t code, CCommTask* task, EXE_ERROR* record) override;

 private:
  const DITTable& m_Table;
  XmDITBounds m_Bounds;
};
