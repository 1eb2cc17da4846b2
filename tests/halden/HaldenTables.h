// Device tables the instrument tests start from.
#pragma once

#include "zeb_def.h"

namespace haldentest {

// A multimeter measuring a DC voltage on URD, channel 1.
inline ZEB_DMM UrdDmm(ZEB_DMM_RESULT* result, int32_t range = ZEB_R_20_V) {
  ZEB_DMM t{};
  t.signal = {ZEB_VOLTAGE, ZEB_URD, range, ZEB_DC, ZEB_NONE, ZEB_CHN1};
  t.mode.meaMode = ZEB_MODE_TRACKING;
  t.mode.timeout = 1000;
  t.result = result;
  return t;
}

// A scope on DSO1 channel 1, triggered by itself on multiplexer 1, without
// cyclic calibration.
inline ZEB_SCOPE DsoScope(ZEB_SCOPE_RESULT* result, int32_t meaMode, int32_t nVal, int32_t range = ZEB_R_4_V,
                          int32_t buffering = ZEB_BUFF_FREE) {
  ZEB_SCOPE t{};
  t.meaSignal1 = {ZEB_VOLTAGE, ZEB_DSO1, range, ZEB_DC, ZEB_NONE, ZEB_CHN1};
  t.meaSignal2 = {ZEB_NONE, ZEB_NONE, ZEB_R_AUTO, ZEB_DC, ZEB_NONE, ZEB_NONE};
  t.trigSignal = t.meaSignal1;
  t.mode.meaMode = meaMode;
  t.mode.noCycCal = 1;
  t.mode.timeout = 1000;
  t.trigger = {0.0, ZEB_POS_SLOPE, ZEB_MUX_T1};
  t.frame = {ZEB_S_5_KHZ, ZEB_SAM_NORMAL, ZEB_SAM_NORMAL, 0.0, 0.0, buffering, ZEB_MUL_1, ZEB_MUL_1,
             nVal, nVal, 0, 0, 1, 1};
  t.result = result;
  return t;
}

}  // namespace haldentest
