// Opening and closing the device: connect with reset, identification and
// the firmware check (one firmware update and reconnect when the firmware
// is too old), disconnect, conclude and the identification text.
#include <cstring>

#include "TessinA_Device.h"

namespace {

// One row of the firmware table: the device id it applies to, the name reported as identification,
// and the version needed. The major number must match exactly, while the minor number is a lower
// bound.
struct TFirmwareRequirement {
  uint32_t deviceId;
  const char* model;
  uint16_t major;
  uint16_t minor;  // at least
};

// ConnectDevice checks the firmware against these rows and GetDeviceIdentification takes its text
// from them, so an id without a row cannot be connected. For the TessinA row, 4.16 and 4.20 pass,
// while 4.15 and also 5.0 lead to a firmware update, because another major number never matches.
const TFirmwareRequirement kRequirements[] = {
    {CTessinA_Device::kTessinId, "Tessin", 4, 14},
    {CTessinA_Device::kTessinAId, "TessinA", 4, 16},
};

// Linear search by device id. The result points into the static table, so it stays valid and must
// not be freed. It is nullptr for an unknown id, which includes the 0 that m_DeviceId holds before
// the first identification.
const TFirmwareRequirement* FindRequirement(uint32_t deviceId) {
  for (const TFirmwareRequirement& r : kRequirements) {
    if (r.deviceId == deviceId) {
      return &r;
    }
  }
  return nullptr;
}

// Limits ConnectDevice to one firmware update per call. The stage becomes kFlashed after the
// update and kRetried when the next pass begins; firmware that is still unsuitable at kRetried is
// an error instead of a reason to flash again.
enum class TFlashStage { kNone, kFlashed, kRetried };

}  // namespace

// An extension id above 0 means the serial extension is already initiated, so repeated calls
// return 0 without doing anything. It takes no mutex itself; ConnectDevice calls it with the mutex
// held.
int16_t CTessinA_Device::InitiateTheDevice(CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::InitiateTheDevice";
  if (m_Command.GetExtensionId() > 0) {
    return 0;
  }
  const int16_t result = m_Command.InitiateSerialExtension(task, record);
  if (result != 0) {
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
               "     %s : CCommandConnection::InitiateSerialExtension failed (%d - %s) : abort (%d)", kName, result,
               task->GetErrorText().c_str(), result);
    return task->SetError(result, record);
  }
  TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
             "     %s : CCommandConnection::InitiateSerialExtension successful finished.", kName);
  return 0;
}

