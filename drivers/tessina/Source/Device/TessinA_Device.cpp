// The device core: construction through the module hooks, the decoding of
// the device's state reply, the two state queries and the translations
// between skeleton results, device codes and CTeError.
#include "TessinA_Device.h"

#include <cinttypes>

#include "DCDObject.h"

namespace {

constexpr const char* kTypeName = "Tessin[A]";

// Raw sub-state to state, per raw mode.
struct TSubState {
  // One pair of a lookup table. The same raw number can mean different states in different modes:
  // 3 is eMsFinished for diodes but eMsCalibrating in the six-step modes.
  uint32_t raw;
  CTeMeasurementState state;
};

// There is no entry for 40 here, so a sub-state that means discharging in isolation mode is
// reported as unknown in voltage mode.
const TSubState kVoltageStates[] = {
    {0, eMsIdle}, {24, eMsWaitForButtonPress1}, {32, eMsMeasuring}, {48, eMsFinished}};
const TSubState kIsolationStates[] = {
    {0, eMsIdle}, {24, eMsWaitForButtonPress1}, {32, eMsMeasuring}, {40, eMsDischarging}, {48, eMsFinished}};
// The sequence runs in steps of 8 from 96 to 168 and has four measurements, with a second button
// press awaited between the second and the third.
const TSubState kSaeStates[] = {{0, eMsIdle},
                                {96, eMsWaitForButtonPress1},
                                {104, eMsMeasuringSAE1},
                                {112, eMsSAE1Finished},
                                {120, eMsMeasuringSAE2},
                                {128, eMsSAE2Finished},
                                {136, eMsWaitForButtonPress2},
                                {144, eMsMeasuringSAE3},
                                {152, eMsSAE3Finished},
                                {160, eMsMeasuringSAE4},
                                {168, eMsFinished}};
// Holds no measuring state, because the self-test reports a whole range of raw values while it
// runs; SetMeasurementModeAndState tests that range when this lookup misses.
const TSubState kSelftestStates[] = {{0, eMsIdle}, {24, eMsWaitForButtonPress1}, {48, eMsFinished}};
// Used for both potential equalization and resistance measurement, so a change here affects the
// two modes together.
const TSubState kSixStepStates[] = {
    {0, eMsIdle},        {1, eMsWaitForButtonPress1}, {2, eMsWaitForButtonPress2},
    {3, eMsCalibrating}, {4, eMsMeasuring},           {5, eMsFinished}};
const TSubState kDiodeStates[] = {
    {0, eMsIdle}, {1, eMsWaitForButtonPress1}, {2, eMsMeasuring}, {3, eMsFinished}};

template <size_t N>
bool FindSubState(const TSubState (&table)[N], uint32_t raw, int16_t& state) {
  // A miss leaves state as it was, and the caller relies on the returned flag to tell an unknown
  // value from a found one.
  for (const TSubState& entry : table) {
    if (entry.raw == raw) {
      state = entry.state;
      return true;
    }
  }
  return false;
}

// The application's error for a device code other than 775.
CTeError ErrorOfCode(DeviceErrorCode code) {
  // Several codes fold into one error, whether the firmware or the driver found the fault: 0x52
  // and 262, both CRC8 codes, give eErCommunicationCorrupted. Code 775 has no case and ends in the
  // default, which TranslateDeviceError then overrides because its meaning depends on the
  // measurement kind.
  switch (code) {
    case 0:
      return eErNoError;
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x41:
    case 0x58:
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74:
    case 0x77:
    case 0x78:
    case 0x79:
    case 257:
    case 514:
    case 518:
    case 519:
    case 520:
    case 769:
    case 770:
    case 776:
      return eErDeviceError;
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x56:
    case 262:
    case 263:
    case 264:
    case 265:
    case 266:
    case 267:
    case 269:
      return eErCommunicationCorrupted;
    case 0x59:
    case 526:
      return eErWrongState;
    case 0x62:
      return eErOverCurrent;
    case 0x63:
      return eErOverVoltage;
    case 0x64:
      return eErSelftestFailed;
    case 0x65:
      return eErDischargingFailed;
    case 0x66:
      return eErVoltageNotReached;
    case 0x67:
      return eErVoltageCheck;
    case 0x75:
      return eErCalibrationFailed;
    case 0x76:
      return eErCalibrationMissed;
    case 0x7A:
      return eErCurrentNotReached;
    case 0x7B:
      return eErPotentialVoltage;
    case 258:
    case 268:
      return eErrNotConnected;
    case 259:
      return eErTimeout;
    case 260:
    case 261:
      return eErSoftwareError;
    case 513:
      return eErGdiSoftwareNotReached;
    case 515:
    case 516:
      return eErVersionConflict;
    case 517:
      return eErrNotSupported;
    case 521:
      return eErMeasurementCurrentNotSupported;
    case 522:
      return eErTestVoltageNotSupported;
    case 523:
      return eErInternalResistanceNotSupported;
    case 524:
      return eErStateTimeout;
    case 525:
      return eErWrongMode;
    case 527:
      return eErDeviceSafetyCheckFailed;
    case 771:
      return eErAbort;
    case 772:
      return eErButtonReleasedTooEarly;
    case 773:
      return eErrValueOverflow;
    case 774:
      return eErrValueUnderflow;
    default:
      return eErUnknownError;
  }
}

// The device code of a skeleton or adapter result; 0xFFFF for one that
// should not occur.
DeviceErrorCode DeviceCodeOfResult(int16_t code) {
  // Keeps apart the failures that the application must be able to distinguish: -40 becomes 259 and
  // later eErTimeout, -41 becomes 269 and eErCommunicationCorrupted, -10 becomes 258 and
  // eErrNotConnected.
  switch (code) {
    case 0:
      return 0;
    case GDIERROR_RUN_CONEC_ERR:
    case -1000:
      return eecGDI_CONNECTION_IMPOSSIBLE;
    case GDIERROR_RUN_IOHND_ERR:
    case GDIERROR_EXE_RE_OTHER:
    case GDIERROR_EXE_RE_MEM_UNA:
    case -35:
    case -30:
    case -27:
    case -26:
    case -20:
    case -19:
    case -13:
    case -4:
      return eecGDI_SOFTWARE;
    case GDIERROR_RUN_IOERR_OPEN:
    case -51:
    case -50:
    case -25:
      return eecGDI_SOFTWARE_NOT_REACHED;
    case -42:
    case -41:
      return eecGDI_CONNECTION_CORRUPTED;
    case -40:
      return eecGDI_COMMUNICATION_TIMEOUT;
    case -10:
      return eecGDI_CONNECTION_MISSING;
    case -5:
      return eecGDI_DEVICE;
    default:
      // The range -107 to -100 is treated as one block of software errors; a code with a case of
      // its own has already returned above.
      if (code >= -107 && code <= -100) {
        return eecGDI_SOFTWARE;
      }
      return eecGDI_UNKNOWN_ERROR;
  }
}

}  // namespace

