// The xm virtual device of the Morvik driver (module 5000): its device and
// request connection, its log, and the transport of every exchange with the
// module over the one TCP stream that carries replies and unsolicited
// packets alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Connection.h"
#include "GDIMutex.h"
#include "GdiLog.h"
#include "IrList.h"
#include "Measurement.h"
#include "Morvik_Device.h"
#include "XmVD.h"
#include "XmMessage.h"
#include "XmDriverPort.h"
#include "XmTypes.h"

// The receive buffer of the listen pass: 65535 words.
inline constexpr uint32_t kXmReceiveBufferBytes = 131070;
// The firmware the driver needs: 2.006 or a later 2.x.
inline constexpr uint16_t kXmRequiredFirmware = 0x0206;

// Measurement states of the channels and of the virtual device.
enum : uint32_t { XM_MEAS_BASIC = 0, XM_MEAS_PREPARED_STREAM = 1, XM_MEAS_PREPARED_SINGLE = 2, XM_MEAS_MEASURING = 3 };
// Operations of the measurement state machine.
enum : uint32_t {
  XM_OP_SET_RANGE = 0,
  XM_OP_GET_VALUE = 1,
  XM_OP_START = 2,
  XM_OP_STOP = 3,
  XM_OP_CALIBRATE = 4,
  XM_OP_SET_FILTER = 5,
  XM_OP_PREPARE_STREAM = 6,
  XM_OP_PREPARE_SINGLE = 7,
  XM_OP_FINISH = 8,
  XM_OP_SET_COUPLING = 9,
};

class CDCD_ID5000_Channel;
class CDCD_ID5000_Device;
class CMeasChannel;

class CVD5000_xm : public CXmVD, public CXmDriverPort {
 public:
  CVD5000_xm();
  ~CVD5000_xm() override;

  void* GetVDInitData() override { return &m_InitData; }

  // The request phase of ClearAllObject: _ClearAllObjectRequest.
  int16_t ClearAllObjectExecute(CCommTask* task, EXE_ERROR* record) override {
    return _ClearAllObjectRequest(task, record);
  }

