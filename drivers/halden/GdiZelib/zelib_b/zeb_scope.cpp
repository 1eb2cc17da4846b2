/*
 * Translates a scope table into the words of a device order, follows changes of that table while
 * the measurement runs, and turns the device's answer into corrected curves, ranges and status
 * bits. Each loader fills its own words of the order, and both the full load and the update use
 * them. The copy of the table taken at setup is the yardstick for changes, and the order area
 * carries the expected answer length from the frame loader to the buffer allocation. Setup must
 * succeed before a read, and an active scope must be reset before the next setup.
 */
#include "zeb_scope.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "GdiLog.h"
#include "zeb_dev.h"
#include "zeb_util.h"
#include "zeb_zeco.h"

namespace {

// One input of the device and the order word that carries its range.
struct TInput {
  // Names the step in the error log of ZEbUpdateSCOPE.
  const char* step;
  // Sources that share this input and therefore one range word. Places a row does not fill are
  // passed over by the ZEB_NONE tests.
  int32_t sources[3];
  uint32_t word;
  // Returned for every failure on this input, in place of the encoder's own code.
  int16_t code;
};

// ZEbLoadSCOPE goes through the rows in this order, so the first input that fails decides the
// code. The word numbers are used elsewhere too: ZEbUpdateSCOPE singles out 13, and rangeWordIndex
// repeats the others for the answer.
const TInput kInputs[] = {
    {"ZEbLoadDSO1SCOPE", {ZEB_DSO1}, 4, ZEBERR_DEVSETUP_DSO1},
    {"ZEbLoadDSO2SCOPE", {ZEB_DSO2}, 5, ZEBERR_DEVSETUP_DSO2},
    {"ZEbLoadKVSCOPE", {ZEB_KV}, 6, ZEBERR_DEVSETUP_KV},
    {"ZEbLoadCUR1SCOPE", {ZEB_CUR, ZEB_CUR2, ZEB_CUR3}, 7, ZEBERR_DEVSETUP_CUR1},
    {"ZEbLoadCUR2SCOPE", {ZEB_CUR4}, 8, ZEBERR_DEVSETUP_CUR2},
    // The TEMP input's own code; -32512 would reach the user without text.
    {"ZEbLoadTEMPSCOPE", {ZEB_TEMP}, 10, ZEBERR_DEVSETUP_TEMP},
    {"ZEbLoadPRESS1SCOPE", {ZEB_PRESS1}, 11, ZEBERR_DEVSETUP_PRESS1},
    {"ZEbLoadTIGSCOPE", {ZEB_TIG}, 13, ZEBERR_DEVSETUP_TIG},
};

bool uses(const TInput& input, const ZEB_SIGNAL& signal) {
  for (int32_t s : input.sources) {
    if (s != ZEB_NONE && s == signal.source) return true;
  }
  return false;
}

// A source stands in one row only, so the first match is the right one. A source without an input
// gives nullptr, which callers must test.
const TInput* inputOf(int32_t source) {
  for (const TInput& input : kInputs) {
    for (int32_t s : input.sources) {
      if (s != ZEB_NONE && s == source) return &input;
    }
  }
  return nullptr;
}

// An input has a single range word, so two signals on it must agree in these three fields. The
// filter is left out because loadFilters checks it.
bool sameSetting(const ZEB_SIGNAL& a, const ZEB_SIGNAL& b) {
  return a.function == b.function && a.range == b.range && a.coupling == b.coupling;
}

// Record, cycle and long-term measurements run without a trigger.
bool untriggered(int32_t meaMode) {
  return meaMode == ZEB_MODE_RECORD || meaMode == ZEB_MODE_CYCLE || meaMode == ZEB_MODE_LONGTERM;
}

bool multiplexed(int32_t source) {
  switch (source) {
    case ZEB_CUR: case ZEB_TEMP: case ZEB_PRESS1: case ZEB_CUR2: case ZEB_CUR3: case ZEB_CUR4:
    case ZEB_DSO1: case ZEB_DSO2: case ZEB_KV:
      return true;
    default:
      return false;
  }
}

// Fills the range word of one input from the signals that use it. The first user encodes the word;
// the others must have the same setting, since the encoder ORs its bits and a second code would
// mix with the first. Signals on ZEB_CUR and ZEB_CUR2, for instance, share word 7 and need equal
// function, range and coupling.
int16_t loadInput(const TInput& input, const ZEB_SCOPE& t, uint16_t* order) {
  uint16_t& word = order[input.word];
  // Clearing is needed for the update too, where the word still holds the range sent before.
  word = 0;
  const ZEB_SIGNAL& s1 = t.meaSignal1;
  const ZEB_SIGNAL& s2 = t.meaSignal2;
  const ZEB_SIGNAL& trig = t.trigSignal;
  if (uses(input, s1) && ZEbEncodeRange(s1.function, s1.source, s1.range, s1.coupling, &word) != 0) {
    return input.code;
  }
  if (uses(input, s2)) {
    if (uses(input, s1)) {
      if (!sameSetting(s1, s2)) return input.code;
    } else if (ZEbEncodeRange(s2.function, s2.source, s2.range, s2.coupling, &word) != 0) {
      return input.code;
    }
  }
  if (!untriggered(t.mode.meaMode) && uses(input, trig)) {
    const ZEB_SIGNAL* measured = uses(input, s1) ? &s1 : uses(input, s2) ? &s2 : nullptr;
    if (measured != nullptr) {
      if (!sameSetting(*measured, trig)) return input.code;
    } else if (ZEbEncodeRange(trig.function, trig.source, trig.range, trig.coupling, &word) != 0) {
      return input.code;
    }
  }
  return 0;
}

// Rebuilds the whole mode word, so a cleared option also clears its bit. With only key and
// noCycCal set it is 0x0042. Read-only and asynchronous operation exclude each other.
int16_t loadMode(const ZEB_SCOPE& t, uint16_t* order) {
  const ZEB_MODE& m = t.mode;
  if (m.readonly && m.asynchron) return ZEBERR_DEVSETUP_MOD;
  uint16_t w = 0;
  if (m.asynchron) w |= 0x0001;
  if (m.key) w |= 0x0002;
  if (m.keystop) w |= 0x0004;
  if (m.valid) w |= 0x0008;
  if (m.readonly) w |= 0x0010;
  if (m.noCal) w |= 0x0020;
  if (m.noCycCal) w |= 0x0040;
  order[2] = w;
  return 0;
}

// Connects the sources to the three channels, with one 4-bit field per channel in word 17. Since
// the encoder ORs into the field, two different sources on one channel must be refused before the
// second is encoded; the same source twice only sets the same bits again.
int16_t loadMultiplexer(const ZEB_SCOPE& t, uint16_t* order) {
  uint16_t& word = order[17];
  word = 0;
  const ZEB_SIGNAL& s1 = t.meaSignal1;
  const ZEB_SIGNAL& s2 = t.meaSignal2;
  const ZEB_SIGNAL& trig = t.trigSignal;
  // No source and ZEB_TIG need no multiplexer and pass without a code. The channel is checked
  // before the encoder sees it.
  const auto measured = [&word](const ZEB_SIGNAL& s) {
    if (s.source == ZEB_NONE || s.source == ZEB_TIG) return true;
    return multiplexed(s.source) && s.channel >= ZEB_CHN1 && s.channel <= ZEB_CHN3 &&
           ZEbEncodeMux(s.source, s.channel, &word) == 0;
  };
  if (!measured(s1)) return ZEBERR_DEVSETUP_MX1;
  if (multiplexed(s2.source) && s2.source != s1.source && s2.channel == s1.channel) return ZEBERR_DEVSETUP_MX1;
  if (!measured(s2)) return ZEBERR_DEVSETUP_MX1;
  if (untriggered(t.mode.meaMode) || trig.source == ZEB_NONE || trig.source == ZEB_TIG) return 0;
  if (!multiplexed(trig.source)) return ZEBERR_DEVSETUP_MX1;
  // A trigger channel outside the three is let through here; loadFilters then accepts only
  // ZEB_CHN_TIG among those.
  if (trig.channel < ZEB_CHN1 || trig.channel > ZEB_CHN3) return 0;
  for (const ZEB_SIGNAL* s : {&s1, &s2}) {
    if (s->source != ZEB_NONE && s->source != trig.source && s->channel == trig.channel) return ZEBERR_DEVSETUP_MX1;
  }
  return ZEbEncodeMux(trig.source, trig.channel, &word) == 0 ? 0 : ZEBERR_DEVSETUP_MX1;
}

// Fills the filter fields in word 18 and completes the channel checks of loadMultiplexer. A
// triggered mode also requires the trigger's multiplexer setting to equal its channel, unless the
// channel is ZEB_CHN_TIG.
int16_t loadFilters(const ZEB_SCOPE& t, uint16_t* order) {
  uint16_t& word = order[18];
  word = 0;
  const auto validFilter = [](int32_t filter) { return filter >= ZEB_NONE && filter <= ZEB_FILTER_LF3; };
  for (const ZEB_SIGNAL* s : {&t.meaSignal1, &t.meaSignal2}) {
    if (!validFilter(s->filter)) return ZEBERR_DEVSETUP_MX2;
    if (s->channel >= ZEB_CHN1 && s->channel <= ZEB_CHN3) {
      word |= ZEbInChannelField(ZEbFilterCode(s->filter), s->channel);
    } else if (s->channel != ZEB_NONE && s->channel != ZEB_CHN_TIG) {
      return ZEBERR_DEVSETUP_MX2;
    }
  }
  if (untriggered(t.mode.meaMode)) return 0;
  const ZEB_SIGNAL& trig = t.trigSignal;
  if (!validFilter(trig.filter)) return ZEBERR_DEVSETUP_MX2;
  if (trig.channel == ZEB_CHN_TIG) return 0;
  if (trig.channel < ZEB_CHN1 || trig.channel > ZEB_CHN3 || t.trigger.mux != trig.channel) return ZEBERR_DEVSETUP_MX2;
  // On the first two channels a trigger source that is also measured must use the same filter as
  // the measured signal, and adds nothing to the word. On the third channel the filter code is
  // always entered.
  if (trig.channel != ZEB_CHN3) {
    for (const ZEB_SIGNAL* s : {&t.meaSignal1, &t.meaSignal2}) {
      if (s->source != ZEB_NONE && s->source == trig.source) {
        return s->filter == trig.filter ? 0 : ZEBERR_DEVSETUP_MX2;
      }
    }
  }
  word |= ZEbInChannelField(ZEbFilterCode(trig.filter), trig.channel);
  return 0;
}

// The largest timeout whose tick count (1250 per millisecond) fits 32 bits.
constexpr uint32_t kMaxScopeTimeoutMs = 3435973;

// The tick count goes low word first: 1000 ms are 1250000 ticks, 0x001312D0, so word 20 gets
// 0x12D0 and word 21 gets 0x0013. The limit is checked first because a larger product would not
// fit the conversion to 32 bits.
int16_t loadTimeout(const ZEB_SCOPE& t, uint16_t* order) {
  if (t.mode.timeout > kMaxScopeTimeoutMs) return ZEBERR_DEVSETUP_TIO;
  const uint32_t ticks = static_cast<uint32_t>(t.mode.timeout * 1250.0 + 0.5);
  order[20] = static_cast<uint16_t>(ticks);
  order[21] = static_cast<uint16_t>(ticks >> 16);
  return 0;
}

// Several modes share a device code: automatic, cycle and long-term all send 3, and the last two
// differ from the first by the trigger words that other loaders leave at rest.
int16_t loadMeasuringMode(const ZEB_SCOPE& t, uint16_t* order) {
  const int32_t trig = t.trigSignal.source;
  const bool ownTrigger = trig == t.meaSignal1.source || trig == t.meaSignal2.source || trig == ZEB_TIG;
  uint16_t code;
  switch (t.mode.meaMode) {
    case ZEB_MODE_AUTO_SETUP: case ZEB_MODE_AUTO_LEVEL:
      // The two automatic modes need a trigger that is itself measured or is ZEB_TIG; for the
      // other modes the trigger source is not checked here.
      if (!ownTrigger) return ZEBERR_DEVSETUP_PAR24;
      code = static_cast<uint16_t>(t.mode.meaMode);
      break;
    case ZEB_MODE_AUTO: case ZEB_MODE_CYCLE: case ZEB_MODE_LONGTERM: code = 3; break;
    case ZEB_MODE_NORMAL: code = 4; break;
    case ZEB_MODE_SINGLE: code = 5; break;
    case ZEB_MODE_RECORD: code = 7; break;
    default: return ZEBERR_DEVSETUP_PAR24;
  }
  order[26] = code;
  return 0;
}

// Packs the delay into 14 bits of count and two bits that choose a step of 400, 1600 or 25600. The
// finest step that fits wins: 1000000 gives 2500 steps of 400, code 0x49C4, while 10000000 is too
// long for that and gives 6250 steps of 1600, code 0x986A. Remainders are dropped, so 1 to 399
// give 0x4000, which still differs from the 0 for no delay. Values above 419430399 are refused.
int16_t loadTriggerDelay(const ZEB_SCOPE& t, uint16_t* order) {
  const uint32_t time = t.mode.trig4Time;
  uint32_t code = 0;
  if (time != 0) {
    if (time / 400 <= 0x3FFF) {
      code = time / 400 | 0x4000;
    } else if (time / 1600 <= 0x3FFF) {
      code = time / 1600 | 0x8000;
    } else if (time / 25600 <= 0x3FFF) {
      code = time / 25600 | 0xC000;
    } else {
      return ZEBERR_DEVSETUP_PAR26;
    }
  }
  order[28] = static_cast<uint16_t>(code);
  return 0;
}

int16_t loadTriggerLevel(const ZEB_SCOPE& t, uint16_t* order) {
  // 2048 is the level 0, and it stays in the words of channels that do not trigger.
  order[29] = order[30] = order[31] = 2048;
  if (untriggered(t.mode.meaMode)) return 0;
  const double level = t.trigger.level;
  // Written as a negated range test so that a NaN is refused as well.
  if (!(level >= -100.0 && level <= 100.0)) {
    ZEbTraceProto("error in zebscope->trigger.level :  level=%f / {-100 ... 100}", level);
    return ZEBERR_DEVSETUP_PAR27;
  }
  const int32_t mux = t.trigger.mux;
  if (mux == ZEB_NONE || mux == ZEB_MUX_T4) return 0;
  if (mux < ZEB_MUX_T1 || mux > ZEB_MUX_T35) {
    ZEbTraceProto("error in zebscope->trigger.mux :  m=%d / {0 ... 4}", mux);
    return ZEBERR_DEVSETUP_PAR27;
  }
  // The level in percent becomes a distance from 2048, cut toward zero: 50 gives 819.67, so 2048 +
  // 819 = 2867. The ends -100 and 100 give 409 and 3687.
  order[28 + mux] = static_cast<uint16_t>(2048 - static_cast<int32_t>(std::trunc(level * -16.39344262295082)));
  return 0;
}

// Builds word 36 from the trigger path, the slope and the use of ZEB_TIG. ZEB_MUX_T35 with a
// positive slope and no ZEB_TIG signal gives 0x0010 | 0x1800 | 0x4000 = 0x5810. Untriggered modes
// send 0, whatever the trigger fields hold.
int16_t loadTrigger(const ZEB_SCOPE& t, uint16_t* order) {
  order[36] = 0;
  if (untriggered(t.mode.meaMode)) return 0;
  uint16_t w = 0;
  const int32_t mux = t.trigger.mux;
  if (mux == ZEB_MUX_T35) w |= 0x0010;
  // One ZEB_TIG signal is enough to set these bits, even if it is only measured and does not
  // trigger.
  if (t.meaSignal1.source == ZEB_TIG || t.meaSignal2.source == ZEB_TIG || t.trigSignal.source == ZEB_TIG) {
    w |= 0x0500;
  }
  switch (mux) {
    case ZEB_NONE: break;
    case ZEB_MUX_T1: w |= 0x0800; break;
    case ZEB_MUX_T2: w |= 0x1000; break;
    case ZEB_MUX_T35: w |= 0x1800; break;
    case ZEB_MUX_T4: w |= 0x2000; break;
    default: return ZEBERR_DEVSETUP_PAR34;
  }
  switch (t.trigger.slope) {
    case ZEB_NONE: case ZEB_NEG_SLOPE: break;
    case ZEB_POS_SLOPE: w |= 0x4000; break;
    default: return ZEBERR_DEVSETUP_PAR34;
  }
  order[36] = w;
  return 0;
}

// Bits of a sample selection, 0 for an unknown one.
uint16_t sampleSelection(int32_t samsel) {
  switch (samsel) {
    case ZEB_SAM_NORMAL: return 1;
    case ZEB_SAM_MIN: return 2;
    case ZEB_SAM_MAX: return 3;
    case ZEB_SAM_MINMAX: return 4;
    case ZEB_SAM_AVERAGE: return 5;
    default: return 0;
  }
}

// Word 39 holds, from the lowest bit: channel and sample selection of signal 1, the same for
// signal 2, three bits each, then two bits of buffering and one ZEB_TIG bit per signal. Channel 1
// normal and channel 2 with ZEB_SAM_MINMAX, unbuffered, give 0x0001 | 0x0008 | 0x0080 | 0x0800 =
// 0x0889.
int16_t loadModeMux(const ZEB_SCOPE& t, uint16_t* order) {
  uint16_t w;
  switch (t.frame.buffering) {
    case ZEB_NONE: case ZEB_BUFF_FREE: w = 0; break;
    case ZEB_BUFF_ON: w = 0x1000; break;
    case ZEB_BUFF_AFTER_TRIG: w = 0x3000; break;
    default: return ZEBERR_DEVSETUP_PAR37;
  }
  const ZEB_SIGNAL& s1 = t.meaSignal1;
  const bool channel1 = s1.channel >= ZEB_CHN1 && s1.channel <= ZEB_CHN4;
  if (channel1) {
    w |= static_cast<uint16_t>(s1.channel);
  } else if (s1.source == ZEB_TIG) {
    w |= 0x4000;
  }
  if (channel1 || s1.source == ZEB_TIG) {
    const uint16_t sel = sampleSelection(t.frame.samsel1);
    if (sel == 0) return ZEBERR_DEVSETUP_PAR37;
    w |= static_cast<uint16_t>(sel << 3);
  }
  const ZEB_SIGNAL& s2 = t.meaSignal2;
  if (s2.channel >= ZEB_CHN1 && s2.channel <= ZEB_CHN4) {
    w |= static_cast<uint16_t>(s2.channel * 0x40);
  } else if (s2.source == ZEB_TIG) {
    w |= 0x8000;
  }
  // Unlike the first selection, this one must be valid even when there is no second signal.
  const uint16_t sel2 = sampleSelection(t.frame.samsel2);
  if (sel2 == 0) return ZEBERR_DEVSETUP_PAR37;
  w |= static_cast<uint16_t>(sel2 << 9);
  order[39] = w;
  return 0;
}

// Checks the frame from the outside in: the values must fit the frame, and the offset must leave
// room for them. The later tests rely on the earlier ones; frameLen - nVal, for example, cannot be
// negative once nVal has passed.
int16_t loadFrame(const ZEB_SCOPE& t, uint16_t* order, ZeOrderArea& area) {
  const ZEB_FRAME& f = t.frame;
  if (f.frameLen < 2 || f.frameLen > 65535) return ZEBERR_DEVSETUP_PAR39;
  // An answer counts its words after the first four in its first word: a
  // frame of more than 65535 - 19 values could never be read, and the stream
  // would wait on read errors instead of refusing its setup.
  constexpr int32_t kMostValuesAnswered = 65535 - 19;
  if (f.nVal < 2 || f.nVal > f.frameLen || f.nVal > kMostValuesAnswered) return ZEBERR_DEVSETUP_PAR41;
  if (f.nOffset < 0 || f.nOffset > f.frameLen - f.nVal) return ZEBERR_DEVSETUP_PAR42;
  if (f.trigDelay < 0 || f.trigDelay > f.frameLen - 1) return ZEBERR_DEVSETUP_PAR43;
  if (f.nFrame < 1 || f.nFrame > 255 || f.frameId < 1 || f.frameId > f.nFrame) return ZEBERR_DEVSETUP_PAR44;
  order[41] = static_cast<uint16_t>(f.frameLen);
  order[42] = 0;
  order[43] = static_cast<uint16_t>(f.nVal);
  order[44] = static_cast<uint16_t>(f.nOffset);
  order[45] = static_cast<uint16_t>(f.trigDelay);
  // The frame count sits in the low byte and the wanted frame in the high byte, hence the limit of
  // 255: frame 2 of 3 gives 0x0203.
  order[46] = static_cast<uint16_t>(f.nFrame + 256 * f.frameId);
  // Twenty words precede the samples and three trailer words follow them, so 1000 values need 1023
  // words. An update can change this length, and ZEbReadSCOPE then enlarges its buffer.
  area.expectedLength = static_cast<uint32_t>(f.nVal) + 23;
  return 0;
}

// Sample dividers (40 MHz / rate - 1) by rate 1 to 25.
const uint32_t kDividers[] = {7,         15,        39,        79,        159,       399,      799,
                              1599,      3999,      7999,      15999,     39999,     79999,    159999,
                              399999,    799999,    1599999,   3999999,   7999999,   15999999, 39999999,
                              79999999,  3,         1,         0};

// Rates count from 1 while the table starts at 0: rate 1, 5 MHz, takes the first entry, 40 / 5 - 1
// = 7. The automatic rate has no divider and is marked by the top bit alone, which lands in word
// 48 as 0x8000.
int16_t loadSample(const ZEB_SCOPE& t, uint16_t* order) {
  const int32_t rate = t.frame.sample;
  uint32_t divider;
  if (rate == ZEB_S_AUTO) {
    divider = 0x80000000u;
  } else if (rate >= ZEB_S_5_MEGAHZ && rate <= ZEB_S_40_MEGAHZ) {
    divider = kDividers[rate - 1];
  } else {
    return ZEBERR_DEVSETUP_PAR45;
  }
  order[47] = static_cast<uint16_t>(divider);
  order[48] = static_cast<uint16_t>(divider >> 16);
  return 0;
}

// Maps -100 to 100 percent onto 0 to 256 with 128 in the middle, and puts the multiplier into the
// bits from 12 upwards. An offset of 50 with ZEB_MUL_2 gives 64 + 128 = 0x00C0, and with the
// multiplier 0x20C0. The order word is written only when both values are valid.
int16_t loadOffset(double offset, int32_t mul, uint16_t& word, int16_t code) {
  if (!(offset >= -100.0 && offset <= 100.0)) return code;
  uint16_t w = static_cast<uint16_t>(std::round(offset * 1.2804097311139564) + 128);
  switch (mul) {
    case ZEB_NONE: break;
    case ZEB_MUL_1: w |= 0x1000; break;
    case ZEB_MUL_2: w |= 0x2000; break;
    case ZEB_MUL_5: w |= 0x3000; break;
    case ZEB_MUL_10: w |= 0x4000; break;
    default: return code;
  }
  word = w;
  return 0;
}

// The rate a sample divider's low word reads back as, 0 when unknown.
int32_t rateOfDivider(uint16_t low) {
  // The low word is enough, because no two dividers in the table agree in it: 79999 is 0x1387F and
  // comes back as 0x387F. The three fastest rates stand at the end of the table, outside the range
  // of the loop, and are tested first.
  if (low == 0) return ZEB_S_40_MEGAHZ;
  if (low == 1) return ZEB_S_20_MEGAHZ;
  if (low == 3) return ZEB_S_10_MEGAHZ;
  for (int32_t rate = ZEB_S_5_MEGAHZ; rate <= ZEB_S_0_5_HZ; ++rate) {
    if (static_cast<uint16_t>(kDividers[rate - 1]) == low) return rate;
  }
  return 0;
}

// The response word of an input's range, 0 for a source without one.
uint32_t rangeWordIndex(int32_t source) {
  // The answer reports a range at the same word number at which the order sets it, so these
  // numbers must follow kInputs. 0 can mean none because word 0 is the block length.
  switch (source) {
    case ZEB_CUR: case ZEB_CUR2: case ZEB_CUR3: return 7;
    case ZEB_TEMP: return 10;
    case ZEB_PRESS1: return 11;
    case ZEB_CUR4: return 8;
    case ZEB_DSO1: return 4;
    case ZEB_DSO2: return 5;
    case ZEB_KV: return 6;
    default: return 0;
  }
}

// The range a signal was measured in: its own, or the automatic one the
// device reports. 0 when it cannot be told.
int32_t measuredRange(const ZEB_SIGNAL& s, const uint16_t* r) {
  // A fixed range needs no answer word. ZEB_TIG has none to decode either, so its automatic range
  // counts as 10 V.
  if (s.source == ZEB_NONE || s.range != ZEB_R_AUTO) return s.range;
  if (s.source == ZEB_TIG) return ZEB_R_10_V;
  const uint32_t index = rangeWordIndex(s.source);
  return index == 0 ? 0 : ZeDecodeRange(s.function, s.source, r[index]);
}

// The corrected 10-bit value of every raw 10-bit sample of a curve: the
// correction depends on the gain, the source and the range only, so a block
// of thousands of samples needs it for at most 1024 values.
struct TCurveMap {
  // Keeps a table that was never filled from matching a request whose gain, source and range are
  // all 0.
  bool valid = false;
  int32_t gain = 0;
  int32_t source = 0;
  int32_t range = 0;
  uint16_t low[1024] = {};
};

// Fills the map for the gain g, the signal's source and the range.
void buildCurveMap(TCurveMap& map, int32_t g, int32_t source, int32_t range) {
  // The gain stretches the samples around the middle value 512: a gain word of 473 gives k = 2 and
  // moves 600 to 688. A gain of 0 leaves them unscaled, which also avoids the division by zero.
  double k = 1.0;
  if (g != 0) {
    k = 946.0 / g;
    if (g < 300) k *= 0.2;
  }
  double pressE = 512.0;
  double pressW = 608.0;
  if (range == ZEB_R_1000_MILLIBAR) {
    pressE = 30.0;
    pressW = 801.0;
  } else if (range == ZEB_R_4_BAR) {
    pressE = 391.5;
    pressW = 685.2;
  }
  // The two end values mark an overdriven input and pass unchanged.
  map.low[0] = 0;
  map.low[1023] = 1023;
  for (uint16_t u = 1; u < 1023; ++u) {
    const double x = k * (static_cast<double>(u) - 512.0) + 512.0;
    double v;
    // Pressure and temperature get a straight-line conversion on top of the gain. For pressure the
    // range sets slope and zero point: a scaled sample equal to pressW comes out as 512.
    if (source == ZEB_PRESS1) {
      v = (994.0 - pressE) * 0.0025906735751295338 * (x - pressW) + 512.0;
    } else if (source == ZEB_TEMP) {
      v = (x * 220.5348 - 26480.6817548) * 0.001037344398340249 * 2.41 + 512.0;
    } else {
      v = x;
    }
    // The result must stay within 10 bits, as loadCurve ORs it under the upper bits of the sample.
    // With k = 2 a sample of 800 would become 1088 and is held at 1023.
    if (v < 0.0) v = 0.0;
    if (v > 1023.0) v = 1023.0;
    map.low[u] = static_cast<uint16_t>(v + 0.5);
  }
  map.gain = g;
  map.source = source;
  map.range = range;
  map.valid = true;
}

// The map of curve 0 or 1 of this thread: the cyclic read and the instrument
// calls of other threads never share one. Out of line, so that the loop over
// the samples holds the map's address rather than asking for the thread's
// copy again at every sample.
__attribute__((noinline)) TCurveMap& threadCurveMap(int32_t which) {
  thread_local TCurveMap maps[2];
  return maps[which];
}

// Corrects the samples of one curve (0 or 1) by the device's gain
// calibration and, for pressure and temperature, linearises them.
void loadCurve(int32_t which, const ZEB_SIGNAL& s, int32_t range, int32_t gainWord, int32_t& gainCal,
               const uint16_t* samples, uint16_t* curve, int32_t count) {
  // A negative gainCal is a fixed gain: its amount is used and the device's word is ignored.
  // Otherwise the gain from the answer is used and stored for later reads; being an unsigned word,
  // it never turns into a fixed one by itself.
  int32_t g = gainCal;
  if (g < 0) {
    g = -g;
  } else {
    g = gainWord;
    gainCal = gainWord;
  }
  // A grounded input shows a flat line at the middle value, whatever was sampled.
  if (s.coupling == ZEB_GND) {
    for (int32_t i = 0; i < count; ++i) curve[i] = 512;
    return;
  }
  TCurveMap& map = threadCurveMap(which);
  // Gain, source and range together decide the table's contents, so a change in any of them calls
  // for a new one.
  if (!map.valid || map.gain != g || map.source != s.source || map.range != range) {
    buildCurveMap(map, g, s.source, range);
  }
  const uint16_t* low = map.low;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t t = samples[i];
    // Only the low 10 bits are corrected; the upper six pass through. With k = 2 the sample 0x0658
    // holds 600 in its low bits and becomes 0x06B0.
    curve[i] = static_cast<uint16_t>((t & 0xFC00) | low[t & 0x3FF]);
  }
}

}  // namespace