// ---- construction and the module hooks ----

CTessinA_Device::CTessinA_Device(const char* deviceName, const char* serialNumber)
    : CDevice(&m_Error, kTypeName, deviceName, serialNumber, false),
      m_Error(GDI_PLACEHOLDER),
      m_Command(this, &m_Error, m_Logs),
      m_Port(this, &m_Error, m_Logs),
      m_State{eMmBasic, eMsBasic, eErrNotConnected, eBsReleased},
      m_Mutex(10000, "zuv_tessina_Mutex", false) {}

// Members go in reverse order: the mutex first, then the loggers, the two
// connections and the error object.
CTessinA_Device::~CTessinA_Device() = default;

int16_t CTessinA_Device::MakeDeviceName(bool, void* initData, uint32_t moduleId, std::string& name,
                                        CCommTask* task, EXE_ERROR* record) {
  if (initData == nullptr) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  // The type is appended before the module check, so a wrong module id fails with the type already
  // in the name, while missing init data leaves the name untouched.
  name += kTypeName;
  if (moduleId != kModuleId) {
    return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  }
  // For serial port 5 an initially empty name ends as "Tessin[A]:COM5", so devices on different
  // ports get different names.
  name += ":COM" + std::to_string(static_cast<const HvmtInitData*>(initData)->ucSerialPortNb);
  return 0;
}

int16_t CTessinA_Device::CreateDevice(bool, void* initData, uint32_t moduleId, const std::string& deviceName,
                                      CDevice** device, CCommTask* task, EXE_ERROR* record) {
  *device = nullptr;
  // The output pointer is cleared before these checks, so a refused creation leaves null there.
  // The device argument itself must not be null.
  if (moduleId != kModuleId) {
    return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  }
  if (initData == nullptr) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  return CreateGuarded("CTessinA_Device::CreateDevice", nullptr, task, record, [&]() -> int16_t {
    *device = new CTessinA_Device(deviceName.c_str(), "0000");
    return 0;
  });
}

int16_t CTessinA_Device::DeleteDevice(bool, CDevice** device, CCommTask* task, EXE_ERROR* record) {
  // DeleteDevice nulls the caller's pointer after deleting, so a second call with the same
  // variable ends here with an error instead of deleting twice.
  if (device == nullptr || *device == nullptr) {
    return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  }
  delete *device;
  *device = nullptr;
  return 0;
}

