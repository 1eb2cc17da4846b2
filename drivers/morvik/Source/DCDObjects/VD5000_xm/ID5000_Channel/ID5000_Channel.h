// The xm channel function object "Channel" (class 5200): one measurement
// input of the module, named by a logical connector and a physical
// quantity. It owns its ten attributes and nine operations (with the
// inspection status and the callback control it inherits), checks every
// operation against the measurement state machine, moves its data-stream
// group between measurement states, and sends the module commands of one
// channel (calibration, finish).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BaseExt.h"
#include "ID5000_fnCS_InspStatus.h"
#include "IrList.h"
#include "Measurement.h"
#include "XmAttributeSteps.h"
#include "XmChannelMembers.h"
#include "XmOperationSteps.h"
#include "XmTypes.h"

class CVD5000_xm;
class CGdiLog;
class CDCD_ID5000_Channel;
class CID5000_Channel;

// Activation status of a channel.
enum : int16_t { XM_ACT_RUNNING = 0, XM_ACT_FROZEN = 1, XM_ACT_NOT_READY = 2, XM_ACT_NOT_CONNECTED = 3 };

#pragma pack(push, 1)
// A range with the value step of one digit.
struct tRangeAndResolution {
  tRangeRecord range;
  double resolution;
};
#pragma pack(pop)
static_assert(sizeof(tRangeAndResolution) == 27);

// a and b nearly equal: both 0, or b not 0 and |(a - b) / b| below 2^-50.
bool XmNearlyEqual(double a, double b);

namespace morvik {

XM_CHANNEL_MEMBER_LIST;

// ---- attributes ----

// The frame of the channel attributes: created by the coordinator,
// accepts not supported, reads and writes need the call's buffer; a
// read-only attribute refuses a write in its first step. Base is CCO_Base
// (no information reports) or CCO_BaseIr.
template <class Base>
class CID5200_Attribute : public CXmAttributeSteps<Base> {
 public:
  CID5200_Attribute(const char* name, uint32_t member, bool readOnly, CID5000_Channel* owner,
                    CDCD_ID5000_Channel* part);

  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override { return NeedRead(task, record); }
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override { return NeedRead(task, record); }
  int16_t _ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) override {
    if (more != nullptr) *more = false;
    return NeedRead(task, record);
  }
  int16_t _ReadStateEnd(CCommTask* task, EXE_ERROR* record) override { return NeedRead(task, record); }
  int16_t _WriteStateBegin(CCommTask* task, EXE_ERROR* record) override {
    if (m_bReadOnly) return CXmAttributeSteps<Base>::_WriteStateBegin(task, record);
    return NeedWrite(task, record);
  }
  int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) override { return NeedWrite(task, record); }
  int16_t _WriteStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) override {
    if (more != nullptr) *more = false;
    return NeedWrite(task, record);
  }
  int16_t _WriteStateEnd(CCommTask* task, EXE_ERROR* record) override { return NeedWrite(task, record); }
  int16_t _DeleteCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) override;
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR* record) override;

 protected:
  int16_t NeedRead(CCommTask* task, EXE_ERROR* record);
  int16_t NeedWrite(CCommTask* task, EXE_ERROR* record);
  CVD5000_xm* VD() const;
  CGdiLog* Log() const;
  // The trace frame of a step ("===API===...", "-->> %s", then
  // "<<-- %s (...)" and "===API-END===...").
  void Enter(const CXmLabel& label) const;
  int16_t Leave(const CXmLabel& label, int16_t code, CCommTask* task) const;
  // "hx<address>::CID5200_ARO_<name>::<step>" (ARW for a writable one).
  CXmLabel StepLabel(const char* step) const;

  CDCD_ID5000_Channel* m_pPart;

 private:
  bool m_bReadOnly;
  std::string m_ClassName;
};

// A reporting attribute's two values: the one reported last and the one
// the driver holds now (each copied whole under a small lock, since the
// listen pass writes and the report queue's server reads them).
template <class T>
class CID5200_IrAttribute : public CID5200_Attribute<CCO_BaseIr> {
 public:
  CID5200_IrAttribute(const char* name, uint32_t member, bool readOnly, CID5000_Channel* owner,
                      CDCD_ID5000_Channel* part)
      : CID5200_Attribute(name, member, readOnly, owner, part) {}
  // Each final attribute withdraws from the report queue in its own
  // destructor, before the queue's server could see a part of it gone.

