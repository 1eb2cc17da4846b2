/*
 * Maps the device's mode, state, error, button and diode codes to their names and refuses codes
 * that have none. Each enumeration is a constant table of value and name rows, and a TeEnumeration
 * object points to its table. Print and Assign both rest on the linear lookup in Name, so an
 * enumerator without a row here prints as unknown and makes Assign throw. CopyDeviceState runs a
 * whole state record through four of these tables.
 */
#include "TessinTypes.h"

#include <iterator>
#include <stdexcept>

namespace {

// The # operator takes the enumerator as spelled, so the logged name cannot drift from the
// identifier.
#define TE_ENTRY(name) \
  { name, #name }

const TeEnumeration::Entry kModes[] = {
    TE_ENTRY(eMmBasic),
    TE_ENTRY(eMmVoltageMeasurement),
    TE_ENTRY(eMmIsolationMeasurement),
    TE_ENTRY(eMmIsolationSAEJ1766Measurement),
    TE_ENTRY(eMmSelftest),
    TE_ENTRY(eMmDeviceSafetyCheck),
    TE_ENTRY(eMmResistanceMeasurement),
    TE_ENTRY(eMmDiodeMeasurement),
    TE_ENTRY(eMmPotentialEqualizationMeasurement),
};

// The values start at -2 and have gaps (4, 7 to 9, 15), so a row's position says nothing about its
// value.
const TeEnumeration::Entry kStates[] = {
    TE_ENTRY(eMsBasic),         TE_ENTRY(eMsWaitForButtonPress1),
    TE_ENTRY(eMsMeasuring),     TE_ENTRY(eMsIdle),
    TE_ENTRY(eMsFinished),      TE_ENTRY(eMsDischarging),
    TE_ENTRY(eMsCalibrating),   TE_ENTRY(eMsWaitForButtonPress2),
    TE_ENTRY(eMsMeasuringSAE1), TE_ENTRY(eMsSAE1Finished),
    TE_ENTRY(eMsMeasuringSAE2), TE_ENTRY(eMsSAE2Finished),
    TE_ENTRY(eMsMeasuringSAE3), TE_ENTRY(eMsSAE3Finished),
    TE_ENTRY(eMsMeasuringSAE4),
};

const TeEnumeration::Entry kErrors[] = {
    TE_ENTRY(eErNoError),
    TE_ENTRY(eErWrongMode),
    TE_ENTRY(eErWrongState),
    TE_ENTRY(eErAbort),
    TE_ENTRY(eErStateTimeout),
    TE_ENTRY(eErTimeout),
    TE_ENTRY(eErButtonReleasedTooEarly),
    TE_ENTRY(eErSelftestFailed),
    TE_ENTRY(eErDeviceSafetyCheckFailed),
    TE_ENTRY(eErCalibrationFailed),
    TE_ENTRY(eErCalibrationMissed),
    TE_ENTRY(eErDischargingFailed),
    TE_ENTRY(eErCommunicationCorrupted),
    TE_ENTRY(eErValueNotConverged),
    TE_ENTRY(eErVersionConflict),
    TE_ENTRY(eErDeviceError),
    TE_ENTRY(eErOverCurrent),
    TE_ENTRY(eErOverVoltage),
    TE_ENTRY(eErVoltageNotReached),
    TE_ENTRY(eErVoltageCheck),
    TE_ENTRY(eErMeasurementCurrentNotSupported),
    TE_ENTRY(eErTestVoltageNotSupported),
    TE_ENTRY(eErInternalResistanceNotSupported),
    TE_ENTRY(eErCurrentNotReached),
    TE_ENTRY(eErPotentialVoltage),
    TE_ENTRY(eErGdiSoftwareNotReached),
    TE_ENTRY(eErSoftwareError),
    TE_ENTRY(eErrNotConnected),
    TE_ENTRY(eErrValueUnderflow),
    TE_ENTRY(eErrValueOverflow),
    TE_ENTRY(eErrNotSupported),
    TE_ENTRY(eErUnknownError),
};

const TeEnumeration::Entry kButtons[] = {TE_ENTRY(eBsReleased), TE_ENTRY(eBsPressed)};

const TeEnumeration::Entry kDiodeResults[] = {
    TE_ENTRY(eUnspecified), TE_ENTRY(eForwardBias),  TE_ENTRY(eReverseBias),
    TE_ENTRY(eOpenCircuit), TE_ENTRY(eShortCircuit),
};

#undef TE_ENTRY

}  // namespace

// External linkage comes from the extern declarations in the header; a namespace-scope const alone
// would be local to this file.
const TeEnumeration kTeMeasurementMode{"CTeMeasurementMode", kModes, std::size(kModes)};
const TeEnumeration kTeMeasurementState{"CTeMeasurementState", kStates, std::size(kStates)};
const TeEnumeration kTeError{"CTeError", kErrors, std::size(kErrors)};
const TeEnumeration kTeButtonState{"CTeButtonState", kButtons, std::size(kButtons)};
const TeEnumeration kTeDiodeResult{"CTeDiodeResult", kDiodeResults, std::size(kDiodeResults)};

const char* TeEnumeration::Name(int32_t value) const {
  for (size_t i = 0; i < count; ++i) {
    // Compared as int, without narrowing the argument: 65534 does not match eMsBasic (-2),
    // although both share the same low 16 bits.
    if (entries[i].value == value) {
      return entries[i].name;
    }
  }
  return nullptr;
}

std::string TeEnumeration::Print(int32_t value) const {
  const char* name = Name(value);
  return std::to_string(value) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string(" (\?\?\?)"));
}

int16_t TeEnumeration::Assign(int32_t value) const {
  if (!IsValid(value)) {
    throw std::out_of_range(std::string("Enumeration data type <") + typeName + "> is out of range");
  }
  // Loses nothing, since the value has just matched an int16_t table entry.
  return static_cast<int16_t>(value);
}

void CopyDeviceState(tDeviceState& target, const tDeviceState& source) {
  // All four checks finish before target is touched. They run in field order, so with several bad
  // fields the exception names the first one's type.
  const tDeviceState checked{kTeMeasurementMode.Assign(source.eMeasurementMode),
                             kTeMeasurementState.Assign(source.eMeasurementState),
                             kTeError.Assign(source.eLastError), kTeButtonState.Assign(source.eButtonState)};
  target = checked;
}
