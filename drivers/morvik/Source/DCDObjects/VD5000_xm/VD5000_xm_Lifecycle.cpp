// The xm virtual device's initiation with the firmware check, its module
// information, the measurement-state table and its conclusion.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "CTCtrl.h"
#include "DITError.h"
#include "ID5000_Channel.h"
#include "ServerError.h"
#include "VD5000_xm.h"

namespace {

// In milliseconds, given to transceive with each request made here. resetAllMeasStates sends three
// requests one after another, so the waits can add up to 30 seconds there.
constexpr uint32_t kRequestTimeoutMs = 10000;
// How long a conclusion waits for another virtual device's listen pass to
// be done with an event it hands this one.
constexpr uint32_t kHandOverWaitMs = 10000;
// Class numbers under which the function objects are looked up: this one in getDeviceObject, the
// next in queryChannels.
constexpr uint32_t kDeviceClass = 5100;
constexpr uint32_t kChannelClass = 5200;

// The position is the state's number, 0 to 3, and also its row in kNextState; the two must keep
// the same order.
const char* const kStateNames[] = {"eBasic", "ePreparedForDataStream", "ePreparedForSingleData", "eMeasuring"};
// The position is the operation's number, 0 to 9, and the column in kNextState. A new operation
// needs a name here, a column there and a wider bound in measOperationName and
// determineNewMeasState.
const char* const kOperationNames[] = {"setRange",  "getValue",  "start",
                                       "stop",      "calibrate", "setFilter",
                                       "prepareForDataStream", "prepareForSingleData", "finish",
                                       "setCoupling"};
// Marks an operation that is not allowed. It must stay outside 0 to 3, which are real states.
constexpr int kNo = -1;
// The state after each operation (index as kOperationNames) in each state.
constexpr int kNextState[4][10] = {
    {0, kNo, kNo, kNo, kNo, 0, 1, 2, kNo, 0},
    {kNo, kNo, 3, kNo, 1, kNo, kNo, kNo, 0, kNo},
    {kNo, 2, kNo, kNo, 2, kNo, kNo, kNo, 0, kNo},
    {kNo, 3, kNo, 1, kNo, kNo, kNo, kNo, kNo, kNo},
};

// The endpoint the init data names, with a zero address or port taken from
// the factory default as the connection takes it.
T_XM_INIT_DATA EffectiveEndpoint(const T_XM_INIT_DATA& init, const T_XM_INIT_DATA& fallback) {
  T_XM_INIT_DATA endpoint = init;
  const bool zeroAddress = init.ucIpAddress[0] == 0 && init.ucIpAddress[1] == 0 && init.ucIpAddress[2] == 0 &&
                           init.ucIpAddress[3] == 0;
  // Address and port are replaced independently: init data with a zero address but a port of its
  // own takes just the address from the default.
  if (zeroAddress) std::memcpy(endpoint.ucIpAddress, fallback.ucIpAddress, 4);
  if (init.usPort == 0) endpoint.usPort = fallback.usPort;
  return endpoint;
}

}  // namespace

// Names of the four known states are constants. For any other number the text is built in a buffer
// that belongs to the thread, so the pointer is good only until the thread's next call with an
// unknown state.
const char* CVD5000_xm::measStateName(uint32_t state) {
  if (state < 4) return kStateNames[state];
  // Large enough for every value: 23 characters before the number, up to 10 digits, the bracket
  // and the final zero make 35.
  thread_local char undefined[40];
  std::snprintf(undefined, sizeof(undefined), "UNDEFINED_CHANNELSTATE[%" PRIu32 "]", state);
  return undefined;
}

const char* CVD5000_xm::measOperationName(uint32_t operation) {
  return operation < 10 ? kOperationNames[operation] : "unknown";
}

