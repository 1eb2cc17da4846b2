// The measurement procedures: preparing a voltage, resistance, diode,
// isolation (also after SAE J1766) or potential-equalization measurement,
// setting its parameters and reading its result. Each is one dialogue
// under the device mutex whose outcome goes to eLastError.
#include <cmath>
#include <limits>

#include "TessinA_Device.h"

namespace {

// Ohms above which an isolation resistance is handed out as infinity. Only the plain isolation
// result applies it; the SAE J1766 result passes its value on without this limit.
constexpr double kIsolationLimitOhms = 500000000.0;

constexpr uint8_t kVoltageAutoRange = 0x10;
constexpr uint8_t kOhmAutoRange = 0;
// Counted in thousands of ohms, the unit in which SetInternalResistance also fills the SaerControl
// command: 204 stands for 204000 ohm.
constexpr uint16_t kSaeSetting204k = 204;

double NaN() { return std::numeric_limits<double>::quiet_NaN(); }

// The test-voltage setting of a voltage; 0 for one the device has not.
uint8_t TestVoltageSetting(int32_t volts) {
  // No entry has the setting 0, which leaves 0 free to mean "no match". The comparison is exact
  // and nothing is rounded: 400 gives 0x22, while 425 gives 0. A new entry must therefore never
  // carry the setting 0.
  static const struct {
    int32_t volts;
    uint8_t setting;
  } kSettings[] = {{20, 0x20},  {250, 0x21}, {400, 0x22}, {450, 0x23}, {500, 0x24},
                   {550, 0x25}, {600, 0x26}, {650, 0x27}, {700, 0x28}, {750, 0x29},
                   {800, 0x2A}, {850, 0x2B}, {900, 0x2C}, {950, 0x2D}, {1000, 0x2E}};
  for (const auto& entry : kSettings) {
    if (entry.volts == volts) {
      return entry.setting;
    }
  }
  return 0;
}

}  // namespace

// ---- shared steps ----

bool CTessinA_Device::RequestStateFirst(DeviceErrorCode& accumulator) {
  // Refreshes m_State, on which the mode and state checks of the procedures rest. The result
  // procedures leave when this returns true; SetInternalResistance and SetConvergenceMode ignore
  // the return value and let their checks decide.
  return MergeDeviceErrorFirst(accumulator, RequestState(m_State, false));
}

// Turns the general refusal eecCOMM_SYNTAX_DATA into the code of the parameter that was just sent,
// so that the caller learns which argument was not accepted. Every other content of the
// accumulator, success included, stays as it is. Call it only after a command that carried that
// parameter, otherwise the code would blame the wrong thing.
void CTessinA_Device::ExchangeRefusedSetting(DeviceErrorCode& accumulator, DeviceErrorCode code,
                                             const char* name) {
  if (accumulator != eecCOMM_SYNTAX_DATA) {
    return;
  }
  accumulator = code;
  TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
             "     %s : error code: <%d (%s)> received, exchanged to: <%d (%s)>, measurment state <%s>", name,
             static_cast<int>(eecCOMM_SYNTAX_DATA), DeviceErrorName(eecCOMM_SYNTAX_DATA), static_cast<int>(code),
             DeviceErrorName(code), kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
}

// Clears the accumulator only when both conditions hold: the code is eecCMD_NOT_AVAILABLE and
// m_State says measuring. It relies on m_State being current. The outputs are not touched, so a
// caller can end up with no error and a value that is still NaN.
void CTessinA_Device::RemoveNotAvailableWhileMeasuring(DeviceErrorCode& accumulator, const char* name) {
  if (accumulator != eecCMD_NOT_AVAILABLE || m_State.eMeasurementState != eMsMeasuring) {
    return;
  }
  accumulator = 0;
  TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
             "     %s : error code: <%d (%s)> removed, companion allowes querying of measurement value during "
             "measuring state, measurment state <%s>",
             name, static_cast<int>(eecCMD_NOT_AVAILABLE), DeviceErrorName(eecCMD_NOT_AVAILABLE),
             kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
}

