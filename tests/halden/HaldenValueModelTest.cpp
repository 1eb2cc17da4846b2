// The channels' value model: range selection among a socket's candidates,
// filters, sample rates and the scaling of raw scope samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "GdiLog.h"
#include "RangeTable.h"
#include "TestFiles.h"
#include "zeb_def.h"

namespace {

// On URDI the request -2 .. 2 is served by code 4 with exactly those bounds, so limits count as
// covered. The request -3 .. 3 moves on to code 7 (-20 .. 20), and -60 .. 60 fits no candidate and
// gives code 0.
TEST(HaldenValueModel, RangeSelectionAmongTheCandidatesOfASocket) {
  struct Case {
    const char* socket;
    int32_t quantity;
    // Narrows the candidates within a quantity: on SZ the same request of -40 .. 40 gives code 33
    // for type 1 and code 36 for type 4.
    int32_t type;
    int32_t state;
    int32_t coupling;
    double requestedMin, requestedMax;
    // 0 means that no candidate covers the request; minimum and maximum are then placeholders and
    // are not compared.
    int32_t code;
    double minimum, maximum;
  } const kCases[] = {
      {"URDI", eVoltage, 0, 0, ZEB_DC, -3, 3, 7, -20, 20},
      {"URDI", eVoltage, 0, 0, ZEB_DC, -2, 2, 4, -2, 2},
      {"URDI", eVoltage, 0, 0, ZEB_DC, -60, 60, 0, 0, 0},
      {"URDI", eVoltage, 0, 0, ZEB_DC, -45, 10, 8, -50, 50},
      // AC single values are unipolar: code 8 reaches only 40.
      {"URDI", eVoltage, 0, 2, ZEB_AC, 0, 45, 0, 0, 0},
      {"URDI", eResistance, 0, 0, ZEB_DC, 0, 500, 42, 0, 1000},
      {"DSO1", eVoltage, 0, 1, ZEB_DC, -1, 1, 11, -1.6, 1.6},
      {"SZ", eCurrent, 1, 0, ZEB_DC, -40, 40, 33, -50, 50},
      {"SZ", eCurrent, 4, 0, ZEB_DC, -40, 40, 36, -180, 180},
      {"T/D", ePressure, 2, 0, ZEB_DC, 0, 300000, 74, -100000, 400000},
      {"TZ", eVoltage, 0, 0, ZEB_DC, -5, 5, 6, -10, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.socket) + " " + std::to_string(c.requestedMin) + " .. " + std::to_string(c.requestedMax));
    // Starts on the opposite of the expected value, so the check below proves that the call wrote
    // it.
    bool known = false;
    const std::vector<int32_t> candidates = rangeCandidates(c.socket, c.quantity, c.type, &known);
    EXPECT_TRUE(known);
    double lo = 0.0;
    double hi = 0.0;
    EXPECT_EQ(selectRange(c.state, c.coupling, candidates, c.requestedMin, c.requestedMax, &lo, &hi), c.code);
    if (c.code != 0) {
      EXPECT_TRUE(floatEqual(lo, c.minimum)) << lo;
      EXPECT_TRUE(floatEqual(hi, c.maximum)) << hi;
    }
  }
  // Both lists here are empty, and only the flag tells them apart: SZ has no voltage at all, while
  // URDI knows the diode check but offers no range for it.
  bool known = true;
  EXPECT_TRUE(rangeCandidates("SZ", eVoltage, 0, &known).empty());
  EXPECT_FALSE(known);
  EXPECT_TRUE(rangeCandidates("URDI", eDiodeCheck, 0, &known).empty());
  EXPECT_TRUE(known);
  // The vector comparison fixes the order of the codes as well as their presence.
  EXPECT_EQ(rangeCandidates("SZ", eCurrent, 0, &known), (std::vector<int32_t>{30, 31, 33, 35, 36, 37, 38, 39}));
}