  // "Morvik_Device@TCP/IP4: a.b.c.d:port" ("Morvik_Device@" without init
  // data): virtual devices naming one endpoint share one device.
  std::string GetDeviceName(void* initData) override;
  // Keeps the init data, makes the device's error object and the device.
  int16_t CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                       EXE_ERROR* record) override;
  // The device, then its error object.
  int16_t DeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) override;
  // The request connection, connection id 0.
  int16_t _CreateDeviceConnection(CDevice* device, void* initData, CCommTask* task, EXE_ERROR* record) override;
  int16_t _CheckDeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) override;
  // The receive buffer, the program and firmware check (with the flash at
  // the factory default endpoint), the sensor information, the report
  // queue, the listen timer and the reset of every measurement.
  int16_t _Initiate(void* initData, CCommTask* task, EXE_ERROR* record) override;
  // Every channel finished, the listen timer and the report queue stopped,
  // the request connection deleted once no listen pass uses it; always 0.
  int16_t _Conclude(CCommTask* task, EXE_ERROR* record) override;
  int16_t _Abort(CCommTask* task, EXE_ERROR* record) override;
  int16_t _ClearAllObjectRequest(CCommTask* task, EXE_ERROR* record);
  int16_t _CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t _CheckFuncObjectClass(uint32_t classId, CCommTask* task, EXE_ERROR* record) override;

  CGdiLog& getLogger(int) { return m_Log; }
  // The information-report queue and the streamed measurement.
  CIrList& getIrList() { return m_IrList; }
  CMeasurement& getMeasurement() { return m_Measurement; }

  // ---- codec: in place on {capacity, valid bytes, message} ----
  // The seven header words; -32451 (recorded) below 14 bytes.
  int16_t convertGeneralMsg(CCommTask* task, EXE_ERROR* record, T_IO_BUFFER* buffer);
  // The payload, after the header is in host order (before it when
  // sending): the DMM value message (exactly 16 words) as five words and a
  // double, any other message word by word.
  int16_t convertSpecialData(CCommTask* task, EXE_ERROR* record, T_IO_BUFFER* buffer);

  // ---- transport ----
  // The request connection (connection 0 of the device), or null.
  CConnection* getRequestConnection();
  // Converts the request to wire order in place and writes it.
  int16_t transmit(CCommTask* task, EXE_ERROR* record, uint8_t* request, uint32_t timeoutMs);
  // Reads messages until the one to (task, msg) is in the buffer (its
  // capacity in words in word 0 before the call): unsolicited packets go to
  // the virtual devices that listen (dispatchOtherPacket), other replies are
  // held. (0xFFFF, 0xFFFF) is listen mode, which ends early with 0 once the
  // virtual device concludes. streamFailed (when given) tells whether a
  // failure was the stream's (a read, or no connection), not a lock's or a
  // message's.
  int16_t receive(CCommTask* task, EXE_ERROR* record, uint16_t expectedTask, uint16_t expectedMsg,
                  uint8_t* buffer, uint32_t timeoutMs, bool* streamFailed = nullptr);
  // One request and its reply, under the request mutex. The request's words
  // are in wire order afterwards. A reply shorter than the caller's buffer
  // (the length the module's catalogue gives it) is refused as FORMAT_RECV.
  int16_t transceive(CCommTask* task, EXE_ERROR* record, uint8_t* request, uint8_t* reply, uint32_t timeoutMs);
  // Holds a reply for its own reader, replacing the one held.
  int16_t moveToResponseBuffer(const uint8_t* message);
  int16_t clearResponseBuffer();
  // ReopenConnection of the request connection; the bytes read ahead of the
  // stream's readers are forgotten with it, in one step under the response
  // mutex, so that every reader starts the new connection at a fresh
  // message. The mutex's code when it cannot be had (nothing reopened).
  int16_t reopenStream(CConnection* connection, CCommTask* task, EXE_ERROR* record);
  // The held reply's header (Len 0 when none is held).
  GENERAL_MSG GetHeldResponse();

  // ---- module information and measurement states ----
  // One request with the given (task, msg) of `words` words and its reply
  // of the same length into reply (words in host order).
  int16_t retrieveVersionInfo(CCommTask* task, EXE_ERROR* record, uint16_t* reply);
  int16_t retrieveCurrentProgram(CCommTask* task, EXE_ERROR* record, uint16_t* reply);
  int16_t retrieveSensorInfo(CCommTask* task, EXE_ERROR* record, uint16_t* reply);
  // Resets the measurement of the module's three tasks and sets every
  // channel to eBasic; always 0.
  int16_t resetAllMeasStates(CCommTask* task, EXE_ERROR* record);
  // The state after the operation in the state, with the names of the
  // operation, the state and the new state ("unknown" where none); STATE
  // (-32716, not recorded) when the operation is not allowed.
  int16_t determineNewMeasState(uint32_t state, uint32_t operation, uint32_t* newState, const char** operationName,
                                const char** stateName, const char** newStateName);
  // "UNDEFINED_CHANNELSTATE[<state>]" for a state outside the table, in a
  // buffer of the calling thread that the next such name replaces.
  static const char* measStateName(uint32_t state);
  static const char* measOperationName(uint32_t operation);
  // The first function object of class 5100, or null.
  CFuncObject* getDeviceObject();
  // Its interface part, or null.
  CDCD_ID5000_Device* getDevice();
  // The effective state of the device object's eDeviceState; -32745 (not
  // recorded) without a device object.
  int16_t getDeviceState(int16_t* state);
  // False in eCommError and without a device object.
  bool getConnectionState();
  // The stored logical connector of that name: -32745 without a device
  // object, -32744 without its attribute, LOGICAL_NAME when not found (not
  // recorded).
  int16_t getLogicalConnector(const char* name, const tLogicalConnector** entry);
  // The socket of the logical connector (failures recorded with the name).
  int16_t getPhysicalByLogicalConnector(CCommTask* task, EXE_ERROR* record, const char* name, std::string& socket);
  // The first channel of exactly that name, or null.
  CMeasChannel* getChannelByName(CCommTask* task, EXE_ERROR* record, const char* name);
  // The function objects of class 5200 that are made and not going. A
  // thread other than the order thread holds a ticket of getChannelUsers()
  // for as long as it uses them.
  int16_t getAllChannels(CCommTask* task, EXE_ERROR* record, std::vector<CFuncObject*>& channels);
  CChannelUsers& getChannelUsers() { return m_ChannelUsers; }
  int16_t getChannelCount(CCommTask* task, EXE_ERROR* record, uint32_t* count);
  // Appends the channels on the socket (exact name) with the quantity (-1:
  // any), in the order of getAllChannels; none without a socket name.
  int16_t getChannelsBySocket(CCommTask* task, EXE_ERROR* record, const char* socket,
                              std::vector<CDCD_ID5000_Channel*>& channels, int16_t quantity);
  // Held while a channel is created.
  CGDIMutex& getGeneralMutex() { return m_GeneralMutex; }
  // What the virtual devices of the module share of its stream; the
  // virtual device's own without a Morvik device.
  CMorvikStream& stream();
  uint16_t getVersionWord() const { return m_VersionInfo[7]; }
  uint32_t getGlobalMeasState() const { return m_GlobalMeasState; }
  void setGlobalMeasState(uint32_t state) { m_GlobalMeasState = state; }
  bool isConnected() const { return m_bConnected; }

  // ---- listen timer ----
  int16_t startListenTimer(CCommTask* task, EXE_ERROR* record, uint32_t timeSpan);
  int16_t stopListenTimer(CCommTask* task, EXE_ERROR* record);
  static int32_t _PACB_ListenRequest(uint32_t serviceHandle, uint32_t* completionInfo);
  // One listen pass: reopens a lost link, then reads and dispatches what
  // the module sends until the read fails.
  int16_t ListenRequest();
  // The device object's connection flag set (no report) and its state
  // queued for a report.
  void markDeviceConnection(bool connected, CCommTask* task, const char* label);
  // The link is lost: device and channels marked.
  int16_t onCommError();
  // The link is back: sensor information, device and channel states, resets.
  int16_t onReconnect(CCommTask* task, EXE_ERROR* record);
  // An unsolicited packet for every virtual device that listens on the
  // module (this one too): the module's events for all of them, scope data
  // for those that measure (this one when none does). This one's result.
  int16_t dispatchOtherPacket(const uint8_t* message);
  CEventListenerSpec getListenRecord();
  // The module's calibration state (0..3, the same) and text id (0 none, 1
  // CALIB_SZ_STEP, 2 CALIB_LOW_OHM); FORMAT_RECV (recorded) for any other.
  int16_t calibState_ZuvToMt(CCommTask* task, EXE_ERROR* record, uint16_t zuvState, int16_t* state);
  int16_t textId_ZuvToMt(CCommTask* task, EXE_ERROR* record, uint16_t zuvTextId, int16_t* code);
  // eRunning or eFrozen for every channel that is neither not connected nor
  // not ready, each queued for a report; DENIED for any other status.
  int16_t setGlobalActivationStatus_Ir(CCommTask* task, EXE_ERROR* record, int16_t status);
  uint32_t getGlobalActivationStatus() const { return m_GlobalActivationStatus; }
  // The calibration state of the channels on the socket with the quantity
  // (-1: any), each queued for a report.
  int16_t signalizeCalibState(CCommTask* task, EXE_ERROR* record, const char* socket, int16_t quantity,
                              int16_t state);

  // ---- sockets and ranges ----
  // Socket id and sensor id for measuring the quantity on the socket with
  // the sensor the module reports there (presence checked when check is
  // set); SOCKET_NAME, NOCABLE or PHYS_UNIT (recorded) otherwise.
  int16_t checkConnector(CCommTask* task, EXE_ERROR* record, const char* socket, int16_t quantity, bool check,
                         int16_t* socketId, int16_t* sensorId);
  // The interval a range code covers on the socket for the quantity,
  // coupling, plugged sensor and mode (2: single values); both limits 0 on
  // a failure, which is logged and returned, not recorded.
  int16_t getFloatRange(const char* socket, int32_t mode, int16_t quantity, int16_t coupling, int16_t rangeCode,
                        double* minimum, double* maximum);
  // The range of the code into out, with the part of the request it leaves
  // uncovered and the part of it left spare.
  int16_t evaluateRange(const char* socket, int32_t mode, int16_t quantity, int16_t coupling, int16_t rangeCode,
                        const tRangeRecord* requested, tRangeRecord* out, double* uncovered, double* spare);
  // Of two candidate codes (-1: none) the one that covers the request with
  // the smallest spare part, A on a tie; RANGE when neither covers it.
  int16_t selectRange(const char* socket, int32_t mode, int16_t quantity, int16_t coupling, int16_t codeA,
                      int16_t codeB, const tRangeRecord* requested, int16_t* chosen, tRangeRecord* out);
  // The last sensor-information reply (19 words, host order).
  uint16_t getSensorWord(uint32_t index) const { return index < 19 ? m_SensorInfo[index].load() : uint16_t{0}; }

  // ---- what the shared xm objects need of the driver ----
  int16_t xmCallbackCode(EXmCallbackCode which) const override;
  bool xmLogPasses(int32_t level) override;
  void xmLogLine(int32_t level, const char* text) override;
  void* xmLogSuspend() override { return CGdiLog::SuspendBatches(); }
  void xmLogResume(void* held) override { CGdiLog::ResumeBatches(static_cast<CGdiLog::Batch*>(held)); }
  bool xmIsConnected() override { return getConnectionState(); }
  int16_t xmQueueReport(CXmReportHooks* attribute, CCommTask* task, EXE_ERROR* record) override;
  void xmWithdrawReports(CXmReportHooks* attribute) override;

  // An unsolicited packet of the module (with the response mutex held),
  // dispatched by its kind; FORMAT_RECV for any other packet.
  virtual int16_t onOtherPacket(const uint8_t* message);
  // The module's error (word 6) signalled by the first channel that can.
  int16_t onTellError(const uint8_t* message);
  // A press (word 7 not 0) toggles eRunning and eFrozen.
  int16_t onButtonPressed(const uint8_t* message);
  // A sensor (word 9) plugged in or out (word 7) on a socket (word 8).
  int16_t onSensorChanged(const uint8_t* message);
  // The current clamp opened (word 7 = 1) or closed (2).
  int16_t onIzngState(const uint8_t* message);
  // The calibration state (word 7) of a socket's channels.
  int16_t onCalibChanged(const uint8_t* message);
  // Scope data for channel n (word 9) of the measurement.
  int16_t onScopeData(const uint8_t* message);

 protected:
  // One module request of `words` words to (task, msg), data words zero,
  // and its reply into reply (capacity `words`).
  int16_t retrieve(CCommTask* task, EXE_ERROR* record, const char* method, uint16_t sendTask, uint16_t sendMsg,
                   uint16_t words, uint16_t* reply);
  // _Conclude in the API frame of the method, its failure only logged; 0.
  int16_t concludeFramed(const char* method, CCommTask* task, EXE_ERROR* record);
  int16_t flashFirmware(CCommTask* task, EXE_ERROR* record, const CXmLabel& label, uint16_t version);
  // In and out of the table by which listen ticks find the virtual device;
  // leaving waits until no tick uses it.
  void enterListenTable();
  void leaveListenTable();
  // The request connection closed (which ends a blocked listen read), the
  // listen pass waited for, the connection deleted; while other virtual
  // devices use it, the connection stays and the listen pass is woken by
  // an exchange instead.
  void dropRequestConnection(CCommTask* task, EXE_ERROR* record, const CXmLabel& label);
  // The link of every virtual device on the stream lost (each marked once).
  void markLinkLost();
  // Every virtual device on the stream whose link was lost marked connected
  // again; the first failure of their onReconnect.
  int16_t markReconnected(CCommTask* task);

  // The channels of the skeleton's registry; replaceable where a test
  // makes the query fail.
  virtual int16_t queryChannels(std::vector<CFuncObject*>& channels, CCommTask* task, EXE_ERROR* record);
  // Reads at least one byte of the stream into the buffer; the request
  // connection's synchronous read, replaceable where the bytes come from
  // elsewhere.
  virtual int16_t readStream(CConnection* connection, CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs,
                             EXE_ERROR* record);
  // Where the stream's bytes go; the request connection's write.
  virtual int16_t writeStream(CConnection* connection, CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs,
                              EXE_ERROR* record);
  // The connection the transport uses; null fails with -32755.
  virtual CConnection* streamConnection() { return getRequestConnection(); }
  // The request connection's reopen (ReopenConnection with open set);
  // replaceable where a test holds the thread right after it.
  virtual int16_t reopenConnection(CConnection* connection, CCommTask* task, EXE_ERROR* record);
  // "hx<address>::CVD5000_xm::<method>"
  CXmLabel Label(const char* method) const { return CXmLabel(this, "CVD5000_xm", method); }
  int16_t Exit(const CXmLabel& label, int16_t code, CCommTask* task);
  // Whether the buffer holds a whole header; else -32451 is recorded and
  // logged for the converter of the label.
  bool holdsHeader(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, const T_IO_BUFFER* buffer);
  // Reads until `have` reaches `need` bytes at buffer; 0, or the read's
  // failure (recorded).
  int16_t readUpTo(CConnection* connection, CCommTask* task, EXE_ERROR* record, uint8_t* buffer, uint32_t& have,
                   uint32_t need, uint32_t timeoutMs, const CXmLabel& label);

  T_XM_INIT_DATA m_InitData{};
  CGDIMutex m_GeneralMutex;
  CGDIMutex m_DestroyMutex;
  CEventListenerSpec m_ListenSpec{};
  CGdiLog m_Log;
  uint8_t* m_pReceiveBuffer = nullptr;
  uint32_t m_ReceiveBufferSize = 0;
  // The stream of a virtual device without a Morvik device.
  CMorvikStream m_OwnStream;
  // The room getChannelsBySocket lists every channel into, kept between
  // calls (it runs for each measurement cycle).
  std::mutex m_ChannelListLock;
  std::vector<CFuncObject*> m_ChannelList;
  // Written by the listen pass, read by the order thread: word by word.
  std::atomic<uint16_t> m_SensorInfo[19] = {};
  uint16_t m_VersionInfo[21] = {};
  std::atomic<uint32_t> m_GlobalActivationStatus{0};
  std::atomic<uint32_t> m_GlobalMeasState{XM_MEAS_BASIC};
  std::atomic<bool> m_bConnected{true};
  // Set by the conclusion: a listen pass then ends without calling
  // onCommError.
  std::atomic<bool> m_bConcluding{false};
  // The threads other than the order thread that use channels now, which a
  // channel's deletion waits for.
  CChannelUsers m_ChannelUsers;
  // Last: they log through m_Log until they are gone.
  CIrList m_IrList;
  CMeasurement m_Measurement;
};
