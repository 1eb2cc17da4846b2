// The order builders and result decoders of the instrument layer: the range,
// multiplexer and filter encoders, the multimeter and scope load orders with
// their checks, the scope's update order, and the decoding of multimeter and
// scope responses into their result buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "HaldenTables.h"
#include "TestFiles.h"
#include "zeb_dev.h"
#include "zeb_dmm.h"
#include "zeb_scope.h"

namespace haldentest {
namespace {

// Fixture for the builders and decoders, which work on plain memory here: the scope object gets
// null for its first two arguments and needs no device. What carries over between calls within a
// test is m_Status and the copy and area inside m_Scope, and each test starts with fresh ones.
class HaldenBuildersTest : public ::testing::Test {
 protected:
  // Members are constructed before SetUp and destroyed after TearDown. The loggers are thus closed
  // once GDI_LOG_DIR already points to the temporary directory, and closed again before that
  // directory and the setting go away.
  void SetUp() override { CloseLogs(); }
  void TearDown() override { CloseLogs(); }
  static void CloseLogs() {
    for (int32_t module : {HLOG_GENER, HLOG_ZEB_P, HLOG_DEV_P}) CGdiLog::getLogger(module)->close();
  }

  // A scope response of N = nVal + 19: status words, range words, gains,
  // the samples from r[20] and the trailer 0, 0, 8.
  static std::vector<uint16_t> ScopeResponse(int32_t nVal, std::vector<uint16_t> samples = {}) {
    // Word 0 holds the index of the last word before the three trailer words, so the block has N +
    // 4 = nVal + 23 words. For nVal = 5 that is 28 words with r[0] = 24, samples in r[20] to r[24]
    // and the trailer in r[25] to r[27].
    std::vector<uint16_t> r(static_cast<size_t>(nVal) + 23, 0);
    r[0] = static_cast<uint16_t>(nVal + 19);
    r[1] = ZEB_ST0_COMPLETED;
    r[4] = 0x8006;  // DSO1 in 4 V
    r[9] = 946;     // gain factor 1
    r[12] = 946;
    // Samples beyond nVal are dropped so that they cannot run into the trailer; missing ones stay
    // 0.
    for (size_t i = 0; i < samples.size() && i < static_cast<size_t>(nVal); ++i) r[20 + i] = samples[i];
    r[r.size() - 1] = 8;
    return r;
  }