// Holds the device mutex for the whole sequence, including a firmware update. Skeleton results
// collect in `pending` and device codes in `accumulator`; both are joined only after the lambda,
// so that each early exit still fills the caller's state.
int16_t CTessinA_Device::ConnectDevice(const uint8_t* port, tDeviceState& state, CCommTask* task,
                                       EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::ConnectDevice";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, kName, task);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    return trace.Leave(task->SetError(lock.GetResult(), record));
  }
  DeviceErrorCode accumulator = 0;
  TFlashStage flash = TFlashStage::kNone;
  // A null pointer and a port number of 0 mean the same: GetTessinPortNumber has to look the port
  // up.
  uint8_t number = port != nullptr ? *port : 0;
  int16_t pending = 0;

  // Steps that end early go straight to the result.
  [&] {
    // Remembers whether this call initiated the extension. Only then does a failed open conclude
    // it again; an extension that was already there is left in place.
    bool initiatedHere = false;
    if (m_Command.GetExtensionId() <= 0) {
      pending = InitiateTheDevice(task, record);
      if (pending != 0) {
        return;
      }
      initiatedHere = true;
    }
    // An open port counts as connected; nothing is checked again.
    if (m_Command.GetConnectionId() > 0) {
      // Leaves the whole lambda, so the state request at its end is skipped too and the caller
      // gets the state as last stored in m_State.
      return;
    }
    // The lookup stands before the loop, so the reconnect after a firmware update uses the same
    // port number as the first pass.
    pending = GetTessinPortNumber(number, task, record);
    if (pending != 0) {
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                 "     %s : CTessinA_Device::GetTessinPortNumber failed (%d - %s) : abort", kName, pending,
                 task->GetErrorText().c_str());
      return;
    }

    // Runs at most twice: once normally, and once more after a firmware update. Each exit by
    // `break` continues with the state request below the loop.
    for (;;) {
      // The second pass is judged on its own, without codes left from the pass before the update.
      accumulator = 0;
      if (flash == TFlashStage::kFlashed) {
        flash = TFlashStage::kRetried;
      }
      pending = m_Command.OpenSerialConnection(number, task, record);
      if (pending != 0) {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                   "     %s : CCommandConnection::OpenSerialConnection failed (%d - %s) : abort", kName, pending,
                   task->GetErrorText().c_str());
        if (initiatedHere) {
          DeviceErrorCode scratch = 0;
          // Clean-up after the failed open: forced, without a record and with its own scratch
          // code, so that `pending` keeps the open error as the reason for the failure.
          ConcludeTheDevice(scratch, task, nullptr, true);
        }
        // A port that cannot be opened is reported to the application as a connection error; other
        // open errors keep their code.
        if (pending == GDIERROR_RUN_IOERR_OPEN) {
          pending = task->SetError(GDIERROR_RUN_CONEC_ERR, record);
        }
        break;
      }
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                 "     %s : CCommandConnection::OpenSerialConnection successful finished.", kName);

      uint32_t status = 0;
      // A command can fail in two ways: the call's own result and the status the device sends
      // back. Both are merged before the check, since either one ends the attempt.
      MergeDeviceErrorLast(accumulator, m_Command.Reset(status));
      MergeDeviceErrorLast(accumulator, static_cast<DeviceErrorCode>(status));
      if (IsDeviceError(accumulator)) {
        break;
      }
      TessinIdReply id{};
      MergeDeviceErrorLast(accumulator, m_Command.RequestId(id));
      if (IsDeviceError(accumulator)) {
        break;
      }

      // The version word holds the major number in the high byte and the minor in the low byte:
      // 0x0410 gives major 4 and minor 16. Only the two middle places of m_Firmware are used; the
      // outer ones stay 0.
      const uint16_t major = id.firmwareVersion >> 8;
      const uint16_t minor = id.firmwareVersion & 0xFF;
      m_Firmware[0] = 0;
      m_Firmware[1] = major;
      m_Firmware[2] = minor;
      m_Firmware[3] = 0;
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO, "     %s : device ID <0x%04X>", kName,
                 static_cast<unsigned>(id.deviceId));
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO, "     %s : bootloader version <%hu.%hu>", kName,
                 static_cast<unsigned short>(id.bootloaderVersion >> 8),
                 static_cast<unsigned short>(id.bootloaderVersion & 0xFF));
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                 "     %s : firmware version <%hd.%03hd>, checksum <0x%04X>", kName, static_cast<short>(major),
                 static_cast<short>(minor), static_cast<unsigned>(id.firmwareChecksum));
      // Dates pack the day into the high byte and the month into the low byte, so 0x0F03 is logged
      // as 15.3. The calibration count below is split in the same way, factory high and field low.
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                 "     %s : serial number <%hu>, production date <%hu.%hu.%hu>", kName, id.serialNumber,
                 static_cast<unsigned short>(id.productionDayMonth >> 8),
                 static_cast<unsigned short>(id.productionDayMonth & 0xFF), id.productionYear);
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                 "     %s : calibration date <%hu.%hu.%hu>, by factory <%hu>, field <%hu>", kName,
                 static_cast<unsigned short>(id.calibrationDayMonth >> 8),
                 static_cast<unsigned short>(id.calibrationDayMonth & 0xFF), id.calibrationYear,
                 static_cast<unsigned short>(id.calibrationCount >> 8),
                 static_cast<unsigned short>(id.calibrationCount & 0xFF));
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO, "     %s : calibration device <%s>", kName,
                 id.calibrationDevice);

      // Stored before the id is checked, so an unknown id also stays in m_DeviceId and
      // GetDeviceIdentification then answers with its invalid-device text.
      m_DeviceId = id.deviceId;
      const TFirmwareRequirement* required = FindRequirement(id.deviceId);
      if (required == nullptr) {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                   "     %s : the received device ID is invalid <0x%04X>", kName,
                   static_cast<unsigned>(id.deviceId));
        accumulator = eecGDI_DEVICE_ID;
        break;
      }
      if (IsDeviceError(accumulator) || (major == required->major && minor >= required->minor)) {
        break;
      }
      if (flash == TFlashStage::kRetried) {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                   "     %s : firmware version <%hd.%hd.%hd.%hd> is invalid (need major <%hd> and minor >= <%hd>)",
                   kName, static_cast<short>(m_Firmware[0]), static_cast<short>(m_Firmware[1]),
                   static_cast<short>(m_Firmware[2]), static_cast<short>(m_Firmware[3]),
                   static_cast<short>(required->major), static_cast<short>(required->minor));
        accumulator = eecGDI_FIRMWARE_VERSION;
        break;
      }
      // The port must be closed before the update because the next pass opens it again. The
      // scratch code keeps trouble while disconnecting out of the result of the connect.
      DeviceErrorCode scratch = 0;
      const int16_t disconnected = DisconnectFromDevice(scratch, m_State, task, nullptr, true);
      if (disconnected != 0) {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                   "     %s : DisconnectFromDevice before firmware update has failed : ignore <%d - %s>, GDI error "
                   "<%hd>",
                   kName, static_cast<int>(scratch), DeviceErrorName(scratch), disconnected);
      }
      // The reconnect decides whether the update worked.
      StartFlashProgram(id.deviceId, static_cast<uint16_t>(required->major * 256 + required->minor), task, record);
      flash = TFlashStage::kFlashed;
    }

    // Reached after success and after the breaks above alike. A failed reset, an unknown id,
    // unsuitable firmware or a failing state request therefore all end in the forced disconnect,
    // and no half-checked device keeps its port open.
    MergeDeviceErrorFirst(accumulator, RequestState(m_State, false));
    if (IsDeviceError(accumulator)) {
      MergeDeviceErrorFirst(accumulator, RequestState(m_State, false));
      DeviceErrorCode scratch = 0;
      const int16_t disconnected = DisconnectFromDevice(scratch, m_State, task, nullptr, true);
      if (disconnected != 0) {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                   "     %s : DisconnectFromDevice during roll back has failed <%d - %s>, GDI error <%hd>", kName,
                   static_cast<int>(scratch), DeviceErrorName(scratch), disconnected);
      }
    }
  }();

  // TakeGDIError turns a skeleton error into a device code and clears it on the task, so the
  // application finds the failure in eLastError while the method itself answers 0.
  MergeDeviceErrorFirst(accumulator, TakeGDIError(pending, task, record));
  CopyDeviceState(state, TranslateDeviceError(m_State, accumulator));
  return trace.Leave(0);
}

