// The Halden channel "Channel" (class 5200): one measurement input of the
// xm virtual device, made with a name, a logical connector and a physical
// quantity, bound to the first socket of its connector. It holds the
// instrument layer's device table of its input, its scope samples and its
// queue of scope cycles, moves through the measurement states with the
// other channels of a data stream, and turns range, filter and rate
// requests into the instrument's codes. It owns its ten attributes and
// nine operations besides the inspection status and the callback control.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommObj.h"
#include "CycleQueue.h"
#include "GDIMutex.h"
#include "ID5000_fnCS_InspStatus.h"
#include "Operation.h"
#include "XmAttributeSteps.h"
#include "XmChannelLink.h"
#include "XmChannelMembers.h"
#include "XmOperationSteps.h"
#include "XmTypes.h"
#include "zeb_def.h"
#include "zeb_zeco.h"

class CVD5000_xm;
class CID5000_Device;
class CDCD_ID5000_Channel;
class CID5000_Channel;

// Codes of the channels beside those of the virtual device.
inline constexpr int16_t HALDEN_ERR_NODEV = -32543;
inline constexpr int16_t HALDEN_ERR_CHANNEL_EXIST = -32541;
inline constexpr int16_t HALDEN_ERR_FILTER = -32539;
inline constexpr int16_t HALDEN_ERR_FROZEN = -32537;
inline constexpr int16_t HALDEN_ERR_RANGE = -32531;
inline constexpr int16_t HALDEN_ERR_DENIED = -32527;
inline constexpr int16_t HALDEN_ERR_CALIB_ACTIVE = -32523;
inline constexpr int16_t HALDEN_ERR_PARAM_ADJUSTED = -32453;
inline constexpr int16_t HALDEN_ERR_PARAM_ADJUSTABLE = -32452;
inline constexpr int16_t HALDEN_ERR_OUT_OF_RANGE = -32450;
inline constexpr int16_t HALDEN_ERR_CALIB_SZ_STEP = -32447;
inline constexpr int16_t HALDEN_ERR_CALIB_LOW_OHM = -32446;

// Coupling values of eCoupling.
enum : int16_t { eCplNotApplic = 0, eCplAC = 1, eCplDC = 2, eCplGround = 3 };

// The most raw values a channel buffers while a data stream without
// trigger channel runs.
inline constexpr uint64_t kMaxQueuedValues = 4000000;
// The scope sample buffer: 8192 bytes at least, grown to the prepared
// value count up to this many samples.
inline constexpr uint32_t kMinSampleBufferValues = 4096;
inline constexpr uint32_t kMaxSampleBufferValues = 65535;


// The input code and measurement function of a socket for a quantity with
// the plugged cables: 0, NOCABLE (the needed cable is missing or the
// socket unknown) or PHYS_UNIT (the socket cannot measure the quantity);
// the input code is set in both refusals when the socket names one.
int16_t bindSocket(const char* socket, int32_t quantity, const ZeCableInfo& info, int32_t* source,
                   int32_t* function);
// Whether the cable a socket needs for the quantity is plugged.
bool isSocketPlugged(const char* socket, int32_t quantity, const ZeCableInfo& info);
// The clamp type of a cable answer (fifth field, else sixth).
uint32_t clampType(const ZeCableInfo& info);

namespace halden {

XM_CHANNEL_MEMBER_LIST;

// ---- attributes ----

// The frame of the channel attributes: an output buffer needed for a
// read, accepts not supported, writes refused unless the attribute is
// writable.
class CID5200_Attribute : public CXmAttributeSteps<CCommObject> {
 public:
  CID5200_Attribute(const char* name, uint32_t member, bool readOnly, CID5000_Channel* owner,
                    CDCD_ID5000_Channel* part);

  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _DeleteCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _KillCommObject(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t _AllowCallbackAccept(int32_t, CCommTask* task, EXE_ERROR* record) override;
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask*, EXE_ERROR*) override { return 0; }

  // One information report of the value now, when reports are allowed;
  // 0 when they are not.
  int16_t reportNow(const void* value, size_t size);

 protected:
  // Whether the job is an information-report job of the skeleton.
  static bool isReportJob(CCommTask* task);
  CVD5000_xm* VD() const;