// ---- voltage ----

int16_t CTessinA_Device::PrepareVoltageMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::PrepareVoltageMeasurement";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    // The control command is handed over as a callable, so it is PrepareWithControl that
    // determines when, and whether, it is sent.
    PrepareWithControl(accumulator, eTdmVoltage, false, kName, "CommandTessinA_VCONTROL(emrHVDMM_AUTORANGE)", 0,
                       [&](uint32_t& status) { return m_Command.VControl(kVoltageAutoRange, status); });
  });
}

int16_t CTessinA_Device::SetInternalResistance(int32_t ohms, tDeviceState& state, CCommTask* task,
                                               EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::SetInternalResistance";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    RequestStateFirst(accumulator);
    // The checks decide also after a failed request.
    if (m_State.eMeasurementState == eMsBasic) {
      accumulator = eecGDI_WRONG_STATE;
      return;
    }
    // On devices other than the Tessin the prepare step of this mode sends its own SAER setting,
    // 204. Refusing here keeps that setting from being overwritten.
    if (m_State.eMeasurementMode == eMmIsolationSAEJ1766Measurement) {
      accumulator = eecGDI_WRONG_MODE;
      return;
    }
    if (IsTessin()) {
      // Only "no internal resistance" is accepted, and needs no command.
      if (ohms != -1) {
        accumulator = eecGDI_NOT_SUPPORTED;
      }
      // For -1 the outcome is whatever the state request at the top left in the accumulator.
      return;
    }
    uint16_t setting = 0;
    if (ohms == -1) {
      // -1 has to be picked out before the range test below, which would refuse it as negative.
      setting = 0xFFFF;
    } else if (ohms >= 0 && ohms % 1000 == 0 && ohms / 1000 <= 0xFFFF) {
      // The command counts in thousands of ohms: 204000 is sent as 204, while 204500 is no whole
      // multiple and is refused. The upper bound in the condition keeps the cast to 16 bits from
      // dropping digits, since an int32_t divided by 1000 can reach 2147483.
      setting = static_cast<uint16_t>(ohms / 1000);
    } else {
      accumulator = eecGDI_PARAMETER_RESISTANCE;
      return;
    }
    uint32_t status = 0;
    const DeviceErrorCode result = m_Command.SaerControl(setting, status);
    MergeStatusLast(accumulator, result, status);
    // After a failure the state is read again, so that the log line of the exchange below prints
    // the measurement state as it is after the refusal.
    if (IsDeviceError(accumulator)) {
      RequestStateFirst(accumulator);
    }
    ExchangeRefusedSetting(accumulator, eecGDI_PARAMETER_RESISTANCE, kName);
  });
}

int16_t CTessinA_Device::GetVoltageMeasurementResult(double& value, int32_t& resistance, tDeviceState& state,
                                                     CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::GetVoltageMeasurementResult";
  // Both outputs are set before the frame runs, so every early exit leaves NaN and -1 instead of
  // the caller's old contents.
  value = NaN();
  resistance = -1;
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    if (RequestStateFirst(accumulator)) {
      return;
    }
    if (m_State.eMeasurementMode != eMmVoltageMeasurement) {
      accumulator = eecGDI_WRONG_MODE;
      return;
    }
    MergeDeviceErrorLast(accumulator, GetValueGeneric(value, m_State, nullptr));
    // The resistance is asked for even when reading the value failed, unlike in the SAE J1766
    // result, which tests the accumulator first.
    MergeDeviceErrorFirst(accumulator, GetSaerValue(resistance, m_State));
  });
}

