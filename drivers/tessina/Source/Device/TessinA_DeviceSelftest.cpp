// The device self test and safety check, the push-button waits, starting,
// stopping and aborting a prepared measurement, leaving the mode and the
// firmware version read at connection.
#include "TessinA_Device.h"

namespace {

constexpr uint32_t kSelftestPollMs = 1000;
constexpr uint32_t kDischargePollMs = 200;
constexpr uint32_t kButtonPollMs = 200;
// In microseconds, the unit CElapsedTime::Passed() is compared in, so a run may take 120 s.
// RunSelftest and RunDeviceSafetyCheck share this limit.
constexpr uint64_t kRunLimitUs = 120000000u;
constexpr uint8_t kSafetyCheckVoltage = 0x21;  // 250 V

// The states in which a measurement of the mode runs once the button was
// pressed.
bool RunsAfterButton(int16_t mode, int16_t state) {
  // A mode that is not listed gives false, which makes WaitForButtonPress end with
  // eecGDI_WRONG_STATE even if the device left its waiting state. A new measurement mode with a
  // button start needs its own case here.
  switch (mode) {
    case eMmIsolationSAEJ1766Measurement:
      return state == eMsMeasuringSAE1 || state == eMsSAE1Finished || state == eMsMeasuringSAE3 ||
             state == eMsSAE3Finished;
    case eMmResistanceMeasurement:
    case eMmPotentialEqualizationMeasurement:
      // Only these two modes may also be found calibrating after the press; for the modes below,
      // eMsCalibrating counts as a wrong state.
      return state == eMsCalibrating || state == eMsMeasuring || state == eMsDischarging || state == eMsFinished;
    case eMmVoltageMeasurement:
    case eMmIsolationMeasurement:
    case eMmSelftest:
    case eMmDeviceSafetyCheck:
    case eMmDiodeMeasurement:
      return state == eMsMeasuring || state == eMsDischarging || state == eMsFinished;
    default:
      return false;
  }
}

}  // namespace

int16_t CTessinA_Device::PrepareSelftest(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::PrepareSelftest", state, task, record, [&](DeviceErrorCode& accumulator) {
    accumulator = PrepareMode(m_State, eTdmSelftest, false);
  });
}

// Needs the device already prepared by PrepareSelftest: a mode other than eMmSelftest ends the run
// at once. Each round reads the sub test words first and looks at the state afterwards, until the
// device has finished, an error came up or the time limit passed.
int16_t CTessinA_Device::RunSelftest(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::RunSelftest";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    CElapsedTime elapsed;
    RequestStateFirst(accumulator);
    TessinSelftestReply reply{};
    bool replied = false;
    while (!IsDeviceError(accumulator)) {
      // m_State is refreshed at the end of each round, so this also catches a device that leaves
      // the self test while it is being polled.
      if (m_State.eMeasurementMode != eMmSelftest) {
        accumulator = eecGDI_WRONG_MODE;
        break;
      }
      if (m_State.eMeasurementState != eMsMeasuring && m_State.eMeasurementState != eMsFinished) {
        accumulator = eecGDI_WRONG_STATE;
        break;
      }
      if (MergeDeviceErrorLast(accumulator, m_Command.GetSelftestValue(reply))) {
        break;
      }
      replied = true;
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                 "     %s : sub test TestDone/TestValue <0x%08X/0x%08X>, value <%f>, measurment state <%s>", kName,
                 static_cast<unsigned>(reply.subTestsDone), static_cast<unsigned>(reply.subTestValue), reply.value,
                 kTeMeasurementState.Print(m_State.eMeasurementState).c_str());
      // Tested only after the read above. The reply kept for the verdict was therefore fetched
      // when the device had already reported eMsFinished, not in the middle of the run.
      if (m_State.eMeasurementState == eMsFinished) {
        break;
      }
      // Comes after the finished test, so a self test that completes late but is seen as finished
      // still counts.
      if (elapsed.Passed() > kRunLimitUs) {
        accumulator = eecGDI_TIMEOUT;
        break;
      }
      GetPA().os_delay(kSelftestPollMs);
      RequestStateFirst(accumulator);
    }
    // The self test passes when every sub test done also passed.
    if (!IsDeviceError(accumulator) && replied && reply.subTestsDone != reply.subTestValue) {
      // For example, done 0x0F with value 0x0D differs in bit 1: that sub test ran without
      // passing, so the run fails.
      accumulator = eecSELFTEST;
    }
  });
}

int16_t CTessinA_Device::PrepareDeviceSafetyCheck(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::PrepareDeviceSafetyCheck";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    // The device runs the check in its isolation mode.
    PrepareWithControl(accumulator, eTdmIsolation, true, kName, "CommandTessinA_HCONTROL(emrHVISO_250V)", 0,
                       [&](uint32_t& status) { return m_Command.HControl(kSafetyCheckVoltage, status); });
  });
}

