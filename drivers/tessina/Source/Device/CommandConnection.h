// The TessinA device's serial line: the standard extension's serial
// interface, one request frame written and one reply frame read back per
// command, on the calling thread, under the device mutex.
#pragma once

#include <cstdint>
#include <string>

#include "Connection.h"
#include "DeviceErrorCode.h"
#include "GdiLog.h"
#include "TessinFrame.h"

// The 24-byte record the serial port is opened with: 115200 baud, 8 data
// bits, then settings of the extension passed as they are.
struct TessinSerialSettings {
  uint32_t baudRate;
  uint32_t dataBits;
  uint32_t reserved[3];
  uint8_t mode;
  uint8_t unset[3];
};
static_assert(sizeof(TessinSerialSettings) == 24);

class CCommandConnection : public CConnection {
 public:
  CCommandConnection(CDevice* device, CGDIError* errorObject, CTessinLogs& logs);
  ~CCommandConnection() override;

  // "ksv_paext_std_433", "GDI_COM:3.0".
  int16_t InitiateSerialExtension(CCommTask* task, EXE_ERROR* record);
  // Opens "COM<port>"; a failed open is closed again and recorded.
  int16_t OpenSerialConnection(uint32_t port, CCommTask* task, EXE_ERROR* record);

  // A successful open or reopen starts the job counter afresh.
  int16_t OnOpened(bool opened, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnClosing(bool opened, CCommTask* task, EXE_ERROR* record) override;

  // Room for a payload of n bytes in a frame (n + 5); the payload area
  // (buffer + 4), or null when the buffer could not grow (it is freed then).
  uint8_t* ReallocateSendBuffer(uint16_t payloadLength);
  uint8_t* ReallocateReceiveBuffer(uint16_t payloadLength);

  // Clears the line, then writes all bytes (1000 ms).
  DeviceErrorCode SendData(const uint8_t* bytes, uint32_t length);
  // Reads exactly `length` bytes (2000 ms); `received` counts them also
  // after a time-out.
  DeviceErrorCode ReceiveData(uint8_t* buffer, uint32_t length, uint32_t* received);
  // "0xHH " per byte, in one text the library shares (each dump overwrites it).
  static const char* HexDump(const uint8_t* bytes, uint32_t length);

  // Sends the frame whose payload the caller wrote behind the send buffer's
  // header, with the next job counter.
  DeviceErrorCode WriteFrame(uint8_t command, uint16_t payloadLength);
  // Reads and checks the reply of `command` with `expectedLength` payload
  // bytes; on 0, `payload` addresses it in the receive buffer (valid until
  // the next frame), else it is null.
  DeviceErrorCode ReadFrame(uint8_t command, uint16_t expectedLength, const uint8_t** payload);
  // A command without payload, and one with a payload byte, whose reply is
  // one status byte.
  DeviceErrorCode ExecuteCommand(uint8_t command, uint32_t& status);
  DeviceErrorCode ExecuteByteCommand(uint8_t command, uint8_t value, uint32_t& status);

  // The commands. A status is written only on success; a record is left as
  // it was on failure.
  DeviceErrorCode Reset(uint32_t& status);
  DeviceErrorCode RequestState(TessinStateReply& reply);
  DeviceErrorCode RequestId(TessinIdReply& reply);
  DeviceErrorCode PrepareState(uint8_t mode, uint32_t& status);
  DeviceErrorCode FinishState(uint32_t& status);
  DeviceErrorCode AbortProc(uint32_t& status);
  DeviceErrorCode StopProc(uint32_t& status);
  DeviceErrorCode StartProc(uint32_t& status);
  DeviceErrorCode GetValue(TessinValueReply& reply);
  DeviceErrorCode VControl(uint8_t setting, uint32_t& status);
  DeviceErrorCode HControl(uint8_t setting, uint32_t& status);
  DeviceErrorCode GetSaerValue(uint16_t& value);
  DeviceErrorCode GetExtValue(TessinExtValueReply& reply);
  DeviceErrorCode GetSelftestValue(TessinSelftestReply& reply);
  DeviceErrorCode IControl(uint8_t setting, uint32_t& status);
  DeviceErrorCode OhmControl(uint8_t setting, uint32_t& status);
  DeviceErrorCode SaerControl(uint16_t setting, uint32_t& status);
  DeviceErrorCode GetDiodeResult(TessinDiodeReply& reply);
  DeviceErrorCode StartCalibration(uint32_t& status);
  DeviceErrorCode GetSaerValueEx(uint16_t& value);
  DeviceErrorCode ContinuousMeasurement(uint32_t& status);

  uint8_t GetJobCounter() const { return m_JobCounter; }

 private:
  // Frames the command's log lines around the exchange: "called" before,
  // "finished" after with the result or, on success, the code `exchange`
  // names for the log.
  template <class Exchange>
  DeviceErrorCode RunCommand(uint8_t command, Exchange exchange);
  // A data command framed by its log lines: `decode` reads the payload on
  // success and answers the code to log.
  template <class Decode>
  DeviceErrorCode RunDataCommand(uint8_t command, Decode decode);
  // Writes the command without payload and reads its reply.
  DeviceErrorCode ExchangeData(uint8_t command, uint16_t replyLength, const uint8_t** payload);
  // Sends the payload already in the send buffer and reads a one-byte reply.
  DeviceErrorCode ExchangeStatusFrame(uint8_t command, uint16_t payloadLength, uint32_t& status);
  // A status command framed by its log lines; the status is written and
  // logged only on success.
  template <class Exchange>
  DeviceErrorCode RunStatusCommand(uint8_t command, uint32_t& status, Exchange exchange);
  DeviceErrorCode ExchangeStatus(uint8_t command, uint32_t& status);
  DeviceErrorCode ExchangeByte(uint8_t command, uint8_t value, uint32_t& status);
  uint8_t* Reallocate(uint8_t*& buffer, uint32_t& capacity, uint16_t payloadLength, const char* what);

  CTessinLogs& m_Logs;
  uint8_t* m_pSend = nullptr;
  uint32_t m_SendCapacity = 0;
  uint8_t* m_pReceive = nullptr;
  uint32_t m_ReceiveCapacity = 0;
  uint8_t m_JobCounter = 0;
};