  CDCD_ID5000_Channel* m_pPart;
};

// An attribute whose information reports the skeleton may not start.
class CID5200_UnreportedAttribute : public CID5200_Attribute {
 public:
  using CID5200_Attribute::CID5200_Attribute;
  int16_t _AllowCallbackInfoReport(int32_t, CCommTask* task, EXE_ERROR* record) override;
};

class CID5200_ARO_name final : public CID5200_UnreportedAttribute {
 public:
  CID5200_ARO_name(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  void setValue(const char* name);
  const char* getValue() const { return m_Value; }

 private:
  char m_Value[33] = {};
};

class CID5200_ARO_eChannelState final : public CID5200_Attribute {
 public:
  CID5200_ARO_eChannelState(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int32_t getValue() const { return m_Value; }
  void setValue(int32_t state) { m_Value = state; }

 private:
  std::atomic<int32_t> m_Value{0};
};

class CID5200_ARO_sensorId final : public CID5200_UnreportedAttribute {
 public:
  CID5200_ARO_sensorId(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;

 private:
  char m_Value[33] = {};
};

class CID5200_ARW_eActivationStatus final : public CID5200_Attribute {
 public:
  CID5200_ARW_eActivationStatus(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARW_eActivationStatus() override;
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) override;
  // Switched on: the cyclic report (every 100 ms) when reports may go;
  // off: the report stopped.
  int16_t _AllowCallbackInfoReport(int32_t on, CCommTask* task, EXE_ERROR* record) override;

  int32_t getValue() const { return m_Value; }
  // A channel that is not connected keeps its status.
  int16_t setStatus(int32_t status);
  // The channel's cable is gone.
  void setNotConnected() { m_Value = 3; }
  // The value sent now.
  int16_t report();

 private:
  std::atomic<int32_t> m_Value{0};
  std::atomic<int32_t> m_LastReported{0};
  // The buffer of the cyclic reports.
  int16_t m_ReportValue = 0;
};

class CID5200_ARO_currentFilter final : public CID5200_UnreportedAttribute {
 public:
  CID5200_ARO_currentFilter(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  tFilterRecord getValue() const;
  void setValue(const tFilterRecord& value);

 private:
  mutable std::mutex m_Lock;
  tFilterRecord m_Value{};
};

class CID5200_ARW_eCoupling final : public CID5200_Attribute {
 public:
  // The coupling the channel's input starts with, or that of another
  // channel on the socket with the quantity; the device table follows.
  CID5200_ARW_eCoupling(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _WriteStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int32_t getValue() const { return m_Value; }
  void setValue(int32_t coupling) { m_Value = coupling; }

 private:
  std::atomic<int32_t> m_Value{eCplDC};
};

class CID5200_ARO_currentRangeAndResolution final : public CID5200_Attribute {
 public:
  // A copy of another channel's range on the socket with the quantity (and
  // its range code), else zero and the automatic range code.
  CID5200_ARO_currentRangeAndResolution(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  tHaldenRangeRecord getValue() const;
  void setValue(const tHaldenRangeRecord& value);
  int16_t report();

 private:
  mutable std::mutex m_Lock;
  tHaldenRangeRecord m_Value{};
};

class CID5200_ARO_currentSampleRate final : public CID5200_Attribute {
 public:
  CID5200_ARO_currentSampleRate(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  double getValue() const { return m_Value; }
  void setValue(double rate) { m_Value = rate; }

 private:
  std::atomic<double> m_Value{0.0};
};

class CID5200_ARO_calibrationState final : public CID5200_Attribute {
 public:
  CID5200_ARO_calibrationState(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;

  // The target state, reported at once when reports may go.
  int16_t setCalibState(int32_t state);
  int32_t getTarget() const { return m_Target; }
  int32_t getReported() const { return m_Reported; }
  bool isChanged() const { return m_Target != m_Reported; }

 private:
  std::atomic<int32_t> m_Target{0};
  std::atomic<int32_t> m_Reported{0};
  std::mutex m_ReportLock;
  int16_t m_ReportValue = 0;
};

class CID5200_ARO_measurementCycle final : public CID5200_Attribute {
 public:
  CID5200_ARO_measurementCycle(CID5000_Channel* owner, CDCD_ID5000_Channel* part);
  ~CID5200_ARO_measurementCycle() override;
  int16_t _ReadStateBegin(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateRequest(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ReadStateResponse(bool* more, bool* report, CCommTask* task, EXE_ERROR* record) override;

  // Takes the head cycle of the channel's queue into the value.
  int16_t CopyValuesToAttribute();
  // The value sent now.
  int16_t report();
  // A copy of the value's plain fields (the sequences' elements are the
  // attribute's own).
  tMeasurementCycle getValue();

 private:
  void clearValue();

  std::mutex m_Lock;
  tMeasurementCycle m_Value{};
};

// ---- operations ----

// The channel operations: the presence of input and output checked in
// every phase, the action in Run, framed by "-->> API::<name>" and
// "<<-- API::<name> (<code>)".
class CID5200_Operation : public CXmOperationSteps<COperation> {
 public:
  CID5200_Operation(const char* name, uint32_t operationId, CID5000_Channel* owner, CDCD_ID5000_Channel* part,
                    bool input, bool output);

  int16_t Run(CCommTask* task, EXE_ERROR* record) override;

 protected:
  virtual int16_t _ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) = 0;
  // The permission check of the operation, its refusal logged; the new
  // state in *next.
  int16_t Allowed(const char* label, int32_t operation, CCommTask* task, EXE_ERROR* record, int32_t* next);
  CVD5000_xm* VD() const;

  CDCD_ID5000_Channel* m_pPart;

 private:
  std::string m_Label;
};

#define HALDEN_CHANNEL_OPERATION(NAME)                                                                   \
  class CID5200_OPR_##NAME final : public CID5200_Operation {                                           \
   public:                                                                                               \
    CID5200_OPR_##NAME(CID5000_Channel* owner, CDCD_ID5000_Channel* part);                               \
                                                                                                         \
   protected:                                                                                            \
    int16_t _ExecuteStateRequest(const char* label, CCommTask* task, EXE_ERROR* record) override;        \
  };
HALDEN_CHANNEL_OPERATION(setRange)
HALDEN_CHANNEL_OPERATION(getValue)
HALDEN_CHANNEL_OPERATION(start)
HALDEN_CHANNEL_OPERATION(stop)
HALDEN_CHANNEL_OPERATION(calibrate)
HALDEN_CHANNEL_OPERATION(setFilter)
HALDEN_CHANNEL_OPERATION(prepareForDataStream)
HALDEN_CHANNEL_OPERATION(prepareForSingleData)
HALDEN_CHANNEL_OPERATION(finish)
#undef HALDEN_CHANNEL_OPERATION

}  // namespace halden

// ---- the interface part ----

class CDCD_ID5000_Channel : public halden::CXmChannelMemberList, public IXmChannel {
 public:
  CDCD_ID5000_Channel();
  ~CDCD_ID5000_Channel() override;

