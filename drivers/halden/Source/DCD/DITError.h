// The Halden driver's error object: the bounds of its code ranges and the
// description of each code from the driver's error table.
#pragma once

#include "HaldenDITTable.h"
#include "XmDITError.h"

// The skeleton lets codes from the fourth to the seventh bound pass as
// warnings: -32455 to -32443.
inline constexpr XmDITBounds kHaldenDITBounds{kDITErrorLowerBound,    kDITErrorUpperBound,
                                              kDITErrorUpperBound,    kDITWarning1UpperBound,
                                              kDITWarning1UpperBound, kDITWarning2UpperBound};

class CDITError : public CXmDITError {
 public:
  // One per device; the separator of parameter texts is '@'.
  CDITError(CVD* owner, char separator) : CXmDITError(owner, separator, GetHaldenDITTable(), kHaldenDITBounds) {}
};
