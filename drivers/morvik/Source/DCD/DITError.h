// The Morvik driver's error class: describes the driver's own codes from
// its table for the 4.3 skeleton's error object. One exists per device.
#pragma once

#include <cstdint>

#include "GDIError.h"

class CVD;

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

class CDITError : public CGDIError {
 public:
  CDITError(CVD* owner, char separator);
  ~CDITError() override;

  // Exclusive bounds: errors -32716..-32483, warnings -32481..-32459,
  // messages -32457..-32453.
  int16_t GetErrorLowerBound() override { return -32717; }
  int16_t GetErrorUpperBound() override { return -32482; }
  int16_t GetWarningLowerBound() override { return -32482; }
  int16_t GetWarningUpperBound() override { return -32458; }
  int16_t GetMessageLowerBound() override { return -32458; }
  int16_t GetMessageUpperBound() override { return -32452; }

  // A code of the table: the record's qualifier, grade and code in grade,
  // its stored text as the error text, and its return value. Any other
  // code: 4, 0, the code itself, "ERROR_NOT_DEFINED", -1. The parameter
  // texts of the record are left to the error object.
  int16_t LookupDIT(int16_t code, CCommTask* task, EXE_ERROR* record) override;
};