  T getValue() const {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    return m_Pending;
  }
  void setValue(const T& value) {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    m_Pending = value;
  }
  // Sets the value and queues its report on list when it differs from the
  // one reported last; true when queued. An unchanged value is no report,
  // so the queue need not be drained for it.
  bool setValueAndQueue(const T& value, CIrList& list, CCommTask* task) {
    setValue(value);
    if (areNextDataSignaled()) return false;
    list.push(task, nullptr, this);
    return true;
  }
  T getReported() const {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    return m_Reported;
  }
  void setReported(const T& value) {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    m_Reported = value;
  }
  // Both values.
  void setBoth(const T& value) {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    m_Pending = m_Reported = value;
  }

  int16_t _AllowCallbackInfoReport(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _DeleteCommObject(CCommTask* task, EXE_ERROR* record) override;
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override {
    withdrawFromIrList();
    return 0;
  }

  bool areNextDataSignaled() override {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    return Same(m_Pending, m_Reported);
  }
  void* getNextDataForIr() override {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    m_IrRecord = m_Pending;
    return &m_IrRecord;
  }
  void onNextDataSignaled(void* data) override {
    if (data == nullptr) return;
    T value;
    std::memcpy(&value, data, sizeof(value));
    if (!Acceptable(value)) return;
    setReported(value);
  }

 protected:
  // Whether a pending value counts as the reported one.
  virtual bool Same(const T& a, const T& b) const { return std::memcmp(&a, &b, sizeof(T)) == 0; }
  // Whether a reported record is taken.
  virtual bool Acceptable(const T&) const { return true; }
  // Writes the pending value into the read buffer; with makeReported the
  // pending value becomes the reported one as well. Traced as the step.
  int16_t ReadPending(const char* step, bool makeReported, CCommTask* task, EXE_ERROR* record);

 private:
  mutable std::mutex m_ValueLock;
  T m_Reported{};
  T m_Pending{};
  T m_IrRecord{};
};

class CID5200_ARO_name final : public CID5200_Attribute<CCO_Base> {
 public:
  CID5200_ARO_name(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  // At most 32 characters, NUL-terminated.
  void setValue(const char* name);
  const char* getValue() const { return m_Value; }

 private:
  char m_Value[33] = {};
};

// A 16-bit state 0..3 (measurement state, coupling, calibration state): a
// reported record outside 0..3 is not taken.
class CID5200_StateAttribute : public CID5200_IrAttribute<int16_t> {
 public:
  using CID5200_IrAttribute::CID5200_IrAttribute;

 protected:
  bool Acceptable(const int16_t& value) const override { return value >= 0 && value <= 3; }
};

class CID5200_ARO_eChannelState final : public CID5200_StateAttribute {
 public:
  CID5200_ARO_eChannelState(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARO_eChannelState() override;
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
};

class CID5200_ARO_sensorId final : public CID5200_Attribute<CCO_Base> {
 public:
  CID5200_ARO_sensorId(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  // The text of the sensor the module reports on the channel's socket.
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;

 private:
  char m_Value[33] = {};
};

class CID5200_ARW_eActivationStatus final : public CID5200_IrAttribute<int16_t> {
 public:
  CID5200_ARW_eActivationStatus(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARW_eActivationStatus() override;
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;
  // Freezes or runs every channel of the module.
  int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) override;
};

class CID5200_ARO_currentFilter final : public CID5200_Attribute<CCO_Base> {
 public:
  CID5200_ARO_currentFilter(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  tFilterRecord getValue() const {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    return m_Value;
  }
  void setValue(const tFilterRecord& value) {
    std::lock_guard<std::mutex> guard(m_ValueLock);
    m_Value = value;
  }

 private:
  mutable std::mutex m_ValueLock;
  tFilterRecord m_Value{};
};

class CID5200_ARW_eCoupling final : public CID5200_StateAttribute {
 public:
  // DC, or the pending coupling of the first other channel on the socket
  // with the quantity; the channel's coupling code follows.
  CID5200_ARW_eCoupling(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARW_eCoupling() override;
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  // One coupling per socket and quantity: the siblings follow and report.
  int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) override;
};

class CID5200_ARO_currentRangeAndResolution final : public CID5200_IrAttribute<tRangeAndResolution> {
 public:
  // Zero; the diode check's fixed range on a DIODECHECK channel, else the
  // pending range of the first other channel on the socket with the
  // quantity (not on TZ).
  CID5200_ARO_currentRangeAndResolution(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARO_currentRangeAndResolution() override;
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;

 protected:
  // Limits and resolutions nearly equal and the manual flags equal (the
  // carried byte not compared).
  bool Same(const tRangeAndResolution& a, const tRangeAndResolution& b) const override;
};

class CID5200_ARO_currentSampleRate final : public CID5200_IrAttribute<double> {
 public:
  CID5200_ARO_currentSampleRate(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARO_currentSampleRate() override;
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;

 protected:
  bool Same(const double& a, const double& b) const override { return XmNearlyEqual(a, b); }
};

class CID5200_ARO_calibrationState final : public CID5200_StateAttribute {
 public:
  CID5200_ARO_calibrationState(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARO_calibrationState() override;
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;
};

// The cycle record the measurementCycle attribute hands over; its sequence
// buffers live in adapter memory, are reused from report to report and go
// with the holder.
struct CXmCycleRecord {
  tMeasurementCycle value{};
  CXmCycleRecord() = default;
  ~CXmCycleRecord();
  CXmCycleRecord(const CXmCycleRecord&) = delete;
  CXmCycleRecord& operator=(const CXmCycleRecord&) = delete;
};

// Received only as an information report, built from the channel's next
// scope-data cycle: each push reports one cycle.
class CID5200_ARO_measurementCycle final : public CID5200_Attribute<CCO_BaseIr> {
 public:
  CID5200_ARO_measurementCycle(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARO_measurementCycle() override;
  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteCommObject(CCommTask* task, EXE_ERROR* record) override;
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override {
    withdrawFromIrList();
    return 0;
  }
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }

  bool areNextDataSignaled() override { return false; }
  // The oldest cycle of the channel converted into the record, with the
  // ranges and the sample rate it was measured with reported first; null
  // when there is none or it cannot be converted (the cycle is gone).
  void* getNextDataForIr() override;
  void onNextDataSignaled(void*) override {}

 private:
  // The cycle's values into the record; false (logged) when the sensor
  // gives no conversion or memory runs out.
  bool convert(const CXmLabel& label, const uint16_t* packet, uint32_t n, double low, double high,
               double start, double interval);

  CXmCycleRecord m_Record;
  // The queue that reports the ranges and the sample rate of a cycle on
  // the report server's thread before the cycle; made with the first
  // cycle and kept, since making and ending a queue costs more than a
  // cycle's conversion.
  std::unique_ptr<CIrList> m_pDrain;
  // The channels a cycle's range goes to, listed again for each cycle into
  // the same room (only the report server's thread converts cycles).
  std::vector<CDCD_ID5000_Channel*> m_Group;
};

// ---- operations ----

// How long an operation waits for the module's answer to one of its
// exchanges, and the lowest answer code that is still a warning (those
// below are errors of a selection).
inline constexpr uint32_t kOperationTimeoutMs = 10000;
inline constexpr int16_t kOperationWarningFloor = -32482;

// The channel operations: the parameter check in every phase; Run asks the
// state machine and does the operation's work (_ExecuteStateRequest).
class CID5200_Operation : public CXmOperationSteps<COP_Base> {
 public:
  CID5200_Operation(const char* name, uint32_t operationId, uint32_t kind, CID5000_Channel* owner,
                    CDCD_ID5000_Channel* part, const char* className, bool needsInput, bool needsOutput);

  int16_t Run(CCommTask* task, EXE_ERROR* record) override;

 protected:
  // The work after the state machine's check; next is the state the
  // operation leads to. Failures are recorded where they happen.
  virtual int16_t _ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                       uint32_t next) = 0;
  // Whether the work goes on when the state machine refuses (finish).
  virtual bool RunsWhenRefused() const { return false; }
  // One request and its reply; a server error is recorded and answered, a
  // server warning kept in warning (when none is kept yet). finishing: the
  // caller finishes the module's preparation on a failure (said in the log).
  int16_t Exchange(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, uint8_t* request, uint8_t* reply,
                   uint32_t timeoutMs, int16_t& warning, bool finishing = false);
  // The stream's start (58) or stop (59) on the module's stream task, then
  // the group's next state; the server warning is the answer.
  int16_t streamCommand(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, uint16_t msg,
                        uint32_t timeoutMs, uint32_t next);
  // The range and resolution of every channel on the socket with the
  // quantity, reported before the operation returns; 0 also when the
  // channels cannot be listed.
  int16_t reportRanges(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, double lo, double hi,
                       double resolution);
  CVD5000_xm* VD() const;
  CGdiLog* Log() const;

  CDCD_ID5000_Channel* m_pPart;