// Takes no mutex; that is left to the calling operation. Without an open serial port it goes
// straight to the port-scanner connection and answers 0. With `force` a failed close is logged,
// kept out of the caller's record and answered as 0, so that clean-up can go on.
int16_t CTessinA_Device::DisconnectFromDevice(DeviceErrorCode& accumulator, tDeviceState& state, CCommTask* task,
                                              EXE_ERROR* record, bool force) {
  static constexpr const char* kName = "CTessinA_Device::DisconnectFromDevice";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, kName, task);
  int16_t result = 0;
  if (m_Command.GetConnectionId() > 0) {
    // Basic mode has to be requested while the port is still open, as the command travels over it.
    if (MergeDeviceErrorFirst(accumulator, TurnDeviceToBasic(state))) {
      const char* severity = DeviceErrorSeverityText(accumulator);
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                 "     %s : an %s occured <%d - %s> during TurnDeviceToBasic(), %s/%s/%s", kName, severity,
                 static_cast<int>(accumulator), DeviceErrorName(accumulator),
                 kTeMeasurementMode.Print(state.eMeasurementMode).c_str(),
                 kTeMeasurementState.Print(state.eMeasurementState).c_str(),
                 kTeButtonState.Print(state.eButtonState).c_str());
      // Failing to reach basic mode does not stop the disconnect. The code is only logged and then
      // dropped, so the caller judges the operation by the closing of the port.
      accumulator = 0;
    }
    result = m_Command.CloseConnection(task, force ? nullptr : record);
    if (result != 0) {
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                 "     %s : CCommandConnection::CloseConnection failed (%d - %s) %s", kName, result,
                 task->GetErrorText().c_str(), force ? ": ignore and continue" : "!");
      if (force) {
        result = 0;
      }
    } else {
      TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                 "     %s : CCommandConnection::CloseConnection successful finished.", kName);
    }
  }
  int16_t portResult = 0;
  // The outcome stays in portResult and does not change the answer, which speaks for the serial
  // port alone.
  ClosePortConnection(portResult, task, record, force);
  return trace.Leave(result);
}