int16_t CTessinA_Device::SetConvergenceMode(bool convergence, tDeviceState& state, CCommTask* task,
                                            EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::SetConvergenceMode";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    RequestStateFirst(accumulator);
    // A wrong state or mode replaces an error of the state request; when both checks pass, that
    // error stays in the accumulator.
    if (m_State.eMeasurementState != eMsIdle) {
      accumulator = eecGDI_WRONG_STATE;
      return;
    }
    if (m_State.eMeasurementMode != eMmVoltageMeasurement && m_State.eMeasurementMode != eMmResistanceMeasurement) {
      accumulator = eecGDI_WRONG_MODE;
      return;
    }
    // The flag is the inverse of the parameter. Going back to convergence needs nothing but this
    // flag, so that path returns without a command; only continuous measurement goes on to
    // SetContinuousMeasurement.
    m_Continuous = convergence ? 0 : 1;
    if (convergence) {
      return;
    }
    if (IsTessin()) {
      accumulator = eecGDI_NOT_SUPPORTED;
      return;
    }
    SetContinuousMeasurement(accumulator);
  });
}

// ---- resistance ----

int16_t CTessinA_Device::PrepareResistanceMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::PrepareResistanceMeasurement";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    // Refused before PrepareWithControl is reached, so neither the mode switch nor the range
    // command is attempted.
    if (IsTessin()) {
      accumulator = eecGDI_NOT_SUPPORTED;
      return;
    }
    PrepareWithControl(accumulator, eTdmResistance, false, kName, "CommandTessinA_OHMCONTROL(emrOHM_AUTORANGE)", 0,
                       [&](uint32_t& status) { return m_Command.OhmControl(kOhmAutoRange, status); });
  });
}

int16_t CTessinA_Device::RunCalibration(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::RunCalibration";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    if (RequestStateFirst(accumulator)) {
      return;
    }
    // These are the same two modes whose results are read by the macro-generated methods below. In
    // any other mode nothing is started.
    if (m_State.eMeasurementMode != eMmResistanceMeasurement &&
        m_State.eMeasurementMode != eMmPotentialEqualizationMeasurement) {
      accumulator = eecGDI_WRONG_MODE;
      return;
    }
    // Cleared before the start, so that an abort request left from an earlier run is not taken for
    // one against this calibration.
    m_AbortRequested = 0;
    uint32_t status = 0;
    const DeviceErrorCode result = m_Command.StartCalibration(status);
    // Must come before the wait, because WaitWhileState is told through IsDeviceError(accumulator)
    // whether the start has already failed.
    MergeStatusLast(accumulator, result, status);
    // Returns once the device has left idle; the calibration goes on.
    MergeDeviceErrorFirst(accumulator, WaitWhileState(m_State, eMsIdle, IsDeviceError(accumulator),
                                                      kStateWaitSeconds, kStatePollMs, false));
  });
}

// The result steps that read one value in one mode.
#define TESSIN_SINGLE_VALUE_RESULT(METHOD, MODE)                                                                \
  int16_t CTessinA_Device::METHOD(double& value, tDeviceState& state, CCommTask* task, EXE_ERROR* record) {    \
    value = NaN();                                                                                            \
    return ProcedureFrame("CTessinA_Device::" #METHOD, state, task, record, [&](DeviceErrorCode& accumulator) { \
      if (RequestStateFirst(accumulator)) {                                                                   \
        return;                                                                                               \
      }                                                                                                       \
      if (m_State.eMeasurementMode != MODE) {                                                                 \
        accumulator = eecGDI_WRONG_MODE;                                                                      \
        return;                                                                                               \
      }                                                                                                       \
      MergeDeviceErrorLast(accumulator, GetValueGeneric(value, m_State, nullptr));                            \
    });                                                                                                       \
  }

// Both methods run the same steps and differ only in their name and the mode they demand. If a
// voltage measurement is prepared when one of them is called, value stays NaN and the outcome is
// eecGDI_WRONG_MODE.
TESSIN_SINGLE_VALUE_RESULT(GetResistanceMeasurementResult, eMmResistanceMeasurement)
TESSIN_SINGLE_VALUE_RESULT(GetPotentialEqualizationMeasurementResult, eMmPotentialEqualizationMeasurement)
#undef TESSIN_SINGLE_VALUE_RESULT

