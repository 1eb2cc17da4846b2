/*
 * Simulates the measuring device in memory: an order is only stored when it is sent, and its
 * answer is made up when the response is read, chosen by the code of the last order. A load order
 * therefore has to come before the update orders whose answers depend on its words. The DMM and
 * scope simulations find the selected input from the load words, move a ramp inside that input's
 * bounds and report the range the value needs. The multi simulation runs both over the blocks of
 * one combined order. Generator counters, busy runs and the lost-block request are process-wide,
 * so several simulators influence each other's curves and busy answers.
 */
#include "zeb_test.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>


namespace {

// The inputs a simulated answer can come from.
enum class EInput { None, UrdVoltage, UrdResistance, UrdDiode, UrdCurrent, Dso1, Dso2, Kv, Cur, Cur2, Cur3, Cur4, Temp, Press1 };

// Single load orders are cut or zero-filled to this many words and multi orders are split into
// blocks of it, so both kinds can go through the same word numbers.
constexpr size_t kBlock = ZeOrderArea::kOrderWords;

// Process-wide generator state, shared by every simulator.
struct TShared {
  // Position of the continuous sine; it runs on from frame to frame so that successive frames join
  // without a jump.
  uint32_t sineCounter = 0;
  uint32_t cosineCounter = 0;
  // Number of curves made so far; only its parity is used, to alternate small phase and level
  // changes between frames.
  uint32_t sineCalls = 0;
  uint32_t cosineCalls = 0;
  uint32_t constantCalls = 0;
  // Answers given since the scope mode last changed; the busy and flagged patterns are computed
  // from it.
  uint32_t modeAnswers = 0;
  uint16_t modeOfAnswers = 0;
  // The last output of smooth(), from which its next step starts.
  double smoothLast = 0;
};
TShared g_Shared;
// Consumed with an exchange, so a request marks one live frame and is then gone.
std::atomic<bool> g_LoseNextBlock{false};

// Reading past the end gives 0, so a short order, or an answer that does not exist yet, behaves as
// if its missing words were zero.
uint16_t word(const std::vector<uint16_t>& w, size_t i) { return i < w.size() ? w[i] : 0; }

// Whether a 4-bit field of word 17 routes this multiplexer code.
bool routed(const std::vector<uint16_t>& order, uint16_t code) {
  // Word 17 has four fields, one for each channel. With 0x0052, the codes 2 and 5 are found, and
  // so is 0 because of the empty fields; callers ask for non-zero codes.
  const uint16_t w = word(order, 17);
  for (int shift = 0; shift < 16; shift += 4) {
    if (((w >> shift) & 0xF) == code) return true;
  }
  return false;
}

// The current input a multiplexer code 5 means, by the range words.
EInput currentInput(const std::vector<uint16_t>& order) {
  // The order of the tests is the priority when several range fields are set: Cur, then Cur3, Cur2
  // and Cur4. The first three share word 7 in separate bits.
  const uint16_t w7 = word(order, 7);
  if ((w7 & 0x0007) != 0) return EInput::Cur;
  if ((w7 & 0x0070) != 0) return EInput::Cur3;
  if ((w7 & 0x0500) != 0) return EInput::Cur2;
  if ((word(order, 8) & 0x0007) != 0) return EInput::Cur4;
  return EInput::None;
}

// The order word that carries an input's range.
size_t rangeWord(EInput input) {
  // 0 means that the input has no range word. Callers must test for it before writing, because
  // word 0 of an answer holds its length.
  switch (input) {
    case EInput::UrdVoltage: case EInput::UrdResistance: case EInput::UrdDiode: case EInput::UrdCurrent: return 3;
    case EInput::Dso1: return 4;
    case EInput::Dso2: return 5;
    case EInput::Kv: return 6;
    case EInput::Cur: case EInput::Cur2: case EInput::Cur3: return 7;
    case EInput::Cur4: return 8;
    case EInput::Temp: return 10;
    case EInput::Press1: return 11;
    default: return 0;
  }
}

// The default of 0 to 0 is also the result for an input that is not selected; the curve code then
// sees a span of 0 and skips its divisions.
struct TBounds {
  double lo = 0;
  double hi = 0;
};

TBounds symmetric(double x) { return {-x, x}; }

// An input's bounds from its range code; an automatic range takes the code
// of the last answer.
TBounds bounds(EInput input, const std::vector<uint16_t>& order, const std::vector<uint16_t>& last) {
  // Load and answer keep a range under the same word number, which lets one index serve both.
  // Example: Dso1 with the automatic code 1 in the load and code 6 in the last answer gets -4 to
  // 4.
  const size_t w = rangeWord(input);
  const uint16_t own = word(order, w);
  const uint16_t before = word(last, w);
  const auto dso = [](uint16_t code) {
    switch (code & 0xF) {
      case 3: return 0.4;
      case 5: return 1.6;
      case 6: return 4.0;
      case 8: return 16.0;
      case 9: return 40.0;
      case 0xB: return 160.0;
      case 0xC: return 400.0;
      default: return 0.0;
    }
  };
  switch (input) {
    case EInput::Dso1: case EInput::Dso2: {
      // An unlisted code, such as the 0 read before the first answer, falls back to 0.4, so an
      // automatic range starts at the smallest one.
      double x = dso((own & 0xF) == 1 ? before : own);
      return symmetric(x == 0 ? 0.4 : x);
    }
    case EInput::Kv: {
      const uint16_t code = (own & 7) == 1 ? before & 7 : own & 7;
      return symmetric(code == 3 ? 20000 : code == 4 ? 40000 : 8000);
    }
    case EInput::Cur: {
      const uint16_t code = (own & 7) == 1 ? before & 7 : own & 7;
      return symmetric(code == 5 ? 50 : 5);
    }
    case EInput::Cur3: {
      const uint16_t code = (own & 0x70) == 0x10 ? before & 0x70 : own & 0x70;
      return symmetric(code == 0x30 ? 10 : code == 0x50 ? 50 : code == 0x60 ? 100 : 5);
    }
    case EInput::Cur2:
      return symmetric(500);
    case EInput::Cur4: {
      const uint16_t code = (own & 7) == 1 ? before & 7 : own & 7;
      return symmetric(code == 3 ? 900 : code == 5 ? 1800 : 180);
    }
    case EInput::Temp:
      return {-20, 200};
    case EInput::Press1: {
      const uint16_t code = (own & 7) == 1 ? before & 7 : own & 7;
      if (code == 3) return {-1, 4};
      if (code == 6) return {0, 60};
      if (code == 7) return {0, 400};
      return {-1, 1};
    }
    case EInput::UrdCurrent: {
      const uint16_t code = (own & 7) == 1 ? before & 7 : own & 7;
      return symmetric(code == 5 ? 2 : 0.2);
    }
    case EInput::UrdVoltage: {
      const uint16_t code = (own & 0xF0) == 0x10 ? before & 0xF0 : own & 0xF0;
      return symmetric(code == 0x80 ? 20 : code == 0x90 ? 50 : 2);
    }
    case EInput::UrdResistance: {
      uint16_t code = (own >> 8) & 0xF;
      if (code == 1) code = (before >> 8) & 0xF;
      // Codes 2 to 8 are decades: code 4 gives 10^3 = 1000. Any other code gives 10.
      return {0, code >= 2 && code <= 8 ? std::pow(10.0, code - 1) : 10.0};
    }
    case EInput::UrdDiode:
      return symmetric(5);
    default:
      return {};
  }
}

// Tests whether the input's range field holds its automatic code. The masks have to match those in
// bounds() and autoRange(), or the range would be read from one field and written to another.
bool automatic(EInput input, uint16_t own) {
  switch (input) {
    case EInput::Dso1: case EInput::Dso2: return (own & 0xF) == 1;
    case EInput::Kv: case EInput::Cur: case EInput::Cur4: case EInput::Press1: case EInput::UrdCurrent:
      return (own & 7) == 1;
    case EInput::Temp: return (own & 3) == 1;
    case EInput::Cur3: return (own & 0x70) == 0x10;
    case EInput::Cur2: return (own & 0x500) == 0x100;
    case EInput::UrdVoltage: return (own & 0xF0) == 0x10;
    case EInput::UrdResistance: return ((own >> 8) & 0xF) == 1;
    // The diode input has no choice of range; reporting it as automatic makes autoRange() set its
    // bit in every answer.
    case EInput::UrdDiode: return true;
    default: return false;
  }
}

// The range word of the answer: an automatic code replaced by the one the
// simulated value x needs.
uint16_t autoRange(EInput input, uint16_t w, double x, int32_t pressureStep) {
  if (!automatic(input, w)) return w;
  const double a = std::fabs(x);
  // The code list is one longer than the limit list, and its last entry serves values above all
  // limits. Example for Dso1: x = -5 gives a = 5, which passes 0.4, 1.6 and 4, stops at 16 and
  // yields code 8.
  const auto pick = [a](std::initializer_list<double> limits, std::initializer_list<uint16_t> codes) {
    auto code = codes.begin();
    for (double limit : limits) {
      if (a <= limit) return *code;
      ++code;
    }
    return *code;
  };
  switch (input) {
    case EInput::Dso1: case EInput::Dso2:
      return static_cast<uint16_t>((w & ~0xF) | pick({0.4, 1.6, 4, 16, 40, 160}, {3, 5, 6, 8, 9, 0xB, 0xC}));
    case EInput::Kv: return static_cast<uint16_t>((w & ~7) | 3);
    case EInput::Cur: return static_cast<uint16_t>((w & ~7) | pick({5}, {2, 5}));
    case EInput::Cur3: return static_cast<uint16_t>((w & ~0x70) | pick({5, 10, 50}, {0x20, 0x30, 0x50, 0x60}));
    case EInput::Cur2: return static_cast<uint16_t>(w | 0x500);
    case EInput::Cur4: return static_cast<uint16_t>((w & ~7) | pick({180, 900}, {2, 3, 5}));
    case EInput::Press1: {
      const uint16_t step = static_cast<uint16_t>(pressureStep);
      // Steps 2, 3, 6 and 7 are used directly as range codes, so successive measurements show
      // different ranges. The steps in between, 4 and 5, let the value decide.
      const uint16_t code = step == 2 || step == 3 || step == 6 || step == 7 ? step : pick({1, 4, 60}, {2, 3, 6, 7});
      return static_cast<uint16_t>((w & ~7) | code);
    }
    case EInput::Temp: return static_cast<uint16_t>((w & ~3) | 2);
    case EInput::UrdCurrent: return static_cast<uint16_t>((w & ~7) | pick({0.2}, {2, 5}));
    case EInput::UrdVoltage: return static_cast<uint16_t>((w & ~0xF0) | pick({2, 20}, {0x50, 0x80, 0x90}));
    case EInput::UrdResistance:
      return static_cast<uint16_t>((w & ~0x0F00) |
                                   (pick({10, 100, 1000, 10000, 100000, 1000000}, {2, 3, 4, 5, 6, 7, 8}) << 8));
    case EInput::UrdDiode: return static_cast<uint16_t>(w | 0x0080);
    default: return w;
  }
}

// A random ratio of at most 1.
double ratio() {
  // A quotient above 1 is brought down by a power of ten, so 25 becomes 0.25; above 1000 a new
  // pair is drawn. A zero divisor returns 1 before the division.
  for (;;) {
    const double a = std::rand();
    const double b = std::rand();
    if (b == 0) return 1;
    double q = a / b;
    if (q <= 1) return q;
    if (q <= 10) return q * 0.1;
    if (q <= 100) return q * 0.01;
    if (q <= 1000) return q * 0.001;
  }
}

double smooth(double a, double b, double c) {
  // Moves the stored value by 1/c of the way towards a random point between a and b. With c = 1,
  // as all callers here pass, the old value cancels out and the result is that random point.
  g_Shared.smoothLast += (a + ratio() * (b - a) - g_Shared.smoothLast) / c;
  return g_Shared.smoothLast;
}

// Clamped to the 10-bit range and truncated.
uint16_t sample(double value) {
  if (value < 0) value = 0;
  if (value > 1023) value = 1023;
  return static_cast<uint16_t>(static_cast<int32_t>(value) & 0x3FF);
}

// Wraps where sample() clamps: 1024 becomes 0 and -1 becomes 1023, since only the low ten bits are
// kept.
uint16_t unclamped(double value) { return static_cast<uint16_t>(static_cast<int64_t>(value) & 0x3FF); }

// Only exact dividers are found. Up to divider 39999 the factor is 80000 / (divider + 1), so 79
// gives 1000; the entries from 14463 on do not follow that rule, so a formula cannot replace the
// table.
double frequencyFactor(uint16_t divider) {
  static const struct {
    uint16_t divider;
    double factor;
  } kFactors[] = {{0, 80000},  {1, 40000},  {3, 20000},  {7, 10000},  {15, 5000},   {39, 2000},  {79, 1000},
                  {159, 500},  {399, 200},  {799, 100},  {1599, 50},  {3999, 20},   {15999, 5},  {39999, 2},
                  {14463, 1},  {28927, 0.5}, {6783, 0.2}, {13567, 0.1}, {27135, 0.05}, {2303, 0.02}, {4607, 0.01},
                  {9215, 0.005}, {23039, 0.002}, {46079, 0.001}};
  for (const auto& f : kFactors) {
    if (f.divider == divider) return f.factor;
  }
  // Dividers that are not listed share this factor. For 7999 it also agrees with the rule of the
  // first entries: 80000 / 8000 = 10.
  return 10;
}

// Complete with its trailer, so appendTrailer() must not be called on it again.
std::vector<uint16_t> standard() { return {2, 0, 0, 0, 0, 8}; }

// Word 0 of an answer does not count these three words. The self test, for example, has 18 in word
// 0 and 19 words before the trailer, 22 in total.
void appendTrailer(std::vector<uint16_t>& out) { out.insert(out.end(), {0, 0, 8}); }

}  // namespace

