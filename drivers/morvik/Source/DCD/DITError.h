// The Morvik driver's error class: describes the driver's own codes from
// its table for the 4.3 skeleton's error object. One exists per device.
#pragma once

#include <cstdint>

#include "MorvikDITTable.h"
#include "XmDITError.h"

// The driver's codes the code refers to by name.
enum : int16_t {
  XM_ERR_STATE = -32716,
  XM_ERR_SOCKET_NAME = -32714,
  XM_ERR_SOCKET_REF = -32713,
  XM_ERR_LOGICAL_EXIST = -32712,
  XM_ERR_LOGICAL_NAME = -32711,
  XM_ERR_FORMAT_RECV = -32710,
  XM_ERR_SENSOR_ID = -32708,
  XM_ERR_WRONG_FIRMWARE = -32515,
  XM_ERR_FIRMWARE_NOT_RUN = -32512,
  XM_ERR_NOCABLE = -32509,
  XM_ERR_CHANNEL_EXIST = -32508,
  XM_ERR_PHYS_UNIT = -32507,
  XM_ERR_FILTER = -32506,
  XM_ERR_CHAN_COUNT = -32505,
  XM_ERR_FROZEN = -32504,
  XM_ERR_DELAY = -32503,
  XM_ERR_TRGTIME = -32502,
  XM_ERR_TRGLEVEL = -32501,
  XM_ERR_MEASMODE = -32500,
  XM_ERR_NOT_VALID = -32495,
  XM_ERR_DENIED = -32494,
  XM_ERR_DATA_LOST = -32493,
  XM_ERR_REC_TIME = -32492,
  XM_ERR_CHANNEL_NAME = -32491,
  XM_ERR_RANGE = -32498,
  XM_ERR_COUPLING = -32496,
  XM_ERR_CALIB_ACTIVE = -32490,
  XM_ERR_CS_ECB_NOREF = -32488,
  XM_ERR_CS_ECB_NOINF = -32485,
  XM_ERR_CS_ECB_NOACC = -32484,
  XM_ERR_CS_ECB_NOTSUP = -32483,
  XM_ERR_CLOCKRATE = -32481,
  XM_ERR_PARAM_ADJUSTED = -32480,
  XM_ERR_OUT_OF_RANGE = -32477,
  XM_ERR_CALIB_SZ_STEP = -32456,
  XM_ERR_CALIB_LOW_OHM = -32455,
  XM_ERR_SZ_OPEN = -32454,
  XM_ERR_SZ_CLOSE = -32453,
};

// Exclusive bounds: errors -32716..-32483, warnings -32481..-32459,
// messages -32457..-32453.
inline constexpr XmDITBounds kMorvikDITBounds{-32717, -32482, -32482, -32458, -32458, -32452};

class CDITError : public CXmDITError {
 public:
  CDITError(CVD* owner, char separator) : CXmDITError(owner, separator, GetMorvikDITTable(), kMorvikDITBounds) {}
};
