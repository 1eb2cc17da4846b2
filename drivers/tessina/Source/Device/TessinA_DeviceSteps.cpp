// The step operations the measurement procedures are built from: waiting
// for a state change, preparing a mode, starting a procedure, reading
// values with their measurement mask, continuous measurement, turning the
// device back to basic mode and the roll back after a failed step. All run
// under the device mutex of the calling operation.
#include <cmath>
#include <limits>

#include "TessinA_Device.h"

namespace {

// Bounds the loop in TurnDeviceToBasic, so a device that keeps changing state without reaching
// basic cannot hold the caller forever.
constexpr uint32_t kMaxCorrectiveSteps = 10;

// Selects the states TurnDeviceToBasic leaves with an abort command. Calibrating and discharging
// are missing on purpose of that loop: it waits for them to pass and sends nothing.
bool IsRunningProcedure(int16_t state) {
  switch (state) {
    case eMsWaitForButtonPress1:
    case eMsMeasuring:
    case eMsWaitForButtonPress2:
    case eMsMeasuringSAE1:
    case eMsSAE1Finished:
    case eMsMeasuringSAE2:
    case eMsSAE2Finished:
    case eMsMeasuringSAE3:
    case eMsSAE3Finished:
    case eMsMeasuringSAE4:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Polls until the device reports a state other than the given one; which state follows is left to
// the caller to judge. The record is refreshed at least once, even with refreshOnly, which callers
// set after a failed command to get the current state without waiting for a change.
DeviceErrorCode CTessinA_Device::WaitWhileState(tDeviceState& record, int16_t state, bool refreshOnly,
                                                uint32_t timeoutSeconds, uint32_t delayMs, bool safetyCheck) {
  CElapsedTime elapsed;
  // Widened before the multiplication, since from 4295 s on the microseconds no longer fit in 32
  // bits.
  const uint64_t limit = static_cast<uint64_t>(timeoutSeconds) * 1000000u;
  DeviceErrorCode accumulator = 0;
  MergeDeviceErrorFirst(accumulator, RequestState(record, safetyCheck));
  while (!IsDeviceError(accumulator) && record.eMeasurementState == state && !refreshOnly) {
    if (elapsed.Passed() > limit) {
      // The loop runs only without an error in the accumulator, so this return can replace at most
      // a warning.
      return eecGDI_TIMEOUT;
    }
    GetPA().os_delay(delayMs);
    MergeDeviceErrorFirst(accumulator, RequestState(record, safetyCheck));
  }
  return accumulator;
}

// Clears what the previous measurement left behind, then sends the mode and waits for the device
// to leave eMsBasic. A device that is not in basic state to begin with ends the wait at the first
// request.
DeviceErrorCode CTessinA_Device::PrepareMode(tDeviceState& record, TessinDeviceMode mode, bool safetyCheck) {
  m_AbortRequested = 0;
  // With 0, StartProcedure does not send the continuous setting; it does so only for the value 1.
  m_Continuous = 0;
  uint32_t status = 0;
  DeviceErrorCode accumulator = m_Command.PrepareState(mode, status);
  // The call result and the status the device sent back are separate codes. Merging the status
  // second keeps an error of the transfer itself in front.
  MergeDeviceErrorFirst(accumulator, static_cast<DeviceErrorCode>(status));
  MergeDeviceErrorFirst(accumulator, WaitWhileState(record, eMsBasic, IsDeviceError(accumulator),
                                                    kStateWaitSeconds, kStatePollMs, safetyCheck));
  return accumulator;
}

// Checks the mode, sends the continuous setting if it is due, starts the procedure and waits until
// the device has left the state it was in before. With anyMode set, expected is not looked at.
DeviceErrorCode CTessinA_Device::StartProcedure(tDeviceState& record, CTeMeasurementMode expected,
                                                bool anyMode) {
  m_AbortRequested = 0;
  DeviceErrorCode accumulator = 0;
  if (MergeDeviceErrorFirst(accumulator, RequestState(record, false))) {
    return accumulator;
  }
  const int16_t mode = record.eMeasurementMode;
  // The range test depends on the order of the mode constants: a mode placed between these two is
  // accepted, one placed outside is refused with eecGDI_WRONG_MODE.
  const bool fits = anyMode ? mode >= eMmVoltageMeasurement && mode <= eMmPotentialEqualizationMeasurement
                            : mode == expected;
  if (!fits) {
    return eecGDI_WRONG_MODE;
  }
  // Must come before the start command. SetContinuousMeasurement moves m_Continuous on to 3 or
  // 128, so the setting is sent once and not again until a stop or a return to basic puts it back
  // to 1.
  if (m_Continuous == 1 && IsDeviceError(SetContinuousMeasurement(accumulator))) {
    return accumulator;
  }
  // Noted before the command, as the wait below ends when the state differs from this one.
  const int16_t noted = record.eMeasurementState;
  uint32_t status = 0;
  const DeviceErrorCode result = m_Command.StartProc(status);
  MergeStatusLast(accumulator, result, status);
  MergeDeviceErrorFirst(accumulator, WaitWhileState(record, noted, IsDeviceError(accumulator),
                                                    kStateWaitSeconds, kStatePollMs, false));
  return accumulator;
}

// Reads one value and turns the device's mask into an error code and a number. The caller gets NaN
// when there is no usable reading, an infinity when the range was exceeded, and otherwise the
// device's value. Needs a current record, because its state decides how strictly the mask is
// judged.
DeviceErrorCode CTessinA_Device::GetValueGeneric(double& value, tDeviceState& record, uint32_t* valueInfo) {
  value = std::numeric_limits<double>::quiet_NaN();
  DeviceErrorCode accumulator = 0;
  TessinValueReply reply{};
  if (MergeDeviceErrorFirst(accumulator, m_Command.GetValue(reply))) {
    // Brings the record up to date for the caller; the read error is already in the accumulator
    // and stays the reported one.
    MergeDeviceErrorFirst(accumulator, RequestState(record, false));
    return accumulator;
  }
  // A lambda, so that its early returns still reach the log line below.
  [&] {
    if (MergeDeviceErrorLast(accumulator, static_cast<DeviceErrorCode>(reply.errorCode))) {
      return;
    }
    uint32_t mask = reply.measurementMask;
    if ((mask & kMaskError) != 0) {
      accumulator = eecGDI_MEASMASK_ERROR;
      return;
    }
    // Reached only without a reply error or kMaskError; before that, the caller's variable is left
    // untouched.
    if (valueInfo != nullptr) {
      *valueInfo = reply.valueInfo;
    }
    // Taken before the mask is judged, so that an overflow or not-converged code set below does
    // not hold back the value itself.
    const bool hadError = IsDeviceError(accumulator);
    // During the measurement the mask sets no code here, since an intermediate reading need not
    // have converged yet.
    if (record.eMeasurementState != eMsMeasuring) {
      if ((mask & kMaskAborted) != 0) {
        // An aborted reading counts as requested only if this driver sent the abort; otherwise it
        // is put down to the button being released too early.
        accumulator = m_AbortRequested != 0 ? eecGDI_MEASMASK_ABORTED : eecGDI_MEASMASK_BUTTON_EARLY;
      } else {
        // With a value-info out the caller judges the range itself.
        if (valueInfo != nullptr) {
          // Clearing the bits also keeps the infinities below from being chosen, so the caller
          // gets the raw value with its value-info. A missing converged bit is still reported.
          mask &= ~(kMaskOverflow | kMaskUnderflow);
        }
        if ((mask & kMaskOverflow) != 0) {
          accumulator = eecGDI_MEASMASK_OVERFLOW;
        } else if ((mask & kMaskUnderflow) != 0) {
          accumulator = eecGDI_MEASMASK_UNDERFLOW;
        } else if ((mask & kMaskConverged) == 0) {
          accumulator = eecGDI_MEASMASK_N_CONVERGED;
        }
      }
    }
    // An aborted reading keeps the NaN from the start, also while the state is still eMsMeasuring.
    // For the others, a mask with only the overflow bit gives plus infinity and one with only the
    // underflow bit minus infinity.
    if (!hadError && (mask & kMaskAborted) == 0) {
      const uint32_t range = mask & (kMaskOverflow | kMaskUnderflow);
      value = range == kMaskUnderflow  ? -std::numeric_limits<double>::infinity()
              : range == kMaskOverflow ? std::numeric_limits<double>::infinity()
                                       : reply.value;
    }
  }();
  TESSIN_LOG(
      m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
      "     %s : value received from device: <%f>, value send to higher level: <%f>, measurment state <%s>",
      "GetValueGeneric", reply.value, value, kTeMeasurementState.Print(record.eMeasurementState).c_str());
  return accumulator;
}

// Uses a different command and scale depending on IsTessin(). A value of -1 stands for no value
// and can come with a successful result, so callers must check both.
DeviceErrorCode CTessinA_Device::GetSaerValue(int32_t& value, tDeviceState& record) {
  value = -1;
  DeviceErrorCode accumulator = 0;
  if (IsTessin()) {
    // Voltage mode has no such value to read: success, with value left at -1 and no command sent.
    if (record.eMeasurementMode == eMmVoltageMeasurement) {
      return 0;
    }
    if (record.eMeasurementMode != eMmIsolationSAEJ1766Measurement) {
      return eecGDI_WRONG_MODE;
    }
    uint16_t word = 0;
    if (MergeDeviceErrorFirst(accumulator, m_Command.GetSaerValue(word))) {
      MergeDeviceErrorFirst(accumulator, RequestState(record, false));
    } else {
      // A word of 50 becomes 500. The largest word gives 655350, well within 32 bits.
      value = static_cast<int32_t>(word) * 10;
    }
    return accumulator;
  }
  uint16_t word = 0xFFFF;
  if (MergeDeviceErrorFirst(accumulator, m_Command.GetSaerValueEx(word))) {
    MergeDeviceErrorFirst(accumulator, RequestState(record, false));
  } else {
    // Here the step is 1000, so a word of 50 becomes 50000, and 0xFFFF marks a missing value
    // instead of 65535000.
    value = word == 0xFFFF ? -1 : static_cast<int32_t>(word) * 1000;
  }
  return accumulator;
}

// Both flags are only ever set to true here and never cleared, so the caller must start them at
// false and can collect a result over several calls.
DeviceErrorCode CTessinA_Device::QueryDeviceSafetyCheckValues(tDeviceState& record, bool& conditionReached,
                                                              bool& highVoltageNotReached) {
  static constexpr const char* kName = "QueryDeviceSafetyCheckValues";
  TessinExtValueReply reply{};
  DeviceErrorCode accumulator = 0;
  MergeDeviceErrorLast(accumulator, m_Command.GetExtValue(reply));
  // With 1.5 V and 0.002 A the current is 2 mA and the condition holds; with 1.5 V and 0.0005 A it
  // is 0.5 mA and it does not. Both parts are needed, as a low voltage without current would not
  // show a discharge.
  bool condition = false;
  if (!IsDeviceError(accumulator)) {
    // Below 2 V while more than 1 mA flows: the device discharged the
    // test object.
    condition = reply.voltage < 2.0 && reply.current * 1000.0 > 1.0;
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
               "     %s : meas-error <%d - %s>, meas-mask <0x%02X>, received values <U=%fV I=%fA>, condition "
               "<%s>, %s/%s/%s",
               kName, static_cast<int>(reply.errorCode),
               DeviceErrorName(static_cast<DeviceErrorCode>(reply.errorCode)),
               static_cast<unsigned>(reply.measurementMask), reply.voltage, reply.current,
               condition ? "OK" : "FAILED", kTeMeasurementMode.Print(record.eMeasurementMode).c_str(),
               kTeMeasurementState.Print(record.eMeasurementState).c_str(),
               kTeButtonState.Print(record.eButtonState).c_str());
    // Not reaching the high voltage is what the check expects of the
    // device: it is reported through the flag, not as an error.
    if (reply.errorCode == eecHV_NOT_REACHED) {
      highVoltageNotReached = true;
    } else {
      MergeDeviceErrorLast(accumulator, static_cast<DeviceErrorCode>(reply.errorCode));
    }
  }
  if (!IsDeviceError(accumulator)) {
    // The order sets which code wins when several bits are set. An aborted bit without an abort
    // from this driver is passed over, and a missing converged bit is not an error here, unlike in
    // GetValueGeneric.
    const uint32_t mask = reply.measurementMask;
    if ((mask & kMaskError) != 0) {
      accumulator = eecGDI_MEASMASK_ERROR;
    } else if ((mask & kMaskAborted) != 0 && m_AbortRequested != 0) {
      accumulator = eecGDI_MEASMASK_ABORTED;
    } else if ((mask & kMaskOverflow) != 0) {
      accumulator = eecGDI_MEASMASK_OVERFLOW;
    } else if ((mask & kMaskUnderflow) != 0) {
      accumulator = eecGDI_MEASMASK_UNDERFLOW;
    }
    // Once true the flag is kept, so a later sample that misses the condition cannot take it back.
    if (!IsDeviceError(accumulator) && !conditionReached) {
      conditionReached = condition;
    }
  }
  if (IsDeviceError(accumulator)) {
    MergeDeviceErrorFirst(accumulator, RequestState(record, false));
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
               "     %s : reading measurement values from device has failed <%d - %s>, %s/%s/%s", kName,
               static_cast<int>(accumulator), DeviceErrorName(accumulator),
               kTeMeasurementMode.Print(record.eMeasurementMode).c_str(),
               kTeMeasurementState.Print(record.eMeasurementState).c_str(),
               kTeButtonState.Print(record.eButtonState).c_str());
  }
  return accumulator;
}

// Called by StartProcedure while m_Continuous is 1. The result is both merged into the caller's
// accumulator and returned.
DeviceErrorCode CTessinA_Device::SetContinuousMeasurement(DeviceErrorCode& accumulator) {
  static constexpr const char* kName = "CTessinA_Device::SetContinuousMeasurement";
  TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_TRACE, "-->> %s", kName);
  uint32_t status = 0;
  const DeviceErrorCode result = m_Command.ContinuousMeasurement(status);
  MergeStatusLast(accumulator, result, status);
  if (IsDeviceError(accumulator)) {
    MergeDeviceErrorFirst(accumulator, RequestState(m_State, false));
  }
  if (accumulator == eecCOMM_SYNTAX_DATA) {
    // The device refuses the setting's data: reported like a refused
    // internal resistance.
    accumulator = eecGDI_PARAMETER_RESISTANCE;
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
               "     %s : error code: <%d (%s)> received, exchanged to: <%d (%s)>, measurment state <%s>",
               kName, static_cast<int>(eecCOMM_SYNTAX_DATA), DeviceErrorName(eecCOMM_SYNTAX_DATA),
               static_cast<int>(eecGDI_PARAMETER_RESISTANCE), DeviceErrorName(eecGDI_PARAMETER_RESISTANCE),
               kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
  }
  // 128 is set for warnings as well as errors, since it tests for a nonzero code. StopMeasurement
  // and TurnDeviceToBasic turn either value back into 1.
  m_Continuous = accumulator != 0 ? 128 : 3;
  return accumulator;
}