  // The order of these members matters: the setting takes its path from the directory, and the
  // scope keeps a pointer to the status, so each must be declared after what it uses.
  gditest::CTempDir m_LogDir{"gdi_halden_builders_"};
  gditest::CEnvVarScope m_LogSetting{"GDI_LOG_DIR", m_LogDir.Path().c_str()};
  ZeDeviceStatus m_Status;
  CZEbSCOPE m_Scope{nullptr, nullptr, &m_Status};
};

// For URD, the DSO inputs and the current clamps, DC sets 0x8000 and AC 0x4000, while GND sets
// neither: 20 V DC on URD is 0x0080 + 0x8000 = 0x8080. The words for TIG, KV, temperature and
// pressure carry the range code alone. A refused range or unit leaves 0, a refused coupling leaves
// the range code.
TEST_F(HaldenBuildersTest, RangeEncoding) {
  struct TCase {
    int32_t function, source, range, coupling;
    uint16_t word;
    int16_t result;
  } cases[] = {
      {ZEB_VOLTAGE, ZEB_URD, ZEB_R_20_V, ZEB_DC, 0x8080, 0},
      {ZEB_VOLTAGE, ZEB_DSO1, ZEB_R_AUTO, ZEB_AC, 0x4001, 0},
      {ZEB_VOLTAGE, ZEB_URD, ZEB_R_AUTO, ZEB_GND, 0x0010, 0},
      {ZEB_RESISTANCE, ZEB_URD, ZEB_R_10_KOHM, ZEB_DC, 0x8500, 0},
      // A refused coupling leaves the range bits in the word.
      {ZEB_RESISTANCE, ZEB_URD, ZEB_R_10_KOHM, ZEB_AC, 0x0500, ZEBERR_COUPLING},
      {ZEB_CURRENT, ZEB_CUR2, ZEB_R_500_A, ZEB_DC, 0x8500, 0},
      {ZEB_CURRENT, ZEB_CUR3, ZEB_R_100_A, ZEB_AC, 0x4060, 0},
      {ZEB_VOLTAGE, ZEB_TIG, ZEB_R_10_V, ZEB_DC, 0x0001, 0},
      {ZEB_VOLTAGE, ZEB_TIG, ZEB_R_10_V, ZEB_AC, 0x0001, ZEBERR_COUPLING},
      {ZEB_VOLTAGE, ZEB_KV, ZEB_R_20_KV, ZEB_GND, 0x0003, 0},
      {ZEB_VOLTAGE, ZEB_KV, ZEB_R_20_KV, ZEB_AC, 0x0003, ZEBERR_COUPLING},
      {ZEB_DIODE, ZEB_URD, ZEB_R_AUTO, ZEB_DC, 0x9000, 0},
      {ZEB_TEMPERATURE, ZEB_TEMP, ZEB_R_200_GRAD, ZEB_DC, 0x0002, 0},
      {ZEB_PRESSURE, ZEB_PRESS1, ZEB_R_400_BAR, ZEB_GND, 0x0007, 0},
      {ZEB_VOLTAGE, ZEB_URD, ZEB_R_0_4_V, ZEB_DC, 0, ZEBERR_RANGE},
      {ZEB_VOLTAGE, ZEB_CUR, ZEB_R_AUTO, ZEB_DC, 0, ZEBERR_PHYS_UNIT},
      {ZEB_TEMPERATURE, ZEB_URD, ZEB_R_AUTO, ZEB_DC, 0, ZEBERR_PHYS_UNIT},
      {ZEB_VOLTAGE, ZEB_URD, ZEB_R_20_V, 3, 0x0080, ZEBERR_COUPLING},
      // Nothing to encode: no source, or a function without ranges.
      {ZEB_VOLTAGE, ZEB_NONE, 1234, 99, 0, 0},
      {4, ZEB_URD, 1234, 99, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.function << "/" << c.source << "/" << c.range << "/" << c.coupling);
    // Starts at 0, so an expected 0 does not tell a written zero from an untouched word.
    uint16_t word = 0;
    EXPECT_EQ(ZEbEncodeRange(c.function, c.source, c.range, c.coupling, &word), c.result);
    EXPECT_EQ(word, c.word);
  }
}

// Encodes each range and decodes the word again for the same function and source. DC is used
// throughout because it is a coupling that all the listed pairs accept.
TEST_F(HaldenBuildersTest, EveryFixedRangeDecodesFromItsOwnCode) {
  const struct {
    int32_t function;
    int32_t source;
    std::vector<int32_t> ranges;
  } inputs[] = {
      {ZEB_VOLTAGE, ZEB_URD, {4, 7, 8}},
      {ZEB_VOLTAGE, ZEB_DSO2, {10, 11, 12, 13, 14, 15, 16}},
      {ZEB_VOLTAGE, ZEB_KV, {17, 18, 19}},
      {ZEB_CURRENT, ZEB_CUR, {30, 33}},
      {ZEB_CURRENT, ZEB_CUR2, {37}},
      {ZEB_CURRENT, ZEB_CUR3, {30, 31, 33, 35}},
      {ZEB_CURRENT, ZEB_CUR4, {36, 38, 39}},
      {ZEB_CURRENT, ZEB_URD, {20, 23}},
      {ZEB_RESISTANCE, ZEB_URD, {40, 41, 42, 43, 44, 45, 46}},
      {ZEB_PRESSURE, ZEB_PRESS1, {73, 74, 77, 78}},
      {ZEB_TEMPERATURE, ZEB_TEMP, {60}},
      {ZEB_DIODE, ZEB_URD, {7}},
  };
  for (const auto& input : inputs) {
    for (int32_t range : input.ranges) {
      SCOPED_TRACE(testing::Message() << input.function << "/" << input.source << "/" << range);
      uint16_t word = 0;
      ASSERT_EQ(ZEbEncodeRange(input.function, input.source, range, ZEB_DC, &word), 0);
      EXPECT_EQ(ZeDecodeRange(input.function, input.source, word), range);
    }
  }
  // Words without a fixed range decode to 0. 0x0010 is the code of the automatic range on URD, so
  // it names no range. TIG encodes its 10 V range as 0x0001 but has no way back, which is why it
  // is absent from the table above.
  EXPECT_EQ(ZeDecodeRange(ZEB_VOLTAGE, ZEB_URD, 0x0010), 0);
  EXPECT_EQ(ZeDecodeRange(ZEB_TEMPERATURE, ZEB_TEMP, 0x0001), 0);
  EXPECT_EQ(ZeDecodeRange(ZEB_VOLTAGE, ZEB_TIG, 0x0001), 0);
}

// Each channel owns four bits of the multiplexer word, channel 1 the lowest. The source code is
// shifted to that place: TEMP is 9, on channel 2 it gives 0x0090; PRESS1 is 0xA, on channel 3
// 0x0A00. TIG fits only its own channel and encodes to 0. No channel at all is accepted and also
// gives 0.
TEST_F(HaldenBuildersTest, MultiplexerAndFilterCodes) {
  struct TCase {
    int32_t source, channel;
    uint16_t word;
    int16_t result;
  } cases[] = {
      {ZEB_CUR4, ZEB_CHN1, 0x0005, 0}, {ZEB_TEMP, ZEB_CHN2, 0x0090, 0}, {ZEB_PRESS1, ZEB_CHN3, 0x0A00, 0},
      {ZEB_DSO2, ZEB_CHN4, 0x3000, 0}, {ZEB_KV, ZEB_CHN1, 0x0004, 0},   {ZEB_URD, ZEB_CHN2, 0x0010, 0},
      {ZEB_DSO1, ZEB_NONE, 0, 0},      {ZEB_TIG, ZEB_CHN_TIG, 0, 0},    {ZEB_DSO1, ZEB_CHN_TIG, 0, ZEBERR_MUX},
      {ZEB_DSO1, 5, 0, ZEBERR_MUX},    {ZEB_TIG, ZEB_CHN1, 0, ZEBERR_MUX}, {ZEB_FUEL, ZEB_CHN2, 0, ZEBERR_MUX},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << "@" << c.channel);
    uint16_t word = 0;
    EXPECT_EQ(ZEbEncodeMux(c.source, c.channel, &word), c.result);
    EXPECT_EQ(word, c.word);
  }
  // The filter codes also fit into four bits and are placed per channel in word 18 of a load
  // order: LF1 on channel 2 appears there as 0x00A0.
  EXPECT_EQ(ZEbFilterCode(ZEB_NONE), 0x3);
  EXPECT_EQ(ZEbFilterCode(ZEB_FILTER_HF), 0x9);
  EXPECT_EQ(ZEbFilterCode(ZEB_FILTER_LF3), 0xC);
}

// A case starts from the same valid table, changes it and names only the order words that matter
// to it. The timeout is multiplied by 1250 and stored low word first: 120000 gives 150000000 =
// 0x08F0D180, so word 20 is 0xD180 and word 21 is 0x08F0. In tracking mode the timeout is checked
// but both words stay 0.
TEST_F(HaldenBuildersTest, MultimeterLoadOrder) {
  ZEB_DMM_RESULT result{};
  struct TCase {
    const char* name;
    void (*change)(ZEB_DMM&);
    int16_t code;
    std::vector<std::pair<uint32_t, uint16_t>> words;
  } cases[] = {
      {"DC voltage on URD, range 7", [](ZEB_DMM&) {}, 0, {{0, 51}, {1, 0x0030}, {2, 0x0040}, {3, 0x8080}, {26, 0x0011}}},
      {"AC on DSO1, automatic range",
       [](ZEB_DMM& t) { t.signal = {ZEB_VOLTAGE, ZEB_DSO1, ZEB_R_AUTO, ZEB_AC, ZEB_NONE, ZEB_CHN1}; },
       0,
       {{3, 0}, {4, 0x4001}, {17, 0x0002}, {18, 0x0003}}},
      {"resistance 10 kOhm", [](ZEB_DMM& t) { t.signal.function = ZEB_RESISTANCE, t.signal.range = ZEB_R_10_KOHM; },
       0, {{3, 0x8500}}},
      {"resistance with AC",
       [](ZEB_DMM& t) { t.signal.function = ZEB_RESISTANCE, t.signal.range = ZEB_R_10_KOHM, t.signal.coupling = ZEB_AC; },
       ZEBERR_COUPLING, {}},
      {"current on CUR2, range 37",
       [](ZEB_DMM& t) { t.signal = {ZEB_CURRENT, ZEB_CUR2, ZEB_R_500_A, ZEB_DC, ZEB_NONE, ZEB_CHN3}; },
       0,
       {{7, 0x8500}, {17, 0x0500}, {18, 0x0300}, {26, 0x0013}}},
      {"source KV", [](ZEB_DMM& t) { t.signal.source = ZEB_KV, t.signal.range = ZEB_R_AUTO; }, ZEBERR_DEVSETUP_MX1, {}},
      {"no source", [](ZEB_DMM& t) { t.signal.source = ZEB_NONE; }, ZEBERR_DEVSETUP_MX1, {}},
      {"timeout 120000 maximum",
       [](ZEB_DMM& t) { t.mode.timeout = 120000, t.mode.meaMode = ZEB_MODE_MAXIMUM; },
       0,
       {{20, 0xD180}, {21, 0x08F0}, {26, 0x0051}}},
      {"timeout 120000 tracking", [](ZEB_DMM& t) { t.mode.timeout = 120000; }, 0, {{20, 0}, {21, 0}}},
      {"timeout 120001", [](ZEB_DMM& t) { t.mode.timeout = 120001; }, ZEBERR_DEVSETUP_TIO, {}},
      {"channel 2, LF1, average",
       [](ZEB_DMM& t) { t.signal.channel = ZEB_CHN2, t.signal.filter = ZEB_FILTER_LF1, t.mode.meaMode = ZEB_MODE_AVERAGE; },
       0,
       {{18, 0x00A0}, {26, 0x2200}}},
      {"channel 5", [](ZEB_DMM& t) { t.signal.channel = 5; }, ZEBERR_DEVSETUP_MX2, {}},
      {"filter 5", [](ZEB_DMM& t) { t.signal.filter = 5; }, ZEBERR_DEVSETUP_MX2, {}},
      {"no channel", [](ZEB_DMM& t) { t.signal.channel = ZEB_NONE; }, ZEBERR_DEVSETUP_PAR24, {}},
      {"mode normal", [](ZEB_DMM& t) { t.mode.meaMode = ZEB_MODE_NORMAL; }, ZEBERR_DEVSETUP_PAR24, {}},
      {"mode flags",
       [](ZEB_DMM& t) { t.mode.asynchron = t.mode.key = t.mode.keystop = t.mode.valid = t.mode.noCal = 1; },
       0,
       {{2, 0x004F}}},
      {"no result buffer", [](ZEB_DMM& t) { t.result = nullptr; }, ZEBERR_DEVSETUP_BUF, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZEB_DMM table = UrdDmm(&result);
    c.change(table);
    ZeOrderArea area;
    // The area is filled with a non-zero pattern so that a word the builder forgets to write shows
    // up as 0xEEEE instead of passing as 0.
    std::memset(&area, 0xEE, sizeof area);
    ZEB_SIGNAL_COPY copy{};
    ASSERT_EQ(ZEbLoadDMM(&table, area, copy), c.code);
    for (const auto& [index, value] : c.words) EXPECT_EQ(area.word[index], value) << "word " << index;
    // After a refusal neither the copy nor the rest of the order is examined; only the code
    // counts.
    if (c.code != 0) continue;
    EXPECT_EQ(copy.source, table.signal.source);
    // Loading already puts the requested range into the result, before any response has been
    // decoded.
    EXPECT_EQ(result.range, table.signal.range);
    for (uint32_t i : {19u, 35u, 39u, 42u, 43u, 51u}) EXPECT_EQ(area.word[i], 0) << "word " << i;
    EXPECT_EQ(area.word[ZeOrderArea::kUpdate], 0);
  }
  ZeOrderArea area{};
  ZEB_SIGNAL_COPY copy{};
  EXPECT_EQ(ZEbLoadDMM(nullptr, area, copy), ZEBERR_DEVSETUP_BUF);
  // An update of the multimeter needs no table: the order is just the length 1 followed by the
  // order code.
  EXPECT_EQ(ZEbUpdateDMM(nullptr, area, copy), 0);
  EXPECT_EQ(area.update()[0], 1);
  EXPECT_EQ(area.update()[1], ZEB_ORD_DMM_UPDATE);
}

// Copies a response block (word 0 = N) and its trailer into the area.
void PutDmmResponse(ZeOrderArea& area, std::vector<uint16_t> block, std::vector<uint16_t> trailer = {0, 0, 8}) {
  // The trailer follows directly after the block, so the decoder finds it through word 0, the
  // index of the block's last word. Nothing checks the size here: block and trailer together must
  // fit the response part of the area. Words behind the trailer keep what an earlier response
  // left.
  block.insert(block.end(), trailer.begin(), trailer.end());
  std::memcpy(area.dmmResponse(), block.data(), block.size() * sizeof(uint16_t));
}

// Splits two floats into 16-bit words, low word first. 12.5f has the bits 0x41480000 and becomes
// 0x0000, 0x4148. The bits are copied with memcpy because reading a float through an integer
// pointer is undefined.
std::vector<uint16_t> FloatWords(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return {static_cast<uint16_t>(x), static_cast<uint16_t>(x >> 16), static_cast<uint16_t>(y),
          static_cast<uint16_t>(y >> 16)};
}

// Builds a full multimeter block of 21 words, hence 20 in word 0. Status is in word 1, the range
// word in word 3 and the two values in words 13 to 16.
std::vector<uint16_t> DmmBlock(uint16_t status, uint16_t rangeWord, float v1, float v2) {
  std::vector<uint16_t> b(21, 0);
  b[0] = 20;
  b[1] = status;
  b[3] = rangeWord;
  const std::vector<uint16_t> f = FloatWords(v1, v2);
  std::copy(f.begin(), f.end(), b.begin() + 13);
  return b;
}

TEST_F(HaldenBuildersTest, MultimeterResults) {
  ZEB_DMM_RESULT result{};
  ZEB_DMM table = UrdDmm(&result);
  ZeOrderArea area{};

  // Nothing measured yet.
  PutDmmResponse(area, {0});
  // An empty block counts as no data: the decoder answers busy and sets the no-data flag itself.
  EXPECT_EQ(ZEbLoadResultDMM(&table, area), ZEBERR_BUSY);
  EXPECT_EQ(result.status0, 0x4000u);
  // No data flag with T1 bit 12, and without the valid-key trailer: 0x2000.
  PutDmmResponse(area, {2, 0x4000, 0}, {0x1000, 0, 0});
  EXPECT_EQ(ZEbLoadResultDMM(&table, area), ZEBERR_BUSY);
  // The sum of three flags: 0x4000 from the status word, 0x1000 from the trailer and 0x2000 for
  // the missing valid key. With keystop set, the last one is not added and 0x5000 remains.
  EXPECT_EQ(result.status0, 0x7000u);
  table.mode.keystop = 1;
  EXPECT_EQ(ZEbLoadResultDMM(&table, area), ZEBERR_BUSY);
  EXPECT_EQ(result.status0, 0x5000u);
  table.mode.keystop = 0;

  // Bit 15 of the status word does not reach status0, so 0x8B00 arrives as 0x0B00. The range word
  // is 0 here, yet the result shows 20 V: with a fixed range the decoder takes it from the table
  // and not from the response.
  PutDmmResponse(area, DmmBlock(0x8B00, 0, 12.5f, 0));
  ASSERT_EQ(ZEbLoadResultDMM(&table, area), 0);
  EXPECT_EQ(result.status0, 0x0B00u);
  EXPECT_EQ(result.range, ZEB_R_20_V);
  EXPECT_DOUBLE_EQ(result.value1, 12.5);
  EXPECT_DOUBLE_EQ(result.value2, 0.0);

  // The automatic range as the device reports it.
  table.signal.range = ZEB_R_AUTO;
  PutDmmResponse(area, DmmBlock(0x8000, 0x8050, 1.25f, 0));
  ASSERT_EQ(ZEbLoadResultDMM(&table, area), 0);
  EXPECT_EQ(result.range, ZEB_R_2_V);
  // 0x0010 under the DC bit is the automatic range's own code. The device has to report a concrete
  // range, so this is a read error.
  PutDmmResponse(area, DmmBlock(0x8000, 0x8010, 1.25f, 0));
  EXPECT_EQ(ZEbLoadResultDMM(&table, area), ZEBERR_DEVREAD_RAN);

  // A diode reports its second value without sign.
  table.signal = {ZEB_DIODE, ZEB_URD, ZEB_R_20_V, ZEB_DC, ZEB_NONE, ZEB_CHN1};
  PutDmmResponse(area, DmmBlock(0x8000, 0, 0.6f, -0.25f));
  ASSERT_EQ(ZEbLoadResultDMM(&table, area), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(result.value1), 0.6f);
  EXPECT_DOUBLE_EQ(result.value2, 0.25);
}

// As in the multimeter test, a case is one change to a valid table. The rate is stored as a
// divider of 40 MHz less one, low word in 47 and high word in 48: 5 kHz gives 7999 and 0, 1 Hz
// gives 39999999 = 610 * 65536 + 23039. A level is stored in steps of 0.061 around 2048, cut to
// whole steps: 50 gives 819 steps and so 2867.
TEST_F(HaldenBuildersTest, ScopeLoadOrder) {
  ZEB_SCOPE_RESULT result{};
  struct TCase {
    const char* name;
    void (*change)(ZEB_SCOPE&);
    int16_t code;
    std::vector<std::pair<uint32_t, uint16_t>> words;
  } cases[] = {
      {"base",
       [](ZEB_SCOPE&) {},
       0,
       {{0, 51}, {1, 0x0040}, {4, 0x8001}, {17, 0x0002}, {18, 0x0003}, {26, 4}, {29, 2048}, {30, 2048},
        {36, 0x4800}, {39, 0x0209}, {41, 100}, {43, 100}, {46, 0x0101}, {47, 7999}, {48, 0}, {49, 0x1080}}},
      {"level 50 on multiplexer 1", [](ZEB_SCOPE& t) { t.trigger.level = 50; }, 0, {{29, 2867}, {30, 2048}}},
      {"level 100.5", [](ZEB_SCOPE& t) { t.trigger.level = 100.5; }, ZEBERR_DEVSETUP_PAR27, {}},
      {"trigger delay 6553200", [](ZEB_SCOPE& t) { t.mode.trig4Time = 6553200; }, 0, {{28, 0x7FFF}}},
      {"trigger delay 6553600", [](ZEB_SCOPE& t) { t.mode.trig4Time = 6553600; }, 0, {{28, 0x9000}}},
      {"trigger delay beyond", [](ZEB_SCOPE& t) { t.mode.trig4Time = 0x4000u * 25600u; }, ZEBERR_DEVSETUP_PAR26, {}},
      {"1 Hz", [](ZEB_SCOPE& t) { t.frame.sample = ZEB_S_1_HZ; }, 0, {{47, 23039}, {48, 610}}},
      {"automatic rate", [](ZEB_SCOPE& t) { t.frame.sample = ZEB_S_AUTO; }, 0, {{47, 0}, {48, 0x8000}}},
      {"rate 26", [](ZEB_SCOPE& t) { t.frame.sample = 26; }, ZEBERR_DEVSETUP_PAR45, {}},
      {"offset past the frame", [](ZEB_SCOPE& t) { t.frame.nOffset = 1; }, ZEBERR_DEVSETUP_PAR42, {}},
      {"frame 4 of 3", [](ZEB_SCOPE& t) { t.frame.nFrame = 3, t.frame.frameId = 4; }, ZEBERR_DEVSETUP_PAR44, {}},
      {"frame 2 of 3", [](ZEB_SCOPE& t) { t.frame.nFrame = 3, t.frame.frameId = 2; }, 0, {{46, 0x0203}}},
      {"frame length 1", [](ZEB_SCOPE& t) { t.frame.frameLen = 1; }, ZEBERR_DEVSETUP_PAR39, {}},
      {"one value", [](ZEB_SCOPE& t) { t.frame.nVal = 1; }, ZEBERR_DEVSETUP_PAR41, {}},
      {"the most values an answer can count",
       [](ZEB_SCOPE& t) { t.frame.frameLen = t.frame.nVal = 65516; }, 0, {{41, 65516}, {43, 65516}}},
      {"a value more than an answer can count",
       [](ZEB_SCOPE& t) { t.frame.frameLen = t.frame.nVal = 65517; }, ZEBERR_DEVSETUP_PAR41, {}},
      {"trigger delay at the end", [](ZEB_SCOPE& t) { t.frame.trigDelay = 100; }, ZEBERR_DEVSETUP_PAR43, {}},
      {"offset -50 with probe 10", [](ZEB_SCOPE& t) { t.frame.offset1 = -50, t.frame.mul1 = ZEB_MUL_10; }, 0,
       {{49, 0x4040}}},
      {"offset 2 of 101", [](ZEB_SCOPE& t) { t.frame.offset2 = 101; }, ZEBERR_DEVSETUP_PAR48, {}},
      {"probe 4", [](ZEB_SCOPE& t) { t.frame.mul1 = 4; }, ZEBERR_DEVSETUP_PAR47, {}},
      {"timeout 3435973", [](ZEB_SCOPE& t) { t.mode.timeout = 3435973; }, 0, {{20, 0xFBEA}, {21, 0xFFFF}}},
      {"timeout 3435974", [](ZEB_SCOPE& t) { t.mode.timeout = 3435974; }, ZEBERR_DEVSETUP_TIO, {}},
      {"TEMP with a trigger of another range",
       [](ZEB_SCOPE& t) {
         // The trigger is copied from the measuring signal and only its range altered, so that
         // this difference alone causes the refusal.
         t.meaSignal1 = {ZEB_TEMPERATURE, ZEB_TEMP, ZEB_R_200_GRAD, ZEB_DC, ZEB_NONE, ZEB_CHN1};
         t.trigSignal = t.meaSignal1;
         t.trigSignal.range = ZEB_R_AUTO;
       },
       ZEBERR_DEVSETUP_TEMP, {}},
      {"DSO1 and DSO2 on one channel",
       [](ZEB_SCOPE& t) { t.meaSignal2 = {ZEB_VOLTAGE, ZEB_DSO2, ZEB_R_AUTO, ZEB_DC, ZEB_NONE, ZEB_CHN1}; },
       ZEBERR_DEVSETUP_MX1, {}},
      {"DSO1 and DSO2, min-max",
       [](ZEB_SCOPE& t) {
         // Channel 2 takes the second four bits of words 17 and 18: source 3 beside 2 gives
         // 0x0032, filter code 9 beside 3 gives 0x0093.
         t.meaSignal2 = {ZEB_VOLTAGE, ZEB_DSO2, ZEB_R_4_V, ZEB_AC, ZEB_FILTER_HF, ZEB_CHN2};
         t.frame.samsel2 = ZEB_SAM_MINMAX;
       },
       0,
       {{5, 0x4006}, {17, 0x0032}, {18, 0x0093}, {39, 0x0889}}},
      {"URD", [](ZEB_SCOPE& t) { t.meaSignal1.source = ZEB_URD, t.trigSignal.source = ZEB_URD; }, ZEBERR_DEVSETUP_MX1,
       {}},
      {"trigger multiplexer off its channel", [](ZEB_SCOPE& t) { t.trigger.mux = ZEB_MUX_T2; }, ZEBERR_DEVSETUP_MX2, {}},
      {"trigger filter differs", [](ZEB_SCOPE& t) { t.trigSignal.filter = ZEB_FILTER_HF; }, ZEBERR_DEVSETUP_MX2, {}},
      {"record runs without trigger",
       [](ZEB_SCOPE& t) { t.mode.meaMode = ZEB_MODE_RECORD, t.trigSignal = ZEB_SIGNAL{}, t.trigger.level = 500; },
       0,
       {{26, 7}, {29, 2048}, {36, 0}}},
      {"auto setup on a foreign trigger",
       [](ZEB_SCOPE& t) {
         // Source, channel and trigger multiplexer move together, so the trigger is consistent in
         // itself and is refused for not being the measured signal.
         t.mode.meaMode = ZEB_MODE_AUTO_SETUP;
         t.trigSignal = {ZEB_VOLTAGE, ZEB_KV, ZEB_R_AUTO, ZEB_DC, ZEB_NONE, ZEB_CHN3};
         t.trigger.mux = ZEB_MUX_T35;
       },
       ZEBERR_DEVSETUP_PAR24, {}},
      {"mode 8", [](ZEB_SCOPE& t) { t.mode.meaMode = 8; }, ZEBERR_DEVSETUP_PAR24, {}},
      {"both slopes", [](ZEB_SCOPE& t) { t.trigger.slope = ZEB_POS_NEG_SLOPE; }, ZEBERR_DEVSETUP_PAR34, {}},
      {"buffering 4", [](ZEB_SCOPE& t) { t.frame.buffering = 4; }, ZEBERR_DEVSETUP_PAR37, {}},
      {"sample selection 4", [](ZEB_SCOPE& t) { t.frame.samsel1 = 4; }, ZEBERR_DEVSETUP_PAR37, {}},
      {"readonly asynchronous", [](ZEB_SCOPE& t) { t.mode.readonly = t.mode.asynchron = 1; }, ZEBERR_DEVSETUP_MOD, {}},
      {"no result buffer", [](ZEB_SCOPE& t) { t.result = nullptr; }, ZEBERR_DEVSETUP_BUF, {}},
  };
  // The value count is limited by word 0 of the answer, which holds nVal + 19 in 16 bits: 65516
  // reaches exactly 65535, and 65517 is refused. The timeout is limited by 32 bits in the same
  // way: 3435973 * 1250 = 0xFFFFFBEA still fits, one more overflows.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_NORMAL, 100, ZEB_R_AUTO);
    c.change(table);
    ZeOrderArea area{};
    ZEB_SCOPE copy;
    ZEB_SCOPE_RESULT own;
    // The copy gets a result buffer of its own. Loading takes over the settings of the table but
    // has to leave this pointer alone, which is checked below.
    CZEbSCOPE::initCopy(copy, &own);
    ASSERT_EQ(m_Scope.ZEbLoadSCOPE(&table, area, copy), c.code);
    for (const auto& [index, value] : c.words) EXPECT_EQ(area.word[index], value) << "word " << index;
    if (c.code != 0) continue;
    EXPECT_EQ(area.expectedLength, static_cast<uint32_t>(table.frame.nVal) + 23);
    EXPECT_EQ(copy.result, &own);
    EXPECT_EQ(copy.frame.nVal, table.frame.nVal);
    // The update part already holds the same 50 setting words as the load part. Only the length
    // and the order code in words 0 and 1 differ, so a later change order can start from complete
    // settings.
    EXPECT_EQ(0, std::memcmp(area.update() + 2, area.load() + 2, 50 * sizeof(uint16_t)));
  }
  ZeOrderArea area{};
  EXPECT_EQ(m_Scope.ZEbLoadSCOPE(nullptr, area, m_Scope.getCopy()), ZEBERR_DEVSETUP_BUF);
}

TEST_F(HaldenBuildersTest, ScopeUpdateOrder) {
  ZEB_SCOPE_RESULT result{};
  ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_NORMAL, 100, ZEB_R_AUTO);
  // Works on the area and copy inside m_Scope, because an update is judged against what the
  // previous calls left there.
  ZeOrderArea& area = m_Scope.getArea();
  ASSERT_EQ(m_Scope.ZEbLoadSCOPE(&table, area, m_Scope.getCopy()), 0);

