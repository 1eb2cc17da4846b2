/*
 * Turns each device command into one exchange on the serial line: the payload is placed in the
 * send buffer, WriteFrame seals and sends it under the next job counter, and ReadFrame fetches the
 * reply in two reads and has it checked against command and counter. Status commands go through
 * RunStatusCommand and data commands through RunDataCommand, both wrapped in RunCommand, which
 * logs. The two buffers and the counter are shared by all commands, so exchanges must not overlap.
 * A return of eecNO_ERROR says only that the exchange worked; what the device reported is in the
 * status or the reply record.
 */
#include "CommandConnection.h"

#include <cstring>
#include <string>

#include "CTCtrl.h"
#include "PA_API4.h"

namespace {

constexpr const char* kSerialModule = "ksv_paext_std_433";
constexpr const char* kSerialInterface = "GDI_COM:3.0";
// Limits in milliseconds for a single transfer. A command writes once and reads twice, header then
// body, so it may wait up to 1000 + 2000 + 2000 = 5000 ms; Reset adds its settle time on top.
constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr uint32_t kReadTimeoutMs = 2000;
constexpr uint32_t kResetSettleMs = 2000;

}  // namespace

CCommandConnection::CCommandConnection(CDevice* device, CGDIError* errorObject, CTessinLogs& logs)
    : CConnection("Tessin[A]_Connection", 0, device, errorObject, false), m_Logs(logs) {}

CCommandConnection::~CCommandConnection() {
  if (m_pSend != nullptr) {
    GetPA().os_free(m_pSend);
  }
  if (m_pReceive != nullptr) {
    GetPA().os_free(m_pReceive);
  }
}

int16_t CCommandConnection::InitiateSerialExtension(CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CCommandConnection::InitiateSerialExtension";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_PROTOC, kName, task);
  int16_t result = InitiateExtension(kSerialModule, kSerialInterface, task, record);
  if (result != 0) {
    TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
               "     %s : InitiateExtension <%s::%s> failed (%d - %s) : abort", kName, kSerialModule,
               kSerialInterface, result, task->GetErrorText().c_str());
    return trace.Leave(result);
  }
  TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_INFO,
             "     %s : InitiateExtension <%s::%s> successful finished.", kName, kSerialModule,
             kSerialInterface);
  return trace.Leave(0);
}

int16_t CCommandConnection::OpenSerialConnection(uint32_t port, CCommTask* task, EXE_ERROR* record) {
  static constexpr const char* kName = "CCommandConnection::OpenSerialConnection";
  CTessinTrace trace(m_Logs, TESSIN_LAYER_PROTOC, kName, task);
  const std::string device = "COM" + std::to_string(port);
  TessinSerialSettings settings{};
  settings.baudRate = 115200;
  settings.dataBits = 8;
  settings.mode = 3;
  int16_t result = OpenConnection(true, device, &settings, sizeof(settings), task, record);
  if (result != 0) {
    // The close comes first and gets no record, so that SetError can then put the code of the
    // failed open into the caller's record. The log line below takes its text from the task and
    // therefore has to follow SetError.
    CloseConnection(task, nullptr);
    result = task->SetError(result, record);
    TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
               "     %s : OpenConnection <%s> failed (%d - %s)", kName, device.c_str(), result,
               task->GetErrorText().c_str());
    return trace.Leave(result);
  }
  TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_INFO,
             "     %s : OpenConnection <%s> successful finished.", kName, device.c_str());
  return trace.Leave(0);
}

int16_t CCommandConnection::OnOpened(bool /*opened*/, CCommTask* /*task*/, EXE_ERROR* /*record*/) {
  // WriteFrame raises the counter before using it, so the first frame after an open carries 1.
  m_JobCounter = 0;
  return 0;
}

int16_t CCommandConnection::OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) {
  return OnOpened(opened, task, record);
}

int16_t CCommandConnection::OnClosing(bool /*opened*/, CCommTask* /*task*/, EXE_ERROR* /*record*/) {
  return 0;
}