// Moves back and forth between lo and hi by a share of the span: from -4 to 4 a step of 0.02 is
// 0.16 for each call. A position outside the bounds, as after a change to a smaller range,
// restarts from the middle. With lo equal to hi it stays on that value.
double CZEbTEST::TRamp::next(double lo, double hi, double step) {
  if (position < lo || position > hi) {
    position = (lo + hi) / 2;
    rising = true;
  }
  position += (rising ? 1 : -1) * (hi - lo) * step;
  if (position >= hi) {
    position = hi;
    rising = false;
  } else if (position <= lo) {
    position = lo;
    rising = true;
  }
  return position;
}

// Both the delay function and the log may be empty; they are tested at each use.
CZEbTEST::CZEbTEST(TDelay delay, ILog* log) : m_Delay(std::move(delay)), m_pLog(log) {
  m_Cable = {16, 0, 0, 1, 1, 1, 0, 16, 0, 0, 2, 0, 0, 1, 0, 0, 0};
}

// Moves to the next pressure step only when an instrument goes from not using the pressure input
// to using it, which is why each instrument keeps its own flag. Loading again with pressure still
// in use keeps the step. After 7 the steps start again at 2.
void CZEbTEST::setupPressure(const std::vector<uint16_t>& load, bool scope, bool& flag) {
  bool uses;
  if (scope) {
    const uint16_t w39 = word(load, 39);
    const uint16_t w17 = word(load, 17);
    uses = false;
    // Scope channel n is routed by field n - 1 of word 17: channel 2 with 0x00A0 finds 0xA and
    // uses pressure. The bounds on the channel keep the shift from going negative or past the four
    // fields.
    for (uint16_t channel : {static_cast<uint16_t>(w39 & 7), static_cast<uint16_t>((w39 >> 6) & 7)}) {
      if (channel >= 1 && channel <= 4 && ((w17 >> (4 * (channel - 1))) & 0xF) == 0xA) uses = true;
    }
  } else {
    uses = (word(load, 11) & 7) != 0;
  }
  if (uses && !flag) m_PressureStep = m_PressureStep > 6 ? 2 : m_PressureStep + 1;
  flag = uses;
}

