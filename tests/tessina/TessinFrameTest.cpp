// The TessinA frame on bytes alone: CRC-8, sealing, the ordered reply
// checks and the reply decoders; and the device error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceErrorCode.h"
#include "TessinFrame.h"

namespace {

// Builds a sealed reply: four header bytes (command, job, big-endian length), the payload, then
// one CRC byte. The command goes in without the 0x80 that requests add. Even an empty payload
// gives a five-byte frame.
std::vector<uint8_t> Reply(uint8_t command, uint8_t job, std::vector<uint8_t> payload) {
  std::vector<uint8_t> frame(payload.size() + kTessinFrameOverhead);
  std::copy(payload.begin(), payload.end(), frame.begin() + kTessinHeaderSize);
  // Sealing comes after the copy because the CRC covers the payload as well as the header.
  TessinSealFrame(frame.data(), command, job, static_cast<uint16_t>(payload.size()));
  return frame;
}

// The checks as the connection runs them on a frame that came whole.
DeviceErrorCode Check(const std::vector<uint8_t>& frame, uint16_t expected, uint8_t command, uint8_t job) {
  const TessinReplyHeader header = TessinCheckReplyHeader(frame.data(), expected);
  // Counts payload and CRC together. The subtraction is unsigned, so a frame shorter than the
  // header would wrap to a huge count; Reply never builds one that short.
  const uint32_t available = static_cast<uint32_t>(frame.size()) - kTessinHeaderSize;
  // Mimics a reader that stops at bodyBytes. For a three-byte payload where one byte is expected,
  // available is 4 but bodyBytes is 2, so received is 2.
  const uint32_t received = available < header.bodyBytes ? available : header.bodyBytes;
  return TessinCheckReplyBody(frame.data(), header, received, command, job);
}

TEST(TessinFrameTest, Crc8IsTheMaximCrc) {
  const std::string digits = "123456789";
  const std::string letters = "abc";
  // 0xA1 is the published check value of CRC-8/MAXIM for these nine digits. size() leaves out the
  // string's terminating zero, which would change the result.
  EXPECT_EQ(TessinCrc8(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xA1);
  EXPECT_EQ(TessinCrc8(reinterpret_cast<const uint8_t*>(letters.data()), letters.size()), 0x42);
  // With no bytes the CRC keeps its start value of zero, and the null pointer is not read.
  EXPECT_EQ(TessinCrc8(nullptr, 0), 0x00);
}

TEST(TessinFrameTest, RequestsAreSealedWithLengthAndCrc) {
  uint8_t reset[5] = {};
  TessinSealFrame(reset, CMD_RESET + 0x80, 1, 0);
  EXPECT_EQ(std::vector<uint8_t>(reset, reset + 5), (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00, 0x72}));
  // The payload byte sits at index 4 before sealing, and index 5 is left free for the CRC. Sealing
  // fills in the other five bytes around it.
  uint8_t prepare[6] = {0, 0, 0, 0, 0x02, 0};
  TessinSealFrame(prepare, CMD_PREPARESTATE + 0x80, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(prepare, prepare + 6),
            (std::vector<uint8_t>{0x86, 0x02, 0x00, 0x01, 0x02, 0x28}));
  uint8_t value[5] = {};
  TessinSealFrame(value, CMD_GETVALUE + 0x80, 1, 0);
  EXPECT_EQ(std::vector<uint8_t>(value, value + 5), (std::vector<uint8_t>{0x8B, 0x01, 0x00, 0x00, 0xE6}));
}

TEST(TessinFrameTest, ReplyChecksRunInTheirOrder) {
  auto badCrc = [](std::vector<uint8_t> frame) {
    // Flipping every bit of the last byte guarantees a mismatch with the CRC that Reply just
    // stored.
    frame.back() ^= 0xFF;
    return frame;
  };
  // Rows with two faults pin the order: CRC before command, command before job counter. A one-byte
  // reply where 12 are expected carries a device error code, so 0x59 comes back as the result;
  // where one byte is normal, the same 0x59 is plain data. The job counter is checked before such
  // an error code is believed.
  struct TCase {
    const char* what;
    std::vector<uint8_t> frame;
    uint16_t expected;
    DeviceErrorCode result;
  } cases[] = {
      {"normal one-byte reply", Reply(CMD_RESET, 3, {0x00}), 1, eecNO_ERROR},
      {"length 1 where one byte is normal", Reply(CMD_RESET, 3, {0x59}), 1, eecNO_ERROR},
      {"error reply", Reply(CMD_GETVALUE, 3, {0x59}), 12, 0x59},
      {"error reply with code 0", Reply(CMD_GETVALUE, 3, {0x00}), 12, eecGDI_INVALID_PACKET},
      {"length 0", Reply(CMD_RESET, 3, {}), 1, eecGDI_PACKET_TO_SHORT},
      {"shorter", Reply(CMD_GETVALUE, 3, {1, 2, 3}), 12, eecGDI_PACKET_TO_SHORT},
      {"longer", Reply(CMD_RESET, 3, {0, 0, 0}), 1, eecGDI_PACKET_TO_LONG},
      {"bad CRC", badCrc(Reply(CMD_RESET, 3, {0x00})), 1, eecGDI_CRC8},
      {"bad CRC and wrong command", badCrc(Reply(CMD_RESET + 1, 3, {0x00})), 1, eecGDI_CRC8},
      {"wrong command", Reply(CMD_RESET + 1, 3, {0x00}), 1, eecGDI_COMMAND},
      {"wrong command and job", Reply(CMD_RESET + 1, 4, {0x00}), 1, eecGDI_COMMAND},
      {"wrong job counter", Reply(CMD_RESET, 4, {0x00}), 1, eecGDI_JOB_ID},
      {"wrong job counter on an error reply", Reply(CMD_GETVALUE, 4, {0x59}), 12, eecGDI_JOB_ID},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected length stands in for the command: rows with 1 are built around CMD_RESET and
    // rows with 12 around CMD_GETVALUE. A new row must keep this pairing and use job 3 unless it
    // tests a mismatch.
    const uint8_t command = c.expected == 1 ? CMD_RESET : CMD_GETVALUE;
    EXPECT_EQ(Check(c.frame, c.expected, command, 3), c.result);
  }

  // A body that came short is an invalid packet, after the length checks.
  const std::vector<uint8_t> frame = Reply(CMD_GETVALUE, 3, std::vector<uint8_t>(12, 0));
  const TessinReplyHeader header = TessinCheckReplyHeader(frame.data(), 12);
  // 12 payload bytes plus the CRC; the check below reports one byte fewer as received.
  EXPECT_EQ(header.bodyBytes, 13u);
  EXPECT_EQ(TessinCheckReplyBody(frame.data(), header, 12, CMD_GETVALUE, 3), eecGDI_INVALID_PACKET);
  // The temporary frame lives until the end of this statement, long enough for the header check to
  // read it.
  const TessinReplyHeader longer = TessinCheckReplyHeader(Reply(CMD_RESET, 3, {0, 0, 0}).data(), 1);
  EXPECT_EQ(longer.bodyBytes, 2u);  // only what was expected is read
}

TEST(TessinFrameTest, RepliesDecodeBigEndian) {
  // IEEE 754 doubles, sign and exponent first: 0x3FF is the exponent bias, giving 1.0, and 0xC00
  // is the sign bit plus an exponent one above the bias, giving -2.0.
  const uint8_t one[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  const uint8_t minusTwo[8] = {0xC0, 0x00, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DecodeDoubleBE(one), 1.0);
  EXPECT_EQ(DecodeDoubleBE(minusTwo), -2.0);

  std::vector<uint8_t> id = {0x3C, 0x52, 0x01, 0x02, 0x04, 0x10, 0xAB, 0xCD, 0x00, 0x2A,
                             0x07, 0xE1, 0x15, 0x06, 0x07, 0xE2, 0x01, 0x07, 0x02, 0x05};
  // The text fills all 32 bytes with no terminator, so the decoder has to give up the last
  // character for one; hence 31 letters below.
  const std::string text(32, 'K');
  id.insert(id.end(), text.begin(), text.end());
  TessinIdReply idReply{};
  DecodeIdReply(id.data(), idReply);
  EXPECT_EQ(idReply.deviceId, 0x3C52u);
  EXPECT_EQ(idReply.bootloaderVersion, 0x0102);
  EXPECT_EQ(idReply.firmwareVersion, 0x0410);
  EXPECT_EQ(idReply.firmwareChecksum, 0xABCD);
  EXPECT_EQ(idReply.serialNumber, 42);
  EXPECT_EQ(idReply.productionYear, 2017);
  EXPECT_EQ(idReply.productionDayMonth, 0x1506);
  EXPECT_EQ(idReply.calibrationYear, 2018);
  EXPECT_EQ(idReply.calibrationCount, 0x0205);
  EXPECT_EQ(std::string(idReply.calibrationDevice), std::string(31, 'K'));

  // The leading 9 must stay out of the error code, which is 0x76 and not 0x0976.
  const uint8_t state[6] = {9, 0x76, 2, 3, 1, 0x55};
  TessinStateReply stateReply{};
  DecodeStateReply(state, stateReply);
  EXPECT_EQ(stateReply.errorCode, 0x76u);
  EXPECT_EQ(stateReply.deviceMode, 2u);
  EXPECT_EQ(stateReply.subState, 3u);
  EXPECT_EQ(stateReply.button, 1u);
  EXPECT_EQ(stateReply.selftestResult, 0x55u);

  const uint8_t selftest[16] = {0, 0, 0, 7, 0x12, 0x34, 0x56, 0x78, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  TessinSelftestReply selftestReply{};
  DecodeSelftestReply(selftest, selftestReply);
  EXPECT_EQ(selftestReply.subTestsDone, 7u);
  EXPECT_EQ(selftestReply.subTestValue, 0x12345678u);
  EXPECT_EQ(selftestReply.value, 1.0);

  // The double starts at offset 3, so it must decode from an unaligned address.
  const uint8_t diode[11] = {0x81, 0x77, 2, 0xC0, 0, 0, 0, 0, 0, 0, 0};
  TessinDiodeReply diodeReply{};
  DecodeDiodeReply(diode, diodeReply);
  EXPECT_EQ(diodeReply.measurementMask, 0x81);
  EXPECT_EQ(diodeReply.errorCode, 0x77u);
  EXPECT_EQ(diodeReply.diodeState, 2u);
  EXPECT_EQ(diodeReply.voltage, -2.0);

  // The first two bytes form one word, followed by two single bytes and doubles at offsets 4 and
  // 12.
  const uint8_t ext[20] = {0, 1, 0x40, 0x62, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0};
  TessinExtValueReply extReply{};
  DecodeExtValueReply(ext, extReply);
  EXPECT_EQ(extReply.valueInfo, 1u);
  EXPECT_EQ(extReply.measurementMask, 0x40u);
  EXPECT_EQ(extReply.errorCode, 0x62u);
  EXPECT_EQ(extReply.voltage, 1.0);
  EXPECT_EQ(extReply.current, -2.0);

  const uint8_t saer[2] = {0xFF, 0xFF};
  // The word is unsigned; a signed 16-bit reading would give -1.
  EXPECT_EQ(DecodeWordReply(saer), 65535);
}

TEST(DeviceErrorCodeTest, MergesKeepTheFirstOrTheLastOfTheWorst) {
  // An error displaces a warning whatever the order, and zero displaces nothing. The two merges
  // differ only on equal severity: 0x62 followed by 0x66 leaves 0x62 in the first and 0x66 in the
  // last.
  struct TCase {
    DeviceErrorCode accumulator;
    DeviceErrorCode code;
    DeviceErrorCode first;
    DeviceErrorCode last;
  } cases[] = {
      {0x76, 0x62, 0x62, 0x62}, {0x62, 0x66, 0x62, 0x66}, {0x76, 0, 0x76, 0x76}, {0, 0x76, 0x76, 0x76},
      {0x62, 0x76, 0x62, 0x62}, {0x76, 0x76, 0x76, 0x76}, {0, 0, 0, 0},          {0x62, 0, 0x62, 0x62},
      {0, 259, 259, 259},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.accumulator) + " <- " + std::to_string(c.code));
    // Each merge updates its accumulator in place, so each gets its own copy, and the stored codes
    // are compared only after both calls.
    DeviceErrorCode first = c.accumulator;
    DeviceErrorCode last = c.accumulator;
    EXPECT_EQ(MergeDeviceErrorFirst(first, c.code), IsDeviceError(c.first));
    EXPECT_EQ(MergeDeviceErrorLast(last, c.code), IsDeviceError(c.last));
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
  EXPECT_STREQ(DeviceErrorSeverityText(0), "no-error");
  EXPECT_STREQ(DeviceErrorSeverityText(0x76), "warning");
  EXPECT_STREQ(DeviceErrorSeverityText(0xFFFF), "error");
}

TEST(DeviceErrorCodeTest, NamesAndTheAdapterCodes) {
  EXPECT_EQ(DeviceErrorNameCount(), 76u);
  EXPECT_STREQ(DeviceErrorName(0), "eecNO_ERROR");
  EXPECT_STREQ(DeviceErrorName(0x23), "eecADC_CONVERSION_ERROR");
  EXPECT_STREQ(DeviceErrorName(0x76), "eecCALIBREQUIRED (Calibration necessary)");
  EXPECT_STREQ(DeviceErrorName(0x59), "eecCMD_NOT_AVAILABLE (command is not available in current state)");
  EXPECT_STREQ(DeviceErrorName(266),
               "eecGDI_JOB_ID (The received job ID does not match to the last send packet)");
  // A code without a name yields this fallback text, not a null pointer.
  EXPECT_STREQ(DeviceErrorName(0x57), "<No string representation for the error code available>");
  EXPECT_STREQ(DeviceErrorName(528), "<No string representation for the error code available>");

  // The mapping is many to one, so an adapter code can't be recovered from its device code.
  // Parameter names count down from -100: -103 is IOE_PARAM_3 and -107 is IOE_PARAM_7. At -108 the
  // name is unknown, yet the code still maps to 261 and not to success.
  struct TCase {
    int16_t code;
    const char* name;
    DeviceErrorCode device;
  } cases[] = {
      {0, "COM_FIN", 0},
      {1, "COM_BUSY", 261},
      {-4, "IOE_MEMORY", 260},
      {-5, "IOE_HARDWARE", 257},
      {-10, "IOE_DEV_ID", 258},
      {-25, "IOE_NOT_SUPORTED", 260},
      {-40, "IOE_TIMEOUT", 259},
      {-41, "IOE_RESOURCE", 269},
      {-42, "IOE_COMMUNICATION", 261},
      {-100, "IOE_PARAM", 261},
      {-103, "IOE_PARAM_3", 261},
      {-107, "IOE_PARAM_7", 261},
      {-108, "<UNKNOW RETURN CODE>", 261},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(IOReturnCodeName(c.code), c.name);
    EXPECT_EQ(IOToDeviceError(c.code), c.device);
  }
}

}  // namespace