// Each pass reads the state, sends at most one command that fits it and lets the next pass wait
// for that state to end. A device reporting measuring, then finished, then idle gets an abort, a
// stop and a finish command in turn, until it reports basic.
DeviceErrorCode CTessinA_Device::TurnDeviceToBasic(tDeviceState& record) {
  static constexpr const char* kName = "TurnDeviceToBasic";
  DeviceErrorCode accumulator = 0;
  int16_t expected = eMsBasic;
  // The first pass has sent nothing yet, so it only reads the state and does not wait for a
  // change.
  bool refreshOnly = true;
  uint32_t stepsLeft = kMaxCorrectiveSteps;
  for (;;) {
    const bool refresh = refreshOnly || record.eMeasurementState == eMsBasic;
    if (MergeDeviceErrorFirst(
            accumulator, WaitWhileState(record, expected, refresh, kStateWaitSeconds, kStatePollMs, false))) {
      return accumulator;
    }
    if (stepsLeft == 0) {
      return eecGDI_STATE_CHANGE;
    }
    --stepsLeft;
    bool abortFailed = false;
    const int16_t state = record.eMeasurementState;
    uint32_t status = 0;
    if (IsRunningProcedure(state)) {
      // Kept apart from the accumulator: a refused abort is logged but does not end the return to
      // basic, as the procedure may have ended by itself in the meantime.
      DeviceErrorCode abort = 0;
      const DeviceErrorCode result = m_Command.AbortProc(status);
      MergeStatusLast(abort, result, status);
      if (IsDeviceError(abort)) {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_WARN,
                   "     %s : ABORT_PROC caused an error <%d - %s>, %s/%s", kName, static_cast<int>(abort),
                   DeviceErrorName(abort), kTeMeasurementMode.Print(record.eMeasurementMode).c_str(),
                   kTeMeasurementState.Print(state).c_str());
        expected = eMsBasic;
        // Makes the next pass only read the state again instead of waiting for a change, and then
        // decide afresh.
        abortFailed = true;
      } else {
        m_AbortRequested = 1;
        expected = state;
      }
    } else if (state == eMsIdle) {
      // If this or the stop command below fails, the error stays in the accumulator and ends the
      // loop at the merge of the next pass, after the record was refreshed.
      const DeviceErrorCode result = m_Command.FinishState(status);
      MergeStatusLast(accumulator, result, status);
      if (!IsDeviceError(accumulator)) {
        m_AbortRequested = 0;
        expected = eMsIdle;
      }
    } else if (state == eMsFinished) {
      const DeviceErrorCode result = m_Command.StopProc(status);
      MergeStatusLast(accumulator, result, status);
      if (!IsDeviceError(accumulator)) {
        m_AbortRequested = 0;
        expected = eMsFinished;
        if (m_Continuous == 3 || m_Continuous == 128) {
          // Switched on again by the next start.
          m_Continuous = 1;
        }
      }
    } else if (state == eMsDischarging || state == eMsCalibrating) {
      // No command is sent; the next pass waits until the device has left this state by itself.
      expected = state;
    } else if (state != eMsBasic) {
      accumulator = eecGDI_SOFTWARE;
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                 "     %s : an unknown measurement state appeared <%d>, measurment mode <%s>", kName,
                 static_cast<int>(state), kTeMeasurementMode.Print(record.eMeasurementMode).c_str());
    }
    if (record.eMeasurementState == eMsBasic) {
      return accumulator;
    }
    refreshOnly = abortFailed;
  }
}