// The interval of a code depends on state and coupling: code 8 is -50 .. 50 for state 0 with DC,
// but 0 .. 40 for state 2 with AC.
TEST(HaldenValueModel, RangeIntervals) {
  struct Case {
    int32_t state, coupling, code;
    double minimum, maximum;
  } const kCases[] = {
      {0, ZEB_DC, 4, -2, 2},   {2, ZEB_AC, 4, 0, 2},       {2, ZEB_AC, 8, 0, 40}, {0, ZEB_DC, 8, -50, 50},
      {2, ZEB_AC, 60, 253.15, 473.15}, {0, ZEB_DC, 77, 0, 6000000}, {0, ZEB_DC, 5, 1, -1},
  };
  for (const Case& c : kCases) {
    double lo = 0.0;
    double hi = 0.0;
    // The return value is 0 even for code 5, whose interval 1 .. -1 has its minimum above its
    // maximum; a caller has to look at the bounds to notice that.
    EXPECT_EQ(getFloatRange(c.state, c.coupling, c.code, &lo, &hi), 0);
    EXPECT_EQ(lo, c.minimum) << c.code;
    EXPECT_EQ(hi, c.maximum) << c.code;
  }
}

// The driver's main log in a folder of the test's own.
class HaldenValueModelLogTest : public ::testing::Test {
 protected:
  // The fixture's members exist before SetUp and outlive TearDown, so the logger is closed once
  // GDI_LOG_DIR already names the test's folder, and again while that folder is still there.
  void SetUp() override { CGdiLog::getLogger(HLOG_GENER)->close(); }
  void TearDown() override { CGdiLog::getLogger(HLOG_GENER)->close(); }
  // Counts lines, not occurrences: a line that holds the text twice still adds one.
  size_t Logged(const std::string& text) const {
    size_t n = 0;
    for (const std::string& line : gditest::ReadLines(m_Dir.File("DD_Halden_RO11.log"))) {
      n += line.find(text) != std::string::npos;
    }
    return n;
  }

  // Must stay declared before m_Setting, which takes its path from here and, being destroyed
  // first, withdraws the variable before the folder goes.
  gditest::CTempDir m_Dir{"gdi_halden_value_"};
  gditest::CEnvVarScope m_Setting{"GDI_LOG_DIR", m_Dir.Path().c_str()};
};