// ---- diode ----

int16_t CTessinA_Device::PrepareDiodeMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::PrepareDiodeMeasurement", state, task, record,
                        [&](DeviceErrorCode& accumulator) {
                          // No control command follows the mode switch here, so the result of
                          // PrepareMode is the whole outcome. The cast gives the enumerator the
                          // type of the accumulator in the conditional expression.
                          accumulator = IsTessin() ? static_cast<DeviceErrorCode>(eecGDI_NOT_SUPPORTED)
                                                 : PrepareMode(m_State, eTdmDiode, false);
                        });
}

// Judges the measurement mask in a fixed order: an internal error ends everything, then abort,
// overflow, underflow and missing convergence each choose an error code, the first match winning.
// Handing out the voltage and the diode state is decided separately, so a result can arrive
// together with an error such as eecGDI_MEASMASK_N_CONVERGED.
int16_t CTessinA_Device::GetDiodeMeasurementResult(int16_t& diode, double& voltage, tDeviceState& state,
                                                   CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::GetDiodeMeasurementResult";
  voltage = NaN();
  diode = eUnspecified;
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    if (RequestStateFirst(accumulator)) {
      return;
    }
    if (m_State.eMeasurementMode != eMmDiodeMeasurement) {
      accumulator = eecGDI_WRONG_MODE;
      return;
    }
    // False when the mask reports an internal error: then a refusal while
    // measuring is not taken back.
    const bool removable = [&] {
      TessinDiodeReply reply{};
      if (MergeDeviceErrorLast(accumulator, m_Command.GetDiodeResult(reply))) {
        // The command failed, so the reply is not evaluated and voltage stays NaN. The state is
        // refreshed because the removal step after this lambda compares it with eMsMeasuring.
        RequestStateFirst(accumulator);
        return true;
      }
      // The exchange can succeed and the reply still carry an error code of its own. The mask is
      // looked at only when both are clear.
      if (MergeDeviceErrorLast(accumulator, static_cast<DeviceErrorCode>(reply.errorCode))) {
        return true;
      }
      const uint32_t mask = reply.measurementMask;
      if ((mask & kMaskError) != 0) {
        accumulator = eecGDI_MEASMASK_ERROR;
        return false;
      }
      // These bits become errors only outside the measuring state. While measuring, a reading that
      // has not converged yet is passed on without an error code.
      if (m_State.eMeasurementState != eMsMeasuring) {
        if ((mask & kMaskAborted) != 0) {
          // The device reports just that it was aborted; m_AbortRequested tells whether an abort
          // was requested. Without a request the abort is put down to the button.
          accumulator = m_AbortRequested != 0 ? eecGDI_MEASMASK_ABORTED : eecGDI_MEASMASK_BUTTON_EARLY;
        } else if ((mask & kMaskOverflow) != 0) {
          accumulator = eecGDI_MEASMASK_OVERFLOW;
        } else if ((mask & kMaskUnderflow) != 0) {
          accumulator = eecGDI_MEASMASK_UNDERFLOW;
        } else if ((mask & kMaskConverged) == 0) {
          accumulator = eecGDI_MEASMASK_N_CONVERGED;
        }
      }
      // After an abort the outputs keep NaN and eUnspecified. Overflow, underflow and missing
      // convergence do not stop the value from being handed out.
      if ((mask & kMaskAborted) == 0) {
        const uint32_t range = mask & (kMaskOverflow | kMaskUnderflow);
        // With only the underflow bit set the voltage becomes minus infinity, with only the
        // overflow bit plus infinity; with neither, the voltage of the reply is used.
        voltage = range == kMaskUnderflow  ? -std::numeric_limits<double>::infinity()
                  : range == kMaskOverflow ? std::numeric_limits<double>::infinity()
                                           : reply.voltage;
        // The position in the table is the number the device sends: a diodeState of 2 gives
        // eShortCircuit. The order must not change, and the bound of 4 in the test below has to
        // follow the table's length.
        static const CTeDiodeResult kResults[] = {eForwardBias, eReverseBias, eShortCircuit, eOpenCircuit};
        if (reply.diodeState < 4) {
          diode = kResults[reply.diodeState];
        } else {
          // diode stays eUnspecified, but the voltage set just above is still handed out.
          MergeDeviceErrorFirst(accumulator, eecGDI_UNKNOW_ENUM_MEMBER);
          TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                     "     %s : an unknown diode measurement result received <%d>, measurment state <%s>", kName,
                     static_cast<int>(reply.diodeState),
                     kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
        }
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                   "     %s : measure result value from device: <%fV>, value send to application: <%fV>, diode "
                   "state: <%s>, measurment state <%s>",
                   kName, reply.voltage, voltage, kTeDiodeResult.Print(diode).c_str(),
                   kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
      }
      return true;
    }();
    if (removable) {
      RemoveNotAvailableWhileMeasuring(accumulator, kName);
    }
  });
}

