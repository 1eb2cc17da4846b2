/*
 * Gives names and a severity to the driver's error codes. Codes from the device and from the PC
 * side share one type: IOToDeviceError folds the return codes of a serial transfer into it,
 * DeviceErrorName looks up the text, and IsDeviceWarning splits the nonzero codes into warnings
 * and errors. The two merge functions build on that split to gather several codes into one,
 * keeping either the first or the last error. The only state they change is the caller's
 * accumulator; the tables are constant.
 */
#include "DeviceErrorCode.h"

#include <algorithm>
#include <iterator>

namespace {

// The texts are string literals, so a pointer handed out by DeviceErrorName stays valid for the
// whole run and must not be freed.
struct TDeviceErrorName {
  DeviceErrorCode code;
  const char* text;
};

// Sorted by code.
constexpr TDeviceErrorName kDeviceErrorNames[] = {
    {0x00, "eecNO_ERROR"},
    {0x11, "eecUNCATCHED_INTERRUPT (firmware error)"},
    {0x12, "eecPARAMETER (firmware error)"},
    {0x13, "eecPROCEDURE (firmware error)"},
    {0x21, "eecSPI1_BUSY_TIMEOUT (SPI1 stayed busy too long)"},
    {0x22, "eecSPI0_BUSY_TIMEOUT (SPI0 stayed busy too long)"},
    {0x23, "eecADC_CONVERSION_ERROR"},
    {0x24, "eecEEPROM_BUSY_TIMEOUT (EEPROM stayed busy too long)"},
    {0x25, "eecEEPROM_CRC (CRC error in EEPROM data)"},
    {0x26, "eecEEPROM_COMPARE (EEPROM data does not match after writing)"},
    {0x31, "eecRS232_LINE (line error on the serial interface)"},
    {0x32, "eecRS232_TXQ (transmit queue of the serial interface overflowed)"},
    {0x33, "eecRS232_RXQ (receive queue of the serial interface overflowed)"},
    {0x41, "eecTIMESLICE (time slice exceeded)"},
    {0x51, "eecCOMM_NO_SEND_SLOT (no free slot to send the answer)"},
    {0x52, "eecCOMM_CRC8 (CRC error in received message)"},
    {0x53, "eecCOMM_MAX_DATA_LENGTH (data part of message too long)"},
    {0x54, "eecCOMM_UNKNOWN_COMMAND (unknown command)"},
    {0x55, "eecCOMM_SYNTAX_LENGTH (invalid length of data-part of message)"},
    {0x56, "eecCOMM_SYNTAX_DATA (invalid data values in data-part of message)"},
    {0x58, "eecCOMM_TIMEOUT (message not completely received in time)"},
    {0x59, "eecCMD_NOT_AVAILABLE (command is not available in current state)"},
    {0x62, "eecOVERCURRENT (overcurrent interrupt >1,5mA)"},
    {0x63, "eecOVERVOLTAGE (overvoltage >1,2kV or <-1,2kV)"},
    {0x64, "eecSELFTEST (self test failed)"},
    {0x65, "eecDISCHARGE_ERROR (discharging failed)"},
    {0x66, "eecHV_NOT_REACHED (High voltage could not be established until the target value)"},
    {0x67, "eecVOLTAGE_CHECK (voltage check failed)"},
    {0x71, "eecFLASH_PARAM (invalid parameter for flash programming)"},
    {0x72, "eecFLASH_IAP (in-application programming failed)"},
    {0x73, "eecFLASH_COMPARE (flash content does not match after programming)"},
    {0x74,
     "eecFLASH_CRC16 (CRC16 error (when CRC16 is written after FW-update and at every FW-check at startup "
     "and "
     "reset-command))"},
    {0x75, "eecCALIBRATION (calibration failed)"},
    {0x76, "eecCALIBREQUIRED (Calibration necessary)"},
    {0x77, "eecDIODE_ERROR (diode measurement failed)"},
    {0x78, "eecOHM_ERROR (resistance measurement failed)"},
    {0x79, "eecPOT_ERROR (potential equalization measurement failed)"},
    {0x7A, "eecPOT_TESTCURRENT (test current of the potential equalization measurement not reached)"},
    {0x7B, "eecPOT_VOLTAGE (Vehicle is not voltage free)"},
    {257,
     "eecGDI_INTERFACE_HARDWARE (The hardware of the Interface within the PC has failed (IOE_HARDWARE))"},
    {258, "eecGDI_CONNECTION_MISSING (The connection is not opened or lost for some reason (IOE_DEV_ID))"},
    {259, "eecGDI_COMMUNICATION_TIMEOUT (The communication timed unexpected out (IOE_TIMEOUT))"},
    {260,
     "eecGDI_SOFTWARE (An unexpected error occured because of software problems (IOE_MEMORY, "
     "IOE_NOT_SUPORTED, "
     "IOE_RESOURCE))"},
    {261,
     "eecGDI_INTERNAL (An unexpected error occured, that should not occure within normal program flow (e.g. "
     "IOE_COMPLETE ans the Rest of IOE_) )"},
    {262, "eecGDI_CRC8 (CRC error within received packet)"},
    {263,
     "eecGDI_INVALID_PACKET (An invalid packet has been received (e.g. wrong payload size, not matching "
     "length "
     "entry))"},
    {264,
     "eecGDI_PACKET_TO_SHORT (The size within the header of the received packet is lower than expected, the "
     "processing will fail)"},
    {265,
     "eecGDI_PACKET_TO_LONG (The size within the header of the received packet is higher than expected, not "
     "enough "
     "memory reserved for receiving, serial stream not completely read)"},
    {266, "eecGDI_JOB_ID (The received job ID does not match to the last send packet)"},
    {267, "eecGDI_COMMAND (The received command does not match the last send packet)"},
    {268, "eecGDI_CONNECTION_IMPOSSIBLE (The connection could not be established for some reason)"},
    {269,
     "eecGDI_CONNECTION_CORRUPTED (An error occured, that indicates an corrupted connection, but the exact "
     "cause can "
     "not be determined)"},
    {513, "eecGDI_SOFTWARE_NOT_REACHED (Some software components could not be initialized)"},
    {514, "eecGDI_DEVICE (Device error occured for some reason)"},
    {515, "eecGDI_FIRMWARE_VERSION (The firmware version of the device is to low (or otherwise invalid))"},
    {516, "eecGDI_DEVICE_ID (The ID of the device designates an unsupported device)"},
    {517, "eecGDI_NOT_SUPPORTED (The requested functionality is not available for the connected device)"},
    {518, "eecGDI_UNKNOW_ENUM_MEMBER (An enumeration value of the device is unknown or currently invalid)"},
    {519, "eecGDI_STATE_CHANGE (Changing device state has failed for some reason)"},
    {520, "eecGDI_PARAMETER (Parameter of the function is wrong)"},
    {521, "eecGDI_PARAMETER_CURRENT (eErMeasurementCurrentNotSupported)"},
    {522, "eecGDI_PARAMETER_VOLTAGE (eErTestVoltageNotSupported)"},
    {523, "eecGDI_PARAMETER_RESISTANCE (eErInternalResistanceNotSupported)"},
    {524, "eecGDI_TIMEOUT (A timout condition during waiting for a certain state or user action occured)"},
    {525, "eecGDI_WRONG_MODE (The action is not possible within this measurement mode)"},
    {526, "eecGDI_WRONG_STATE (The action is not possible within this device state)"},
    {527, "eecGDI_SAFETYCHECK (The condition for the safety check has not been reached)"},
    {769,
     "eecGDI_MEASMASK_ERROR (The error flag within measurement-mask was set (internal measurement error))"},
    {770, "eecGDI_MEASMASK_FROZEN (The frozen flag within measurement-mask was set (internal abort))"},
    {771,
     "eecGDI_MEASMASK_ABORTED (The aborted flag within measurement-mask was set (aborted by abortMeasurement "
     "from "
     "user))"},
    {772,
     "eecGDI_MEASMASK_BUTTON_EARLY (The aborted flag within measurement-mask was set (button released to "
     "early))"},
    {773, "eecGDI_MEASMASK_OVERFLOW (The overflow flag within measurement-mask was set (input to high))"},
    {774, "eecGDI_MEASMASK_UNDERFLOW (The underflow flag within measurement-mask was set (input to low))"},
    {775,
     "eecGDI_MEASMASK_N_CONVERGED (The converged flag within measurement-mask was not set (measurement value "
     "not "
     "converged))"},
    {776,
     "eecGDI_MEASMASK_N_VALID (The valid flag within measurement-mask was not set (value invalid for some "
     "reason))"},
    {0xFFFF, "eecGDI_UNKNOWN_ERROR (An unkown error occured, that should not occure))"},
};

struct TIOReturnCodeName {
  int16_t code;
  const char* name;
};

// Searched from front to back, so the order of the rows does not matter here, unlike in the table
// above. It names more codes than IOToDeviceError tells apart: -19 and -20 have their own names in
// the log, but both become eecGDI_INTERNAL.
constexpr TIOReturnCodeName kIOReturnCodeNames[] = {
    {0, "COM_FIN"},
    {1, "COM_BUSY"},
    {-4, "IOE_MEMORY"},
    {-5, "IOE_HARDWARE"},
    {-10, "IOE_DEV_ID"},
    {-13, "IOE_COMPLETE"},
    {-19, "IOE_BYTE"},
    {-20, "IOE_BUFFER"},
    {-25, "IOE_NOT_SUPORTED"},
    {-26, "IOE_SEND_PENDING"},
    {-27, "IOE_RECV_PENDING"},
    {-30, "IOE_SERV_HND"},
    {-35, "IOE_CANCEL"},
    {-40, "IOE_TIMEOUT"},
    {-41, "IOE_RESOURCE"},
    {-42, "IOE_COMMUNICATION"},
    {-43, "IOE_SEND_JOB_QUEUE"},
    {-44, "IOE_RECV_JOB_QUEUE"},
    {-100, "IOE_PARAM"},
    {-101, "IOE_PARAM_1"},
    {-102, "IOE_PARAM_2"},
    {-103, "IOE_PARAM_3"},
    {-104, "IOE_PARAM_4"},
    {-105, "IOE_PARAM_5"},
    {-106, "IOE_PARAM_6"},
    {-107, "IOE_PARAM_7"},
};

}  // namespace

