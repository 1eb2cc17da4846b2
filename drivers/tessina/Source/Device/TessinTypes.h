// The device state as the application sees it: the enumerations of mode,
// state, last error, button and diode result, each with its names, a
// printer for the log and (but for the diode result) a checked assignment,
// and the 8-byte state record that opens every HVMT output record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum CTeMeasurementMode : int16_t {
  eMmBasic = 0,
  eMmVoltageMeasurement = 1,
  eMmIsolationMeasurement = 2,
  eMmIsolationSAEJ1766Measurement = 3,
  eMmSelftest = 4,
  eMmDeviceSafetyCheck = 5,
  eMmResistanceMeasurement = 6,
  eMmDiodeMeasurement = 7,
  eMmPotentialEqualizationMeasurement = 8,
};

enum CTeMeasurementState : int16_t {
  eMsBasic = -2,
  eMsWaitForButtonPress1 = 0,
  eMsMeasuring = 1,
  eMsIdle = 2,
  eMsFinished = 3,
  eMsDischarging = 5,
  eMsCalibrating = 6,
  eMsWaitForButtonPress2 = 10,
  eMsMeasuringSAE1 = 11,
  eMsSAE1Finished = 12,
  eMsMeasuringSAE2 = 13,
  eMsSAE2Finished = 14,
  eMsMeasuringSAE3 = 16,
  eMsSAE3Finished = 17,
  eMsMeasuringSAE4 = 18,
};

enum CTeError : int16_t {
  eErNoError = 0,
  eErWrongMode = 1,
  eErWrongState = 2,
  eErAbort = 3,
  eErStateTimeout = 4,
  eErTimeout = 5,
  eErButtonReleasedTooEarly = 6,
  eErSelftestFailed = 7,
  eErDeviceSafetyCheckFailed = 10,
  eErCalibrationFailed = 11,
  eErCalibrationMissed = 12,
  eErDischargingFailed = 13,
  eErCommunicationCorrupted = 16,
  eErValueNotConverged = 17,
  eErVersionConflict = 19,
  eErDeviceError = 20,
  eErOverCurrent = 21,
  eErOverVoltage = 22,
  eErVoltageNotReached = 23,
  eErVoltageCheck = 24,
  eErMeasurementCurrentNotSupported = 25,
  eErTestVoltageNotSupported = 26,
  eErInternalResistanceNotSupported = 27,
  eErCurrentNotReached = 28,
  eErPotentialVoltage = 29,
  eErGdiSoftwareNotReached = 30,
  eErSoftwareError = 31,
  eErrNotConnected = 32,
  eErrValueUnderflow = 33,
  eErrValueOverflow = 34,
  eErrNotSupported = 35,
  eErUnknownError = 0x7FFF,
};

enum CTeButtonState : int16_t {
  eBsReleased = 0,
  eBsPressed = 1,
};

enum CTeDiodeResult : int16_t {
  eUnspecified = 0,
  eForwardBias = 0xA1,
  eReverseBias = 0xA2,
  eOpenCircuit = 0xA3,
  eShortCircuit = 0xA4,
};

// The device's own mode code: the payload of CMD_PREPARESTATE and byte 2 of
// the state reply. Isolation also serves the device safety check.
enum TessinDeviceMode : uint8_t {
  eTdmBasic = 0,
  eTdmVoltage = 1,
  eTdmIsolation = 2,
  eTdmIsolationSAEJ1766 = 3,
  eTdmSelftest = 4,
  eTdmPotentialEqualization = 8,
  eTdmDiode = 10,
  eTdmResistance = 11,
};

// The state record, packed, four signed 16-bit fields (8 bytes).
struct tDeviceState {
  int16_t eMeasurementMode;
  int16_t eMeasurementState;
  int16_t eLastError;
  int16_t eButtonState;
};
static_assert(sizeof(tDeviceState) == 8);

// A firmware version as the application reads it.
struct tVersion {
  int16_t nMaster;
  int16_t nMajor;
  int16_t nMinor;
  int16_t nBuild;
};

// One enumeration: its type name, its values with their names, and whether
// an assignment checks the value.
struct TeEnumeration {
  struct Entry {
    int16_t value;
    const char* name;
  };
  const char* typeName;
  const Entry* entries;
  size_t count;

  // The name of a value; null for a value without one.
  const char* Name(int32_t value) const;
  bool IsValid(int32_t value) const { return Name(value) != nullptr; }
  // "<value> (<name>)", or "<value> (???)" for a value without a name.
  std::string Print(int32_t value) const;
  // The value, or std::out_of_range "Enumeration data type <type> is out of
  // range" for a value outside the list.
  int16_t Assign(int32_t value) const;
};

extern const TeEnumeration kTeMeasurementMode;
extern const TeEnumeration kTeMeasurementState;
extern const TeEnumeration kTeError;
extern const TeEnumeration kTeButtonState;
extern const TeEnumeration kTeDiodeResult;

// Copies the four fields through the checked assignments: a value outside
// its enumeration throws std::out_of_range and leaves `target` as it was.
void CopyDeviceState(tDeviceState& target, const tDeviceState& source);