// Sends a request that carries nothing but its header and copies the answer word by word. The
// reply must have room for the given number of words, and that number must be at least 5, since
// words 0 to 4 are written. The reply is filled on success alone; on failure it keeps its
// contents.
int16_t CVD5000_xm::retrieve(CCommTask* task, EXE_ERROR* record, const char* method, uint16_t sendTask,
                             uint16_t sendMsg, uint16_t words, uint16_t* reply) {
  const CXmLabel label = Label(method);
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  // Sizes are in 16-bit words, so 21 words need 42 bytes. Both buffers start zeroed.
  std::vector<uint8_t> request(2u * words, 0), answer(2u * words, 0);
  XmSetWord(request.data(), 0, words);
  XmSetWord(request.data(), 1, sendTask);
  XmSetWord(request.data(), 2, sendMsg);
  XmSetWord(request.data(), 3, sendTask);
  XmSetWord(request.data(), 4, sendMsg);
  // The answer's length word is set to the size of its buffer before the exchange, as
  // resetAllMeasStates does with its reply.
  XmSetWord(answer.data(), 0, words);
  const int16_t r = transceive(task, record, request.data(), answer.data(), kRequestTimeoutMs);
  if (r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : transceive failed (%d) : abort", label.c_str(), r);
    return Exit(label, SetError(r, task, record), task);
  }
  for (uint16_t i = 0; i < words; ++i) reply[i] = XmWord(answer.data(), i);
  return Exit(label, 0, task);
}

// Refreshes the stored version block only if the request succeeds. A caller's reply is filled
// either way, after a failure with the last block known, so the return code tells whether it is
// current.
int16_t CVD5000_xm::retrieveVersionInfo(CCommTask* task, EXE_ERROR* record, uint16_t* reply) {
  uint16_t words[21] = {};
  const int16_t r = retrieve(task, record, "retrieveVersionInfo", 8, 48, 21, words);
  if (r == 0) std::memcpy(m_VersionInfo, words, sizeof(m_VersionInfo));
  if (reply != nullptr) std::memcpy(reply, m_VersionInfo, sizeof(m_VersionInfo));
  return r;
}

// Nothing is stored here. After a failure the reply holds zeros, and _Initiate reads a zero in
// word 7 as running firmware, so the return code has to be checked before the words.
int16_t CVD5000_xm::retrieveCurrentProgram(CCommTask* task, EXE_ERROR* record, uint16_t* reply) {
  uint16_t words[8] = {};
  const int16_t r = retrieve(task, record, "retrieveCurrentProgram", 8, 47, 8, words);
  if (reply != nullptr) std::memcpy(reply, words, sizeof(words));
  return r;
}

// Fills the sensor table that onSensorChanged later updates word by word. If the request fails the
// table keeps its old contents, and those are what the reply gets.
int16_t CVD5000_xm::retrieveSensorInfo(CCommTask* task, EXE_ERROR* record, uint16_t* reply) {
  uint16_t words[19] = {};
  const int16_t r = retrieve(task, record, "retrieveSensorInfo", 8, 63, 19, words);
  for (uint32_t i = 0; i < 19; ++i) {
    if (r == 0) m_SensorInfo[i] = words[i];
    if (reply != nullptr) reply[i] = m_SensorInfo[i];
  }
  return r;
}

// Gives the module over to the flash program: the connection is closed, the program runs over a
// connection object of its own, and the stream is then reopened. A failure in one step skips the
// rest, so after a failed flash the connection stays closed.
int16_t CVD5000_xm::flashFirmware(CCommTask* task, EXE_ERROR* record, const CXmLabel& label, uint16_t version) {
  const char* l = label.c_str();
  CConnection* connection = getRequestConnection();
  if (connection == nullptr) return SetError(GDIERROR_RUN_CONEC_ERR, task, record);
  if (int16_t r = connection->CloseConnection(task, record); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CloseConnection() failed (%d) : abort", l, r);
    return SetError(r, task, record);
  }
  // The flash runs with this virtual device's device and error object.
  CMorvik_UpdateConnection update("FlashProgram", 99, GetDevice(), 0);
  update.SetLog(&m_Log);
  if (int16_t r = update.StartFlashProgram(task, record, version); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : StartFlashProgram() failed (%d) : abort", l, r);
    return SetError(r, task, record);
  }
  if (int16_t r = reopenStream(connection, task, record); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : ReopenConnection() failed (%d) : abort", l, r);
    return SetError(r, task, record);
  }
  return 0;
}