  using CDCD_ID5000_fnCS_Inspection::CreateDCDFuncObject;
  // The checks, the socket binding and the members (the create parameter
  // is not null).
  int16_t CreateDCDFuncObject(const ChannelCreateParam* createParam, CCommTask* task, EXE_ERROR* record);
  // The operations' DELETE (or the members' KILL) steps; the members
  // themselves go with the object.
  int16_t DeleteDCDFuncObject(CCommTask* task, EXE_ERROR* record) override;
  int16_t KillDCDFuncObject(CCommTask* task, EXE_ERROR* record) override;

  // ---- lookups ----
  CVD5000_xm* getXmVD() const;
  CID5000_Channel* getChannel() const { return m_pChannel; }
  // The device object of the virtual device: 0, the query's code, NODEV or
  // EXE_DE_FUNCMEM_UNDEF.
  int16_t getDevice(CID5000_Device** device);
  int16_t getLogicalConnector(const char* name, const tLogicalConnector** connector);
  int16_t getDeviceState(int32_t* state);
  int32_t getQuantity() const { return m_CreateParam.quantity; }

  // ---- socket binding ----
  int16_t zebSetConnector();
  int16_t actualizeConnector(const ZeCableInfo& info) override;
  int16_t isConnected(bool* connected);

  // ---- measurement states ----
  // Whether the operation may run: the socket's limits, the state table for
  // this channel (and the other channels of a data stream), the activation
  // status; the refusal set as the job's error.
  int16_t isOperationAllowed(CCommTask* task, EXE_ERROR* record, int32_t operation, int32_t* current,
                             int32_t* next);
  // The new state for this channel, or for every channel of the data
  // stream; report sends eChannelState of each channel changed.
  int16_t setMeasState(CCommTask* task, EXE_ERROR* record, int32_t state, bool report);
  // This channel's state stored, reported when asked, and its calibration
  // state recomputed.
  void applyMeasState(int32_t state, bool report);
  int32_t getCalibState();

  // ---- value model ----
  // The range code for the requested record (state: the measurement state
  // the range is for); the record becomes the realized range. 0,
  // PARAM_ADJUSTABLE, RANGE, PHYS_UNIT or the connector lookup's code.
  int16_t zebSetRange(int32_t state, int32_t coupling, const ChannelCreateParam& param, tHaldenRangeRecord* range,
                      int32_t* code);
  int16_t actualizeSZRange() override;
  int16_t calcTrgVal(double* value) override;
  int16_t calibrate(CCommTask* task, EXE_ERROR* record);
  // The measurement value's mutex.
  CGDIMutex& getValueMutex() { return m_ValueMutex; }
  ZEB_DMM_RESULT& getResult() { return m_Result; }
  CCycleQueue& getCycleQueue() { return m_CycleQueue; }