// ---- isolation ----

int16_t CTessinA_Device::PrepareHVIsolationMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  return ProcedureFrame(
      "CTessinA_Device::PrepareHVIsolationMeasurement", state, task, record,
      [&](DeviceErrorCode& accumulator) { accumulator = PrepareMode(m_State, eTdmIsolation, false); });
}

// Sends the setting without checking mode or state first, so a call at a wrong moment is left for
// the device to answer.
int16_t CTessinA_Device::SetTestVoltage(int32_t volts, tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::SetTestVoltage";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    const uint8_t setting = TestVoltageSetting(volts);
    // A voltage without a table entry, such as 300, is refused here and no HControl command is
    // sent.
    if (setting == 0) {
      accumulator = eecGDI_PARAMETER_VOLTAGE;
    } else {
      uint32_t status = 0;
      accumulator = m_Command.HControl(setting, status);
      MergeDeviceErrorLast(accumulator, static_cast<DeviceErrorCode>(status));
      // Done before the state request below, so that only the answer to the setting itself can be
      // turned into the voltage code.
      ExchangeRefusedSetting(accumulator, eecGDI_PARAMETER_VOLTAGE, kName);
    }
    // Runs on both branches, so m_State is requested anew even after a refused parameter.
    RequestStateFirst(accumulator);
  });
}

int16_t CTessinA_Device::GetHVIsolationMeasurementResult(double& value, tDeviceState& state, CCommTask* task,
                                                         EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::GetHVIsolationMeasurementResult";
  value = NaN();
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    if (RequestStateFirst(accumulator)) {
      return;
    }
    if (m_State.eMeasurementMode != eMmIsolationMeasurement) {
      accumulator = eecGDI_WRONG_MODE;
      return;
    }
    // Read into a local first, so that the log can show the device's figure before it is replaced
    // and the caller sees only the final value.
    double local = NaN();
    MergeDeviceErrorLast(accumulator, GetValueGeneric(local, m_State, nullptr));
    // NaN, which means no reading, is passed on as NaN. A reading of 600000000 ohm becomes
    // infinity, while exactly 500000000 stays a number because the comparison is strict.
    if (!std::isnan(local) && local > kIsolationLimitOhms) {
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                 "     %s : value received from lower level: <%f ohm> translatet to <infinite>, measurment state "
                 "<%s>",
                 kName, local, kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
      local = std::numeric_limits<double>::infinity();
    }
    value = local;
  });
}