// Brings the virtual device up in a fixed order: receive buffer, endpoint, firmware check with at
// most one flash, sensor table, report queue, listen timer, reset of the measurement states. Each
// step relies on those before it, and every return goes through finish.
int16_t CVD5000_xm::_Initiate(void* initData, CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("_Initiate");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "===API===========================");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  // Sole way out of the method. It registers with the stream only after complete success, so no
  // other listen pass hands events to a half-initiated device; after a failure it takes this
  // object's log away from the device.
  auto finish = [&](int16_t code) {
    if (code == 0) {
      // From now on the module's events reach this virtual device whichever
      // listen pass on the module reads them.
      stream().addListener(this);
    } else if (auto* device = dynamic_cast<CMorvik_Device*>(GetDevice()); device != nullptr) {
      // The skeleton takes the device away without a conclusion.
      device->ReleaseLog(&m_Log);
    }
    Exit(label, code, task);
    XM_LOG(&m_Log, XM_LOG_TRACE, "===API-END=======================");
    return code;
  };
  // _Conclude sets this flag, so it is cleared here for an object that is initiated again.
  m_bConcluding = false;
  if (initData == nullptr) return finish(SetError(GDIERROR_CALL_NOTEXE, task, record));
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, kXmReceiveBufferBytes));
  if (buffer == nullptr) {
    const int16_t r = SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : malloc failed : abort(%d)", l, r);
    return finish(r);
  }
  // The old buffer goes only once the new one is there; a failed allocation leaves it in place. On
  // a first initiation the pointer is expected to be null, which free accepts.
  std::free(m_pReceiveBuffer);
  m_pReceiveBuffer = buffer;
  m_ReceiveBufferSize = kXmReceiveBufferBytes;

  T_XM_INIT_DATA init{};
  // Works on a copy, so the caller's data are neither changed nor required to be aligned.
  std::memcpy(&init, initData, sizeof(init));
  T_XM_INIT_DATA factory{};
  std::string setting;
  const bool haveDefault = GetMorvikDefaultEndpoint(factory, &setting);
  // A malformed setting is fatal only if the init data leave something to the default; complete
  // init data go on without it.
  if (NeedsMorvikDefaultEndpoint(init) && !haveDefault) {
    ReportMalformedMorvikEndpoint(&m_Log, l, setting);
    return finish(SetError(GDIERROR_EXE_AE_DOM_ERROR, task, record));
  }
  // Used here for the comparison that decides whether flashing is allowed.
  const T_XM_INIT_DATA endpoint = EffectiveEndpoint(init, factory);
  // Without a default endpoint (a malformed setting) the module is not at
  // it, and nothing is flashed.
  const bool atFactoryDefault = haveDefault && std::memcmp(&endpoint, &factory, sizeof(endpoint)) == 0;

  uint16_t program[8] = {};
  if (int16_t r = retrieveCurrentProgram(task, record, program); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CVD5000_xm::retrieveCurrentProgram() failed (%d) : abort", l, r);
    return finish(SetError(r, task, record));
  }
  // Limits the loop to one flash. A module that still has the wrong version afterwards ends the
  // initiation with the version error, where it would otherwise be flashed over and over.
  bool flashed = false;
  // Runs at most twice: the first round accepts the firmware or flashes it, the second checks the
  // result.
  for (;;) {
    // Nonzero means that the firmware is not running. The program words are fetched before the
    // loop and again after a flash, so they are current in both rounds.
    if (program[7] != 0) {
      const int16_t r = SetError(XM_ERR_FIRMWARE_NOT_RUN, task, record);
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : firmware doesn't run : abort with (%d)", l, r);
      return finish(r);
    }
    if (int16_t r = retrieveVersionInfo(task, record, nullptr); r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CVD5000_xm::retrieveVersionInfo() failed (%d) : abort", l, r);
      return finish(SetError(r, task, record));
    }
    // Elsewhere than at the factory default endpoint the module is taken as
    // it is: its version is known, nothing is flashed.
    if (!atFactoryDefault) break;
    const uint16_t version = m_VersionInfo[7];
    // The high byte is the main version, the low byte the subversion. 0x0206 and 0x0210 pass,
    // 0x0205 and 0x0300 do not: a newer main version is refused just like an older one.
    if ((version >> 8) == 2 && (version & 0xFF) >= 6) {
      XM_LOG(&m_Log, XM_LOG_INFO, "     %s : version check ok : FW version=hx%04x , required=hx%04x", l, version,
             kXmRequiredFirmware);
      break;
    }
    // The text joins the version found and the one required; a found version of 0x0205 appears as
    // 2.005 before the @ sign.
    const int16_t wrong = SetErrorText(XM_ERR_WRONG_FIRMWARE, task, record, "%d.%03d@%d.%03d", version >> 8,
                                       version & 0xFF, kXmRequiredFirmware >> 8, kXmRequiredFirmware & 0xFF);
    if (flashed) return finish(wrong);
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : wrong FW version=hx%04x , required=hx%04x: call flash program ...", l,
           version, kXmRequiredFirmware);
    if (int16_t r = flashFirmware(task, record, label, kXmRequiredFirmware); r != 0) return finish(r);
    flashed = true;
    if (int16_t r = retrieveCurrentProgram(task, record, program); r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CVD5000_xm::retrieveCurrentProgram() failed (%d) : abort", l, r);
      return finish(SetError(r, task, record));
    }
  }
  if (int16_t r = retrieveSensorInfo(task, record, nullptr); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CVD5000_xm::retrieveSensorInfo() failed (%d) : abort", l, r);
    return finish(SetError(r, task, record));
  }
  // The report queue starts before the listen timer and the state reset, since both the module's
  // events and the reset push attributes into it. IsError lets warnings pass here and in the next
  // two steps.
  if (int16_t r = m_IrList.startAsync(task, record); IsError(r)) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CIrList::startAsync failed (%d) : abort", l, r);
    return finish(SetError(r, task, record));
  }
  if (int16_t r = startListenTimer(task, record, 1000); IsError(r)) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : startListenTimer failed (%d) : abort", l, r);
    return finish(SetError(r, task, record));
  }
  if (int16_t r = resetAllMeasStates(task, record); IsError(r)) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : resetAllMeasStates failed (%d) : abort", l, r);
    return finish(SetError(r, task, record));
  }
  return finish(0);
}

