// The Halden driver's xm virtual device (module 5000): the instrument layer
// it owns, the mode (real device or simulation), the global measurement
// state, the activation and calibration status shared by its channels, the
// device events of the instrument layer, the cyclic data spread, the cable
// status and the calibration table.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "CalibrationTable.h"
#include "ChannelUsers.h"
#include "GDIMutex.h"
#include "MeasurementList.h"
#include "XmVD.h"
#include "XmChannelLink.h"
#include "XmDriverPort.h"
#include "XmTypes.h"
#include "zeb_zeco.h"

inline constexpr uint32_t kHaldenXmModuleId = kXmModuleId;
inline constexpr uint32_t kHaldenDeviceClass = 5100;
inline constexpr uint32_t kHaldenChannelClass = 5200;
inline constexpr uint32_t kHaldenControlCallBackClass = 9000;
inline constexpr uint32_t kHaldenInspectionClass = 9100;

// The first byte of the init data that selects the simulation.
inline constexpr uint8_t kHaldenSimulationMode = 0xFF;

// Driver codes the virtual device answers with.
inline constexpr int16_t HALDEN_ERR_STATE = -32716;
inline constexpr int16_t HALDEN_ERR_SOCKET_NAME = -32714;
inline constexpr int16_t HALDEN_ERR_SOCKET_REF = -32713;
inline constexpr int16_t HALDEN_ERR_LOGICAL_EXIST = -32712;
inline constexpr int16_t HALDEN_ERR_LOGICAL_NAME = -32711;
inline constexpr int16_t HALDEN_ERR_BUSY = -32709;
inline constexpr int16_t HALDEN_ERR_SELFTEST = -32544;
inline constexpr int16_t HALDEN_ERR_NOCABLE = -32542;
inline constexpr int16_t HALDEN_ERR_PHYS_UNIT = -32540;
inline constexpr int16_t HALDEN_ERR_CHAN_COUNT = -32538;
inline constexpr int16_t HALDEN_ERR_DELAY = -32536;
inline constexpr int16_t HALDEN_ERR_TRGTIME = -32535;
inline constexpr int16_t HALDEN_ERR_TRGLEVEL = -32534;
inline constexpr int16_t HALDEN_ERR_MEASMODE = -32533;
inline constexpr int16_t HALDEN_ERR_MEAS_ACTIVE = -32530;
inline constexpr int16_t HALDEN_ERR_REC_TIME = -32525;
inline constexpr int16_t HALDEN_ERR_CHANNEL_NAME = -32524;
inline constexpr int16_t HALDEN_ERR_PROTO = -32468;
inline constexpr int16_t HALDEN_ERR_CLOCKRATE = -32454;
inline constexpr int16_t HALDEN_ERR_TIMEOUT = -40;
inline constexpr int16_t HALDEN_ERR_DATA_LOST = -32526;
inline constexpr int16_t HALDEN_ERR_CS_ECB_NOREF = -32461;
inline constexpr int16_t HALDEN_ERR_CS_ECB_NOINF = -32458;
inline constexpr int16_t HALDEN_ERR_CS_ECB_NOACC = -32457;
inline constexpr int16_t HALDEN_ERR_CS_ECB_NOTSUP = -32456;

// Activation status.
enum : int32_t { eRunning = 0, eFrozen = 1, eNotReady = 2, eNotConnected = 3 };
// Calibration status.
enum : int32_t { eCalOk = 0, eCalIncomplete = 1, eCalRequired = 2, eCalBusy = 3 };
// Global measurement state.
enum : int32_t { eBasic = 0, ePreparedForDataStream = 1, ePreparedForSingleData = 2, eMeasuring = 3 };
// Operations of the measurement state machine.
enum : int32_t {
  eOpSetRange = 0,
  eOpGetValue = 1,
  eOpStart = 2,
  eOpStop = 3,
  eOpCalibrate = 4,
  eOpSetFilter = 5,
  eOpPrepareForDataStream = 6,
  eOpPrepareForSingleData = 7,
  eOpFinish = 8,
  eOpSetCoupling = 9,
};
// Kind of the last instrument read.
enum : int32_t { eReadNone = 0, eReadDmm = 1, eReadScope = 2 };

class CVD5000_xm : public CXmVD, public IZelibOwner, public CXmDriverPort {
 public:
  CVD5000_xm();
  ~CVD5000_xm() override;
  CVD5000_xm(const CVD5000_xm&) = delete;
  CVD5000_xm& operator=(const CVD5000_xm&) = delete;

  // ---- the skeleton's hooks ----
  void* GetVDInitData() override { return &m_InitByte; }
  // Starts the information reports the device drives by itself.
  int16_t StartWorkingFinish(CCommTask* task, EXE_ERROR* record) override;