int16_t CTessinA_Device::PrepareHVIsolationSAEJ1766Measurement(tDeviceState& state, CCommTask* task,
                                                               EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::PrepareHVIsolationSAEJ1766Measurement";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    if (IsTessin()) {
      // The Tessin gets the mode switch alone; the other devices also get the fixed SAER setting.
      accumulator = PrepareMode(m_State, eTdmIsolationSAEJ1766, false);
      return;
    }
    PrepareWithControl(accumulator, eTdmIsolationSAEJ1766, false, kName, "CommandTessinA_SAER_CONTROL( 204k )",
                       eecGDI_PARAMETER_RESISTANCE,
                       [&](uint32_t& status) { return m_Command.SaerControl(kSaeSetting204k, status); });
  });
}

int16_t CTessinA_Device::GetHVIsolationSAEJ1766MeasurementResult(double& value, int32_t& resistance,
                                                                 tDeviceState& state, CCommTask* task,
                                                                 EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::GetHVIsolationSAEJ1766MeasurementResult";
  value = NaN();
  resistance = -1;
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    if (RequestStateFirst(accumulator)) {
      return;
    }
    if (m_State.eMeasurementMode != eMmIsolationSAEJ1766Measurement) {
      accumulator = eecGDI_WRONG_MODE;
      return;
    }
    // The range is a character, not a number. Starting with '1' means that a read which leaves it
    // untouched ends with a resistance of -1 and no resistor query.
    uint32_t range = '1';
    bool removable = true;
    MergeDeviceErrorLast(accumulator, GetValueGeneric(value, m_State, &range));
    // If the read failed, range is not interpreted and removable stays true, so a refusal while
    // measuring can still be taken back below.
    if (!IsDeviceError(accumulator)) {
      if (range == '0') {
        MergeDeviceErrorFirst(accumulator, GetSaerValue(resistance, m_State));
        // Only a refusal of the value read may be taken back. If the resistor query fails, its
        // error stays, even when it is eecCMD_NOT_AVAILABLE during measuring.
        removable = !IsDeviceError(accumulator);
      } else if (range == '1') {
        resistance = -1;
      } else {
        MergeDeviceErrorFirst(accumulator, eecGDI_UNKNOW_ENUM_MEMBER);
        removable = false;
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                   "     %s : an unknown SAE resistor state (range) received <%d>, measurment state <%s>", kName,
                   static_cast<int>(range), kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
      }
    }
    if (removable) {
      RemoveNotAvailableWhileMeasuring(accumulator, kName);
    }
  });
}

// ---- potential equalization ----

int16_t CTessinA_Device::PreparePotentialEqualizationMeasurement(tDeviceState& state, CCommTask* task,
                                                                 EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::PreparePotentialEqualizationMeasurement", state, task, record,
                        [&](DeviceErrorCode& accumulator) {
                          // Only the mode is set here. The current has its own step,
                          // SetMeasurementCurrent, and RunCalibration accepts this mode once the
                          // state shows it.
                          accumulator = IsTessin() ? static_cast<DeviceErrorCode>(eecGDI_NOT_SUPPORTED)
                                                   : PrepareMode(m_State, eTdmPotentialEqualization, false);
                        });
}

int16_t CTessinA_Device::SetMeasurementCurrent(int32_t current, tDeviceState& state, CCommTask* task,
                                               EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::SetMeasurementCurrent";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    // A refusal does not return early in this method: the state request at the end follows each of
    // the three branches.
    if (IsTessin()) {
      accumulator = eecGDI_NOT_SUPPORTED;
    } else if (current < 100 || current > 1000 || current % 100 != 0) {
      accumulator = eecGDI_PARAMETER_CURRENT;
    } else {
      uint32_t status = 0;
      // The command counts in steps of 100: 300 is sent as 3. The checks above leave only 1 to 10
      // here, which fits the uint8_t, and a value such as 350 has already been refused.
      accumulator = m_Command.IControl(static_cast<uint8_t>(current / 100), status);
      MergeDeviceErrorLast(accumulator, static_cast<DeviceErrorCode>(status));
      ExchangeRefusedSetting(accumulator, eecGDI_PARAMETER_CURRENT, kName);
    }
    RequestStateFirst(accumulator);
  });
}
