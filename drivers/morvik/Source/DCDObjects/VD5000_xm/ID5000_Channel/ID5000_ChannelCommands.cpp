// The module commands of one channel: calibration (message 52, started or
// queried) and finish (message 61).
#include <cstring>

#include "CTCtrl.h"
#include "DITError.h"
#include "GdiLog.h"
#include "ID5000_Channel.h"
#include "ServerError.h"
#include "VD5000_xm.h"
#include "XmMessage.h"

namespace {

constexpr uint32_t kCommandTimeoutMs = 10000;
constexpr uint16_t kSocketURDI = 8;
constexpr uint16_t kSensorHybrid = 16;

}  // namespace

// On socket 8 the answer is 6, and becomes 7 only for a calibration while sensor word 18 of the
// device reads 16; a null device falls back to 6. On the other sockets the calibration flag plays
// no part: a prepared stream measurement gives 3, any other state 5.
uint16_t CDCD_ID5000_Channel::requestTask(bool calibration) const {
  if (m_SocketId == kSocketURDI) {
    if (!calibration) return 6;
    CVD5000_xm* vd = getXmVD();
    return vd != nullptr && vd->getSensorWord(18) == kSensorHybrid ? 7 : 6;
  }
  return getMeasState() == XM_MEAS_PREPARED_STREAM ? 3 : 5;
}

int16_t CDCD_ID5000_Channel::CMD_Calibrate(CCommTask* task, EXE_ERROR* record, int16_t* state) {
  return exchangeCalibration("CMD_Calibrate", true, task, record, state);
}

int16_t CDCD_ID5000_Channel::retrieveCalibrationState(CCommTask* task, EXE_ERROR* record, int16_t* state) {
  return exchangeCalibration("retrieveCalibrationState", false, task, record, state);
}

// Starting and querying share this exchange and differ on the wire only in word 9, 1 or 0. A
// non-zero return isn't always a failure, since a server warning or a text id comes back the same
// way after the state has been delivered.
int16_t CDCD_ID5000_Channel::exchangeCalibration(const char* method, bool start, CCommTask* task, EXE_ERROR* record,
                                                 int16_t* state) {
  const CXmLabel label = Label(method);
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, Record(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  if (getActivationStatus() == XM_ACT_NOT_CONNECTED) {
    Record(XM_ERR_NOCABLE, task, record);
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : Channel not connected : abort (%d)", l, XM_ERR_NOCABLE);
    return Exit(label, XM_ERR_NOCABLE, task);
  }
  uint8_t request[24] = {}, reply[24] = {};
  // The flag is true for a query as well, so that a query is addressed by the same rule as the
  // start.
  const uint16_t moduleTask = requestTask(true);
  XmSetRequestHeader(request, 12, moduleTask, 52);
  XmSetWord(request, 7, static_cast<uint16_t>(m_SocketId));
  XmSetWord(request, 8, static_cast<uint16_t>(m_SensorId));
  XmSetWord(request, 9, start ? 1 : 0);
  // Word 0 of the reply is preset to the buffer's size in 16-bit words: 24 bytes are 12 words, the
  // last being word 11.
  XmSetWord(reply, 0, 12);
  if (int16_t r = vd->transceive(task, record, request, reply, kCommandTimeoutMs); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : transceive failed (%d) : abort", l, r);
    return Exit(label, r, task);
  }
  auto object = GetObjectRef();
  const uint16_t serverWord = XmWord(reply, 6);
  const int16_t server = errorCode_ZuvToMt(serverWord);
  int16_t kept = 0;
  if (object->IsError(server)) {
    if (start) {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : server error received (hx%x -> %d) : abort", l, serverWord, server);
    } else {
      XM_LOG(Log(), XM_LOG_ERROR, "     %s : server error received (%d) : abort", l, server);
    }
    return Exit(label, Record(server, task, record), task);
  }
  if (server != 0) {
    XM_LOG(Log(), XM_LOG_WARN, "     %s : server warning received (%d) : continue", l, server);
    // The warning is held back instead of recorded at once, because a text id further down may
    // take its place.
    kept = server;
  }
  // Converting into a local leaves the caller's state untouched when the conversion fails.
  int16_t converted = -1;
  if (int16_t r = vd->calibState_ZuvToMt(task, record, XmWord(reply, 10), &converted); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : calibState_ZuvToMt failed (%d) : abort", l, r);
    return Exit(label, r, task);
  }
  if (state != nullptr) *state = converted;
  int16_t text = 0;
  if (int16_t r = vd->textId_ZuvToMt(task, record, XmWord(reply, 11), &text); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : textId_ZuvToMt failed (%d) : abort", l, r);
    return Exit(label, r, task);
  }
  // A text id outranks the warning, which then appears only in the log; with neither, the result
  // is 0 and nothing is recorded.
  const int16_t result = text != 0 ? text : kept;
  if (result != 0) Record(result, task, record);
  return Exit(label, result, task);
}

int16_t CDCD_ID5000_Channel::CMD_Finish(CCommTask* task, EXE_ERROR* record) {
  const CXmLabel label = Label("CMD_Finish");
  const char* l = label.c_str();
  XM_LOG(Log(), XM_LOG_TRACE, "-->> %s", l);
  CVD5000_xm* vd = getXmVD();
  if (vd == nullptr) return Exit(label, Record(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record), task);
  // 14 bytes are 7 words, so word 6, the server's code, is the last one.
  uint8_t request[14] = {}, reply[14] = {};
  XmSetRequestHeader(request, 7, requestTask(false), 61);
  XmSetWord(reply, 0, 7);
  if (int16_t r = vd->transceive(task, record, request, reply, kCommandTimeoutMs); r != 0) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : transceive failed (%d) : abort", l, r);
    return Exit(label, r, task);
  }
  const int16_t server = errorCode_ZuvToMt(XmWord(reply, 6));
  if (server == 0) return Exit(label, 0, task);
  if (GetObjectRef()->IsError(server)) {
    XM_LOG(Log(), XM_LOG_ERROR, "     %s : server error received (%d) : abort", l, server);
  } else {
    XM_LOG(Log(), XM_LOG_WARN, "     %s : server warning received (%d) : continue", l, server);
  }
  // Warnings are recorded and returned just as errors are; only the log level tells them apart.
  return Exit(label, Record(server, task, record), task);
}