// Nothing is formatted when the level is not accepted. Longer messages are cut to 255 characters
// by vsnprintf.
void CZEbTEST::log(int32_t level, int32_t line, const char* format, ...) {
  if (m_pLog == nullptr || !m_pLog->accepts(level)) return;
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  m_pLog->write(level, __FILE__, line, text);
}

// Turns a failed allocation into an error code, so that simulations can use vectors freely. Busy
// is a normal result of polling and is not logged as an error.
template <class Simulation>
int16_t CZEbTEST::simulate(const char* name, Simulation run) {
  int16_t r;
  try {
    r = run();
  } catch (const std::bad_alloc&) {
    r = ZEBERR_NO_MEMORY;
  }
  if (r != 0 && r != ZEBERR_BUSY) log(ILog::kError, __LINE__, "%s failed (%d)", name, r);
  return r;
}

int16_t CZEbTEST::ZEbOrderTEST(const uint16_t* order) {
  static const char* const kName = "Simulation[ZEbOrderTEST]";
  log(ILog::kTrace, __LINE__, "-->> %s", kName);
  int16_t r;
  // The copies of orders and frames are the only memory taken here.
  try {
    r = remember(order);
  } catch (const std::bad_alloc&) {
    log(ILog::kError, __LINE__, "Can't allocate memory");
    r = ZEBERR_NO_MEMORY;
  }
  log(ILog::kTrace, __LINE__, "<<-- %s (%d)", kName, r);
  return r;
}