// The result pointer set here is the one part of the copy that survives ZEbLoadSCOPE, so it must
// point to storage that lives as long as the copy. A null result is allowed.
void CZEbSCOPE::initCopy(ZEB_SCOPE& copy, ZEB_SCOPE_RESULT* result) {
  copy = ZEB_SCOPE{};
  for (ZEB_SIGNAL* s : {&copy.meaSignal1, &copy.meaSignal2, &copy.trigSignal}) {
    *s = {ZEB_NONE, ZEB_NONE, ZEB_R_AUTO, ZEB_DC, ZEB_NONE, ZEB_NONE};
  }
  copy.mode.key = 1;
  copy.mode.noCycCal = 1;
  copy.mode.meaMode = ZEB_MODE_TRACKING;
  copy.frame = {ZEB_S_500_HZ, ZEB_SAM_NORMAL, ZEB_SAM_NORMAL, 0.0, 0.0, ZEB_BUFF_FREE, ZEB_MUL_1, ZEB_MUL_1,
                2, 2, 0, 0, 1, 0};
  copy.result = result;
  if (result != nullptr) {
    *result = ZEB_SCOPE_RESULT{};
    result->status0 = 0xFFFFFFFFu;
    result->status1 = 0xFFFFFFFFu;
  }
}

CZEbSCOPE::CZEbSCOPE(CZelib* zelib, CZebDev* device, ZeDeviceStatus* status)
    : CZEbPart(zelib, device, status), m_Area{} {
  initCopy(m_Copy, &m_CopyResult);
}

