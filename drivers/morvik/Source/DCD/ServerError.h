// Translation of the Morvik module's server results into the driver's DIT
// codes.
#pragma once

#include <cstdint>

// 0 stays 0; a listed server number gives its DIT code; every other number
// gives -32449, a code without a DIT entry, so that its text is the one for
// undefined errors. Some server numbers are warnings (OUT_OF_RANGE, the
// calibration requests): callers decide with CDCDObject::IsError.
int16_t errorCode_ZuvToMt(uint16_t serverError);

// What an unlisted server number translates to.
inline constexpr int16_t kZuvUnknownServerError = -32449;
