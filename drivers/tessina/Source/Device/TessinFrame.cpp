/*
 * Builds request frames and checks and decodes the replies. A frame is a header with first byte,
 * job counter and big-endian payload length, then the payload and a CRC-8 over everything before
 * it. A reply is checked in two steps: the header check says how many bytes to read next, and the
 * body check decides whether they can be used. The decoders take fixed offsets without a length
 * check, so they may only be given a payload that passed both for its command's reply length. The
 * only shared data are constant tables.
 */
#include "TessinFrame.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Works out the CRC-8 with the reflected polynomial 0x8C, lowest bit first, at compile time. For
// the value 1 the eight steps give 0x8C, 0x46, 0x23, 0x9D, 0xC2, 0x61, 0xBC and 0x5E, so entry 1
// is 0x5E.
constexpr std::array<uint8_t, 256> MakeCrcTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    uint8_t crc = static_cast<uint8_t>(value);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
    }
    table[value] = crc;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kCrcTable = MakeCrcTable();

uint16_t WordBE(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Each byte is widened before its shift; shifting a promoted int by 24 would run into the sign bit
// from 0x80 on.
uint32_t DWordBE(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// replyLength counts the payload of a normal reply only, without header and CRC byte, just like
// the length field in the frame.
struct TCommand {
  uint8_t id;
  const char* name;
  uint16_t replyLength;
};

// A command without an entry here has no name and a reply length of 0. Ids must be unique, because
// the search stops at the first match.
constexpr TCommand kCommands[] = {
    {CMD_RESET, "CMD_RESET", kStatusReplyLength},
    {CMD_REQUESTSTATE, "CMD_REQUESTSTATE", kStateReplyLength},
    {CMD_REQUESTID, "CMD_REQUESTID", kIdReplyLength},
    {CMD_PREPARESTATE, "CMD_PREPARESTATE", kStatusReplyLength},
    {CMD_FINISHSTATE, "CMD_FINISHSTATE", kStatusReplyLength},
    {CMD_ABORTPROC, "CMD_ABORTPROC", kStatusReplyLength},
    {CMD_STOPPROC, "CMD_STOPPROC", kStatusReplyLength},
    {CMD_STARTPROC, "CMD_STARTPROC", kStatusReplyLength},
    {CMD_GETVALUE, "CMD_GETVALUE", kValueReplyLength},
    {CMD_VCONTROL, "CMD_VCONTROL", kStatusReplyLength},
    {CMD_HCONTROL, "CMD_HCONTROL", kStatusReplyLength},
    {CMD_GETSAERVALUE, "CMD_GETSAERVALUE", kSaerReplyLength},
    {CMD_GETEXTVALUE, "CMD_GETEXTVALUE", kExtValueReplyLength},
    {CMD_GETSELFTESTVALUE, "CMD_GETSELFTESTVALUE", kSelftestReplyLength},
    {CMD_ICONTROL, "CMD_ICONTROL", kStatusReplyLength},
    {CMD_OHMCONTROL, "CMD_OHMCONTROL", kStatusReplyLength},
    {CMD_SAER_CONTROL, "CMD_SAER_CONTROL", kStatusReplyLength},
    {CMD_GETDIODERESULT, "CMD_GETDIODERESULT", kDiodeReplyLength},
    {CMD_STARTCALIBRATION, "CMD_STARTCALIBRATION", kStatusReplyLength},
    {CMD_GETSAERVALUE_EX, "CMD_GETSAERVALUE_EX", kSaerReplyLength},
    {CMD_COUNTINUOUS_MEASUREMENT, "CMD_COUNTINUOUS_MEASUREMENT", kStatusReplyLength},
};

const TCommand* FindCommand(uint8_t id) {
  for (const TCommand& command : kCommands) {
    if (command.id == id) {
      return &command;
    }
  }
  return nullptr;
}

}  // namespace

// Gives nullptr for an unknown command, so check the result before printing it.
const char* TessinCommandName(uint8_t command) {
  const TCommand* entry = FindCommand(command);
  return entry != nullptr ? entry->name : nullptr;
}

uint16_t TessinReplyLength(uint8_t command) {
  const TCommand* entry = FindCommand(command);
  return entry != nullptr ? entry->replyLength : 0;
}

// Passing the result of one call as crc of the next gives the same value as one call over the
// joined data.
uint8_t TessinCrc8(const uint8_t* data, size_t length, uint8_t crc) {
  for (size_t i = 0; i < length; ++i) {
    crc = kCrcTable[static_cast<uint8_t>(data[i] ^ crc)];
  }
  return crc;
}

// The payload must already be in place behind the header, and the buffer needs one more byte after
// it for the CRC. A length of 300 is stored as 0x01, 0x2C. The CRC comes last because it covers
// the header fields too.
void TessinSealFrame(uint8_t* frame, uint8_t firstByte, uint8_t jobCounter, uint16_t payloadLength) {
  frame[0] = firstByte;
  frame[1] = jobCounter;
  frame[2] = static_cast<uint8_t>(payloadLength >> 8);
  frame[3] = static_cast<uint8_t>(payloadLength);
  frame[kTessinHeaderSize + payloadLength] = TessinCrc8(frame, kTessinHeaderSize + payloadLength);
}

// Collects the bytes by value, so neither the byte order of the host nor the alignment of the
// source matters. The bytes 3F F0 followed by six zeros give 1.0.
double DecodeDoubleBE(const uint8_t* bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    bits = (bits << 8) | bytes[i];
  }
  return std::bit_cast<double>(bits);
}