// Makes room for one frame and returns the address of its payload area. A buffer only grows: a
// 1-byte payload needs 1 + 5 = 6 bytes, and a later empty payload keeps those 6. Growth may move
// the buffer, so payload addresses handed out earlier must not be used after this call.
uint8_t* CCommandConnection::Reallocate(uint8_t*& buffer, uint32_t& capacity, uint16_t payloadLength,
                                        const char* what) {
  const uint32_t size = static_cast<uint32_t>(payloadLength) + kTessinFrameOverhead;
  if (size > capacity) {
    void* grown = buffer != nullptr ? PA_Reallocate(buffer, size) : PA_Allocate(size);
    if (grown == nullptr) {
      TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_ERROR,
                 "%s : Allocation of %s buffer of size: <%u> failed!", what,
                 std::strcmp(what, "ReallocateSendBuffer") == 0 ? "send" : "receive", size);
      // The old block is given up too, and pointer and capacity are reset together; the next call
      // then allocates afresh, and WriteFrame refuses to send from a missing buffer.
      if (buffer != nullptr) {
        GetPA().os_free(buffer);
      }
      buffer = nullptr;
      capacity = 0;
      return nullptr;
    }
    buffer = static_cast<uint8_t*>(grown);
    capacity = size;
  }
  return buffer + kTessinHeaderSize;
}

uint8_t* CCommandConnection::ReallocateSendBuffer(uint16_t payloadLength) {
  return Reallocate(m_pSend, m_SendCapacity, payloadLength, "ReallocateSendBuffer");
}

uint8_t* CCommandConnection::ReallocateReceiveBuffer(uint16_t payloadLength) {
  return Reallocate(m_pReceive, m_ReceiveCapacity, payloadLength, "ReallocateReceiveBuffer");
}

// The high nibble picks the first digit and the low nibble the second, so the bytes 3F 0A become
// "0x3F 0x0A " with a trailing space. The result points into a static string and must be used
// before the next dump, not kept.
const char* CCommandConnection::HexDump(const uint8_t* bytes, uint32_t length) {
  static std::string s_Dump;
  static const char kDigits[] = "0123456789ABCDEF";
  s_Dump.clear();
  for (uint32_t i = 0; i < length; ++i) {
    s_Dump += "0x";
    s_Dump += kDigits[bytes[i] >> 4];
    s_Dump += kDigits[bytes[i] & 0x0F];
    s_Dump += ' ';
  }
  return s_Dump.c_str();
}

DeviceErrorCode CCommandConnection::SendData(const uint8_t* bytes, uint32_t length) {
  if (!IsOpened()) {
    return eecGDI_CONNECTION_MISSING;
  }
  CGdiLog& stream = m_Logs.Layer(TESSIN_LAYER_STREAM);
  // Building the dump costs work for every byte and overwrites the shared text, so it is done only
  // when the line is wanted.
  if (stream.Accepts(TESSIN_LOG_DATA)) {
    TESSIN_LOG(m_Logs, TESSIN_LAYER_STREAM, TESSIN_LOG_DATA, "Send data call:      %s, TO: %u ms",
               HexDump(bytes, length), kWriteTimeoutMs);
  }
  // Drops bytes left from an earlier exchange, such as a reply that came after its time-out;
  // ReadFrame would otherwise take them as the start of the new reply.
  GetPA().io_clear(m_ConnectionId);
  PA_IO_RESULT transfer{0, 0};
  int16_t result = GetPA().io_write(m_ConnectionId, bytes, length, &transfer, 0, kWriteTimeoutMs);
  TESSIN_LOG(m_Logs, TESSIN_LAYER_STREAM, result != 0 ? TESSIN_LOG_ERROR : TESSIN_LOG_DATA,
             "Send data result:    RC: %hd (%s)", result, IOReturnCodeName(result));
  return IOToDeviceError(result);
}

DeviceErrorCode CCommandConnection::ReceiveData(uint8_t* buffer, uint32_t length, uint32_t* received) {
  if (!IsOpened()) {
    return eecGDI_CONNECTION_MISSING;
  }
  TESSIN_LOG(m_Logs, TESSIN_LAYER_STREAM, TESSIN_LOG_DATA, "Receive data call:   TO: %u ms", kReadTimeoutMs);
  PA_IO_RESULT transfer{0, 0};
  int16_t result = GetPA().io_read(m_ConnectionId, buffer, length, &transfer, 0, kReadTimeoutMs);
  // Bounds the reported count by the request, so the dump does not read past the bytes asked for.
  const uint32_t count = transfer.length <= length ? transfer.length : length;
  const int32_t level = result != 0 ? TESSIN_LOG_ERROR : TESSIN_LOG_DATA;
  if (m_Logs.Layer(TESSIN_LAYER_STREAM).Accepts(level)) {
    TESSIN_LOG(m_Logs, TESSIN_LAYER_STREAM, level, "Receive data result: %s, RC: %hd (%s)",
               HexDump(buffer, count), result, IOReturnCodeName(result));
  }
  if (received != nullptr) {
    // A time-out still hands over what came.
    *received = (result == 0 || result == PA_ERR_TIMEOUT) ? count : 0;
  }
  return IOToDeviceError(result);
}

