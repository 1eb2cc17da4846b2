// One TessinA high-voltage tester on one serial port: the device the HVMT
// virtual device works on. It owns the serial command connection, the
// port-scanner connection, the device state the application sees, the
// device's loggers and the device mutex that serialises every device
// operation, and translates between the skeleton's result codes, the
// device's own codes and the application's CTeError.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "CTCtrl.h"
#include "CommandConnection.h"
#include "DCDObject.h"
#include "Device.h"
#include "DeviceErrorCode.h"
#include "GDIError.h"
#include "GDIMutex.h"
#include "GdiLog.h"
#include "LogCtrl.h"
#include "PA_API4.h"
#include "PortConnection.h"
#include "TessinTypes.h"

class CVD;

// The time a wait has run on the adapter's clock. os_clock counts
// microseconds in 32 bits and wraps every 71.6 minutes, so a difference of
// two readings is only right below that; here every reading adds its
// distance from the one before into 64 bits. A wait that reads the clock
// at least once per wrap (each poll does) thus measures every length, up to
// the longest button time-out of 49.7 days.
class CElapsedTime {
 public:
  CElapsedTime() : CElapsedTime(GetPA().os_clock()) {}
  explicit CElapsedTime(uint32_t start) : m_Last(start) {}
  // Microseconds since the start, the clock reading `now`.
  uint64_t Passed(uint32_t now) {
    m_Passed += static_cast<uint32_t>(now - m_Last);
    m_Last = now;
    return m_Passed;
  }
  uint64_t Passed() { return Passed(GetPA().os_clock()); }

 private:
  uint32_t m_Last;
  uint64_t m_Passed = 0;
};

// The init data of module 2000.
struct HvmtInitData {
  uint8_t ucSerialPortNb;  // number of the serial (COM) port
};

class CTessinA_Device : public CDevice {
 public:
  static constexpr uint32_t kModuleId = 2000;
  static constexpr uint32_t kTessinId = 0x3C51;
  static constexpr uint32_t kTessinAId = 0x3C52;
  // The state waits of the steps: at most 15 s, a state request every 200 ms.
  static constexpr uint32_t kStateWaitSeconds = 15;
  static constexpr uint32_t kStatePollMs = 200;

  CTessinA_Device(const char* deviceName, const char* serialNumber);
  ~CTessinA_Device() override;

  // ---- hooks of the module-2000 entry ----
  // "Tessin[A]:COM<port>".
  static int16_t MakeDeviceName(bool unused, void* initData, uint32_t moduleId, std::string& name,
                                CCommTask* task, EXE_ERROR* record);
  static int16_t CreateDevice(bool unused, void* initData, uint32_t moduleId, const std::string& deviceName,
                              CDevice** device, CCommTask* task, EXE_ERROR* record);
  static int16_t DeleteDevice(bool unused, CDevice** device, CCommTask* task, EXE_ERROR* record);