// Word 0 counts the words behind it, so the caller's buffer must hold order[0] + 1 words. Null is
// accepted and leaves the previous order in force.
int16_t CZEbTEST::remember(const uint16_t* order) {
  if (order == nullptr) return 0;
  const std::vector<uint16_t> words(order, order + 1 + order[0]);
  // Selects the answer of every following read until the next order arrives.
  m_LastCode = order[0] >= 1 ? order[1] : 0;
  const auto loadOf = [&words] {
    std::vector<uint16_t> load(words);
    load.resize(kBlock, 0);
    return load;
  };
  switch (m_LastCode) {
    case 0x0013:
      m_Parameter = word(words, 2);
      break;
    case ZEB_ORD_DMM_LOAD:
      m_Dmm.load = loadOf();
      setupPressure(m_Dmm.load, false, m_Dmm.pressure);
      // The ramp starts anew, but the last answer stays, so an automatic range carries on from the
      // code found there.
      m_Dmm.ramp = TRamp{};
      break;
    case ZEB_ORD_DMM_UPDATE: case ZEB_ORD_DMM_MULTI:
      m_Dmm.update = words;
      break;
    case ZEB_ORD_SCOPE_LOAD:
      m_Scope.load = loadOf();
      setupPressure(m_Scope.load, true, m_Scope.pressure);
      m_Scope.ramp = TRamp{};
      m_Scope.ramp2 = TRamp{};
      // The low byte of word 46 is the number of frames, the high byte the frame to replay: 0x0205
      // means 5 frames and frame 2.
      m_nFrame = word(m_Scope.load, 46) & 0xFF;
      m_History.clear();
      // A new measurement starts its own run of busy and flagged answers.
      g_Shared.modeOfAnswers = word(m_Scope.load, 26);
      g_Shared.modeAnswers = 0;
      break;
    case ZEB_ORD_SCOPE_UPDATE:
      m_Scope.update = words;
      break;
    case ZEB_ORD_SCOPE_CHANGE:
      m_Scope.update = words;
      // A change order brings new parameters for the running measurement. Words 0 and 1 keep the
      // length and code of the load order, and without a full load there is nothing to change.
      if (m_Scope.load.size() == kBlock) {
        for (size_t i = 2; i < kBlock && i < words.size(); ++i) m_Scope.load[i] = words[i];
      }
      break;
    case ZEB_ORD_MULTI_LOAD: {
      m_MultiLoad = words;
      m_MultiUpdate.clear();
      // Blocks start at word 2, behind length and code. This code was read from word 1, so there
      // are at least two words and the subtraction cannot wrap. An incomplete block at the end is
      // ignored.
      const size_t blocks = std::min<size_t>((words.size() - 2) / kBlock, 10);
      for (size_t i = 0; i < blocks; ++i) {
        const std::vector<uint16_t> block(words.begin() + 2 + i * kBlock, words.begin() + 2 + (i + 1) * kBlock);
        TInstrument& entry = m_Entries[i];
        entry.ramp = TRamp{};
        entry.ramp2 = TRamp{};
        // Without a last answer, automatic ranges begin at their default bounds.
        entry.last.clear();
        setupPressure(block, word(block, 1) == ZEB_ORD_SCOPE_LOAD, entry.pressure);
        // The frame history belongs to the simulator and not to the entry, so with several scope
        // blocks the last one sets its size.
        if (word(block, 1) == ZEB_ORD_SCOPE_LOAD) m_nFrame = word(block, 46) & 0xFF;
      }
      break;
    }
    case ZEB_ORD_MULTI_UPDATE: case ZEB_ORD_MULTI_CHANGE:
      // Only stored here; the blocks are laid over the load when the answer is made.
      m_MultiUpdate = words;
      break;
    default:
      break;
  }
  return 0;
}

// The length is in words. A null response returns 0 without making an answer, so ramps and
// counters do not advance.
int16_t CZEbTEST::ZEbReadTEST(uint16_t* response, uint32_t length) {
  static const char* const kName = "Simulation[ZEbReadTEST]";
  log(ILog::kTrace, __LINE__, "-->> %s", kName);
  int16_t r = 0;
  if (response != nullptr) {
    std::vector<uint16_t>& words = m_Answer;
    try {
      r = answer(words);
    } catch (const std::bad_alloc&) {
      r = ZEBERR_NO_MEMORY;
    }
    // Only a lack of memory leaves the caller's buffer untouched. Busy and other results still
    // copy what was built.
    if (r == ZEBERR_NO_MEMORY) {
      log(ILog::kError, __LINE__, "Can't allocate memory (%d)", r);
    } else {
      // The answer, and zeros behind it up to the length asked for.
      const size_t copied = std::min<size_t>(length, words.size());
      std::memcpy(response, words.data(), copied * sizeof(uint16_t));
      std::memset(response + copied, 0, (length - copied) * sizeof(uint16_t));
    }
  }
  log(ILog::kTrace, __LINE__, "<<-- %s (%d)", kName, r);
  return r;
}