DeviceErrorCode CCommandConnection::WriteFrame(uint8_t command, uint16_t payloadLength) {
  // Callers must have sized the buffer through ReallocateSendBuffer for this payload length;
  // otherwise the frame would not fit.
  if (m_pSend == nullptr || m_SendCapacity < static_cast<uint32_t>(payloadLength) + kTessinFrameOverhead) {
    return eecGDI_INTERNAL;
  }
  // Raised for each frame, even if sending then fails, so a late reply to the previous command
  // does not carry the current number. The 8-bit counter wraps from 255 to 0.
  ++m_JobCounter;
  // The request carries the command with 0x80 added, for instance 0x85 for a command 0x05, while
  // ReadFrame hands the plain command to the reply check.
  TessinSealFrame(m_pSend, static_cast<uint8_t>(command + 0x80), m_JobCounter, payloadLength);
  return SendData(m_pSend, static_cast<uint32_t>(payloadLength) + kTessinFrameOverhead);
}

DeviceErrorCode CCommandConnection::ReadFrame(uint8_t command, uint16_t expectedLength,
                                              const uint8_t** payload) {
  *payload = nullptr;
  if (ReallocateReceiveBuffer(expectedLength) == nullptr) {
    return eecGDI_INTERNAL;
  }
  // Overwrites the previous reply, so bytes the line fails to deliver do not show old content.
  std::memset(m_pReceive, 0xFF, m_ReceiveCapacity);
  uint32_t received = 0;
  // Reads the header alone, since the number of bytes to read next is worked out from it.
  DeviceErrorCode result = ReceiveData(m_pReceive, kTessinHeaderSize, &received);
  if (result != eecNO_ERROR) {
    return result;
  }
  if (received < kTessinHeaderSize) {
    return eecGDI_INVALID_PACKET;
  }
  const TessinReplyHeader header = TessinCheckReplyHeader(m_pReceive, expectedLength);
  // No verdict is taken from the header yet: the body is read first, and `header` goes on to
  // TessinCheckReplyBody, which decides together with the body count, the command and the counter.
  // From here on `received` counts body bytes only.
  result = ReceiveData(m_pReceive + kTessinHeaderSize, header.bodyBytes, &received);
  if (result != eecNO_ERROR) {
    return result;
  }
  result = TessinCheckReplyBody(m_pReceive, header, received, command, m_JobCounter);
  if (result == eecNO_ERROR) {
    *payload = m_pReceive + kTessinHeaderSize;
  }
  return result;
}

DeviceErrorCode CCommandConnection::ExchangeStatusFrame(uint8_t command, uint16_t payloadLength,
                                                        uint32_t& status) {
  DeviceErrorCode result = WriteFrame(command, payloadLength);
  const uint8_t* payload = nullptr;
  if (result == eecNO_ERROR) {
    result = ReadFrame(command, kStatusReplyLength, &payload);
  }
  if (result == eecNO_ERROR) {
    status = payload[0];
  }
  return result;
}

DeviceErrorCode CCommandConnection::ExecuteCommand(uint8_t command, uint32_t& status) {
  // Even an empty payload needs a frame buffer; before the first command there is none, and
  // WriteFrame would refuse.
  if (ReallocateSendBuffer(0) == nullptr) {
    return eecGDI_INTERNAL;
  }
  return ExchangeStatusFrame(command, 0, status);
}

DeviceErrorCode CCommandConnection::ExecuteByteCommand(uint8_t command, uint8_t value, uint32_t& status) {
  uint8_t* request = ReallocateSendBuffer(1);
  if (request == nullptr) {
    return eecGDI_INTERNAL;
  }
  // The payload must be in place before the exchange, because WriteFrame seals and sends the frame
  // in one go.
  request[0] = value;
  return ExchangeStatusFrame(command, 1, status);
}

DeviceErrorCode CCommandConnection::ExchangeData(uint8_t command, uint16_t replyLength,
                                                 const uint8_t** payload) {
  *payload = nullptr;
  if (ReallocateSendBuffer(0) == nullptr) {
    return eecGDI_INTERNAL;
  }
  DeviceErrorCode result = WriteFrame(command, 0);
  return result != eecNO_ERROR ? result : ReadFrame(command, replyLength, payload);
}