TEST_F(HaldenValueModelLogTest, FiltersAndSampleRates) {
  // Kind 1 is realized at or above the request (50000 becomes 60000), kind 2 below it (8000
  // becomes 5000), both with -32453. Where kind 0 comes back the result is 0 and the frequency
  // stays as requested. A refusal, -32539, changes neither kind nor frequency.
  struct Filter {
    int32_t input;
    int16_t kind;
    double frequency;
    int16_t result;
    int16_t realizedKind;
    double realized;
    int32_t code;
    const char* line = nullptr;  // of a refusal
  } const kFilters[] = {
      {ZEB_DSO1, 1, 50000, -32453, 1, 60000, 2},
      {ZEB_DSO1, 1, 80000, 0, 0, 80000, 0},
      {ZEB_DSO1, 1, 30000, -32453, 1, 40000, 3},
      {ZEB_DSO1, 2, 1000, 0, 0, 1000, 0},
      {ZEB_DSO1, 2, 8000, -32453, 2, 5000, 1},
      {ZEB_DSO1, 3, 1000, -32539, 3, 1000, -1, "Required filter 'BandPass' not available : abort (-32539)"},
      {ZEB_DSO1, 4, 1000, -32539, 4, 1000, -1, "Required filter 'BandStop' not available : abort (-32539)"},
      {ZEB_URD, 1, 50000, -32539, 1, 50000, -1,
       "the physical connector 'URDI' doesn't support filtering : abort (-32539)"},
      {ZEB_URD, 0, 0, 0, 0, 0, 0},
  };
  for (const Filter& f : kFilters) {
    SCOPED_TRACE(std::to_string(f.kind) + " " + std::to_string(f.frequency));
    // Counted before the call, so that the check afterwards asks for exactly one new line whatever
    // the log already holds.
    const size_t lines = f.line != nullptr ? Logged(f.line) : 0;
    int16_t kind = f.kind;
    double frequency = f.frequency;
    int32_t code = -1;
    EXPECT_EQ(zebSetFilter(f.input, &kind, &frequency, &code), f.result);
    EXPECT_EQ(kind, f.realizedKind);
    EXPECT_EQ(frequency, f.realized);
    EXPECT_EQ(code, f.code);
    if (f.line != nullptr) {
      EXPECT_EQ(Logged(f.line), lines + 1);
    }
  }
  // -32454 reports a realized rate that differs from the requested one, as when 3 becomes 5 or
  // 30000 becomes 10000; an exact match gives 0.
  struct Rate {
    bool highRate;
    double requested;
    int16_t result;
    int32_t code;
    double realized;
  } const kRates[] = {
      {false, 30000, -32454, ZEB_S_10_KHZ, 10000}, {true, 30000000, -32454, ZEB_S_40_MEGAHZ, 40000000},
      {false, 1000, 0, ZEB_S_1_KHZ, 1000},         {true, 3, -32454, ZEB_S_5_HZ, 5},
      {false, 0.1, -32454, ZEB_S_0_5_HZ, 0.5},     {true, 20000000, 0, ZEB_S_20_MEGAHZ, 20000000},
  };
  for (const Rate& r : kRates) {
    int32_t code = 0;
    double realized = 0.0;
    EXPECT_EQ(zebGetSample(r.highRate, r.requested, &code, &realized), r.result) << r.requested;
    EXPECT_EQ(code, r.code) << r.requested;
    EXPECT_EQ(realized, r.realized) << r.requested;
    double rate = 0.0;
    // Translates the code back, so zebGetSample and getSampleRate must agree on the rate behind
    // each code.
    EXPECT_EQ(getSampleRate(code, &rate), 0);
    EXPECT_EQ(rate, r.realized);
  }
  double interval = 1.0;
  EXPECT_EQ(getSampleInterval(ZEB_S_1_KHZ, &interval), 0);
  EXPECT_EQ(interval, 0.001);
  // An unknown code fails and still overwrites the output with 0, replacing the 0.001 of the call
  // before.
  EXPECT_EQ(getSampleInterval(26, &interval), -32540);
  EXPECT_EQ(interval, 0.0);
}

// The expected values for code 12 follow from a span of 8 starting at -4: the margin of 8/32 puts
// raw 0 at -4.25, and the step is 8.5/1024, so raw 1023 gives -4.25 + 1023 * 8.5/1024 =
// 4.24169921875.
TEST(HaldenValueModel, RawSamplesCoverTheRangeWithAMarginOfOneThirtySecond) {
  EXPECT_EQ(scaleRawSample(0, 12, ZEB_VOLTAGE), -4.25);
  EXPECT_EQ(scaleRawSample(1023, 12, ZEB_VOLTAGE), 4.24169921875);
  // The device's flag bits above the 10-bit value are not part of it.
  EXPECT_EQ(scaleRawSample(0xFC00 | 1023, 12, ZEB_VOLTAGE), 4.24169921875);
  // Temperature in K around the degrees of its range, pressure in Pa.
  EXPECT_TRUE(floatEqual(scaleRawSample(0, 60, ZEB_TEMPERATURE), -200 - 400.0 / 32 + 273.15));
  // This is -425000 Pa. The scaling starts from -4 with a span of 8, not from the -100000 ..
  // 400000 that range selection reports for the same code 74.
  EXPECT_TRUE(floatEqual(scaleRawSample(0, 74, ZEB_PRESSURE), (-4 - 8.0 / 32) * 100000));
  // The tolerance is relative and a few units in the last place wide: 2^-51 is two such units at
  // 1.0 and passes, 2^-49 is eight and fails. Next to zero even 1e-300 counts as different.
  EXPECT_TRUE(floatEqual(1.0, 1.0 + std::ldexp(1.0, -51)));
  EXPECT_FALSE(floatEqual(1.0, 1.0 + std::ldexp(1.0, -49)));
  EXPECT_FALSE(floatEqual(0.0, 1e-300));
}

}  // namespace
