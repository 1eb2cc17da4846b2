// TessinA reply frames as they come off the serial line: the input names the
// command, the payload length the driver expects (0: the command's normal
// one), the job counter of the request, then the reply's bytes. They go
// through the reply checks in the order the connection runs them, into a
// buffer of exactly the connection's size, and an accepted reply through
// every decoder that fits its payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeviceErrorCode.h"
#include "TessinFrame.h"

namespace {

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void DecodeEverything(const uint8_t* payload, uint16_t length) {
  if (length >= kStateReplyLength) {
    TessinStateReply reply;
    DecodeStateReply(payload, reply);
  }
  if (length >= kValueReplyLength) {
    TessinValueReply reply;
    DecodeValueReply(payload, reply);
  }
  if (length >= kExtValueReplyLength) {
    TessinExtValueReply reply;
    DecodeExtValueReply(payload, reply);
  }
  if (length >= kSelftestReplyLength) {
    TessinSelftestReply reply;
    DecodeSelftestReply(payload, reply);
  }
  if (length >= kDiodeReplyLength) {
    TessinDiodeReply reply;
    DecodeDiodeReply(payload, reply);
  }
  if (length >= kIdReplyLength) {
    TessinIdReply reply;
    DecodeIdReply(payload, reply);
    Require(std::strlen(reply.calibrationDevice) < sizeof(reply.calibrationDevice));
  }
  if (length >= kSaerReplyLength) {
    DecodeWordReply(payload);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) {
    return 0;
  }
  const uint8_t command = data[0];
  const uint16_t expected = data[1] != 0 ? data[1] : TessinReplyLength(command);
  const uint8_t jobCounter = data[2];
  const uint8_t* reply = data + 3;
  const size_t replySize = size - 3;
  if (expected == 0) {
    return 0;
  }

  // The connection's receive buffer: room for the expected frame, 0xFF first.
  std::vector<uint8_t> buffer(expected + kTessinFrameOverhead, 0xFF);
  if (replySize < kTessinHeaderSize) {
    return 0;
  }
  std::memcpy(buffer.data(), reply, kTessinHeaderSize);
  const TessinReplyHeader header = TessinCheckReplyHeader(buffer.data(), expected);
  Require(kTessinHeaderSize + header.bodyBytes <= buffer.size());
  const size_t available = replySize - kTessinHeaderSize;
  const uint32_t received =
      available < header.bodyBytes ? static_cast<uint32_t>(available) : header.bodyBytes;
  std::memcpy(buffer.data() + kTessinHeaderSize, reply + kTessinHeaderSize, received);

  const DeviceErrorCode result = TessinCheckReplyBody(buffer.data(), header, received, command, jobCounter);
  if (result == eecNO_ERROR) {
    Require(!header.errorReply && header.length == expected);
    DecodeEverything(buffer.data() + kTessinHeaderSize, expected);
  } else {
    // A frame-layer code, or the code byte of an error reply.
    Require((result >= eecGDI_CRC8 && result <= eecGDI_COMMAND) || (header.errorReply && result < 256));
  }
  return 0;
}