// The answer buffer comes from std::realloc in ZEbMallocSCOPE and belongs to this object.
CZEbSCOPE::~CZEbSCOPE() { std::free(m_Area.response); }

// Builds the complete order in the area and makes the copy the new reference for updates. The copy
// is overwritten before the table is checked, so after a failure it holds the refused settings.
int16_t CZEbSCOPE::ZEbLoadSCOPE(const ZEB_SCOPE* table, ZeOrderArea& area, ZEB_SCOPE& copy) {
  if (table == nullptr) return ZEBERR_DEVSETUP_BUF;
  const ZEB_SCOPE& t = *table;
  ZEB_SCOPE_RESULT* own = copy.result;
  copy = t;
  // Without this the copy would share the caller's result block.
  copy.result = own;
  uint16_t* order = area.load();
  // Several encoders OR into their words, and some words are written by no loader; both need zeros
  // to start from.
  std::memset(order, 0, ZeOrderArea::kOrderWords * sizeof(uint16_t));
  order[0] = 51;
  order[1] = ZEB_ORD_SCOPE_LOAD;
  if (const int16_t r = loadMode(t, order); r != 0) return r;
  for (const TInput& input : kInputs) {
    if (const int16_t r = loadInput(input, t, order); r != 0) return r;
  }
  // The chain stops at the first failure, so a table with several wrong values reports the
  // earliest step.
  int16_t r = loadMultiplexer(t, order);
  if (r == 0) r = loadFilters(t, order);
  if (r == 0) r = loadTimeout(t, order);
  if (r == 0) r = loadMeasuringMode(t, order);
  if (r == 0) r = loadTriggerDelay(t, order);
  if (r == 0) r = loadTriggerLevel(t, order);
  if (r == 0) r = loadTrigger(t, order);
  if (r == 0) r = loadModeMux(t, order);
  if (r == 0) r = loadFrame(t, order, area);
  if (r == 0) r = loadSample(t, order);
  if (r == 0) r = loadOffset(t.frame.offset1, t.frame.mul1, order[49], ZEBERR_DEVSETUP_PAR47);
  if (r == 0) r = loadOffset(t.frame.offset2, t.frame.mul2, order[50], ZEBERR_DEVSETUP_PAR48);
  if (r != 0) return r;
  // The update order starts from the loaded settings. Later updates then rewrite only the words
  // that change and can still send a complete order.
  std::memcpy(area.update() + 2, order + 2, 50 * sizeof(uint16_t));
  if (t.result == nullptr) return ZEBERR_DEVSETUP_BUF;
  return 0;
}