 private:
  uint32_t m_Kind;
  const char* m_ClassName;
};

#define XM_CHANNEL_OPERATION(NAME, EXTRA)                                                               \
  class CID5200_OPR_##NAME final : public CID5200_Operation {                                          \
   public:                                                                                              \
    CID5200_OPR_##NAME(CID5000_Channel* owner, CDCD_ID5000_Channel* part);                              \
                                                                                                        \
   protected:                                                                                           \
    int16_t _ExecuteStateRequest(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,          \
                                 uint32_t next) override;                                               \
    EXTRA                                                                                               \
  };
XM_CHANNEL_OPERATION(setRange, )
XM_CHANNEL_OPERATION(getValue, )
XM_CHANNEL_OPERATION(start, )
XM_CHANNEL_OPERATION(stop, )
XM_CHANNEL_OPERATION(calibrate, )
XM_CHANNEL_OPERATION(setFilter, )
XM_CHANNEL_OPERATION(prepareForDataStream,
                     int16_t checkStates(CCommTask* task, EXE_ERROR* record);
                     int16_t buildMeasurement(const tMeasParam& input, CCommTask* task, EXE_ERROR* record);
                     int16_t selectStreamRanges(const CXmLabel& label, CCommTask* task, EXE_ERROR* record,
                                                int16_t& warning);
                     int16_t finishAfter(const CXmLabel& label, int16_t code, CCommTask* task);
                     int16_t setUpTrigger(const CXmLabel& label, const tMeasParam& input, double rate,
                                          CCommTask* task, EXE_ERROR* record, uint16_t* blockSize, int16_t& warning);
                     std::vector<CDCD_ID5000_Channel*> group();)
XM_CHANNEL_OPERATION(prepareForSingleData, )
XM_CHANNEL_OPERATION(finish, bool RunsWhenRefused() const override { return true; })
#undef XM_CHANNEL_OPERATION

}  // namespace morvik

// ---- the interface part ----

class CDCD_ID5000_Channel : public morvik::CXmChannelMemberList, public CMeasChannel {
 public:
  // log: the virtual device's log, for the cycle queue.
  explicit CDCD_ID5000_Channel(CGdiLog* log);
  ~CDCD_ID5000_Channel() override;

  using CDCD_ID5000_fnCS_Inspection::CreateDCDFuncObject;
  // A channel is made only with its create parameters.
  int16_t CreateDCDFuncObject(CFuncObject* object, CCommTask* task, EXE_ERROR* record) override;
  // Members made, parameters checked, settings taken over from a sibling.
  int16_t CreateDCDFuncObject(CID5000_Channel* channel, const ChannelCreateParam* createParam, CCommTask* task,
                              EXE_ERROR* record);
  // Finished on the module, out of measurement, members deleted.
  int16_t DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) override;
  int16_t KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) override;

  // 0 when no other channel of the virtual device has the name, else
  // CHANNEL_EXIST (not recorded).
  int16_t existChannel(const ChannelCreateParam* createParam);
  // Whether the operation kind may run now, and the state it leads to;
  // MEASMODE, STATE, NOCABLE or FROZEN (recorded) otherwise.
  int16_t isOperationAllowed(CCommTask* task, EXE_ERROR* record, uint32_t kind, uint32_t* current,
                             uint32_t* next);
  // The measurement state of the channel, or of its whole data-stream
  // group; report queues an eChannelState report of each channel changed.
  int16_t setMeasState(CCommTask* task, EXE_ERROR* record, uint32_t state, bool report);
  // The socket of the channel's logical connector; "" when unknown.
  const char* getSocketName(CCommTask* task, EXE_ERROR* record);
  const char* getSocketName();
  // The channels on the socket with the quantity, this one included.
  int16_t getRefChannels(CCommTask* task, EXE_ERROR* record, std::vector<CDCD_ID5000_Channel*>& channels);
  // The connector check of the socket and quantity with the presence check.
  int16_t checkChannelConnector(CCommTask* task, EXE_ERROR* record);
  int16_t getChannelFloatRange(int32_t mode, double* minimum, double* maximum);

  // ---- module commands ----
  int16_t CMD_Calibrate(CCommTask* task, EXE_ERROR* record, int16_t* state);
  int16_t retrieveCalibrationState(CCommTask* task, EXE_ERROR* record, int16_t* state);
  int16_t CMD_Finish(CCommTask* task, EXE_ERROR* record);