// Binary search for the first row whose code is not below the wanted one, which works only while
// the table is sorted; a misplaced row could hide itself or others. A gap shows why the hit is
// compared again: 0x57 lands on the row of 0x58 and must get the placeholder text.
const char* DeviceErrorName(DeviceErrorCode code) {
  auto it = std::lower_bound(
      std::begin(kDeviceErrorNames), std::end(kDeviceErrorNames), code,
      [](const TDeviceErrorName& entry, DeviceErrorCode value) { return entry.code < value; });
  if (it == std::end(kDeviceErrorNames) || it->code != code) {
    return "<No string representation for the error code available>";
  }
  return it->text;
}

// Counts the rows of the table, so it follows when one is added; codes without a row, such as
// 0x57, are not included.
uint32_t DeviceErrorNameCount() {
  return static_cast<uint32_t>(std::size(kDeviceErrorNames));
}

// The one place that decides what a warning is. A further code added here also changes the
// severity text and both merge functions.
bool IsDeviceWarning(DeviceErrorCode code) {
  return code == eecCALIBREQUIRED;
}

// Whatever is neither 0 nor a warning is an error, including a code the table has no name for, so
// an unknown code is not taken for success.
bool IsDeviceError(DeviceErrorCode code) {
  return code != eecNO_ERROR && !IsDeviceWarning(code);
}