// With 12 bytes expected, a length of 1 is an error reply with 2 body bytes, 5 is too short with
// 6, and 20 is too long with 13. If 1 byte is expected, a length of 1 is a normal reply.
TessinReplyHeader TessinCheckReplyHeader(const uint8_t* header, uint16_t expectedLength) {
  TessinReplyHeader checked;
  checked.length = WordBE(header + 2);
  if (checked.length < expectedLength) {
    if (checked.length == 1) {
      checked.errorReply = true;
    } else {
      checked.pending = eecGDI_PACKET_TO_SHORT;
    }
  } else if (checked.length > expectedLength) {
    // Only what was expected is read; the rest stays on the line until the
    // clear before the next request.
    checked.pending = eecGDI_PACKET_TO_LONG;
  }
  // The smaller of both lengths, plus one for the CRC byte.
  checked.bodyBytes =
      static_cast<uint32_t>(checked.length < expectedLength ? checked.length : expectedLength) + 1;
  return checked;
}

DeviceErrorCode TessinCheckReplyBody(const uint8_t* frame, const TessinReplyHeader& header, uint32_t received,
                                     uint8_t command, uint8_t jobCounter) {
  // Comes first: in a reply that is too long, the last byte read is payload and not the CRC, so
  // the checks below would report the wrong cause.
  if (header.pending != eecNO_ERROR) {
    return header.pending;
  }
  if (received < header.bodyBytes) {
    return eecGDI_INVALID_PACKET;
  }
  const uint32_t payloadBytes = header.bodyBytes - 1;
  // Checked before command and job counter, so that a damaged byte shows up as a CRC error and not
  // as a reply to another request.
  if (TessinCrc8(frame, kTessinHeaderSize + payloadBytes) != frame[kTessinHeaderSize + payloadBytes]) {
    return eecGDI_CRC8;
  }
  if (frame[0] != command) {
    return eecGDI_COMMAND;
  }
  if (frame[1] != jobCounter) {
    return eecGDI_JOB_ID;
  }
  if (header.errorReply) {
    // A code byte of 0 would pass as success with no payload behind it.
    const uint8_t code = frame[kTessinHeaderSize];
    return code != 0 ? static_cast<DeviceErrorCode>(code)
                     : static_cast<DeviceErrorCode>(eecGDI_INVALID_PACKET);
  }
  return eecNO_ERROR;
}

void DecodeStateReply(const uint8_t* payload, TessinStateReply& reply) {
  reply.byte0 = payload[0];
  reply.errorCode = payload[1];
  reply.deviceMode = payload[2];
  reply.subState = payload[3];
  reply.button = payload[4];
  reply.selftestResult = payload[5];
}

void DecodeValueReply(const uint8_t* payload, TessinValueReply& reply) {
  reply.byte0 = payload[0];
  reply.valueInfo = payload[1];
  reply.measurementMask = payload[2];
  reply.errorCode = payload[3];
  reply.value = DecodeDoubleBE(payload + 4);
}

void DecodeExtValueReply(const uint8_t* payload, TessinExtValueReply& reply) {
  reply.byte0 = payload[0];
  reply.valueInfo = payload[1];
  reply.measurementMask = payload[2];
  reply.errorCode = payload[3];
  reply.voltage = DecodeDoubleBE(payload + 4);
  reply.current = DecodeDoubleBE(payload + 12);
}

void DecodeSelftestReply(const uint8_t* payload, TessinSelftestReply& reply) {
  reply.subTestsDone = DWordBE(payload);
  reply.subTestValue = DWordBE(payload + 4);
  reply.value = DecodeDoubleBE(payload + 8);
}

// Needs 11 payload bytes. The voltage starts at the odd offset 3, which the bytewise decoding
// allows.
void DecodeDiodeReply(const uint8_t* payload, TessinDiodeReply& reply) {
  reply.measurementMask = payload[0];
  reply.errorCode = payload[1];
  reply.diodeState = payload[2];
  reply.voltage = DecodeDoubleBE(payload + 3);
}

void DecodeIdReply(const uint8_t* payload, TessinIdReply& reply) {
  reply.deviceId = WordBE(payload);
  reply.bootloaderVersion = WordBE(payload + 2);
  reply.firmwareVersion = WordBE(payload + 4);
  reply.firmwareChecksum = WordBE(payload + 6);
  reply.serialNumber = WordBE(payload + 8);
  reply.productionYear = WordBE(payload + 10);
  reply.productionDayMonth = WordBE(payload + 12);
  reply.calibrationYear = WordBE(payload + 14);
  reply.calibrationDayMonth = WordBE(payload + 16);
  reply.calibrationCount = WordBE(payload + 18);
  // The payload must hold 20 bytes plus the full size of this field.
  std::memcpy(reply.calibrationDevice, payload + 20, sizeof(reply.calibrationDevice));
  // Ends the text even if the device filled the whole field; its last character is then lost.
  reply.calibrationDevice[sizeof(reply.calibrationDevice) - 1] = '\0';
}

uint16_t DecodeWordReply(const uint8_t* payload) {
  return WordBE(payload);
}
