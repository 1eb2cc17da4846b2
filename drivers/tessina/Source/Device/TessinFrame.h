// The TessinA serial frame on bytes alone: CRC-8, the request header, the
// ordered checks of a reply and the decoders of the reply records. The
// connection does the I/O around them; the fuzz target and the simulator
// use them directly.
//
// Frame (both directions, n = payload length, n + 5 bytes):
//   0      request: command id + 0x80; reply: the command id
//   1      job counter (the reply echoes the request's)
//   2..3   n, big-endian
//   4..    payload
//   4 + n  CRC-8/MAXIM over bytes 0 to 3 + n
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeviceErrorCode.h"

inline constexpr uint32_t kTessinFrameOverhead = 5;
inline constexpr uint32_t kTessinHeaderSize = 4;

// The command ids.
enum : uint8_t {
  CMD_RESET = 0x00,
  CMD_REQUESTSTATE = 0x03,
  CMD_REQUESTID = 0x04,
  CMD_PREPARESTATE = 0x06,
  CMD_FINISHSTATE = 0x07,
  CMD_ABORTPROC = 0x08,
  CMD_STOPPROC = 0x09,
  CMD_STARTPROC = 0x0A,
  CMD_GETVALUE = 0x0B,
  CMD_VCONTROL = 0x0C,
  CMD_HCONTROL = 0x0D,
  CMD_GETSAERVALUE = 0x15,
  CMD_GETEXTVALUE = 0x1A,
  CMD_GETSELFTESTVALUE = 0x1B,
  CMD_ICONTROL = 0x20,
  CMD_OHMCONTROL = 0x21,
  CMD_SAER_CONTROL = 0x23,
  CMD_GETDIODERESULT = 0x24,
  CMD_STARTCALIBRATION = 0x25,
  CMD_GETSAERVALUE_EX = 0x26,
  CMD_COUNTINUOUS_MEASUREMENT = 0x31,
};

// Payload lengths of the normal replies.
enum : uint16_t {
  kStatusReplyLength = 1,
  kStateReplyLength = 6,
  kIdReplyLength = 52,
  kValueReplyLength = 12,
  kSaerReplyLength = 2,
  kExtValueReplyLength = 20,
  kSelftestReplyLength = 16,
  kDiodeReplyLength = 11,
};

// The name of a command as the log writes it ("CMD_RESET", ...); null for
// an id that is no command.
const char* TessinCommandName(uint8_t command);
// The payload length of a command's normal reply; 0 for an unknown id.
uint16_t TessinReplyLength(uint8_t command);

// CRC-8/MAXIM (reflected 0x8C, initial 0, no final XOR), byte-wise through
// a 256-entry table.
uint8_t TessinCrc8(const uint8_t* data, size_t length, uint8_t crc = 0);

// Writes header and CRC around a payload that lies at frame + 4: byte 0 the
// given first byte, byte 1 the job counter, bytes 2 and 3 the length.
void TessinSealFrame(uint8_t* frame, uint8_t firstByte, uint8_t jobCounter, uint16_t payloadLength);

// Decodes an IEEE 754 double stored most significant byte first.
double DecodeDoubleBE(const uint8_t* bytes);

// What the reply header asks for (checks of step 4).
struct TessinReplyHeader {
  uint16_t length = 0;          // L, the reply's length field
  bool errorReply = false;      // L = 1 where a longer reply is expected
  DeviceErrorCode pending = 0;  // 264 shorter, 265 longer than expected
  uint32_t bodyBytes = 0;       // payload and CRC to read: min(L, e) + 1
};
TessinReplyHeader TessinCheckReplyHeader(const uint8_t* header, uint16_t expectedLength);

// The checks after the body was read, in their order: a pending length
// error, a short body (263), the CRC (262), the command (267), the job
// counter (266); an error reply answers its code byte (263 when that is 0).
// `frame` holds the header and `received` body bytes.
DeviceErrorCode TessinCheckReplyBody(const uint8_t* frame, const TessinReplyHeader& header, uint32_t received,
                                     uint8_t command, uint8_t jobCounter);

// Decoded replies. "word" fields hold one reply byte each.
struct TessinStateReply {
  uint32_t byte0;
  uint32_t errorCode;
  uint32_t deviceMode;
  uint32_t subState;
  uint32_t button;
  uint32_t selftestResult;
};

// Bits of the measurement mask of the value replies.
enum TessinMeasurementMask : uint32_t {
  kMaskError = 0x01,      // internal error of the measurement
  kMaskAborted = 0x02,    // aborted, or the button released too early
  kMaskConverged = 0x20,  // the value has settled
  kMaskUnderflow = 0x40,
  kMaskOverflow = 0x80,
};

struct TessinValueReply {
  uint32_t byte0;
  uint32_t valueInfo;
  uint32_t measurementMask;
  uint32_t errorCode;
  double value;
};

struct TessinExtValueReply {
  uint32_t byte0;
  uint32_t valueInfo;
  uint32_t measurementMask;
  uint32_t errorCode;
  double voltage;
  double current;
};

struct TessinSelftestReply {
  uint32_t subTestsDone;
  uint32_t subTestValue;
  double value;
};

struct TessinDiodeReply {
  uint8_t measurementMask;
  uint32_t errorCode;
  uint32_t diodeState;  // 0 forward, 1 reverse, 2 short circuit, 3 open circuit
  double voltage;
};

struct TessinIdReply {
  uint32_t deviceId;           // 0x3C51 Tessin, 0x3C52 TessinA
  uint16_t bootloaderVersion;  // high byte major
  uint16_t firmwareVersion;    // high byte major
  uint16_t firmwareChecksum;
  uint16_t serialNumber;
  uint16_t productionYear;
  uint16_t productionDayMonth;  // high byte day
  uint16_t calibrationYear;
  uint16_t calibrationDayMonth;  // high byte day
  uint16_t calibrationCount;     // high byte factory, low byte field
  char calibrationDevice[32];    // at most 31 characters, NUL-terminated
};

// Each decoder reads exactly the normal reply length of its command.
void DecodeStateReply(const uint8_t* payload, TessinStateReply& reply);
void DecodeValueReply(const uint8_t* payload, TessinValueReply& reply);
void DecodeExtValueReply(const uint8_t* payload, TessinExtValueReply& reply);
void DecodeSelftestReply(const uint8_t* payload, TessinSelftestReply& reply);
void DecodeDiodeReply(const uint8_t* payload, TessinDiodeReply& reply);
void DecodeIdReply(const uint8_t* payload, TessinIdReply& reply);
uint16_t DecodeWordReply(const uint8_t* payload);