  // With nothing changed, a short order of length 1 is enough and no update is marked as pending.
  ASSERT_EQ(m_Scope.ZEbUpdateSCOPE(&table, area, m_Scope.getCopy()), 0);
  EXPECT_EQ(area.update()[0], 1);
  EXPECT_EQ(area.update()[1], ZEB_ORD_SCOPE_UPDATE);
  EXPECT_EQ(m_Status.updatePending, 0u);

  table.frame.nVal = 50;
  // A changed setting sends the whole block of length 51 under the other order code. The expected
  // answer shrinks with it to 50 + 23 = 73 words, and the copy takes over the new count so that
  // the next comparison starts from it.
  ASSERT_EQ(m_Scope.ZEbUpdateSCOPE(&table, area, m_Scope.getCopy()), 0);
  EXPECT_EQ(area.update()[0], 51);
  EXPECT_EQ(area.update()[1], ZEB_ORD_SCOPE_CHANGE);
  EXPECT_EQ(area.update()[43], 50);
  EXPECT_EQ(area.expectedLength, 73u);
  EXPECT_EQ(m_Status.updatePending, 1u);
  EXPECT_EQ(m_Scope.getCopy().frame.nVal, 50);
  // Taken over: the same table again changes nothing.
  m_Status.updatePending = 0;
  ASSERT_EQ(m_Scope.ZEbUpdateSCOPE(&table, area, m_Scope.getCopy()), 0);
  EXPECT_EQ(area.update()[1], ZEB_ORD_SCOPE_UPDATE);