// Keeps two codes apart. The exchange's return tells whether the transfer worked and is what the
// caller gets; `logged` is what the device reported and only shapes the closing log line. If the
// transfer works and the device answers 0x59, the log line is an error naming 0x59, yet the return
// is eecNO_ERROR, so callers must look at the status too.
template <class Exchange>
DeviceErrorCode CCommandConnection::RunCommand(uint8_t command, Exchange exchange) {
  const char* name = TessinCommandName(command);
  TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, TESSIN_LOG_INFO, "Device command: \"%s\" called ...", name);
  DeviceErrorCode logged = eecNO_ERROR;
  const DeviceErrorCode result = exchange(logged);
  const DeviceErrorCode code = result != eecNO_ERROR ? result : logged;
  TESSIN_LOG(m_Logs, TESSIN_LAYER_PROTOC, code != eecNO_ERROR ? TESSIN_LOG_ERROR : TESSIN_LOG_INFO,
             "Device command: \"%s\" finished with error code: %hd \"%s\"", name, static_cast<int16_t>(code),
             DeviceErrorName(code));
  return result;
}

// The status byte serves twice, as the caller's status and as the code to log. It is collected in
// `reply` first, so a failed exchange leaves the caller's status alone.
template <class Exchange>
DeviceErrorCode CCommandConnection::RunStatusCommand(uint8_t command, uint32_t& status, Exchange exchange) {
  return RunCommand(command, [&](DeviceErrorCode& logged) {
    uint32_t reply = 0;
    DeviceErrorCode result = exchange(reply);
    if (result == eecNO_ERROR) {
      status = reply;
      logged = static_cast<DeviceErrorCode>(reply);
    }
    return result;
  });
}

DeviceErrorCode CCommandConnection::ExchangeStatus(uint8_t command, uint32_t& status) {
  return RunStatusCommand(command, status, [&](uint32_t& reply) { return ExecuteCommand(command, reply); });
}

DeviceErrorCode CCommandConnection::ExchangeByte(uint8_t command, uint8_t value, uint32_t& status) {
  return RunStatusCommand(command, status,
                          [&](uint32_t& reply) { return ExecuteByteCommand(command, value, reply); });
}

DeviceErrorCode CCommandConnection::Reset(uint32_t& status) {
  // The wait lies inside the exchange, so the closing log line appears only after the 2000 ms, and
  // the caller is blocked that long even when the command failed.
  return RunStatusCommand(CMD_RESET, status, [&](uint32_t& reply) {
    DeviceErrorCode result = ExecuteCommand(CMD_RESET, reply);
    // The device restarts after a reset, answered or not.
    GetPA().os_delay(kResetSettleMs);
    return result;
  });
}

DeviceErrorCode CCommandConnection::PrepareState(uint8_t mode, uint32_t& status) {
  return ExchangeByte(CMD_PREPARESTATE, mode, status);
}

DeviceErrorCode CCommandConnection::FinishState(uint32_t& status) {
  return ExchangeStatus(CMD_FINISHSTATE, status);
}

DeviceErrorCode CCommandConnection::AbortProc(uint32_t& status) {
  return ExchangeStatus(CMD_ABORTPROC, status);
}

DeviceErrorCode CCommandConnection::StopProc(uint32_t& status) {
  return ExchangeStatus(CMD_STOPPROC, status);
}

DeviceErrorCode CCommandConnection::StartProc(uint32_t& status) {
  return ExchangeStatus(CMD_STARTPROC, status);
}

DeviceErrorCode CCommandConnection::StartCalibration(uint32_t& status) {
  return ExchangeStatus(CMD_STARTCALIBRATION, status);
}

DeviceErrorCode CCommandConnection::ContinuousMeasurement(uint32_t& status) {
  return ExchangeStatus(CMD_COUNTINUOUS_MEASUREMENT, status);
}

// The reply length is fixed by the command, and `decode` runs only on a payload that has passed
// ReadFrame. It must copy what it needs, since the payload lies in the receive buffer and the next
// command overwrites it.
template <class Decode>
DeviceErrorCode CCommandConnection::RunDataCommand(uint8_t command, Decode decode) {
  return RunCommand(command, [&](DeviceErrorCode& logged) {
    const uint8_t* payload = nullptr;
    DeviceErrorCode result = ExchangeData(command, TessinReplyLength(command), &payload);
    if (result == eecNO_ERROR) {
      logged = decode(payload);
    }
    return result;
  });
}