bool CTessinA_Device::CanAddVD(uint32_t moduleId) {
  if (moduleId != kModuleId) {
    return false;
  }
  uint32_t count = 0;
  // A count that cannot be obtained is taken as a refusal.
  if (CountVDs(moduleId, count) != 0) {
    return false;
  }
  // True only for a count of 0: the limit is one VD for this module, and with one present 1 + 1
  // exceeds it.
  return count + 1 <= 1;
}

int16_t CTessinA_Device::CheckVDInitData(CDCDObject* object, uintptr_t initData, uintptr_t, int32_t* result,
                                         CCommTask* task, EXE_ERROR* record) {
  return CheckInitData(object, reinterpret_cast<void*>(initData), result, task, record);
}

int16_t CTessinA_Device::CheckInitData(CDCDObject* vd, void* initData, int32_t* result, CCommTask* task,
                                       EXE_ERROR* record) {
  // The result pointer is optional and is only ever set to 0, also when a check below fails; the
  // failure shows in the return value alone.
  if (result != nullptr) {
    *result = 0;
  }
  if (vd == nullptr || vd->GetModuleId() != kModuleId) {
    return task->SetError(GDIERROR_EXE_DE_MODID_UNDEF, record);
  }
  if (initData == nullptr) {
    return task->SetError(GDIERROR_EXE_DE_DAT_ERR, record);
  }
  return 0;
}

CGdiLog& CTessinA_Device::GetLogger(int32_t layer) {
  // Layers 1 to 5 pass through and anything else, negative values included, falls back to the
  // general logger. A new layer needs this bound raised as well as TESSIN_LAYER_COUNT.
  return m_Logs.Layer(layer >= 1 && layer <= 5 ? layer : 0);
}

// ---- device state ----

DeviceErrorCode CTessinA_Device::SetMeasurementModeAndState(tDeviceState& record, uint32_t rawMode,
                                                            uint32_t rawSubState, bool safetyCheck) {
  // Works in two passes, first the mode and then the sub-state, whose meaning depends on the mode.
  // An unknown mode changes nothing in the record; an unknown sub-state leaves the new mode stored
  // beside the old state.
  static constexpr const char* kName = "SetMeasurementModeAndState";
  int16_t mode;
  switch (rawMode) {
    case eTdmBasic:
      mode = eMmBasic;
      break;
    case eTdmVoltage:
      mode = eMmVoltageMeasurement;
      break;
    case eTdmIsolation:
      // The device reports a safety check as plain isolation, so the difference lives in the
      // record. Once set, the safety-check mode survives later isolation replies requested without
      // the flag, as the plain state queries do, until a reply names another mode.
      mode = safetyCheck || record.eMeasurementMode == eMmDeviceSafetyCheck ? eMmDeviceSafetyCheck
                                                                            : eMmIsolationMeasurement;
      break;
    case eTdmIsolationSAEJ1766:
      mode = eMmIsolationSAEJ1766Measurement;
      break;
    case eTdmSelftest:
      mode = eMmSelftest;
      break;
    case eTdmPotentialEqualization:
      mode = eMmPotentialEqualizationMeasurement;
      break;
    case eTdmDiode:
      mode = eMmDiodeMeasurement;
      break;
    case eTdmResistance:
      mode = eMmResistanceMeasurement;
      break;
    default:
      CGdiLog::LogShort(&GetLogger(0), TESSIN_LOG_ERROR,
                        "     %s : an unknown measurement mode received <%d>", kName,
                        static_cast<int>(rawMode));
      return eecGDI_UNKNOW_ENUM_MEMBER;
  }
  record.eMeasurementMode = mode;

  int16_t state = record.eMeasurementState;
  bool known;
  switch (rawMode) {
    // Basic mode has a single state, so the sub-state is not looked at and cannot be unknown.
    case eTdmBasic:
      state = eMsBasic;
      known = true;
      break;
    case eTdmVoltage:
      known = FindSubState(kVoltageStates, rawSubState, state);
      break;
    case eTdmIsolation:
      known = FindSubState(kIsolationStates, rawSubState, state);
      break;
    case eTdmIsolationSAEJ1766:
      known = FindSubState(kSaeStates, rawSubState, state);
      break;
    case eTdmSelftest:
      known = FindSubState(kSelftestStates, rawSubState, state);
      // The Tessin model does not use the last five measuring sub-states.
      if (!known && (rawSubState >= 176 && (rawSubState <= 195 || (rawSubState <= 200 && !IsTessin())))) {
        // Raw values 176 to 195 count as measuring for both models and 196 to 200 only when
        // IsTessin() is false: 198 is measuring on one model and unknown on the other.
        state = eMsMeasuring;
        known = true;
      }
      break;
    case eTdmPotentialEqualization:
    case eTdmResistance:
      known = FindSubState(kSixStepStates, rawSubState, state);
      break;
    case eTdmDiode:
    // Unknown modes have already returned from the first switch, so only the diode mode arrives
    // here; the default ensures that known is set on every path.
    default:
      known = FindSubState(kDiodeStates, rawSubState, state);
      break;
  }
  if (!known) {
    CGdiLog::LogShort(&GetLogger(0), TESSIN_LOG_ERROR,
                      "     %s : an unknown measurement state received <%d>, measurment mode <%s>", kName,
                      static_cast<int>(rawSubState),
                      kTeMeasurementMode.Print(record.eMeasurementMode).c_str());
    return eecGDI_UNKNOW_ENUM_MEMBER;
  }
  // Stored only after a successful lookup, so the record never receives a state that was not
  // decoded.
  record.eMeasurementState = state;
  return 0;
}