// Sends the reset to three tasks of the module and then sets the channels to match. It is done as
// far as it can be: a task or channel that fails is logged, the others still get their turn, and
// the result is 0 in any case.
int16_t CVD5000_xm::resetAllMeasStates(CCommTask* task, EXE_ERROR*) {
  const CXmLabel label = Label("resetAllMeasStates");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  // Keeps the channels whole while the list made below is in use, as onOtherPacket does.
  CChannelUse use(m_ChannelUsers);
  for (uint16_t moduleTask : {uint16_t{6}, uint16_t{3}, uint16_t{5}}) {
    // 14 bytes are the 7 words announced in the header and in the reply's length word.
    uint8_t request[14] = {}, reply[14] = {};
    XmSetRequestHeader(request, 7, moduleTask, 61);
    XmSetWord(reply, 0, 7);
    // Since the error is ignored, it goes into a scratch record that is reset at once; the pointer
    // to the caller's record is not even named.
    EXE_ERROR scratch{};
    const int16_t r = transceive(task, &scratch, request, reply, kRequestTimeoutMs);
    ResetGDIError(&scratch);
    if (IsError(r)) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : transceive failed (%d) : ignore and continue", l, r);
      continue;
    }
    // The exchange itself worked; the last word of the reply carries the module's own verdict,
    // which may be an error or just a warning.
    const int16_t server = errorCode_ZuvToMt(XmWord(reply, 6));
    if (IsError(server)) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : server error received (%d) : ignore and continue", l, server);
    } else if (server != 0) {
      XM_LOG(&m_Log, XM_LOG_WARN, "     %s : server warning received (%d) : continue", l, server);
    }
  }
  std::vector<CFuncObject*> channels;
  // getAllChannels empties the list when it fails, so the loop below then has nothing to do.
  if (int16_t r = getAllChannels(task, nullptr, channels); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : VD::getAllChannels() failed (%d) : ignore and continue", l, r);
  }
  for (CFuncObject* object : channels) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    if (channel == nullptr) continue;
    if (int16_t r = channel->setMeasState(task, nullptr, XM_MEAS_BASIC, true); r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : setMeasState failed (%d - %s) : ignore and retry on next channel", l, r,
             task != nullptr ? task->GetErrorText().c_str() : "");
    }
    if (morvik::CID5200_ARO_calibrationState* calibration = channel->getCalibrationState();
        calibration != nullptr) {
      // 0 is also what onSensorChanged sets for a channel that is no longer connected.
      calibration->setValue(0);
      m_IrList.push(task, nullptr, calibration);
    }
  }
  return Exit(label, 0, task);
}