// The frequency factor is the sample rate divided by 500.
double CZEbTEST::sampleRate(uint16_t divider) { return 500.0 * frequencyFactor(divider); }

// Builds a new answer on each read, so reading twice after one update order gives two successive
// measurements. Orders without a case of their own, the load orders among them, get the standard
// answer.
int16_t CZEbTEST::answer(std::vector<uint16_t>& out) {
  out.clear();
  switch (m_LastCode) {
    case 0x0013: {
      const uint16_t p = m_Parameter;
      if (p == 3) {
        out = {4, 0, 0, 0x3333, 0};
      } else if (p == 10) {
        out = {3, 0, 0, 0xAAAA};
      } else if (p == 14) {
        out = {3, 0, 0, 0xDDDD};
      } else if (p == 6 || p == 8 || p == 9 || p == 11 || p > 14) {
        // No payload, but the trailer still follows, so four words are returned: 0, 0, 0 and 8.
        out = {0};
      } else {
        out = {2, 0, 0};
      }
      appendTrailer(out);
      return 0;
    }
    case 0x0025:
      out = {9, 0, 0, 0x3130, 0x3230, 0x3337, 0x3032, 0x3231, 0x3931, 0x3639};
      appendTrailer(out);
      return 0;
    case ZEB_ORD_CABLE:
      out = m_Cable;
      appendTrailer(out);
      return 0;
    case ZEB_ORD_SELFTEST:
      // The self test reads 22 words; DAC, ADC and FPGA report no error.
      out.assign(19, 0);
      out[0] = 18;
      appendTrailer(out);
      return 0;
    case ZEB_ORD_DMM_UPDATE: case ZEB_ORD_DMM_MULTI:
      return simulate("ZEbSimDMM_DEVTEST", [&] { return ZEbSimDMM_DEVTEST(m_Dmm, out); });
    case ZEB_ORD_SCOPE_UPDATE: case ZEB_ORD_SCOPE_CHANGE:
      return simulate("ZEbSimSCOPE_DEVTEST", [&] { return ZEbSimSCOPE_DEVTEST(m_Scope, out); });
    case ZEB_ORD_SCOPE_RESET:
      // The load order is kept; only the stored frames and the replay state are dropped.
      m_History.clear();
      m_bReplay = false;
      out = standard();
      return 0;
    case ZEB_ORD_MULTI_UPDATE: case ZEB_ORD_MULTI_CHANGE:
      return simulate("ZEbSimMULTI_DEVTEST", [&] { return ZEbSimMULTI_DEVTEST(out); });
    case ZEB_ORD_MULTI_RESET:
      m_MultiLoad.clear();
      m_MultiUpdate.clear();
      m_History.clear();
      m_bReplay = false;
      out = standard();
      return 0;
    default:
      out = standard();
      return 0;
  }
}

// Gives one value for each call. The input is chosen from the load, the value comes from the ramp,
// and the answer has the same word numbers for the ranges as the load.
int16_t CZEbTEST::ZEbSimDMM_DEVTEST(TInstrument& dmm, std::vector<uint16_t>& out) {
  const std::vector<uint16_t>& load = dmm.load;
  // The last input present wins.
  EInput input = EInput::None;
  const uint16_t w3 = word(load, 3);
  const uint16_t voltage = w3 & 0xF0;
  if (voltage == 0x10 || voltage == 0x50 || voltage == 0x80 || voltage == 0x90) input = EInput::UrdVoltage;
  if (((w3 >> 8) & 0xF) != 0) input = EInput::UrdResistance;
  if ((w3 & 0x1000) != 0) input = EInput::UrdDiode;
  if ((w3 & 7) == 1 || (w3 & 7) == 2 || (w3 & 7) == 5) input = EInput::UrdCurrent;
  if (routed(load, 2)) input = EInput::Dso1;
  // Code 5 alone does not say which current input is meant. If no range field is set, the earlier
  // choice stands.
  if (routed(load, 5)) {
    const EInput current = currentInput(load);
    if (current != EInput::None) input = current;
  }
  if (routed(load, 9)) input = EInput::Temp;
  if (routed(load, 0xA)) input = EInput::Press1;

  TBounds b = bounds(input, load, dmm.last);
  // Lets the ramp run past the end of the range, which is also how an automatic range climbs: 0.4
  // widens to 0.42, that value needs code 5, and the next call moves within 1.6 * 1.05 = 1.68.
  const double widen = input == EInput::UrdResistance ? 1.2 : 1.05;
  b.lo *= widen;
  b.hi *= widen;
  // Effective values are never negative.
  const uint16_t w26 = word(load, 26);
  const bool urdEffective = (w26 & 0x0003) != 0 && ((w26 >> 4) & 7) == 3;
  const bool highEffective = (w26 & 0x0300) != 0 && ((w26 >> 12) & 7) == 3;
  if ((urdEffective && (input == EInput::UrdVoltage || input == EInput::UrdCurrent)) ||
      (highEffective && (input == EInput::Dso1 || input == EInput::Cur || input == EInput::Cur2 ||
                         input == EInput::Cur3 || input == EInput::Cur4))) {
    // In effect only the lower bound moves: -4.2 to 4.2 becomes 0 to 4.2, and a negative ramp
    // position restarts from 2.1.
    b.lo = std::max(b.lo, 0.0);
    b.hi = std::max(b.hi, 0.0);
  }
  const double x = dmm.ramp.next(b.lo, b.hi, 0.02);

  out.assign(24, 0);
  out[0] = 20;
  // Echoes the range words of the load; only the word of the measured input is then replaced by
  // the range found.
  for (size_t i = 3; i <= 12; ++i) out[i] = word(load, i);
  if (const size_t w = rangeWord(input); w != 0) out[w] = autoRange(input, out[w], x, m_PressureStep);
  const float value = static_cast<float>(x);
  // The float goes out as its bit pattern, low word first: 1.0 is 0x3F800000 and becomes 0x0000
  // and 0x3F80.
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out[13] = static_cast<uint16_t>(bits);
  out[14] = static_cast<uint16_t>(bits >> 16);
  out[16] = 0x40A0;
  out[23] = 8;
  // The next call reads the code of an automatic range from this copy.
  dmm.last = out;
  return 0;
}