// The unforced way out for the application: a failed close is folded into eLastError and the
// method answers 0 once it holds the mutex.
int16_t CTessinA_Device::DisconnectDevice(tDeviceState& state, CCommTask* task, EXE_ERROR* record) {
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, "CTessinA_Device::DisconnectDevice", task);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    return trace.Leave(task->SetError(lock.GetResult(), record));
  }
  DeviceErrorCode accumulator = 0;
  int16_t result = DisconnectFromDevice(accumulator, m_State, task, record, false);
  MergeDeviceErrorLast(accumulator, TakeGDIError(result, task, record));
  CopyDeviceState(state, TranslateDeviceError(m_State, accumulator));
  return trace.Leave(0);
}

// Works from the inside out: first the connections are closed, then the extensions that carry them
// are concluded. If an unforced close fails, both extensions stay initiated and the error is
// returned. Like DisconnectFromDevice it relies on the caller for the mutex.
int16_t CTessinA_Device::ConcludeTheDevice(DeviceErrorCode& accumulator, CCommTask* task, EXE_ERROR* record,
                                           bool force) {
  static constexpr const char* kName = "CTessinA_Device::ConcludeTheDevice";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, kName, task);
  int16_t result = DisconnectFromDevice(accumulator, m_State, task, record, force);
  if (result == 0) {
    if (m_Command.GetExtensionId() > 0) {
      result = m_Command.ConcludeExtension(task, force ? nullptr : record);
      if (result != 0) {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR,
                   "     %s : CCommandConnection::ConcludeExtension failed (%d - %s) %s", kName, result,
                   task->GetErrorText().c_str(), force ? ": ignore and continue" : "!");
        if (force) {
          result = 0;
        }
      } else {
        TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO,
                   "     %s : CCommandConnection::ConcludeExtension successful finished.", kName);
      }
    }
    // `result` goes in as the accumulator, so this step starts from whatever the serial extension
    // left there and may change what is returned.
    ConcludePortConnection(result, task, record, force);
  }
  if (result != 0) {
    result = task->SetError(result, record);
  }
  return trace.Leave(result);
}

int16_t CTessinA_Device::ConcludeDevice(CCommTask* task, EXE_ERROR* record, bool force) {
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, "CTessinA_Device::ConcludeDevice", task);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken() && !force) {
    return trace.Leave(task->SetError(lock.GetResult(), record));
  }
  DeviceErrorCode accumulator = 0;
  int16_t result = ConcludeTheDevice(accumulator, task, record, force);
  // The copy is needed because TakeGDIError clears `result` and the task's error. Unlike
  // DisconnectDevice, this method hands the skeleton error back to its caller, so it is set on the
  // task again below.
  const int16_t concluded = result;
  MergeDeviceErrorLast(accumulator, TakeGDIError(result, task, record));
  TranslateDeviceError(m_State, accumulator);
  if (concluded != 0) {
    return trace.Leave(task->SetError(concluded, record));
  }
  return trace.Leave(0);
}

// The text comes from the id stored by the last connect, not from a new query; the device is only
// contacted for its state. An unknown id still answers 0, with a placeholder text. A null buffer
// is allowed and skips the text.
int16_t CTessinA_Device::GetDeviceIdentification(char* identification, tDeviceState& state, CCommTask* task,
                                                 EXE_ERROR* record) {
  static constexpr const char* kName = "CTessinA_Device::GetDeviceIdentification";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, kName, task);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    return trace.Leave(task->SetError(lock.GetResult(), record));
  }
  const TFirmwareRequirement* model = FindRequirement(m_DeviceId);
  const char* text = model != nullptr ? model->model : "<INVALID DEVICE>";
  if (model == nullptr) {
    TESSIN_LOG(m_Logs, TESSIN_LAYER_GENERI, TESSIN_LOG_INFO, "     %s : the device ID is invalid <0x%04X - %s>",
               kName, static_cast<unsigned>(m_DeviceId), text);
  }
  if (identification != nullptr) {
    // The caller's buffer must hold kIdentificationSize bytes, since all of them are written.
    // Copying at most one byte less keeps the last byte 0, so the text is always terminated.
    std::memset(identification, 0, kIdentificationSize);
    std::strncpy(identification, text, kIdentificationSize - 1);
  }
  const DeviceErrorCode code = RequestState(m_State, false);
  CopyDeviceState(state, TranslateDeviceError(m_State, code));
  return trace.Leave(0);
}