// Only looks the transition up and reports it; the caller has to apply the new state. All output
// pointers may be null. On a refusal newState is not written, and the return value is
// XM_ERR_STATE.
int16_t CVD5000_xm::determineNewMeasState(uint32_t state, uint32_t operation, uint32_t* newState,
                                          const char** operationName, const char** stateName,
                                          const char** newStateName) {
  const char* label = "CVD5000_xm::determineNewMeasState";
  const char* op = measOperationName(operation);
  const char* current = measStateName(state);
  if (operationName != nullptr) *operationName = op;
  if (stateName != nullptr) *stateName = current;
  // Preset, so that both refusals leave a printable name.
  if (newStateName != nullptr) *newStateName = "unknown";
  // Has to come before the table is indexed: it has 4 rows and 10 columns.
  if (state > 3 || operation > 9) {
    XM_LOG(&m_Log, XM_LOG_ERROR,
           "     %s : operation '%s' not possible in global measurement state '%s' : abort (%d)", label, op, current,
           XM_ERR_STATE);
    return XM_ERR_STATE;
  }
  // A streaming run reads like this: prepareForDataStream (6) in state 0 gives 1, start (2) in 1
  // gives 3, stop (3) in 3 gives 1 and finish (8) in 1 gives 0. Operation start in state 0 gives
  // kNo and is refused.
  const int next = kNextState[state][operation];
  if (next == kNo) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : operation '%s' not possible in measurement state '%s' : abort", label, op,
           current);
    return XM_ERR_STATE;
  }
  if (newState != nullptr) *newState = static_cast<uint32_t>(next);
  if (newStateName != nullptr) *newStateName = kStateNames[next];
  return 0;
}

// The unfiltered query: it may also return channels that are not ready. Use getAllChannels for a
// list to work with.
int16_t CVD5000_xm::queryChannels(std::vector<CFuncObject*>& channels, CCommTask* task, EXE_ERROR* record) {
  return GetAllFuncObjects(kChannelClass, channels, task, record);
}

// Replaces the contents of the vector with the channels that are ready at this moment. The task
// may be null. On failure the vector is empty, which lets callers that ignore the error loop over
// it all the same.
int16_t CVD5000_xm::getAllChannels(CCommTask* task, EXE_ERROR* record, std::vector<CFuncObject*>& channels) {
  channels.clear();
  CCommTask own(Placeholder_Call);
  // The query gets a task in any case, if need be a local one that ends with this call.
  if (task == nullptr) task = &own;
  if (int16_t r = queryChannels(channels, task, record); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : GetAllFuncObjects(eFOID5000_Channel) failed (%d) : abort (%d)",
           Label("getAllChannels").c_str(), r, r);
    channels.clear();
    return SetError(r, task, record);
  }
  // A channel that is still being made or already going is nobody's.
  std::erase_if(channels, [](CFuncObject* object) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    return channel == nullptr || !channel->isReady();
  });
  return 0;
}

int16_t CVD5000_xm::getChannelCount(CCommTask* task, EXE_ERROR* record, uint32_t* count) {
  std::vector<CFuncObject*> channels;
  const int16_t r = getAllChannels(task, record, channels);
  if (r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getAllChannel failed (%d) : abort (%d)", "CVD5000_xm::getChannelCount", r,
           r);
    if (count != nullptr) *count = 0;
    return SetError(r, task, record);
  }
  if (count != nullptr) *count = static_cast<uint32_t>(channels.size());
  return 0;
}

// FirstOfClass returns 0 when it finds an object; any other result is passed on as null.
CFuncObject* CVD5000_xm::getDeviceObject() {
  CFuncObject* device = nullptr;
  return GetOwnFuncControl().FirstOfClass(kDeviceClass, device) == 0 ? device : nullptr;
}