  // A new level is taken unless the device fixed it (status0 bit 7).
  table.trigger.level = 50;
  result.status0 = 0x80;
  ASSERT_EQ(m_Scope.ZEbUpdateSCOPE(&table, area, m_Scope.getCopy()), 0);
  EXPECT_EQ(area.update()[1], ZEB_ORD_SCOPE_UPDATE);
  // The level refused before was not taken into the copy, so the unchanged table still differs
  // from it and now yields a change order.
  result.status0 = 0;
  ASSERT_EQ(m_Scope.ZEbUpdateSCOPE(&table, area, m_Scope.getCopy()), 0);
  EXPECT_EQ(area.update()[1], ZEB_ORD_SCOPE_CHANGE);
  EXPECT_EQ(area.update()[29], 2867);

  // A failing group leaves the copy as it was.
  table.frame.sample = 99;
  // Since the copy keeps the last accepted rate, the next valid table is compared with settings
  // that were really ordered.
  EXPECT_EQ(m_Scope.ZEbUpdateSCOPE(&table, area, m_Scope.getCopy()), ZEBERR_DEVSETUP_PAR45);
  EXPECT_EQ(m_Scope.getCopy().frame.sample, ZEB_S_5_KHZ);
}

TEST_F(HaldenBuildersTest, ScopeResults) {
  // The decoder writes through these pointers, so each curve must have room for its share of the
  // values; the largest share in this test is 200.
  std::vector<uint16_t> curve1(300), curve2(300);
  ZEB_SCOPE_RESULT result{};
  result.curve1 = curve1.data();
  result.curve2 = curve2.data();
  ZEB_SCOPE table = DsoScope(&result, ZEB_MODE_NORMAL, 100, ZEB_R_AUTO);
  ZeOrderArea area{};
  // Points the area at the vector's own storage without copying, so the vector must stay alive and
  // unresized during the call. The length is taken anew each time, which lets the cases below
  // shorten a response.
  const auto decode = [&](std::vector<uint16_t>& r) {
    area.response = r.data();
    area.responseWords = static_cast<uint32_t>(r.size());
    return m_Scope.ZEbLoadResultSCOPE(&table, area);
  };

  // Split of the values between two curves, min-max taking two thirds.
  table.meaSignal2 = {ZEB_VOLTAGE, ZEB_DSO2, ZEB_R_4_V, ZEB_DC, ZEB_NONE, ZEB_CHN2};
  table.frame.samsel1 = ZEB_SAM_MINMAX;
  table.frame.nVal = 300;
  std::vector<uint16_t> r = ScopeResponse(300);
  ASSERT_EQ(decode(r), 0);
  // A min-max curve counts double: of 300 values it gets 300 * 2 / 3 = 200, and the normal curve
  // gets 100. Swapping the selections swaps the counts.
  EXPECT_EQ(result.nVal1, 200);
  EXPECT_EQ(result.nVal2, 100);
  EXPECT_EQ(result.meaRange1, ZEB_R_4_V);
  EXPECT_EQ(result.meaRange2, ZEB_R_4_V);
  EXPECT_EQ(result.trigRange, ZEB_R_4_V);
  // The divider word of this response is 0. The rate is fixed in the table and taken from there.
  EXPECT_EQ(result.sample, ZEB_S_5_KHZ);
  table.frame.samsel1 = ZEB_SAM_NORMAL;
  table.frame.samsel2 = ZEB_SAM_MINMAX;
  ASSERT_EQ(decode(r), 0);
  EXPECT_EQ(result.nVal1, 100);
  EXPECT_EQ(result.nVal2, 200);

  // Gain correction with factor 2: 0 and 1023 stay, the flags stay, a
  // value beyond the range is clamped; curve 2 has its own gain word.
  table.meaSignal2 = ZEB_SIGNAL{};
  table.frame.samsel2 = ZEB_SAM_NORMAL;
  table.frame.nVal = 5;
  r = ScopeResponse(5, {0, 1023, 0x0400 | 600, 1000, 512});
  // 946 / 473 = 2, applied to the distance from the zero line at 512: 600 becomes 88 * 2 + 512 =
  // 688 with the 0x0400 flag kept, 1000 would become 1488 and is held at 1023, and 512 stays where
  // it is.
  r[9] = 473;
  ASSERT_EQ(decode(r), 0);
  EXPECT_EQ(std::vector<uint16_t>(curve1.begin(), curve1.begin() + 5),
            (std::vector<uint16_t>{0, 1023, 0x0400 | 688, 1023, 512}));
  EXPECT_EQ(m_Status.gainCal1, 473);
  // A gain below 300 is five times smaller again.
  r = ScopeResponse(5, {0, 1023, 612, 1000, 412});
  r[9] = 236;  // k = 946 / 236 * 0.2 = 0.80...
  ASSERT_EQ(decode(r), 0);
  // The distance of 100 shrinks to about 80.2, giving 592. Without the extra factor 0.2, the same
  // gain word would spread it to about 400.
  EXPECT_EQ(curve1[2], static_cast<uint16_t>(946.0 / 236 * 0.2 * 100 + 512 + 0.5));
  // A forced gain (negative) is used by its magnitude and kept.
  m_Status.gainCal1 = -473;
  r = ScopeResponse(5, {0, 1023, 600, 1000, 512});
  // The response carries gain 946, which would leave 600 unchanged. Getting 688 shows that the
  // forced value replaced it.
  ASSERT_EQ(decode(r), 0);
  EXPECT_EQ(curve1[2], 688);
  EXPECT_EQ(m_Status.gainCal1, -473);
  // Back to 0, so that the following responses are corrected with their own gain again.
  m_Status.gainCal1 = 0;
  // Coupling GND: the zero line.
  table.meaSignal1.coupling = ZEB_GND;
  table.trigSignal.coupling = ZEB_GND;
  // Decodes the same response once more. Even the sample 0, which the gain correction leaves
  // alone, is now replaced by 512.
  ASSERT_EQ(decode(r), 0);
  EXPECT_EQ(curve1[0], 512);
  EXPECT_EQ(curve1[2], 512);

  // Temperature and pressure are linearised.
  struct TLinear {
    ZEB_SIGNAL signal;
    uint16_t sample;
    uint16_t value;
  } linear[] = {
      {{ZEB_TEMPERATURE, ZEB_TEMP, ZEB_R_200_GRAD, ZEB_DC, ZEB_NONE, ZEB_CHN1}, 512, 728},
      {{ZEB_PRESSURE, ZEB_PRESS1, ZEB_R_1000_MILLIBAR, ZEB_DC, ZEB_NONE, ZEB_CHN1}, 900, 759},
      {{ZEB_PRESSURE, ZEB_PRESS1, ZEB_R_1000_MILLIBAR, ZEB_DC, ZEB_NONE, ZEB_CHN1}, 512, 0},
      {{ZEB_PRESSURE, ZEB_PRESS1, ZEB_R_400_BAR, ZEB_DC, ZEB_NONE, ZEB_CHN1}, 700, 627},
  };
  for (const TLinear& l : linear) {
    SCOPED_TRACE(l.sample);
    // Assigning whole signals also ends the GND coupling set above, which would turn each sample
    // into 512. The mapping depends on the signal: a sample of 512 becomes 728 for temperature but
    // 0 for pressure.
    table.meaSignal1 = l.signal;
    table.trigSignal = l.signal;
    r = ScopeResponse(5, {l.sample});
    ASSERT_EQ(decode(r), 0);
    EXPECT_EQ(curve1[0], l.value);
  }

  // Automatic rate read back from the divider's low word.
  table = DsoScope(&result, ZEB_MODE_NORMAL, 100, ZEB_R_AUTO);
  table.frame.sample = ZEB_S_AUTO;
  r = ScopeResponse(100);
  // 40 MHz / 0.5 Hz - 1 = 79999999 = 1220 * 65536 + 46079. The low word has to match a known rate
  // exactly, so 46078 is a read error.
  r[18] = 46079;
  ASSERT_EQ(decode(r), 0);
  EXPECT_EQ(result.sample, ZEB_S_0_5_HZ);
  r[18] = 46078;
  EXPECT_EQ(decode(r), ZEBERR_DEVREAD_SAM);
  // Auto setup reads the trigger level back: (2867 - 2048) * 0.061.
  table.mode.meaMode = ZEB_MODE_AUTO_SETUP;
  r = ScopeResponse(100);
  // The result is 49.959 and not the 50 that would have been set, because the level is stored in
  // whole steps.
  r[13] = 2867;
  r[18] = 7999;
  ASSERT_EQ(decode(r), 0);
  EXPECT_DOUBLE_EQ(result.trigLevel, 819 * 0.061);
  EXPECT_EQ(result.sample, ZEB_S_5_KHZ);

  // No data yet, an undecodable range, a block too short for its samples.
  table = DsoScope(&result, ZEB_MODE_NORMAL, 100, ZEB_R_AUTO);
  r = ScopeResponse(100);
  // The no-data flag is enough for a busy answer, although the rest of the block is complete.
  r[1] = ZEB_ST0_NO_DATA;
  EXPECT_EQ(decode(r), ZEBERR_BUSY);
  EXPECT_EQ(result.status0, 0x4000u);
  r = ScopeResponse(100);
  // Only the DC bit remains and no range code, so the automatic range cannot be resolved.
  r[4] = 0x8000;
  EXPECT_EQ(decode(r), ZEBERR_DEVREAD_RAN);
  r = ScopeResponse(100);
  // 60 with 64 words is consistent in itself, trailer included, but 100 samples need 119 in word
  // 0.
  r[0] = 60;
  r.resize(64);
  EXPECT_EQ(decode(r), ZEBERR_DEVREAD_LEN);
  r = ScopeResponse(100);
  // The opposite case: word 0 announces 119, while only 50 words have arrived.
  r.resize(50);
  EXPECT_EQ(decode(r), ZEBERR_DEVREAD_LEN);
}

}  // namespace
}  // namespace haldentest