  // ---- setting selections ----
  // The range code (and on SZ and T/D the sensor) for the request, the
  // range selected written back; PARAM_ADJUSTED when a manual range was
  // adapted. mode goes to the range evaluation (2: single values).
  int16_t setRange(CCommTask* task, EXE_ERROR* record, int32_t mode, tRangeRecord* range);
  // The filter code for the request, the filter used written back;
  // PARAM_ADJUSTED when adapted, FILTER for band filters.
  int16_t setFilter(CCommTask* task, EXE_ERROR* record, tFilterRecord* filter);
  // The sample-rate index for the requested rate; CLOCKRATE when adapted.
  int16_t adjustSampleRate(CCommTask* task, EXE_ERROR* record, bool highRate, double requested, int16_t* index,
                           double* rate);
  // The interval and rate of an index 0..24; PHYS_UNIT (not recorded) with
  // both 0 otherwise.
  static int16_t getSampleRateByIndex(int16_t index, double* interval, double* rate);
  // The value step of one digit for the range: mode 2 single values, 1
  // data streams, 3 measurement cycles.
  double computeResolution(int32_t mode, double lo, double hi) const;

  // ---- scope data ----
  // One received packet into the cycle queue and the measurementCycle
  // attribute queued for its report; dropped on a frozen channel, for a
  // triggered measurement with a cycle waiting, and (DATA_LOST, signalled)
  // when free-running data would exceed kMaxBufferedValues.
  int16_t onScopeData(const uint8_t* message);
  static constexpr uint32_t kMaxBufferedValues = 4194304;
  morvik::CID5200_ARO_measurementCycle* getMeasurementCycle() { return m_pMeasurementCycle.get(); }

  // ---- what the channel holds ----
  // Made, and not going: the virtual device's lists show it only then.
  bool isReady() const { return m_bReady.load(); }
  const char* getChannelName() const override { return m_CreateParam.channelName; }
  int16_t getQuantity() const { return m_CreateParam.quantity; }
  // The pending measurement state (eChannelState), eBasic without it.
  uint32_t getMeasState() const;
  // The pending activation status, eRunning without it.
  int16_t getActivationStatus() const;
  int16_t m_SocketId = -1;
  int16_t m_SensorId = -1;
  int16_t m_CouplingCode = -1;
  int16_t m_RangeCode = 0;
  int16_t m_FilterCode = 0;

  morvik::CID5200_ARW_eActivationStatus* getActivationStatusAttribute() { return m_pActivationStatus.get(); }
  morvik::CID5200_ARO_currentRangeAndResolution* getRangeAndResolution() {
    return m_pRangeAndResolution.get();
  }
  morvik::CID5200_ARO_currentSampleRate* getSampleRate() { return m_pSampleRate.get(); }
  morvik::CID5200_ARO_calibrationState* getCalibrationState() { return m_pCalibrationState.get(); }
  CCycleQueue& getCycleQueue() { return m_CycleQueue; }
  CVD5000_xm* getXmVD() const;

 private:
  // The calibration exchange (message 52): start is 1 for a calibration, 0
  // for the query.
  int16_t exchangeCalibration(const char* method, bool start, CCommTask* task, EXE_ERROR* record, int16_t* state);
  // Module task of a channel request by socket and measurement state.
  uint16_t requestTask(bool calibration) const;
  // Out of the virtual device's lists, then waits until no thread that
  // found the channel there before uses it; whether it was listed.
  bool leaveLists(const CXmLabel& label);
  CGdiLog* Log() const;
  CXmLabel Label(const char* method) const;
  int16_t Exit(const CXmLabel& label, int16_t code, CCommTask* task) const;

  // The last single value; nothing in this driver fills it.
  std::unique_ptr<uint8_t[]> m_pLastValue;
  CCycleQueue m_CycleQueue;
  std::atomic<bool> m_bReady{false};
};

class CID5000_Channel final : public CXmFuncObject<CDCD_ID5000_Channel> {
 public:
  explicit CID5000_Channel(CVD5000_xm* vd);
  ~CID5000_Channel() override;

  void* GetInitData() override;
  // Null create parameters: CALL_NOTEXE.
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;
  // A reporting attribute may already wait in the report queue (the
  // channel's state changes before the coordinator creates it): it leaves
  // the queue while it is created, so that the queue's server never reads
  // it half made, and is queued again when a report is due.
  int16_t CreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task, EXE_ERROR* record) override;
};

// Whether a scope packet (host order, word 0 its length) holds its header
// and the values its count (word 15, into n) and data kind need.
bool XmScopePacketHolds(const uint16_t* packet, uint32_t* n);

// The channel part of a function object, or null.
CDCD_ID5000_Channel* XmChannelOf(CFuncObject* object);
CDCD_ID5000_Channel* XmChannelOf(CMeasChannel* channel);