  // ---- members ----
  halden::CID5200_ARW_eActivationStatus* getActivation() { return m_pActivationStatus.get(); }
  halden::CID5200_ARO_currentRangeAndResolution* getRange() { return m_pRangeAndResolution.get(); }
  halden::CID5200_ARO_currentSampleRate* getSampleRateAttribute() { return m_pSampleRate.get(); }
  halden::CID5200_ARO_calibrationState* getCalibration() { return m_pCalibrationState.get(); }
  halden::CID5200_ARO_measurementCycle* getCycle() { return m_pMeasurementCycle.get(); }

  // ---- IXmChannel ----
  bool isReady() override { return m_bReady.load(std::memory_order_acquire); }
  const char* getChannelName() override { return m_CreateParam.channelName; }
  const char* getSocketName() override { return m_Socket[0] != '\0' ? m_Socket : "???"; }
  int32_t getPhysicalQuantity() override { return m_CreateParam.quantity; }
  ZEB_SIGNAL getZeRangeRecord() override { return m_Table.signal; }
  int32_t getMeasState() override;
  CCommObject* getActivationStatusAttribute() override { return m_pActivationStatus.get(); }
  int32_t getActivationStatus() override;
  int16_t setActivationStatus(int32_t status) override;
  int16_t setNotConnected() override;
  int16_t reportActivationStatus() override;
  CCommObject* getCalibrationStateAttribute() override { return m_pCalibrationState.get(); }
  int32_t getCalibrationStateValue() override;
  bool isCalibrationReportPending() override;
  int16_t setCalibState(int32_t status) override;
  int16_t getCalibState(int32_t* status) override;
  CCommObject* getMeasurementCycleAttribute() override { return m_pMeasurementCycle.get(); }
  uint32_t firstSequenceNumber() override { return m_CycleQueue.firstSequenceNumber(); }
  void dropHeadCycle() override { m_CycleQueue.recycle(m_CycleQueue.pop()); }
  int16_t copyValuesToAttribute() override;
  int16_t reportMeasurementCycle() override;
  int16_t reportInspectionStatus(int16_t code) override;
  ZEB_DMM* getDeviceTable() override { return &m_Table; }
  int16_t isOperationAllowed(int32_t operation, CCommTask* task, EXE_ERROR* record) override;
  CCommObject* getRangeAttribute() override { return m_pRangeAndResolution.get(); }
  tHaldenRangeRecord getRangeValue() override;
  void setRangeValue(const tHaldenRangeRecord& range) override;
  int16_t reportRange() override;
  int16_t zebSetRange(int32_t state, CCommTask* task, EXE_ERROR* record) override;
  void setSampleRate(double rate) override;
  uint16_t* getSampleBuffer(uint32_t values) override;
  int16_t deleteAllCycles() override { return m_CycleQueue.deleteAll(); }
  uint32_t cycleCount() override { return m_CycleQueue.count(); }
  int16_t OnDataReceived(int32_t scopeIndex) override;

 protected:
  // The socket's candidates and the selection, without the lookups.
  int16_t selectFor(const char* socket, int32_t state, int32_t coupling, int32_t quantity, int32_t type,
                    tHaldenRangeRecord* range, int32_t* code);

  CID5000_Channel* m_pChannel = nullptr;
  char m_Socket[34] = {};
  ZEB_DMM_RESULT m_Result{};
  ZEB_DMM m_Table{};
  std::vector<uint16_t> m_Samples;
  CCycleQueue m_CycleQueue;
  CGDIMutex m_ValueMutex;
  // Set once the creation succeeded, cleared when the deletion begins; the
  // members stay until the object goes, after the threads that reached
  // the channel have left it.
  std::atomic<bool> m_bReady{false};
};

class CID5000_Channel final : public CXmFuncObject<CDCD_ID5000_Channel> {
 public:
  explicit CID5000_Channel(CVD5000_xm* vd);
  ~CID5000_Channel() override;

  void* GetInitData() override { return &m_CreateParam; }
  // Null create parameters: CALL_NOTEXE.
  int16_t CreateFunction(void* createParam, CCommTask* task, EXE_ERROR* record) override;

 private:
  CVD5000_xm* m_pXmVD;
};