// Works in two stages. While the device measures, samples are read until one has met the discharge
// condition, which sets valid; once it has finished, one more read must report that the high
// voltage was not reached. Both are needed to pass.
int16_t CTessinA_Device::RunDeviceSafetyCheck(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::RunDeviceSafetyCheck";
  return ProcedureFrame(kName, state, task, record, [&](DeviceErrorCode& accumulator) {
    CElapsedTime elapsed;
    // QueryDeviceSafetyCheckValues only ever raises this flag, so one good sample is enough and
    // later samples that miss the condition do not undo it.
    bool valid = false;
    bool notReached = false;
    for (;;) {
      // Both continue branches below come back here, so every decision in the loop rests on a
      // fresh state.
      if (RequestStateFirst(accumulator)) {
        break;
      }
      if (m_State.eMeasurementMode != eMmDeviceSafetyCheck) {
        accumulator = eecGDI_WRONG_MODE;
        break;
      }
      // Checked before the state is looked at: a round that begins after 120 s times out, whatever
      // state the device has reached by then. This also bounds a device that stays in eMsMeasuring
      // or eMsDischarging.
      if (elapsed.Passed() > kRunLimitUs) {
        accumulator = eecGDI_TIMEOUT;
        break;
      }
      if (m_State.eMeasurementState == eMsMeasuring) {
        // Takes the high voltage flag and drops it, because during the measurement it says nothing
        // about the final result.
        bool scratch = false;
        if (MergeDeviceErrorLast(accumulator, QueryDeviceSafetyCheckValues(m_State, valid, scratch))) {
          break;
        }
        // Goes on to the next sample without a delay, unlike the discharging branch, so that more
        // samples get the chance to meet the condition.
        continue;
      }
      if (m_State.eMeasurementState == eMsDischarging) {
        GetPA().os_delay(kDischargePollMs);
        continue;
      }
      // Finished and unexpected states both leave the loop here and are told apart below.
      break;
    }
    if (!IsDeviceError(accumulator)) {
      // Judged before the state: without a valid sample the result is eecGDI_SAFETYCHECK, even if
      // the device also stopped in an unexpected state.
      if (!valid) {
        accumulator = eecGDI_SAFETYCHECK;
      } else if (m_State.eMeasurementState == eMsFinished) {
        // Passed only when the finished device reports that the high
        // voltage was not reached.
        bool scratch = false;
        // The condition goes into scratch this time, so this last read cannot change valid.
        MergeDeviceErrorLast(accumulator, QueryDeviceSafetyCheckValues(m_State, scratch, notReached));
        if (!IsDeviceError(accumulator) && !notReached) {
          accumulator = eecGDI_SAFETYCHECK;
        }
      } else {
        accumulator = eecGDI_WRONG_STATE;
      }
    }
    const bool failed = IsDeviceError(accumulator);
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, failed ? TESSIN_LOG_ERROR : TESSIN_LOG_INFO,
               "     %s : device safety check %s, valid measurement received: %s, HV_NOT_REACHED: %s, %s/%s/%s", kName,
               failed ? "failed" : "successful finished", valid ? "yes" : "no", notReached ? "yes" : "no",
               kTeMeasurementMode.Print(m_State.eMeasurementMode).c_str(),
               kTeMeasurementState.Print(m_State.eMeasurementState).c_str(),
               kTeButtonState.Print(m_State.eButtonState).c_str());
  });
}

// Watches the measurement state, not eButtonState: the press counts as done when the device leaves
// both waiting states. If it is not waiting at the first request, there is no delay and only the
// check of the reached state remains.
int16_t CTessinA_Device::WaitForButtonPress(uint32_t timeoutMs, tDeviceState& state, CCommTask* task,
                                            EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::WaitForButtonPress", state, task, record, [&](DeviceErrorCode& accumulator) {
    CElapsedTime elapsed;
    // In 64 bits: a time-out of 4,294,968 ms or more has more microseconds
    // than 32 bits hold.
    const uint64_t limit = static_cast<uint64_t>(timeoutMs) * 1000u;
    RequestStateFirst(accumulator);
    while (!IsDeviceError(accumulator) && (m_State.eMeasurementState == eMsWaitForButtonPress1 ||
                                           m_State.eMeasurementState == eMsWaitForButtonPress2)) {
      // The time is looked at only while the device still waits, so a press seen by the last
      // request wins over the time-out. The call can last longer than timeoutMs by about one poll
      // of 200 ms plus the request.
      if (limit < elapsed.Passed()) {
        accumulator = eecGDI_TIMEOUT;
        return;
      }
      GetPA().os_delay(kButtonPollMs);
      RequestStateFirst(accumulator);
    }
    if (!IsDeviceError(accumulator) && !RunsAfterButton(m_State.eMeasurementMode, m_State.eMeasurementState)) {
      accumulator = eecGDI_WRONG_STATE;
    }
  });
}