// Compares the running table with the copy and encodes again only what differs. Trigger range and
// level, asynchronous and read-only mode, timeout, frame, sample rate and sample selection are
// compared; a change in another field alone goes unnoticed until the next setup.
int16_t CZEbSCOPE::ZEbUpdateSCOPE(const ZEB_SCOPE* table, ZeOrderArea& area, ZEB_SCOPE& copy) {
  if (table == nullptr) return ZEBERR_DEVSETUP_BUF;
  const ZEB_SCOPE& t = *table;
  uint16_t* order = area.update();
  const auto failed = [](const char* step, int16_t r) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "%s->%s failed : %d : abort", "ZEbUpdateSCOPE", step, r);
    return r;
  };
  bool changed = false;
  const bool autoSetup = t.mode.meaMode == ZEB_MODE_AUTO_SETUP;
  // In automatic setup neither the trigger range nor, further down, the level is taken from the
  // table.
  if (!autoSetup && t.trigSignal.range != copy.trigSignal.range) {
    if (const TInput* input = inputOf(t.trigSignal.source); input != nullptr && input->word != 13) {
      if (const int16_t r = loadInput(*input, t, order); r != 0) return failed(input->step, r);
      changed = true;
    }
  }
  // A read-only table counts as changed on every call, so its full order is sent each time.
  if (t.mode.asynchron != copy.mode.asynchron || t.mode.readonly != copy.mode.readonly || t.mode.readonly) {
    if (const int16_t r = loadMode(t, order); r != 0) return failed("ZEbLoadModeSCOPE", r);
    changed = true;
  }
  if (t.mode.timeout != copy.mode.timeout) {
    if (const int16_t r = loadTimeout(t, order); r != 0) return failed("ZEbLoadTimeoutSCOPE", r);
    changed = true;
  }
  // Bit 0x80 comes from the previous answer, set by ZEbLoadResultSCOPE. While it stands, a new
  // level in the table does not cause a change.
  const bool levelFixed = t.result != nullptr && (t.result->status0 & 0x80) != 0;
  if (!autoSetup && !levelFixed && t.trigger.level != copy.trigger.level) {
    if (const int16_t r = loadTriggerLevel(t, order); r != 0) return failed("ZEbLoadTrigLevelSCOPE", r);
    changed = true;
  }
  const ZEB_FRAME& f = t.frame;
  const ZEB_FRAME& c = copy.frame;
  if (f.frameLen != c.frameLen || f.nVal != c.nVal || f.nOffset != c.nOffset || f.trigDelay != c.trigDelay ||
      f.nFrame != c.nFrame || f.frameId != c.frameId) {
    if (const int16_t r = loadFrame(t, order, area); r != 0) return failed("ZEbLoadFrameSCOPE", r);
    changed = true;
  }
  if (f.sample != c.sample) {
    if (const int16_t r = loadSample(t, order); r != 0) return failed("ZEbLoadSampleSCOPE", r);
    changed = true;
  }
  if (f.samsel1 != c.samsel1 || f.samsel2 != c.samsel2) {
    if (const int16_t r = loadModeMux(t, order); r != 0) return failed("ZEbLoadModeMuxSCOPE", r);
    changed = true;
  }
  // Only the two header words are replaced; the settings behind them stay ready for the next
  // change.
  if (!changed) {
    order[0] = 1;
    order[1] = ZEB_ORD_SCOPE_UPDATE;
    return 0;
  }
  order[0] = 51;
  order[1] = ZEB_ORD_SCOPE_CHANGE;
  // The copy follows only after all steps have succeeded, so a refused change is found and refused
  // again on the next call.
  copy.mode.asynchron = t.mode.asynchron;
  copy.mode.readonly = t.mode.readonly;
  copy.mode.timeout = t.mode.timeout;
  copy.trigSignal.range = t.trigSignal.range;
  copy.trigger.level = t.trigger.level;
  copy.frame.frameLen = f.frameLen;
  copy.frame.nVal = f.nVal;
  copy.frame.nOffset = f.nOffset;
  copy.frame.trigDelay = f.trigDelay;
  copy.frame.nFrame = f.nFrame;
  copy.frame.frameId = f.frameId;
  copy.frame.sample = f.sample;
  copy.frame.samsel1 = f.samsel1;
  copy.frame.samsel2 = f.samsel2;
  // Tells ZEbUpdateMULTI that a full order is needed and ZEbReadSCOPE that the table has changed.
  // It is only raised here; the read functions clear it.
  m_pStatus->updatePending = 1;
  return 0;
}