// The record carries an error code of its own, which goes to the log; the caller finds it in
// `reply.errorCode`, not in the return value.
DeviceErrorCode CCommandConnection::RequestState(TessinStateReply& reply) {
  return RunDataCommand(CMD_REQUESTSTATE, [&](const uint8_t* payload) {
    DecodeStateReply(payload, reply);
    return static_cast<DeviceErrorCode>(reply.errorCode);
  });
}

// No device code is taken from this reply, so a good exchange is logged as eecNO_ERROR.
DeviceErrorCode CCommandConnection::RequestId(TessinIdReply& reply) {
  return RunDataCommand(CMD_REQUESTID, [&](const uint8_t* payload) {
    DecodeIdReply(payload, reply);
    return static_cast<DeviceErrorCode>(eecNO_ERROR);
  });
}

DeviceErrorCode CCommandConnection::GetValue(TessinValueReply& reply) {
  return RunDataCommand(CMD_GETVALUE, [&](const uint8_t* payload) {
    DecodeValueReply(payload, reply);
    return static_cast<DeviceErrorCode>(reply.errorCode);
  });
}

DeviceErrorCode CCommandConnection::GetExtValue(TessinExtValueReply& reply) {
  return RunDataCommand(CMD_GETEXTVALUE, [&](const uint8_t* payload) {
    DecodeExtValueReply(payload, reply);
    return static_cast<DeviceErrorCode>(reply.errorCode);
  });
}

DeviceErrorCode CCommandConnection::GetSelftestValue(TessinSelftestReply& reply) {
  return RunDataCommand(CMD_GETSELFTESTVALUE, [&](const uint8_t* payload) {
    DecodeSelftestReply(payload, reply);
    return static_cast<DeviceErrorCode>(eecNO_ERROR);
  });
}

DeviceErrorCode CCommandConnection::GetDiodeResult(TessinDiodeReply& reply) {
  return RunDataCommand(CMD_GETDIODERESULT, [&](const uint8_t* payload) {
    DecodeDiodeReply(payload, reply);
    return static_cast<DeviceErrorCode>(reply.errorCode);
  });
}

// `value` is assigned inside the decoder, so after a failed exchange it still holds what the
// caller put there.
DeviceErrorCode CCommandConnection::GetSaerValue(uint16_t& value) {
  return RunDataCommand(CMD_GETSAERVALUE, [&](const uint8_t* payload) {
    value = DecodeWordReply(payload);
    return static_cast<DeviceErrorCode>(eecNO_ERROR);
  });
}

DeviceErrorCode CCommandConnection::GetSaerValueEx(uint16_t& value) {
  return RunDataCommand(CMD_GETSAERVALUE_EX, [&](const uint8_t* payload) {
    value = DecodeWordReply(payload);
    return static_cast<DeviceErrorCode>(eecNO_ERROR);
  });
}

DeviceErrorCode CCommandConnection::VControl(uint8_t setting, uint32_t& status) {
  return ExchangeByte(CMD_VCONTROL, setting, status);
}

DeviceErrorCode CCommandConnection::HControl(uint8_t setting, uint32_t& status) {
  return ExchangeByte(CMD_HCONTROL, setting, status);
}

DeviceErrorCode CCommandConnection::IControl(uint8_t setting, uint32_t& status) {
  return ExchangeByte(CMD_ICONTROL, setting, status);
}

DeviceErrorCode CCommandConnection::OhmControl(uint8_t setting, uint32_t& status) {
  return ExchangeByte(CMD_OHMCONTROL, setting, status);
}

DeviceErrorCode CCommandConnection::SaerControl(uint16_t setting, uint32_t& status) {
  // The payload has 2 bytes, so this command cannot use ExchangeByte and fills the send buffer
  // itself, inside the logged exchange.
  return RunStatusCommand(CMD_SAER_CONTROL, status, [&](uint32_t& reply) {
    uint8_t* request = ReallocateSendBuffer(2);
    if (request == nullptr) {
      return static_cast<DeviceErrorCode>(eecGDI_INTERNAL);
    }
    SetWordBE(request, setting);
    return ExchangeStatusFrame(CMD_SAER_CONTROL, 2, reply);
  });
}