const char* DeviceErrorSeverityText(DeviceErrorCode code) {
  // Tested on its own because 0 is not a warning either and would come out as "error" below.
  if (code == eecNO_ERROR) {
    return "no-error";
  }
  return IsDeviceWarning(code) ? "warning" : "error";
}

// Keeps the first error seen, ranking an error above a warning and a warning above eecNO_ERROR.
// With the codes 0x76, 0x62, 0x63 in turn, an accumulator starting at 0 becomes 0x76, then 0x62,
// and stays there. The result tells whether the accumulator now holds an error: false after the
// first step, true after the other two.
bool MergeDeviceErrorFirst(DeviceErrorCode& accumulator, DeviceErrorCode code) {
  // A warning gets in only while nothing is stored; an error also replaces a warning.
  if (code != eecNO_ERROR && !IsDeviceError(accumulator) &&
      (IsDeviceError(code) || accumulator == eecNO_ERROR)) {
    accumulator = code;
  }
  return IsDeviceError(accumulator);
}

// Uses the same ranking, but among errors the latest wins: 0x76, 0x62, 0x63 in turn end in 0x63,
// and a following 0x76 or 0 leaves it there. Old content of the accumulator counts, so a new
// series has to start from eecNO_ERROR.
bool MergeDeviceErrorLast(DeviceErrorCode& accumulator, DeviceErrorCode code) {
  // The stored code survives in two cases: it is an error and the new one is not, or it is a
  // warning and the new one is 0.
  const bool keep = accumulator != eecNO_ERROR && !IsDeviceError(code) &&
                    (IsDeviceError(accumulator) || code == eecNO_ERROR);
  if (!keep) {
    accumulator = code;
  }
  return IsDeviceError(accumulator);
}

// An unlisted code yields a fallback text instead of null, so the result can go straight into a
// "%s" of a log line.
const char* IOReturnCodeName(int16_t code) {
  for (const TIOReturnCodeName& entry : kIOReturnCodeNames) {
    if (entry.code == code) {
      return entry.name;
    }
  }
  return "<UNKNOW RETURN CODE>";
}

// Translates a transfer code so that callers can handle it like one reported by the device. The
// way back is lost, as -4 and -25 both give eecGDI_SOFTWARE; SendData and ReceiveData therefore
// log the raw code as well.
DeviceErrorCode IOToDeviceError(int16_t code) {
  switch (code) {
    case 0:
      return eecNO_ERROR;
    case -41:
      return eecGDI_CONNECTION_CORRUPTED;
    case -40:
      return eecGDI_COMMUNICATION_TIMEOUT;
    case -25:
    case -4:
      return eecGDI_SOFTWARE;
    case -10:
      return eecGDI_CONNECTION_MISSING;
    case -5:
      return eecGDI_INTERFACE_HARDWARE;
    // Codes not listed above end here, also the positive 1 named COM_BUSY, so only 0 counts as
    // success.
    default:
      return eecGDI_INTERNAL;
  }
}