// Appends one channel's samples and replaces an automatic code in its range word. The amplitude is
// settled once for each frame, so the ramp moves from frame to frame and not within one. Channel 1
// is drawn as a sine and channel 2 as a cosine, unless the input calls for noise or a constant
// level.
void CZEbTEST::curve(int32_t number, const TInstrument& scope, TRamp& ramp, uint32_t values, bool minMax,
                     bool record, std::vector<uint16_t>& samples, uint16_t (&ranges)[20]) {
  const std::vector<uint16_t>& load = scope.load;
  const uint16_t w39 = word(load, 39);
  const uint16_t channel = number == 1 ? (w39 & 7) : ((w39 >> 6) & 7);
  EInput input = EInput::None;
  if (channel >= 1 && channel <= 4) {
    switch ((word(load, 17) >> (4 * (channel - 1))) & 0xF) {
      case 2: input = EInput::Dso1; break;
      case 3: input = EInput::Dso2; break;
      case 4: input = EInput::Kv; break;
      case 5: input = currentInput(load); break;
      case 9: input = EInput::Temp; break;
      case 0xA: input = EInput::Press1; break;
      default: break;
    }
  }
  const TBounds b = bounds(input, load, scope.last);
  const double span = b.hi - b.lo;
  const double hi = b.hi;
  enum class EGen { Sine, Noise, Constant } gen = EGen::Sine;
  double amplitude = 0;
  double rangeValue = 0;
  // Converts a ramped value to counts, 964 for the whole span: 10 in a range of -16 to 16 gives 10
  // * 964 / 32 = 301.25. The range is picked from the upper end of the ramp, so it does not switch
  // while the ramp moves.
  const auto ramped = [&](double lo, double high) {
    rangeValue = high;
    const double r = ramp.next(lo, high, 0.02);
    return span == 0 ? 0 : r * 964 / span;
  };
  switch (input) {
    case EInput::Dso1:
      if (number == 1) {
        // A fixed amplitude of 8 in the same scale: 7712 is 8 * 964.
        amplitude = span == 0 ? 0 : 7712 / span;
        rangeValue = 8.5;
      } else {
        amplitude = ramped(9.5, 10.5);
      }
      break;
    case EInput::Dso2:
      amplitude = number == 1 ? ramped(9.5, 10.5) : ramped(7.5, 8.5);
      break;
    case EInput::Kv:
      gen = EGen::Noise;
      amplitude = span == 0 ? 0 : 9640000 / span;
      rangeValue = 10.5;
      break;
    case EInput::Cur: amplitude = ramped(1.95, 2.05); break;
    case EInput::Cur2: amplitude = ramped(195, 205); break;
    case EInput::Cur3: amplitude = ramped(4.5, 5.5); break;
    case EInput::Cur4: amplitude = ramped(85, 95); break;
    case EInput::Press1:
      gen = EGen::Constant;
      rangeValue = 0.55 * hi;
      // Scaled by 2 * hi and not by the span: with bounds of -1 to 4, a value of 2 gives 2 * 964 /
      // 8 = 241 counts above the middle at 512.
      amplitude = hi == 0 ? 0 : ramp.next(0.45 * hi, 0.55 * hi, 0.02) * 964 / (2 * hi);
      break;
    case EInput::Temp:
      gen = EGen::Constant;
      rangeValue = 5.5;
      amplitude = hi == 0 ? 0 : ramp.next(4.5, 5.5, 0.02) * 964 / (2 * hi);
      break;
    default:
      break;
  }
  if (const size_t w = rangeWord(input); w != 0 && w < 20) ranges[w] = autoRange(input, ranges[w], rangeValue, m_PressureStep);

  const size_t w = rangeWord(input);
  const uint16_t inputWord = w != 0 ? word(load, w) : 0;
  // Unless bit 0x4000 is set in the range word, sine curves are raised by 5 % of their amplitude.
  const double offset = (inputWord & 0x4000) != 0 ? 0 : 0.05;
  double factor = frequencyFactor(word(load, 47));
  if (number == 2 && input == EInput::Dso2 && record) factor /= 10;
  // Continuous frames take their phase from the shared counter; all others start again at index 0.
  const bool continuous = ((w39 >> 12) & 3) == 1;
  const double m = minMax ? 1 : 0;
  // With min/max each value takes two words, the second 5 higher: 1010 is followed by 1015. From
  // 1018 on the second is 1023, so the pair stays within ten bits.
  const auto push = [&](uint16_t value, bool clamp) {
    samples.push_back(value);
    if (minMax) samples.push_back(value >= 1018 ? 1023 : clamp ? sample(value + 5) : unclamped(value + 5));
  };
  const bool cosine = number == 2;
  // A reference, so the increment below reaches the shared counter. The parity has to be taken
  // before it.
  uint32_t& calls = gen == EGen::Constant ? g_Shared.constantCalls : cosine ? g_Shared.cosineCalls : g_Shared.sineCalls;
  const bool even = calls % 2 == 0;
  ++calls;
  for (uint32_t i = 0; i < values; ++i) {
    switch (gen) {
      case EGen::Noise:
        push(sample(amplitude * smooth(-1, 1, 1) + 512), true);
        break;
      case EGen::Constant:
        push(sample(amplitude * (even ? 0.99 : 1.01) + 512), true);
        break;
      case EGen::Sine:
        if (continuous) {
          uint32_t& c = cosine ? g_Shared.cosineCounter : g_Shared.sineCounter;
          // One random point in every 100000. The cosine has it at 50000 and the sine at 100000,
          // so the two channels are not disturbed at the same count.
          const bool noise = cosine ? (c + 50000) % 100000 == 0 : c % 100000 == 0 && c != 0;
          if (cosine) {
            const double scale = amplitude == 0 ? 0 : 964 / (2 * amplitude) * 8;
            const double v = noise ? scale * smooth(amplitude / 2, -amplitude / 2, 1) + 512
                                   : scale * (offset + std::cos(c * 0.00001256)) + 512;
            push(unclamped(v), false);
          } else {
            const double v = noise ? amplitude * smooth(amplitude / 2, -amplitude / 2, 1) + 512
                                   : amplitude * (offset + std::sin(c * 0.00001256)) + 512;
            push(sample(v), true);
          }
          // 1000000 steps of 0.00001256 are 12.56, about two full periods, so the wave continues
          // almost smoothly when the counter wraps.
          c = (c + 1) % 1000000;
        } else {
          // The sign changes with every curve and is opposite for sine and cosine at equal parity,
          // so a standing signal still shows slight movement.
          const double phase = (even != cosine) ? 0.02 : -0.02;
          const double shift = (even != cosine) ? -0.01 : 0.01;
          // With factor 1 a period takes 5000 values, or 10000 with min/max; a factor of 10 puts
          // ten periods into the same length.
          const double t = factor * 6.28 / ((m + 1) * 5000) * i + phase;
          const double v = amplitude * (offset + (cosine ? std::cos(t) : std::sin(t)) + shift) + 512;
          push(sample(v), true);
        }
        break;
    }
  }
}

