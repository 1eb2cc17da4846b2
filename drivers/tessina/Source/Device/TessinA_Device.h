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

// The init data of module 2000.
struct HvmtInitData {
  uint8_t ucSerialPortNb;  // number of the serial (COM) port
};

class CTessinA_Device : public CDevice {
 public:
  static constexpr uint32_t kModuleId = 2000;
  static constexpr uint32_t kTessinId = 0x3C51;
  static constexpr uint32_t kTessinAId = 0x3C52;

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