// Unlike WaitForButtonPress this follows eButtonState alone and checks neither mode nor
// measurement state. A button that is already released returns after one request.
int16_t CTessinA_Device::WaitForButtonRelease(uint32_t timeoutMs, tDeviceState& state, CCommTask* task,
                                              EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::WaitForButtonRelease", state, task, record,
                        [&](DeviceErrorCode& accumulator) {
                          CElapsedTime elapsed;
                          const uint64_t limit = static_cast<uint64_t>(timeoutMs) * 1000u;
                          if (RequestStateFirst(accumulator)) {
                            return;
                          }
                          while (m_State.eButtonState != eBsReleased) {
                            if (limit < elapsed.Passed()) {
                              accumulator = eecGDI_TIMEOUT;
                              return;
                            }
                            GetPA().os_delay(kButtonPollMs);
                            if (RequestStateFirst(accumulator)) {
                              return;
                            }
                          }
                        });
}

int16_t CTessinA_Device::StartMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::StartMeasurement", state, task, record, [&](DeviceErrorCode& accumulator) {
    // With anyMode true the expected mode is ignored, so eMmBasic is only a filler for the
    // argument.
    accumulator = StartProcedure(m_State, eMmBasic, true);
  });
}

int16_t CTessinA_Device::StopMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::StopMeasurement", state, task, record, [&](DeviceErrorCode& accumulator) {
    m_AbortRequested = 0;
    uint32_t status = 0;
    const DeviceErrorCode result = m_Command.StopProc(status);
    MergeStatusLast(accumulator, result, status);
    // 3 and 128 are what SetContinuousMeasurement leaves after success and failure. Going back to
    // 1 makes StartProcedure send the setting again; another value, such as 0, stays as it is.
    if (!IsDeviceError(accumulator) && (m_Continuous == 3 || m_Continuous == 128)) {
      // Switched on again by the next start.
      m_Continuous = 1;
    }
    // After a failed stop the third argument is true, so the state is only read once for the
    // caller instead of waiting for a change that was not accepted.
    MergeDeviceErrorFirst(accumulator, WaitWhileState(m_State, eMsFinished, IsDeviceError(accumulator),
                                                      kStateWaitSeconds, kStatePollMs, false));
  });
}

int16_t CTessinA_Device::FinishCurrentMode(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::FinishCurrentMode", state, task, record,
                        [&](DeviceErrorCode& accumulator) { accumulator = TurnDeviceToBasic(m_State); });
}

int16_t CTessinA_Device::AbortMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::AbortMeasurement", state, task, record, [&](DeviceErrorCode& accumulator) {
    if (RequestStateFirst(accumulator)) {
      return;
    }
    // Read before the command is sent, so that the first wait can recognise the change the abort
    // brings about.
    int16_t noted = m_State.eMeasurementState;
    uint32_t status = 0;
    const DeviceErrorCode result = m_Command.AbortProc(status);
    MergeStatusLast(accumulator, result, status);
    // Follows the device through every state until it has finished or
    // discharges.
    for (;;) {
      // The time-out applies to each state separately, so an abort that passes through several
      // states may take several times kStateWaitSeconds. If the abort failed, this only refreshes
      // the state and the loop ends below.
      MergeDeviceErrorFirst(accumulator, WaitWhileState(m_State, noted, IsDeviceError(accumulator),
                                                        kStateWaitSeconds, kStatePollMs, false));
      noted = m_State.eMeasurementState;
      if (noted == eMsFinished || noted == eMsDischarging || IsDeviceError(accumulator)) {
        break;
      }
    }
    if (!IsDeviceError(accumulator)) {
      // Set only after success. GetValueGeneric uses it to report an aborted reading as
      // eecGDI_MEASMASK_ABORTED instead of eecGDI_MEASMASK_BUTTON_EARLY.
      m_AbortRequested = 1;
    }
  });
}

int16_t CTessinA_Device::GetFMVersionAvailable(tVersion& version, tDeviceState& state, CCommTask* task,
                                               EXE_ERROR* record) {
  return ProcedureFrame("CTessinA_Device::GetFMVersionAvailable", state, task, record,
                        [&](DeviceErrorCode& accumulator) {
                          // Copied from the stored m_Firmware without asking the device. The
                          // version is therefore filled in even when the state request below
                          // fails.
                          version.nMaster = static_cast<int16_t>(m_Firmware[0]);
                          version.nMajor = static_cast<int16_t>(m_Firmware[1]);
                          version.nMinor = static_cast<int16_t>(m_Firmware[2]);
                          version.nBuild = static_cast<int16_t>(m_Firmware[3]);
                          accumulator = RequestState(m_State, false);
                        });
}