// Returns a stored frame on replay, busy during auto setup, or else a new frame. Replay is decided
// first, so it does not use up a place in the busy run or move the ramps.
int16_t CZEbTEST::ZEbSimSCOPE_DEVTEST(TInstrument& scope, std::vector<uint16_t>& out) {
  const std::vector<uint16_t>& load = scope.load;
  const uint16_t w39 = word(load, 39);
  const bool on1 = (w39 & 7) >= 1 && (w39 & 7) <= 3;
  const bool minMax1 = ((w39 >> 3) & 7) == 4;
  const bool on2 = ((w39 >> 6) & 7) != 0;
  const bool minMax2 = ((w39 >> 9) & 7) == 4;
  // Word 43 is the total for all curves, and a min/max curve takes two shares. With 1000 words,
  // min/max on channel 1 and a plain channel 2 there are 3 slots of 333 values.
  const uint32_t slots = (on1 ? (minMax1 ? 2 : 1) : 0) + (on2 ? (minMax2 ? 2 : 1) : 0);
  // Without a curve on a channel there is no slot: no values.
  const uint32_t values = slots == 0 ? 0 : word(load, 43) / slots;
  // Comes before the replay and busy decisions, so those answers are delayed as well.
  if (((w39 >> 12) & 3) != 1 && m_Delay) m_Delay(100);

  const std::vector<uint16_t>& update = scope.update;
  const bool replay = update.size() > 2 && (word(update, 2) & 0x0010) != 0;
  // 20 header words, the samples and 3 trailer words. It limits a replayed frame and sizes the
  // busy answer, so it must match the frame built below.
  const size_t length = 20 + static_cast<size_t>(values) * slots + 3;
  if (replay) {
    m_bReplay = true;
    // Frame 1 is the newest, because frames are inserted at the front of the history.
    const uint32_t frameId = word(load, 46) >> 8;
    if (frameId >= 1 && frameId <= m_History.size()) {
      out = m_History[frameId - 1];
      // At most as long as the current request.
      if (out.size() > length) out.resize(length);
      scope.last = out;
      return 0;
    }
    // A frame that is not stored is answered with a flat line at 512. This header is one word
    // shorter than that of a live frame, so load words 13 to 19 go to 12 to 18.
    out.assign(19, 0);
    out[0] = static_cast<uint16_t>(values + 18);
    const uint16_t dummy[] = {0, 0, 0, 0x40, 8, 3, 6, 2, 3, 3, 3};
    std::copy(dummy, dummy + 11, out.begin() + 1);
    for (size_t i = 12; i <= 18; ++i) out[i] = word(load, i + 1);
    out.insert(out.end(), values, 512);
    appendTrailer(out);
    return 0;
  }
  // The first live frame after a replay starts a new history, so old and new frames are not mixed.
  if (m_bReplay) {
    m_History.clear();
    m_bReplay = false;
  }

  const uint16_t mode = word(load, 26);
  // Auto setup answers busy 50 times before each frame, normal mode flags
  // 500 frames of 751; the run restarts when the mode changes.
  if (g_Shared.modeOfAnswers != mode) {
    g_Shared.modeOfAnswers = mode;
    g_Shared.modeAnswers = 0;
  }
  const uint32_t run = g_Shared.modeAnswers++;
  // Runs 0 to 49 are busy, run 50 delivers a frame and run 51 is busy again. The early return
  // leaves ramps and sample counters where they are.
  if (mode == 1 && run % 51 < 50) {
    out.assign(length, 0);
    return ZEBERR_BUSY;
  }

  // A copy for the answer, so the load keeps its automatic codes for the next frame.
  uint16_t ranges[20] = {};
  for (size_t i = 3; i <= 11; ++i) ranges[i] = word(load, i);
  std::vector<uint16_t>& samples = m_Samples;
  samples.clear();
  samples.reserve(static_cast<size_t>(values) * slots);
  // The curves lie one behind the other: all of channel 1, then all of channel 2.
  if (on1) curve(1, scope, scope.ramp, values, minMax1, false, samples, ranges);
  if (on2) curve(2, scope, scope.ramp2, values, minMax2, mode == 7, samples, ranges);

  // Room for the whole frame with its trailer at once.
  out.reserve(20 + samples.size() + 3);
  out.assign(20, 0);
  out[0] = static_cast<uint16_t>(19 + samples.size());
  // Runs 0 to 499 carry the flag and 500 to 750 do not; then the pattern repeats.
  out[1] = mode == 4 && run % 751 < 500 ? 2 : 0;
  for (size_t i = 3; i <= 8; ++i) out[i] = ranges[i];
  out[9] = 945;
  out[10] = ranges[10];
  out[11] = ranges[11];
  out[12] = 945;
  for (size_t i = 13; i <= 17; ++i) out[i] = word(load, i);
  out[18] = mode == 1 ? 7999 : word(load, 18);
  out[19] = mode == 1 ? 0 : word(load, 19);
  out.insert(out.end(), samples.begin(), samples.end());
  appendTrailer(out);
  // The device's overrun flag in the first trailer word.
  if (g_LoseNextBlock.exchange(false)) out[out.size() - 3] |= 0x0800;
  scope.last = out;
  if ((word(load, 2) & 0x0010) == 0) {
    // One less than the number of frames: with 5 frames, 4 are kept.
    const size_t keep = m_nFrame > 0 ? m_nFrame - 1 : 0;
    if (keep == 0) {
      // Nothing is kept for a replay: no copy of the frame to throw away.
      m_History.clear();
    } else {
      // Newest first, as the frame number of a replay expects; the resize drops the oldest.
      m_History.insert(m_History.begin(), out);
      if (m_History.size() > keep) m_History.resize(keep);
    }
  }
  return 0;
}