DeviceErrorCode CTessinA_Device::TranslateButtonState(int16_t& button, tDeviceState& record,
                                                      uint32_t rawButton) {
  // Any value but 0 and 1 leaves button unchanged. The record is read only for its mode in the log
  // line, which is why SetDeviceState may pass a field of that same record as button.
  if (rawButton == 0 || rawButton == 1) {
    button = rawButton == 0 ? eBsReleased : eBsPressed;
    return 0;
  }
  CGdiLog::LogShort(&GetLogger(0), TESSIN_LOG_ERROR,
                    "     %s : an unknown button state received <%d>, measurment mode <%s>",
                    "TranslateButtonState", static_cast<int>(rawButton),
                    kTeMeasurementMode.Print(record.eMeasurementMode).c_str());
  return eecGDI_UNKNOW_ENUM_MEMBER;
}

DeviceErrorCode CTessinA_Device::SetDeviceState(DeviceErrorCode commandResult, tDeviceState& record,
                                                const TessinStateReply& reply, bool safetyCheck) {
  DeviceErrorCode accumulator = 0;
  // When the command failed there is no reply worth decoding, and the record keeps its former
  // mode, state and button. A warning (0x76) does not stop the decoding, and an error found below
  // replaces it.
  if (!MergeDeviceErrorFirst(accumulator, commandResult)) {
    // The order sets the priority, since the first error is kept: with error code 0x62 in the
    // reply and an unknown sub-state, 0x62 is returned and not 518. Mode and button are still
    // decoded after a reported error, so the record follows the device.
    MergeDeviceErrorFirst(accumulator, static_cast<DeviceErrorCode>(reply.errorCode));
    MergeDeviceErrorFirst(accumulator,
                          SetMeasurementModeAndState(record, reply.deviceMode, reply.subState, safetyCheck));
    MergeDeviceErrorFirst(accumulator, TranslateButtonState(record.eButtonState, record, reply.button));
  }
  // Written after a failed command too; mode, state and button are then the values kept from
  // before.
  CGdiLog::LogShort(&GetLogger(0), TESSIN_LOG_INFO,
                    "     %s : Decoded received state information, Mode/State/Button: %s/%s/%s - "
                    "Substate/SelftestResult: %d/%d",
                    "SetDeviceState", kTeMeasurementMode.Print(record.eMeasurementMode).c_str(),
                    kTeMeasurementState.Print(record.eMeasurementState).c_str(),
                    kTeButtonState.Print(record.eButtonState).c_str(), static_cast<int>(reply.subState),
                    static_cast<int>(reply.selftestResult));
  // The caller sets the real error from the accumulator.
  record.eLastError = eErSoftwareError;
  return accumulator;
}

DeviceErrorCode CTessinA_Device::RequestState(tDeviceState& record, bool safetyCheck) {
  // The reply starts zeroed because SetDeviceState logs two of its fields whatever the command's
  // result was.
  TessinStateReply reply{};
  const DeviceErrorCode result = m_Command.RequestState(reply);
  return SetDeviceState(result, record, reply, safetyCheck);
}