// Decodes one answer: word 0 is the length n, word 1 holds status bits, then come ranges, gains
// and levels, the samples from word 20, and the trailer in words n + 1 to n + 3. Without data it
// returns busy, with status bits set but ranges and curves untouched.
int16_t CZEbSCOPE::ZEbLoadResultSCOPE(const ZEB_SCOPE* table, ZeOrderArea& area) {
  if (table == nullptr || table->result == nullptr) return ZEBERR_DEVSETUP_BUF;
  const ZEB_SCOPE& t = *table;
  ZEB_SCOPE_RESULT& R = *t.result;
  const uint16_t* r = area.response;
  R.status0 = 0;
  R.status1 = 0;
  if (r == nullptr || area.responseWords < 4) return ZEBERR_DEVREAD_LEN;
  const uint32_t n = r[0];
  // The block and its trailer must lie in the buffer.
  if (n + 4 > area.responseWords) return ZEBERR_DEVREAD_LEN;
  const uint16_t t1 = r[n + 1];
  const uint16_t t3 = r[n + 3];
  // These two status bits come mainly from the trailer, which is present even in an empty block.
  // That is why both the busy and the successful exit evaluate them.
  const auto flags = [&]() {
    if (!t.mode.keystop && !((t1 & 0x2000) == 0 && (t3 & 0x0008) != 0)) R.status0 |= 0x2000;
    if ((t1 & 0x0800) != 0 || (t3 & 0x8000) != 0) R.status0 |= 0x10;
  };
  if (n == 0 || (r[1] & ZEB_ST0_NO_DATA) != 0) {
    R.status0 |= 0x4000;
    flags();
    return ZEBERR_BUSY;
  }
  // Every word up to the samples is read from here on.
  if (n < 19) return ZEBERR_DEVREAD_LEN;
  if ((r[1] & 0x0002) != 0) R.status0 |= 0x20;
  if ((r[1] & 0x0004) != 0) R.status0 |= 0x40;
  if ((r[1] & 0x0010) != 0) R.status0 |= 0x80;
  if ((r[1] & 0x0800) != 0) R.status0 |= 0x800;
  const int32_t meaMode = t.mode.meaMode;
  // In normal and single mode, bit 0x20 leaves the ranges in the result block as an earlier read
  // stored them.
  const bool keepRanges = (meaMode == ZEB_MODE_NORMAL || meaMode == ZEB_MODE_SINGLE) && (R.status0 & 0x20) != 0;
  if (!keepRanges) {
    R.meaRange1 = measuredRange(t.meaSignal1, r);
    if (R.meaRange1 == 0 && t.meaSignal1.source != ZEB_NONE) return ZEBERR_DEVREAD_RAN;
    R.meaRange2 = measuredRange(t.meaSignal2, r);
    if (R.meaRange2 == 0 && t.meaSignal2.source != ZEB_NONE) return ZEBERR_DEVREAD_RAN;
  }
  if (untriggered(meaMode)) {
    R.trigRange = 0;
    R.trigLevel = 0;
  } else {
    if (!keepRanges && t.trigSignal.source != ZEB_NONE) {
      R.trigRange = measuredRange(t.trigSignal, r);
      if (R.trigRange == 0) return ZEBERR_DEVREAD_RAN;
    }
    R.trigLevel = t.trigger.level;
    // The automatic modes report the level the device has chosen, by the reverse of the setup's
    // formula: 2867 gives 819 * 0.061 = 49.96. Without a channel of its own the trigger reads
    // 2048, hence 0.
    if (meaMode == ZEB_MODE_AUTO_SETUP || meaMode == ZEB_MODE_AUTO_LEVEL) {
      const int32_t mux = t.trigger.mux;
      const uint16_t w = mux >= ZEB_MUX_T1 && mux <= ZEB_MUX_T35 ? r[12 + mux] : 2048;
      R.trigLevel = (static_cast<int32_t>(w) - 2048) * 0.061;
    }
  }
  if (meaMode == ZEB_MODE_AUTO_SETUP || t.frame.sample == ZEB_S_AUTO) {
    R.sample = rateOfDivider(r[18]);
    if (R.sample == 0) return ZEBERR_DEVREAD_SAM;
  } else {
    R.sample = t.frame.sample;
  }
  const int32_t v = t.frame.nVal;
  const bool one = t.meaSignal1.source != ZEB_NONE;
  const bool two = t.meaSignal2.source != ZEB_NONE;
  const bool min1 = t.frame.samsel1 == ZEB_SAM_MINMAX;
  const bool min2 = t.frame.samsel2 == ZEB_SAM_MINMAX;
  // Both curves share nVal. Equal selections split it in half; otherwise the ZEB_SAM_MINMAX curve
  // gets two thirds, so 900 values become 600 and 300. Remainders are dropped: 1000 gives 666 and
  // 333.
  if (one && two) {
    if (min1 == min2) {
      R.nVal1 = R.nVal2 = v / 2;
    } else if (min1) {
      R.nVal1 = 2 * v / 3;
      R.nVal2 = v / 3;
    } else {
      R.nVal1 = v / 3;
      R.nVal2 = 2 * v / 3;
    }
  } else {
    R.nVal1 = one ? v : 0;
    R.nVal2 = two ? v : 0;
  }
  // The samples follow r[19]; a block too short for them is refused rather
  // than read beyond.
  if (R.nVal1 < 0 || R.nVal2 < 0 || 20 + static_cast<uint32_t>(R.nVal1) + static_cast<uint32_t>(R.nVal2) > n + 1) {
    return ZEBERR_DEVREAD_LEN;
  }
  if ((R.nVal1 > 0 && R.curve1 == nullptr) || (R.nVal2 > 0 && R.curve2 == nullptr)) return ZEBERR_DEVSETUP_BUF;
  if (R.nVal1 > 0) loadCurve(0, t.meaSignal1, R.meaRange1, r[9], m_pStatus->gainCal1, r + 20, R.curve1, R.nVal1);
  if (R.nVal2 > 0) {
    // The samples of curve 2 follow directly on those of curve 1, so its start depends on nVal1.
    loadCurve(1, t.meaSignal2, R.meaRange2, r[12], m_pStatus->gainCal2, r + 20 + R.nVal1, R.curve2, R.nVal2);
  }
  flags();
  return 0;
}