// Runs each block of the multi order as a measurement of its own and joins the answers behind a
// three-word header. Ramps and last ranges are kept for each entry, while the frame history and
// the busy run are shared by the scope blocks.
int16_t CZEbTEST::ZEbSimMULTI_DEVTEST(std::vector<uint16_t>& out) {
  out = {0, 0x4000, 0};
  const size_t blocks = m_MultiLoad.size() < 2 ? 0 : std::min<size_t>((m_MultiLoad.size() - 2) / kBlock, 10);
  // Only a change order carries parameter blocks to lay over the load; a plain update does not.
  const bool updated = word(m_MultiUpdate, 1) == ZEB_ORD_MULTI_CHANGE;
  for (size_t i = 0; i < blocks; ++i) {
    TInstrument& entry = m_Entries[i];
    const size_t at = 2 + i * kBlock;
    entry.load.assign(m_MultiLoad.begin() + at, m_MultiLoad.begin() + at + kBlock);
    const bool scope = entry.load[1] == ZEB_ORD_SCOPE_LOAD;
    if (updated && m_MultiUpdate.size() >= at + kBlock) {
      entry.update.assign(m_MultiUpdate.begin() + at, m_MultiUpdate.begin() + at + kBlock);
      // Starts at word 2, so length and code, and with them the kind of instrument, stay those of
      // the load.
      std::copy(entry.update.begin() + 2, entry.update.end(), entry.load.begin() + 2);
    } else {
      // Two words only, too short for the replay bit in word 2 to be found.
      entry.update = {1, scope ? ZEB_ORD_SCOPE_UPDATE : ZEB_ORD_DMM_UPDATE};
    }
    std::vector<uint16_t> sub;
    const int16_t r = scope ? simulate("ZEbSimSCOPE_DEVTEST", [&] { return ZEbSimSCOPE_DEVTEST(entry, sub); })
                            : simulate("ZEbSimDMM_DEVTEST", [&] { return ZEbSimDMM_DEVTEST(entry, sub); });
    // A real error ends the whole answer, whereas a busy block lets the others go on.
    if (r != 0 && r != ZEBERR_BUSY) return r;
    // The sub-block: its word 0 and N words (only N = 0 while busy).
    const size_t n = r == ZEBERR_BUSY ? 0 : std::min<size_t>(sub[0], sub.size() - 1);
    out.push_back(static_cast<uint16_t>(n));
    // Copying n words from word 1 leaves out the trailer of the block; a single one closes the
    // combined answer.
    out.insert(out.end(), sub.begin() + 1, sub.begin() + 1 + static_cast<std::ptrdiff_t>(n));
  }
  // Set last, when the size is known, and before the trailer, which is not counted.
  out[0] = static_cast<uint16_t>(out.size() - 1);
  appendTrailer(out);
  return 0;
}

// Calls made before the next live frame add up to one mark. Busy and replayed answers leave the
// request waiting.
void CZEbTEST::loseNextScopeBlock() { g_LoseNextBlock = true; }

// Reads the request without taking it; it turns false once a live frame has carried the flag.
bool CZEbTEST::scopeBlockLossPending() { return g_LoseNextBlock; }
