// The TessinA driver's result of every device-level step: firmware error
// codes as the device sends them, and the conditions the driver finds
// itself (I/O and frames, logic, measurement masks).
#pragma once

#include <cstdint>

typedef uint16_t DeviceErrorCode;

enum : DeviceErrorCode {
  eecNO_ERROR = 0x00,
  eecUNCATCHED_INTERRUPT = 0x11,
  eecPARAMETER = 0x12,
  eecPROCEDURE = 0x13,
  eecSPI1_BUSY_TIMEOUT = 0x21,
  eecSPI0_BUSY_TIMEOUT = 0x22,
  eecADC_CONVERSION_ERROR = 0x23,
  eecEEPROM_BUSY_TIMEOUT = 0x24,
  eecEEPROM_CRC = 0x25,
  eecEEPROM_COMPARE = 0x26,
  eecRS232_LINE = 0x31,
  eecRS232_TXQ = 0x32,
  eecRS232_RXQ = 0x33,
  eecTIMESLICE = 0x41,
  eecCOMM_NO_SEND_SLOT = 0x51,
  eecCOMM_CRC8 = 0x52,
  eecCOMM_MAX_DATA_LENGTH = 0x53,
  eecCOMM_UNKNOWN_COMMAND = 0x54,
  eecCOMM_SYNTAX_LENGTH = 0x55,
  eecCOMM_SYNTAX_DATA = 0x56,
  eecCOMM_TIMEOUT = 0x58,
  eecCMD_NOT_AVAILABLE = 0x59,
  eecOVERCURRENT = 0x62,
  eecOVERVOLTAGE = 0x63,
  eecSELFTEST = 0x64,
  eecDISCHARGE_ERROR = 0x65,
  eecHV_NOT_REACHED = 0x66,
  eecVOLTAGE_CHECK = 0x67,
  eecFLASH_PARAM = 0x71,
  eecFLASH_IAP = 0x72,
  eecFLASH_COMPARE = 0x73,
  eecFLASH_CRC16 = 0x74,
  eecCALIBRATION = 0x75,
  eecCALIBREQUIRED = 0x76,
  eecDIODE_ERROR = 0x77,
  eecOHM_ERROR = 0x78,
  eecPOT_ERROR = 0x79,
  eecPOT_TESTCURRENT = 0x7A,
  eecPOT_VOLTAGE = 0x7B,

  eecGDI_INTERFACE_HARDWARE = 257,
  eecGDI_CONNECTION_MISSING = 258,
  eecGDI_COMMUNICATION_TIMEOUT = 259,
  eecGDI_SOFTWARE = 260,
  eecGDI_INTERNAL = 261,
  eecGDI_CRC8 = 262,
  eecGDI_INVALID_PACKET = 263,
  eecGDI_PACKET_TO_SHORT = 264,
  eecGDI_PACKET_TO_LONG = 265,
  eecGDI_JOB_ID = 266,
  eecGDI_COMMAND = 267,
  eecGDI_CONNECTION_IMPOSSIBLE = 268,
  eecGDI_CONNECTION_CORRUPTED = 269,

  eecGDI_SOFTWARE_NOT_REACHED = 513,
  eecGDI_DEVICE = 514,
  eecGDI_FIRMWARE_VERSION = 515,
  eecGDI_DEVICE_ID = 516,
  eecGDI_NOT_SUPPORTED = 517,
  eecGDI_UNKNOW_ENUM_MEMBER = 518,
  eecGDI_STATE_CHANGE = 519,
  eecGDI_PARAMETER = 520,
  eecGDI_PARAMETER_CURRENT = 521,
  eecGDI_PARAMETER_VOLTAGE = 522,
  eecGDI_PARAMETER_RESISTANCE = 523,
  eecGDI_TIMEOUT = 524,
  eecGDI_WRONG_MODE = 525,
  eecGDI_WRONG_STATE = 526,
  eecGDI_SAFETYCHECK = 527,

  eecGDI_MEASMASK_ERROR = 769,
  eecGDI_MEASMASK_FROZEN = 770,
  eecGDI_MEASMASK_ABORTED = 771,
  eecGDI_MEASMASK_BUTTON_EARLY = 772,
  eecGDI_MEASMASK_OVERFLOW = 773,
  eecGDI_MEASMASK_UNDERFLOW = 774,
  eecGDI_MEASMASK_N_CONVERGED = 775,
  eecGDI_MEASMASK_N_VALID = 776,

  eecGDI_UNKNOWN_ERROR = 0xFFFF,
};

// The code's name and, but for eecNO_ERROR, its description in parentheses;
// "<No string representation for the error code available>" for a value
// that is no code.
const char* DeviceErrorName(DeviceErrorCode code);
// How many codes have a name.
uint32_t DeviceErrorNameCount();

// 0x76 (calibration necessary) is a warning; 0 is none; anything else an error.
bool IsDeviceWarning(DeviceErrorCode code);
bool IsDeviceError(DeviceErrorCode code);
// "no-error", "warning" or "error".
const char* DeviceErrorSeverityText(DeviceErrorCode code);

// Fold a step's code into an accumulator: First keeps the first error (a
// later error only replaces a warning, a warning only 0); Last lets a later
// error or warning replace what is there, except that a warning never
// replaces an error and 0 never replaces anything. Both answer whether the
// accumulator holds an error afterwards.
bool MergeDeviceErrorFirst(DeviceErrorCode& accumulator, DeviceErrorCode code);
bool MergeDeviceErrorLast(DeviceErrorCode& accumulator, DeviceErrorCode code);
// A status command's result and then its status byte, both merged last.
inline bool MergeStatusLast(DeviceErrorCode& accumulator, DeviceErrorCode result, uint32_t status) {
  MergeDeviceErrorLast(accumulator, result);
  return MergeDeviceErrorLast(accumulator, static_cast<DeviceErrorCode>(status));
}

// The name of a platform-adapter I/O return code ("COM_FIN", "IOE_TIMEOUT",
// ...); "<UNKNOW RETURN CODE>" for any other value.
const char* IOReturnCodeName(int16_t code);
// The device code that an I/O return code stands for.
DeviceErrorCode IOToDeviceError(int16_t code);