int16_t CTessinA_Device::IsConnected(bool& connected, tDeviceState& state, CCommTask* task,
                                     EXE_ERROR* record) {
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, "CTessinA_Device::IsConnected", task);
  CGDIMutexLock lock(m_Mutex);
  // Without the mutex neither connected nor state is written. The lock is held until the method
  // returns, so m_State cannot change between the request and the copy for others that take the
  // same mutex.
  if (!lock.IsTaken()) {
    return trace.Leave(task->SetError(lock.GetResult(), record));
  }
  connected = m_Command.GetExtensionId() > 0 && m_Command.GetConnectionId() > 0;
  // Without a connection the device is not asked, and code 0 sets the last error to eErNoError
  // while the other fields keep their last known values. A failed request does not clear
  // connected; it shows only in the state's last error.
  const DeviceErrorCode code = connected ? RequestState(m_State, false) : 0;
  CopyDeviceState(state, TranslateDeviceError(m_State, code));
  return trace.Leave(0);
}

int16_t CTessinA_Device::GetDCDDeviceState(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, "CTessinA_Device::GetDCDDeviceState", task);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    return trace.Leave(task->SetError(lock.GetResult(), record));
  }
  // Unlike IsConnected, this asks the device without testing the ids first. The return value
  // reports only a failed lock; whatever goes wrong with the request reaches the caller through
  // eLastError.
  const DeviceErrorCode code = RequestState(m_State, false);
  // The translation must come before the copy, because SetDeviceState leaves eErSoftwareError in
  // the record until TranslateDeviceError replaces it.
  CopyDeviceState(state, TranslateDeviceError(m_State, code));
  return trace.Leave(0);
}

// ---- translations ----

DeviceErrorCode CTessinA_Device::TranslateToDeviceError(int16_t code, CCommTask* task, EXE_ERROR*) {
  const DeviceErrorCode device = DeviceCodeOfResult(code);
  // Success returns before the logging below, so each call that logs stands for a real failure.
  if (code == 0) {
    return device;
  }
  // A null task is accepted here and only costs the error text in the log line.
  const std::string text = task != nullptr ? task->GetErrorText() : std::string();
  if (device == eecGDI_UNKNOWN_ERROR) {
    CGdiLog::LogShort(
        &GetLogger(0), TESSIN_LOG_ERROR,
        "     %s : a GDI error occurred, that should not occur (%hd - %s), translated to device "
        "error (%d, eecGDI_UNKNOWN_ERROR)",
        "TranslateToDeviceError", code, text.c_str(), static_cast<int>(device));
  } else {
    CGdiLog::LogShort(&GetLogger(0), TESSIN_LOG_ERROR,
                      "     %s : GDI error occurred (%hd - %s), translated to device error (%d)",
                      "TranslateToDeviceError", code, text.c_str(), static_cast<int>(device));
  }
  return device;
}

DeviceErrorCode CTessinA_Device::TakeGDIError(int16_t& code, CCommTask* task, EXE_ERROR* record) {
  if (code == 0) {
    return 0;
  }
  // Translating comes before ClearError because the log line reads the task's error text.
  // Afterwards the failure lives only in the returned code: for -40 the caller gets 259, and its
  // own code is back to 0. The task must not be null when code is nonzero.
  const DeviceErrorCode device = TranslateToDeviceError(code, task, record);
  task->ClearError(record);
  code = 0;
  return device;
}

tDeviceState& CTessinA_Device::TranslateDeviceError(tDeviceState& record, DeviceErrorCode code) {
  CTeError error = ErrorOfCode(code);
  // In continuous measurement (m_Continuous equal to 3) code 775 yields eErNoError, in other kinds
  // eErValueNotConverged. It is logged below in both cases, as that test looks at the code and not
  // at the error.
  if (code == eecGDI_MEASMASK_N_CONVERGED) {
    // Continuous measurement delivers values before they settle.
    error = m_Continuous == 3 ? eErNoError : eErValueNotConverged;
  }
  if (code != 0) {
    const char* severity = DeviceErrorSeverityText(code);
    // Warnings go out at the ERROR level as well; only the severity word in the text tells them
    // apart.
    CGdiLog::LogShort(&GetLogger(0), TESSIN_LOG_ERROR,
                      "     %s : an %s occurred <%d - %s>, translated to companion %s (%s), %s/%s/%s",
                      "TranslateDeviceError", severity, static_cast<int>(code), DeviceErrorName(code),
                      severity, kTeError.Print(error).c_str(),
                      kTeMeasurementMode.Print(record.eMeasurementMode).c_str(),
                      kTeMeasurementState.Print(record.eMeasurementState).c_str(),
                      kTeButtonState.Print(record.eButtonState).c_str());
  }
  // Only the last error changes here. Returning the same record lets callers hand the result
  // straight to CopyDeviceState.
  record.eLastError = kTeError.Assign(error);
  return record;
}