  // ---- CDevice ----
  // One HVMT virtual device per device.
  bool CanAddVD(uint32_t moduleId) override;
  // The skeleton's init-data check; see CheckInitData.
  int16_t CheckVDInitData(CDCDObject* object, uintptr_t initData, uintptr_t unused, int32_t* result,
                          CCommTask* task, EXE_ERROR* record) override;
  int16_t DriverHookA(uintptr_t, uintptr_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DriverHookB(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnIODeviceComplete(CCommTask*, EXE_ERROR*) override { return 0; }

  int16_t CheckInitData(CDCDObject* vd, void* initData, int32_t* result, CCommTask* task, EXE_ERROR* record);
  // Layers 1 to 5; anything else gives layer 0.
  CGdiLog& GetLogger(int32_t layer);

  // ---- connection lifecycle ----
  // Initiates the serial extension when it is not yet.
  int16_t InitiateTheDevice(CCommTask* task, EXE_ERROR* record);
  // Port lookup, open, reset, identification and firmware check with one
  // firmware update and reconnect; a failure closes the port again. Every
  // device-level failure arrives in eLastError; the result is 0 whenever the
  // mutex was taken.
  int16_t ConnectDevice(const uint8_t* port, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  // Turns the device to basic mode, closes the port and the port-scanner
  // connection; answers the port's close result.
  int16_t DisconnectFromDevice(DeviceErrorCode& accumulator, tDeviceState& state, CCommTask* task,
                               EXE_ERROR* record, bool force);
  int16_t DisconnectDevice(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  // Disconnects and concludes both extensions.
  int16_t ConcludeTheDevice(DeviceErrorCode& accumulator, CCommTask* task, EXE_ERROR* record, bool force);
  // Conclude (force false) and abort (force true) of the virtual device; with
  // force the device is concluded also when its mutex cannot be taken.
  int16_t ConcludeDevice(CCommTask* task, EXE_ERROR* record, bool force);
  static constexpr size_t kIdentificationSize = 256;
  int16_t GetDeviceIdentification(char* identification, tDeviceState& state, CCommTask* task,
                                  EXE_ERROR* record);

  // ---- measurement procedures; each answers 0 unless the mutex cannot be
  // taken, and reports its outcome in eLastError of `state` ----
  int16_t PrepareVoltageMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t SetInternalResistance(int32_t ohms, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetVoltageMeasurementResult(double& value, int32_t& resistance, tDeviceState& state, CCommTask* task,
                                      EXE_ERROR* record);
  int16_t SetConvergenceMode(bool convergence, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t PrepareResistanceMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t RunCalibration(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetResistanceMeasurementResult(double& value, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t PrepareDiodeMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetDiodeMeasurementResult(int16_t& diode, double& voltage, tDeviceState& state, CCommTask* task,
                                    EXE_ERROR* record);
  int16_t PrepareHVIsolationMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t SetTestVoltage(int32_t volts, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetHVIsolationMeasurementResult(double& value, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t PrepareHVIsolationSAEJ1766Measurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetHVIsolationSAEJ1766MeasurementResult(double& value, int32_t& resistance, tDeviceState& state,
                                                  CCommTask* task, EXE_ERROR* record);
  int16_t PreparePotentialEqualizationMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t SetMeasurementCurrent(int32_t current, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetPotentialEqualizationMeasurementResult(double& value, tDeviceState& state, CCommTask* task,
                                                    EXE_ERROR* record);

  // ---- self test, safety check, buttons, start, stop, abort ----
  int16_t PrepareSelftest(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t RunSelftest(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t PrepareDeviceSafetyCheck(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t RunDeviceSafetyCheck(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t WaitForButtonPress(uint32_t timeoutMs, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t WaitForButtonRelease(uint32_t timeoutMs, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t StartMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t StopMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t FinishCurrentMode(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t AbortMeasurement(tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetFMVersionAvailable(tVersion& version, tDeviceState& state, CCommTask* task, EXE_ERROR* record);

  // ---- device state ----
  DeviceErrorCode RequestState(tDeviceState& record, bool safetyCheck);
  DeviceErrorCode SetDeviceState(DeviceErrorCode commandResult, tDeviceState& record,
                                 const TessinStateReply& reply, bool safetyCheck);
  DeviceErrorCode SetMeasurementModeAndState(tDeviceState& record, uint32_t rawMode, uint32_t rawSubState,
                                             bool safetyCheck);
  DeviceErrorCode TranslateButtonState(int16_t& button, tDeviceState& record, uint32_t rawButton);
  // Connected: the serial extension initiated and the port open; only then
  // is the state requested. Result 0 once the mutex was taken.
  int16_t IsConnected(bool& connected, tDeviceState& state, CCommTask* task, EXE_ERROR* record);
  int16_t GetDCDDeviceState(tDeviceState& state, CCommTask* task, EXE_ERROR* record);

  // ---- translations ----
  // A skeleton or adapter result as a device code (logged).
  DeviceErrorCode TranslateToDeviceError(int16_t code, CCommTask* task, EXE_ERROR* record);
  // Folds a skeleton result into a device code and clears it (and the task's result).
  DeviceErrorCode TakeGDIError(int16_t& code, CCommTask* task, EXE_ERROR* record);
  // Sets eLastError of the record from a device code.
  tDeviceState& TranslateDeviceError(tDeviceState& record, DeviceErrorCode code);

  // ---- step operations (under the mutex of the calling operation) ----
  DeviceErrorCode WaitWhileState(tDeviceState& record, int16_t state, bool refreshOnly,
                                 uint32_t timeoutSeconds, uint32_t delayMs, bool safetyCheck);
  DeviceErrorCode PrepareMode(tDeviceState& record, TessinDeviceMode mode, bool safetyCheck);
  DeviceErrorCode StartProcedure(tDeviceState& record, CTeMeasurementMode expected, bool anyMode);
  DeviceErrorCode GetValueGeneric(double& value, tDeviceState& record, uint32_t* valueInfo);
  DeviceErrorCode GetSaerValue(int32_t& value, tDeviceState& record);
  DeviceErrorCode QueryDeviceSafetyCheckValues(tDeviceState& record, bool& conditionReached,
                                               bool& highVoltageNotReached);
  DeviceErrorCode SetContinuousMeasurement(DeviceErrorCode& accumulator);
  DeviceErrorCode TurnDeviceToBasic(tDeviceState& record);
  DeviceErrorCode RollBack(tDeviceState& record, DeviceErrorCode failed, const char* caller, int32_t layer,
                           const char* file, int32_t line, const char* step);

  // ---- port lookup and flashing ----
  // A port number other than 0 is kept; 0 is looked up.
  int16_t GetTessinPortNumber(uint8_t& port, CCommTask* task, EXE_ERROR* record);
  int16_t StartFlashProgram(uint32_t deviceId, uint16_t requiredVersion, CCommTask* task, EXE_ERROR* record);
  int16_t ClosePortConnection(int16_t& accumulator, CCommTask* task, EXE_ERROR* record, bool force);
  int16_t ConcludePortConnection(int16_t& accumulator, CCommTask* task, EXE_ERROR* record, bool force);

  // ---- members ----
  CCommandConnection& GetCommandConnection() { return m_Command; }
  CPortConnection& GetPortConnection() { return m_Port; }
  tDeviceState& GetState() { return m_State; }
  CGDIMutex& GetMutex() { return m_Mutex; }
  uint32_t GetDeviceId() const { return m_DeviceId; }
  void SetDeviceId(uint32_t id) { m_DeviceId = id; }
  const uint16_t* GetFirmwareVersion() const { return m_Firmware; }
  bool IsAbortRequested() const { return m_AbortRequested != 0; }
  void SetAbortRequested(bool on) { m_AbortRequested = on ? 1 : 0; }
  uint32_t GetContinuousState() const { return m_Continuous; }
  void SetContinuousState(uint32_t state) { m_Continuous = state; }
  bool IsTessin() const { return m_DeviceId == kTessinId; }

 private:
  // The frame of every procedure: trace lines, the device mutex, an
  // accumulator the body fills, its translation into the device record and
  // the copy into the caller's record.
  template <class Body>
  int16_t ProcedureFrame(const char* name, tDeviceState& state, CCommTask* task, EXE_ERROR* record, Body body);
  // Requests the state and merges the result first; true when the
  // accumulator then holds an error.
  bool RequestStateFirst(DeviceErrorCode& accumulator);
  // A setting the device refused with 86 becomes the setting's own code.
  void ExchangeRefusedSetting(DeviceErrorCode& accumulator, DeviceErrorCode code, const char* name);
  // 89 while measuring only says the value is not final yet.
  void RemoveNotAvailableWhileMeasuring(DeviceErrorCode& accumulator, const char* name);
  // Prepares a mode and rolls back when the control command after it fails.
  template <class Control>
  void PrepareWithControl(DeviceErrorCode& accumulator, TessinDeviceMode mode, bool safetyCheck, const char* name,
                          const char* rollBackText, DeviceErrorCode refusedCode, Control control);

  // Closes or concludes the port connection under the accumulator rule of
  // both.
  template <class Step>
  int16_t FinishPortStep(const char* name, const char* what, int16_t& accumulator, CCommTask* task,
                         EXE_ERROR* record, bool force, Step step);
  // Runs one use of the port-scanner extension (initiate, open, `use`),
  // then closes and concludes it.
  template <class Use>
  int16_t UsePortExtension(const char* name, CCommTask* task, EXE_ERROR* record, Use use);

  CDITError m_Error;
  CCommandConnection m_Command;
  CPortConnection m_Port;
  tDeviceState m_State;
  CTessinLogs m_Logs;
  CGDIMutex m_Mutex;
  uint32_t m_DeviceId = 0;
  uint16_t m_Firmware[4] = {0, 0, 0, 0};
  uint8_t m_AbortRequested = 0;
  uint32_t m_Continuous = 0;
};

// Builds an object for a creation hook: the exceptions its construction
// throws become result codes recorded on the task, each logged to the
// skeleton log (through `object`, else as a global line) and to the debug
// channel as "EXCEPTION in <name>(<call>) with ...".
template <class Make>
int16_t CreateGuarded(const char* name, CDCDObject* object, CCommTask* task, EXE_ERROR* record, Make make) {
  auto logText = [&](const char* text) {
    if (object != nullptr) {
      if (object->GetLogFlag()) GetStdLog().LogDCDObject(object, task, Info, text);
    } else {
      GetStdLog().LogGlobal(task, Info, text);
    }
  };
  try {
    return make();
  } catch (const std::bad_alloc& e) {
    logText(e.what());
    GetPA().DebugPrintf("EXCEPTION in %s(%s) with GDIERROR_EXE_RE_MEM_UNA (bad_alloc) <%s>", name,
                        task->GetCallText().c_str(), e.what());
    return task->SetError(GDIERROR_EXE_RE_MEM_UNA, record);
  } catch (const std::out_of_range& e) {
    logText(e.what());
    GetPA().DebugPrintf("EXCEPTION in %s(%s) with GDIERROR_EXE_AE_DOM_ERROR (out_of_range) <%s>", name,
                        task->GetCallText().c_str(), e.what());
    return task->SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
  } catch (int16_t code) {
    GetPA().DebugPrintf("EXCEPTION in %s(%s) with GDIERROR <%d>", name, task->GetCallText().c_str(), code);
    return task->SetError(code, record);
  }
}

template <class Body>
int16_t CTessinA_Device::ProcedureFrame(const char* name, tDeviceState& state, CCommTask* task, EXE_ERROR* record,
                                        Body body) {
  CTessinTrace trace(m_Logs, TESSIN_LAYER_GENERI, name, task);
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) {
    return trace.Leave(task->SetError(lock.GetResult(), record));
  }
  DeviceErrorCode accumulator = 0;
  body(accumulator);
  CopyDeviceState(state, TranslateDeviceError(m_State, accumulator));
  return trace.Leave(0);
}

template <class Control>
void CTessinA_Device::PrepareWithControl(DeviceErrorCode& accumulator, TessinDeviceMode mode, bool safetyCheck,
                                         const char* name, const char* rollBackText, DeviceErrorCode refusedCode,
                                         Control control) {
  accumulator = PrepareMode(m_State, mode, safetyCheck);
  if (IsDeviceError(accumulator)) {
    return;
  }
  uint32_t status = 0;
  const DeviceErrorCode result = control(status);
  MergeDeviceErrorFirst(accumulator, result);
  MergeDeviceErrorFirst(accumulator, static_cast<DeviceErrorCode>(status));
  if (refusedCode != 0) {
    ExchangeRefusedSetting(accumulator, refusedCode, name);
  }
  MergeDeviceErrorFirst(accumulator,
                        RollBack(m_State, accumulator, name, TESSIN_LAYER_GENERI, __FILE__, __LINE__, rollBackText));
}