  // "Halden_Device@_<first byte, signed>"; empty without init data.
  std::string GetDeviceName(void* initData) override;
  // Keeps the mode byte, makes the error object and the device. Without
  // init data: GDIERROR_CALL_NOTEXE, nothing made.
  int16_t CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                       EXE_ERROR* record) override;
  int16_t DeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) override;
  int16_t CheckDeviceCreated(CDevice* device, bool created, CCommTask* task, EXE_ERROR* record) override;
  int16_t CheckDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) override;
  // The mode switch and the opening of the instrument.
  int16_t _Initiate(void* initData, CCommTask* task, EXE_ERROR* record) override;
  int16_t _Conclude(CCommTask* task, EXE_ERROR* record) override;
  // Always 0.
  int16_t _Abort(CCommTask* task, EXE_ERROR* record) override;
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t _DeleteFuncObject(uint32_t classId, CCommTask* task, EXE_ERROR* record) override;

  // ---- state and status ----
  // The new global state after the operation in the state; the names
  // ("unknown" out of range). STATE (-32716) for an operation the state
  // does not allow (the new state then -1).
  int16_t determineNewMeasState(int32_t state, int32_t operation, int32_t* newState, const char** operationName,
                                const char** stateName, const char** newStateName);
  static const char* measStateName(int32_t state);
  static const char* measOperationName(int32_t operation);
  static std::string activationStatusName(int32_t status);
  static std::string calibStatusName(int32_t status);

  int16_t setActivationStatus(int32_t status, IXmChannel* skip = nullptr);
  int16_t setChannelStatusOnVD(int32_t status);
  int16_t setDeviceStatus(int32_t connected) override;
  int16_t setCalibState(int32_t status);

  // ---- device events of the instrument layer ----
  int16_t onTaster(const UsbDeviceState& state) override;
  int16_t onCalib(const UsbDeviceState& state) override;
  int16_t onDataLost(const UsbDeviceState& state) override;
  int16_t resetConnectorSettings(bool all) override;

  // ---- channel lookups ----
  IXmChannel* findChannelByName(const char* name);
  int16_t findChannelBySocket(const char* socket, std::vector<IXmChannel*>& list);
  int16_t findChannelBySocket_Unit(const char* socket, int32_t unit, std::vector<IXmChannel*>& list);
  int16_t getChannelCount(uint32_t* count);
  CFuncObject* getDeviceObject();
  // The threads other than the order thread that hold channels enter here
  // (listener events, data spread, cyclic scope read); a channel that goes
  // leaves the measurement and waits for them (forgetChannel, then
  // getChannelUsers().waitForEarlier).
  CChannelUsers& getChannelUsers() { return m_ChannelUsers; }
  void forgetChannel(IXmChannel* channel);

  // A scope measurement runs at least 100 ms before it is stopped.
  void waitForStopPermission();

  // ---- measurement control ----
  // The multimeter path: the channels' setup into the multi list, and one
  // read of their values.
  int16_t _SetupDmm(CCommTask* task, EXE_ERROR* record, IXmChannel* preferred);
  int16_t _ReadDmm(CCommTask* task, EXE_ERROR* record, IXmChannel* channel);
  // The scope path: the data stream prepared from the scope parameter
  // block, the setup sent and started, and one block read (its code is
  // not set as an error).
  int16_t _PrepareForScope(CCommTask* task, EXE_ERROR* record, IXmChannel* caller);
  int16_t _SetupScope(CCommTask* task, EXE_ERROR* record);
  int16_t _ReadScope();
  // Stops the device and resets whatever instrument function runs.
  int16_t _Reset();
  int16_t _SelfTest(CCommTask* task, EXE_ERROR* record);
  // The input block of prepareForDataStream, with its channel names.
  void setScopeParameters(const tMeasParam& block);
  const tMeasParam& getScopeParameters() const { return m_ScopeParam; }
  // The channels of the measurement list, as a copy (the data spread and
  // the listener read the list while the order thread fills it).
  std::vector<IXmChannel*> getMeasurementChannels();
  // The counters of the scope data stream set to 0, and the data-lost flag
  // when asked; the caller holds "InfReport-Mutex".
  void clearMeasurementCounters(bool withDataLost);
  bool isMeasured(IXmChannel* channel);
  // The trigger value of the last scope block and whether it holds.
  double getTriggerValue() const { return m_TriggerValue; }
  bool isTriggerValueValid() const { return m_bTriggerValueValid; }
  // Whether the last _ReadScope came back without a block.
  bool lastScopeReadWasEmpty() const { return m_bLastScopeReadEmpty; }

  // ---- data spread ----
  int16_t _PA_startCyclicDataSpread(uint32_t periodMs);
  int16_t _PA_stopCyclicDataSpread();
  static int32_t _PACB_Timer(uint32_t serviceHandle, uint32_t* argument);
  // One pass: every queued cycle, the oldest first across the channels.
  int16_t _PACB_CyclicDataSpread();
  // Called by the cyclic scope read once it has queued the cycles of a
  // block: a tick of the data spread waiting for them runs its next pass.
  void notifyCyclesQueued();

  // ---- cable status ----
  int16_t retrieveCableStatus(ZeCableInfo* info, bool onlyIfStale);
  int16_t actualizeCalibStatus(const ZeCableInfo& info);
  // Maps a device code to the socket whose cable is missing; the code is
  // returned unchanged.
  int16_t signalizeMissingCable(int16_t code);
  void stampCableRequest(int16_t code);
  bool isTriggeredMeasurement() const;

  // ---- what the shared xm control layer asks of the driver ----
  // The Halden numbers of the callback control (-32461 no reference,
  // -32458 no information report, -32457 no accept, -32456 not supported).
  int16_t xmCallbackCode(EXmCallbackCode which) const override;
  bool xmLogPasses(int32_t level) override;
  void xmLogLine(int32_t level, const char* text) override;
  // The instrument is open.
  bool xmIsConnected() override;
  // The Halden device reports a status at once, on the caller's thread.
  int16_t xmQueueReport(CXmReportHooks* attribute, CCommTask* task, EXE_ERROR* record) override;
  // Waits until no report of the attribute is being sent.
  void xmWithdrawReports(CXmReportHooks* attribute) override;

  // ---- members the other parts of the driver use ----
  CZelib& getZelib() { return m_Zelib; }
  uint8_t getInitByte() const { return m_InitByte; }
  bool isSimulation() const { return m_InitByte == kHaldenSimulationMode; }
  CMeasurementList& getMeasurementList() { return m_MeasList; }
  CCalibrationTable& getCalibrationTable() { return m_CalibTable; }
  ZEB_SCOPE& getScopeTable() { return m_ScopeTable; }
  ZEB_SCOPE_RESULT& getScopeResult() { return m_ScopeResult; }
  ZEB_MULTI* getMultiList() { return m_MultiList; }
  int32_t getActivationStatus() const { return m_ActivationStatus; }
  int32_t getCalibrationStatus() const { return m_CalibStatus; }
  int32_t getGlobalMeasState() const { return m_GlobalMeasState; }
  void setGlobalMeasState(int32_t state) { m_GlobalMeasState = state; }
  ZeCableInfo getLastCableInfo() const {
    std::lock_guard<std::mutex> guard(m_CableLock);
    return m_LastCableInfo;
  }
  int32_t getLastReadKind() const { return m_LastReadKind; }
  void setLastReadKind(int32_t kind) { m_LastReadKind = kind; }
  uint32_t getCycleTime() const { return m_CycleTime; }
  void setCycleTime(uint32_t ms) { m_CycleTime = ms; }
  bool getAutoSignal() const { return m_bAutoSignal; }
  void setAutoSignal(bool on) { m_bAutoSignal = on; }
  IXmChannel* getTriggerChannel() const { return m_pTriggerChannel; }
  void setTriggerChannel(IXmChannel* channel) { m_pTriggerChannel = channel; }
  void setTriggerValue(double value, bool valid) {
    m_TriggerValue = value;
    m_bTriggerValueValid = valid;
  }
  uint32_t getServiceHandle() const { return m_ServiceHandle; }
  uint32_t getSpreadTimer() const { return m_SpreadTimer; }
  void requestMeasurementStop(bool stop) {
    m_bMeasStopRequested = stop;
    if (stop) wakeSpreadTick();
  }
  bool isMeasurementStopRequested() const { return m_bMeasStopRequested; }
  // The scope start time: now, or none (no scope measurement runs).
  void stampScopeStart();
  void clearScopeStart();
  bool isScopeRunning() const;
  CGDIMutex& getChannelStatusMutex() { return m_ChannelStatusMutex; }
  CGDIMutex& getCalibSyncMutex() { return m_CalibSyncMutex; }
  CGDIMutex& getDestroyMutex() { return m_DestroyMutex; }
  CGDIMutex& getResetMutex() { return m_ResetMutex; }
  CGDIMutex& getInfReportMutex() { return m_InfReportMutex; }

 protected:
  // The function objects of a class that implement the interface.
  template <class T>
  int16_t collect(uint32_t classId, std::vector<T*>& list);
  // The table by which data-spread ticks find their virtual device: entered
  // with a service handle of its own at construction; leaving waits until
  // no tick is inside the virtual device.
  void enterSpreadTable();
  // The channels on the socket, of the unit when one is given.
  int16_t findChannelsOnSocket(const char* label, const char* socket, const int32_t* unit,
                               std::vector<IXmChannel*>& list);
  void leaveSpreadTable();
  // A tick of the data spread: passes until the next tick is due (see the
  // source); the code of the last pass.
  int16_t runSpreadTick();
  // False when the ticks of the timer started as `generation` are to end.
  bool spreadGoesOn(uint32_t generation) const;
  // Until cycles are queued (true) or the deadline, a stop or the timer's
  // end (false).
  bool waitForQueuedCycles(std::chrono::steady_clock::time_point deadline, uint32_t generation);
  void wakeSpreadTick();
  // An active instrument is reset before the cable order (_Reset).
  int16_t resetActiveInstrument();
  // The measurement list replaced under "InfReport-Mutex".
  void setMeasurementChannels(const std::vector<IXmChannel*>& channels);
  // The steps of _PrepareForScope after the API mutex is taken.
  int16_t prepareScope(const char* label, CCommTask* task, EXE_ERROR* record, IXmChannel* caller);
  int16_t prepareScopeRanges(const char* label, const std::vector<IXmChannel*>& channels, CCommTask* task,
                             EXE_ERROR* record);
  // Every channel's cycle queue emptied; the query's failure code.
  int16_t deleteAllCycles(const char* label);
  // Milliseconds since the last cable request.
  int64_t cableRequestAgeMs() const;

  CZelib m_Zelib;
  uint8_t m_InitByte = 0;
  ZEB_MULTI m_MultiList[128]{};
  ZEB_SCOPE m_ScopeTable{};
  // The scope's result buffer (its curves are the channels' sample buffers).
  ZEB_SCOPE_RESULT m_ScopeResult{};
  // The scope parameter block (its name sequence is not used) and the
  // channel names it held.
  tMeasParam m_ScopeParam{};
  std::vector<std::string> m_ScopeNames;
  std::atomic<bool> m_bLastScopeReadEmpty{false};
  CMeasurementList m_MeasList;
  // Every change of the measurement list (its channels and the counters)
  // is made under both "InfReport-Mutex" and this lock, so either one is
  // enough to read it: the data spread holds the first for a whole pass,
  // while the cyclic scope read, which takes the list once per block, needs
  // only this short one and does not wait for the reports of a pass.
  std::mutex m_MeasListLock;
  IXmChannel* m_pTriggerChannel = nullptr;
  double m_TriggerValue = 0.0;
  bool m_bTriggerValueValid = false;
  std::atomic<int32_t> m_ActivationStatus{eRunning};
  std::atomic<int32_t> m_GlobalMeasState{eBasic};
  std::atomic<int32_t> m_CalibStatus{eCalRequired};
  CGDIMutex m_ChannelStatusMutex;
  CGDIMutex m_CalibSyncMutex;
  // The last cable answer and when it was asked for (os_time, 0: never);
  // the lock keeps a copy whole while another thread stores one.
  ZeCableInfo m_LastCableInfo{};
  PA_TIME m_LastCableRequest{};
  mutable std::mutex m_CableLock;
  CCalibrationTable m_CalibTable;
  int32_t m_LastReadKind = eReadNone;
  uint32_t m_CycleTime = 1;
  std::atomic<bool> m_bAutoSignal{true};
  std::atomic<uint32_t> m_SpreadTimer{0};
  // The data spread's period, and a count that changes whenever its timer
  // stops, so that a waiting tick of an earlier timer ends.
  std::atomic<uint32_t> m_SpreadPeriodMs{0};
  std::atomic<uint32_t> m_SpreadGeneration{0};
  // Set by the cyclic scope read after queuing cycles, cleared by a pass.
  std::mutex m_SpreadWakeLock;
  std::condition_variable m_SpreadWake;
  bool m_bCyclesQueued = false;
  // The tick waits to be woken by queued cycles.
  bool m_bSpreadWaiting = false;
  uint32_t m_ServiceHandle = 0;
  CGDIMutex m_DestroyMutex;
  CGDIMutex m_ResetMutex;
  std::atomic<bool> m_bDestroyRequested{false};
  std::atomic<bool> m_bMeasStopRequested{false};
  CGDIMutex m_InfReportMutex;
  // Attributes whose report is being sent right now (one entry per send).
  std::mutex m_ReportLock;
  std::condition_variable m_ReportSent;
  std::vector<CXmReportHooks*> m_ReportsInFlight;
  // Seconds and microseconds of os_time, both 0 when no scope runs.
  std::atomic<int64_t> m_ScopeStartUs{0};
  CChannelUsers m_ChannelUsers;
};