// Parts from the connection in one of two ways. If other virtual devices share it, it stays open
// and this one only gets its listen pass out; otherwise it is closed and deleted. Both ways wait
// on m_DestroyMutex before going on.
void CVD5000_xm::dropRequestConnection(CCommTask* task, EXE_ERROR* record, const CXmLabel& label) {
  auto* device = dynamic_cast<CMorvik_Device*>(GetDevice());
  if (device == nullptr) return;
  uint32_t users = 0;
  // If the count cannot be had, the device is treated as having no other users, and the connection
  // is closed.
  if (device->GetVDCount(users) == 0 && users > 1) {
    // The connection is the device's, and the other virtual devices go on
    // with it. This one's listen pass, when it is the one that reads, is
    // woken by a reply of the module instead, and leaves at its next
    // message (it sees the conclusion).
    if (device->getStream().listening() == this) {
      // The answer is of no interest and its error is dropped; the request is made for the traffic
      // it causes.
      uint16_t program[8] = {};
      EXE_ERROR scratch{};
      retrieveCurrentProgram(task, &scratch, program);
      ResetGDIError(&scratch);
    }
    // Locking and unlocking at once is a wait: it lasts until the listen pass has given the mutex
    // back. Nothing is protected afterwards.
    if (m_DestroyMutex.Lock() == 0) m_DestroyMutex.Unlock();
    return;
  }
  // Closing ends a listen read that blocks on the connection; the pass
  // then leaves (it sees the stop request) and gives the mutex back.
  if (CConnection* connection = getRequestConnection(); connection != nullptr) connection->CloseConnection(task, nullptr);
  // The same wait, here needed before the deletion below, so that the pass is not still reading
  // from a connection that is being deleted.
  if (m_DestroyMutex.Lock() == 0) m_DestroyMutex.Unlock();
  // The device logs its deletion of the connection into this virtual
  // device's log.
  device->SetLog(&m_Log);
  EXE_ERROR scratch{};
  if (int16_t r = device->DeleteConnection(0, task, &scratch); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : DeleteConnection failed (%d=%s) : ignore", label.c_str(), r,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  ResetGDIError(&scratch);
  (void)record;
}

// Takes the virtual device down in an order that matters: channels first, while the connection
// still works, then the event sources, the report queue, the connection and finally the buffer.
// Errors are logged and do not stop the rest, so it returns 0 throughout.
int16_t CVD5000_xm::_Conclude(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("_Conclude");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  std::vector<CFuncObject*> channels;
  if (int16_t r = getAllChannels(task, nullptr, channels); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : getAllChannels() failed (%d) : ignore", l, r);
  }
  for (CFuncObject* object : channels) {
    CDCD_ID5000_Channel* channel = XmChannelOf(object);
    if (channel == nullptr) continue;
    // Finishing comes before the forced return to the basic state, and that is tried even if the
    // finish failed.
    if (int16_t r = channel->CMD_Finish(task, nullptr); r != 0)
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : CMD_Finish() failed (%d) : ignore", l, r);
    if (int16_t r = channel->setMeasState(task, nullptr, XM_MEAS_BASIC, true); r != 0)
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : setMeasState() failed (%d) : ignore", l, r);
  }
  // Set after the channels' commands and before the waits below, because a listen pass that is
  // woken looks at this flag to know that it should leave.
  m_bConcluding = true;
  // Events of the module no longer reach this virtual device.
  stream().removeListener(this, kHandOverWaitMs);
  if (int16_t r = stopListenTimer(task, nullptr); IsError(r)) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "%s : stopListenTimer failed (%s) : ignore and continue", l,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  // Cleared after the listener is removed and the timer told to stop, when both sources of new
  // reports have been dealt with.
  if (int16_t r = m_IrList.clearAndKill(task, nullptr); IsError(r)) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "%s : CIrList::clearAndKill failed (%s) : ignore and continue", l,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  dropRequestConnection(task, record, label);
  // Must follow dropRequestConnection, which may set this object's log in the device again.
  // Without the release the device would keep a pointer to a log that goes away with this object.
  if (auto* device = dynamic_cast<CMorvik_Device*>(GetDevice()); device != nullptr) device->ReleaseLog(&m_Log);
  // Comes after the wait for the listen pass in dropRequestConnection. The pointer is set to null,
  // so a second conclusion passes over this block.
  if (m_pReceiveBuffer != nullptr) {
    XmSetWord(m_pReceiveBuffer, 0, 0);
    std::free(m_pReceiveBuffer);
    m_pReceiveBuffer = nullptr;
    m_ReceiveBufferSize = 0;
  }
  XM_LOG(&m_Log, XM_LOG_TRACE, "<<-- %s (OK)", l);
  return 0;
}

// Shared body of _Abort and _ClearAllObjectRequest, which differ just in the name they log. A
// failed conclusion is logged and not handed on: the return value is 0.
int16_t CVD5000_xm::concludeFramed(const char* method, CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label(method);
  XM_LOG(&m_Log, XM_LOG_TRACE, "===API===========================");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  if (int16_t r = _Conclude(task, record); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : _Conclude failed (%d=%s) : ignore", label.c_str(), r,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  XM_LOG(&m_Log, XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  XM_LOG(&m_Log, XM_LOG_TRACE, "===API-END=======================");
  return 0;
}

int16_t CVD5000_xm::_Abort(CCommTask* task, EXE_ERROR* record) {
  return concludeFramed("_Abort", task, record);
}

int16_t CVD5000_xm::_ClearAllObjectRequest(CCommTask* task, EXE_ERROR* record) {
  return concludeFramed("_ClearAllObjectRequest", task, record);
}