// Brings the answer buffer to the expected length. If realloc fails, the old buffer and its
// recorded size stay valid, and the destructor still frees it.
int16_t CZEbSCOPE::ZEbMallocSCOPE() {
  const uint32_t words = m_Area.expectedLength;
  if (words == 0) return 0;
  void* grown = std::realloc(m_Area.response, words * sizeof(uint16_t));
  if (grown == nullptr) return ZEBERR_NO_MEMORY;
  m_Area.response = static_cast<uint16_t*>(grown);
  m_Area.responseWords = words;
  m_Allocated = words;
  return 0;
}

// Encodes the table, sizes the buffer and only then addresses the device. scopeActive is raised
// last, so a setup that failed earlier needs no reset.
int16_t CZEbSCOPE::ZEbSetupSCOPE(const ZEB_SCOPE* table) {
  CZeCall call(HLOG_ZELIB, "CZEbSCOPE::ZEbSetupSCOPE", &m_pZelib->getApiMutex());
  if (call.failed()) return call.lockResult();
  ZEbDumpSCOPE(table, 1);
  // With 0 recorded, the next read allocates again even if this setup ends early.
  m_Allocated = 0;
  if (m_pStatus->scopeActive != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "missing reset for scope (%d) : abort", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  if (const int16_t r = ZEbLoadSCOPE(table, m_Area, m_Copy); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbLoadSCOPE failed (%d) : abort", r);
    return call.Return(r);
  }
  if (const int16_t r = ZEbMallocSCOPE(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbMallocSCOPE failed (%d) : abort", r);
    return call.Return(r);
  }
  if (const int16_t r = m_pDev->ZEbSetup(m_Area.load(), m_Area.word + ZeOrderArea::kSetupResponse, 6); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbSetup failed (%d) : abort", r);
    return call.Return(r);
  }
  m_pStatus->async = m_Area.load()[2] & 0x0001;
  m_pStatus->continuous = 0;
  m_pStatus->scopeActive = 1;
  return call.Return(0);
}

// Sends the update order and decodes the answer. A busy answer returns 0 with continuous set, so
// the caller must look at the status for the difference. The table is compared on every read, even
// while a result is awaited.
int16_t CZEbSCOPE::ZEbReadSCOPE(const ZEB_SCOPE* table, uint32_t /*timeoutMs*/) {
  // With the hardware a cyclic read does not wait for the API mutex.
  CZeCall call(HLOG_ZELIB, "CZEbSCOPE::ZEbReadSCOPE",
               m_pStatus->realDevice == 0 ? &m_pZelib->getApiMutex() : nullptr);
  if (call.failed()) return call.lockResult();
  m_pStatus->updatePending = 0;
  if (m_pStatus->scopeActive == 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "missing setup for scope (%d) : measurement not active : abort", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  if (const int16_t r = ZEbUpdateSCOPE(table, m_Area, m_Copy); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbUpdateSCOPE failed (%d) : abort", r);
    return call.Return(r);
  }
  if (m_pStatus->updatePending != 0) ZEbDumpSCOPE(table, 1);
  // A longer frame in the update has raised the expected length, and the device must not write
  // into a buffer of the old size. A shorter frame keeps the larger buffer.
  if (m_Allocated < m_Area.expectedLength) {
    if (const int16_t r = ZEbMallocSCOPE(); r != 0) {
      HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbMallocSCOPE failed (%d) : abort", r);
      return call.Return(r);
    }
  }
  const uint16_t* update = m_Area.update();
  // The flag is raised before the exchange and lowered only after a successful one, so it stays 1
  // while a mode change is under way.
  if ((update[2] & 0x0001) != 0) m_pStatus->async = 1;
  if (const int16_t r = m_pDev->ZEbRead(update, m_Area.response, m_Area.expectedLength); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbRead failed (%d) : abort", r);
    return call.Return(r);
  }
  // The decoder checks lengths against the words requested now, not against a buffer that may be
  // larger.
  m_Area.responseWords = m_Area.expectedLength;
  HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "-->> %s", "CZEbSCOPE::loadResultSCOPE");
  const int16_t r = ZEbLoadResultSCOPE(table, m_Area);
  if (r != 0) HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "CZEbSCOPE::loadResultSCOPE failed (%d)", r);
  HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "<<-- %s (%d)", "CZEbSCOPE::loadResultSCOPE", r);
  if (r == ZEBERR_BUSY) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZEbLoadResultSCOPE returned (%d) : continue", r);
    m_pStatus->continuous = 1;
  } else if (r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbLoadResultSCOPE failed (%d) : abort", r);
    return call.Return(r);
  } else {
    m_pStatus->continuous = 0;
  }
  // Only a full order can switch asynchronous operation off; a short one carries no mode word.
  if (update[1] == ZEB_ORD_SCOPE_CHANGE && (update[2] & 0x0001) == 0) m_pStatus->async = 0;
  ZEbDumpSCOPE(table, 2);
  return call.Return(0);
}

// The status flags are cleared only once the device has confirmed, so a failed reset can be
// repeated. The answer buffer is kept for the next setup.
int16_t CZEbSCOPE::ZEbResetSCOPE() {
  CZeCall call(HLOG_ZELIB, "CZEbSCOPE::ZEbResetSCOPE", &m_pZelib->getApiMutex());
  if (call.failed()) return call.lockResult();
  if (const int16_t r = m_pDev->ZEbReset(m_ResetOrder, m_ResetResponse, 6); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbReset failed (%d) : abort", r);
    return call.Return(r);
  }
  m_pStatus->continuous = 0;
  m_pStatus->scopeActive = 0;
  return call.Return(0);
}