// Does nothing for success or a warning. The returned code is that of the state request only; a
// failure of the return to basic is just logged, so the caller should go on reporting its own
// failed code.
DeviceErrorCode CTessinA_Device::RollBack(tDeviceState& record, DeviceErrorCode failed, const char* caller,
                                          int32_t layer, const char* file, int32_t line, const char* step) {
  if (!IsDeviceError(failed)) {
    return 0;
  }
  // Read before the return to basic, so that the log shows the state in which the step failed.
  const DeviceErrorCode accumulator = RequestState(record, false);
  CGdiLog* logger = &GetLogger(layer);
  // Logs with the layer, file and line handed in, so the entry points at the step that failed and
  // not at this function.
  CGdiLog::LogLine(logger, layer, TESSIN_LOG_ERROR, file, line,
                   "     %s : %s failed with error <%d - %s>, starting roll back ..., %s/%s", caller, step,
                   static_cast<int>(failed), DeviceErrorName(failed),
                   kTeMeasurementMode.Print(record.eMeasurementMode).c_str(),
                   kTeMeasurementState.Print(record.eMeasurementState).c_str());
  const DeviceErrorCode result = TurnDeviceToBasic(record);
  if (result != 0) {
    CGdiLog::LogLine(logger, layer, IsDeviceWarning(result) ? TESSIN_LOG_WARN : TESSIN_LOG_ERROR, file, line,
                     "     %s : roll back function TurnDeviceToBasic() finished with %s <%d - %s>, %s/%s",
                     caller, DeviceErrorSeverityText(result), static_cast<int>(result),
                     DeviceErrorName(result), kTeMeasurementMode.Print(record.eMeasurementMode).c_str(),
                     kTeMeasurementState.Print(record.eMeasurementState).c_str());
  }
  return accumulator;
}
