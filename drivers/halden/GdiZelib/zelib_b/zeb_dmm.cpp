/*
 * Translates a multimeter table into the words of a load order and the device's answer back into a
 * result. ZEbLoadDMM checks the table and fills the order area through ZEbEncodeRange,
 * ZEbEncodeMux and ZEbFilterCode; ZEbLoadResultDMM later reads the response block of the same
 * area, using ZeDecodeRange to learn which range autoranging chose. A load has to succeed first,
 * since it clears that block and checks the result pointer. The codes in kRangeRows and the tables
 * in ZeDecodeRange are two halves of one mapping and must be changed together.
 */
#include "zeb_dmm.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "GdiLog.h"
#include "zeb_dev.h"
#include "zeb_util.h"
#include "zeb_zeco.h"

namespace {

// What an input accepts as coupling.
enum class ECoupling {
  // H is the high byte of the word, so H 0x80 is bit 0x8000 and H 0x40 is bit 0x4000.
  A,          // DC ORs H 0x80, AC H 0x40, GND nothing
  B,          // DC or GND, nothing ORed
  DcOnly,     // DC, nothing ORed
  DcThen80,   // DC, then H 0x80
};

struct TRangeCode {
  int32_t range;
  uint16_t code;  // ORed into the word
};

// Lists end at the first 0 (no source or range is 0 here).
struct TRangeRow {
  int32_t function;
  int32_t sources[2];
  // Unused entries are zero and the lookup skips them, so a row may also fill all nine places.
  TRangeCode codes[9];
  ECoupling coupling;
};

// A function and source pair stands in one row only, and the search ends at that row. Sources or
// functions that share an order word use separate bit fields: for ZEB_URD, current takes the
// lowest four bits, voltage the next four, resistance bits 8 to 11 and diode 0x1000. A new code
// has to stay within its field, because codes are ORed in.
const TRangeRow kRangeRows[] = {
    {ZEB_VOLTAGE, {ZEB_TIG}, {{ZEB_R_10_V, 0x01}, {ZEB_R_AUTO, 0x01}}, ECoupling::DcOnly},
    {ZEB_VOLTAGE, {ZEB_URD}, {{ZEB_R_2_V, 0x50}, {ZEB_R_20_V, 0x80}, {ZEB_R_50_V, 0x90}, {ZEB_R_AUTO, 0x10}},
     ECoupling::A},
    {ZEB_VOLTAGE,
     {ZEB_DSO1, ZEB_DSO2},
     {{ZEB_R_0_4_V, 0x3},
      {ZEB_R_1_6_V, 0x5},
      {ZEB_R_4_V, 0x6},
      {ZEB_R_16_V, 0x8},
      {ZEB_R_40_V, 0x9},
      {ZEB_R_160_V, 0xB},
      {ZEB_R_400_V, 0xC},
      {ZEB_R_AUTO, 0x1}},
     ECoupling::A},
    {ZEB_VOLTAGE, {ZEB_KV}, {{ZEB_R_8_KV, 0x2}, {ZEB_R_20_KV, 0x3}, {ZEB_R_40_KV, 0x4}, {ZEB_R_AUTO, 0x1}},
     ECoupling::B},
    {ZEB_CURRENT, {ZEB_CUR}, {{ZEB_R_5_A, 0x2}, {ZEB_R_50_A, 0x5}, {ZEB_R_AUTO, 0x1}}, ECoupling::A},
    {ZEB_CURRENT, {ZEB_CUR2}, {{ZEB_R_500_A, 0x0500}, {ZEB_R_AUTO, 0x0100}}, ECoupling::A},
    {ZEB_CURRENT,
     {ZEB_CUR3},
     {{ZEB_R_5_A, 0x20}, {ZEB_R_10_A, 0x30}, {ZEB_R_50_A, 0x50}, {ZEB_R_100_A, 0x60}, {ZEB_R_AUTO, 0x10}},
     ECoupling::A},
    {ZEB_CURRENT, {ZEB_CUR4}, {{ZEB_R_180_A, 0x2}, {ZEB_R_900_A, 0x3}, {ZEB_R_1800_A, 0x5}, {ZEB_R_AUTO, 0x1}},
     ECoupling::A},
    {ZEB_CURRENT, {ZEB_URD}, {{ZEB_R_200_MILLIA, 0x2}, {ZEB_R_2_A, 0x5}, {ZEB_R_AUTO, 0x1}}, ECoupling::A},
    {ZEB_RESISTANCE,
     {ZEB_URD},
     {{ZEB_R_10_OHM, 0x0200},
      {ZEB_R_100_OHM, 0x0300},
      {ZEB_R_1_KOHM, 0x0400},
      {ZEB_R_10_KOHM, 0x0500},
      {ZEB_R_100_KOHM, 0x0600},
      {ZEB_R_1_MEGAOHM, 0x0700},
      {ZEB_R_10_MEGAOHM, 0x0800},
      {ZEB_R_AUTO, 0x0100}},
     ECoupling::DcThen80},
    {ZEB_PRESSURE,
     {ZEB_PRESS1},
     {{ZEB_R_1000_MILLIBAR, 0x2}, {ZEB_R_4_BAR, 0x3}, {ZEB_R_60_BAR, 0x6}, {ZEB_R_400_BAR, 0x7}, {ZEB_R_AUTO, 0x1}},
     ECoupling::B},
    {ZEB_TEMPERATURE, {ZEB_TEMP}, {{ZEB_R_200_GRAD, 0x2}, {ZEB_R_AUTO, 0x1}}, ECoupling::B},
    {ZEB_DIODE, {ZEB_URD}, {{ZEB_R_20_V, 0x1000}, {ZEB_R_AUTO, 0x1000}}, ECoupling::DcThen80},
};

bool contains(std::initializer_list<int32_t> values, int32_t value) {
  for (int32_t v : values) {
    if (v == value) return true;
  }
  return false;
}

// Zero entries are padding, so ZEB_NONE does not match a partly filled list.
template <size_t N>
bool listed(const int32_t (&values)[N], int32_t value) {
  for (int32_t v : values) {
    if (v != 0 && v == value) return true;
  }
  return false;
}

bool encodesRanges(int32_t function) {
  return function == ZEB_VOLTAGE || function == ZEB_CURRENT || function == ZEB_RESISTANCE ||
         function == ZEB_PRESSURE || function == ZEB_TEMPERATURE || function == ZEB_DIODE;
}

// Hands the code back so that a failing step can log and return in one statement.
int16_t loadFailed(const char* step, int16_t code) {
  HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "%s->%s failed : %d : abort", "ZEbLoadDMM", step, code);
  return code;
}

// The multimeter's encoding of its signal on one input word.
int16_t encodeInput(const ZEB_DMM& table, int32_t source, uint16_t& word) {
  return ZEbEncodeRange(table.signal.function, source, table.signal.range, table.signal.coupling, &word);
}

// The code sits in the upper half of a byte, leaving the lower half for the channel number. 0
// means that the multimeter does not offer the mode, and ZEbLoadDMM refuses it.
uint16_t averagingCode(int32_t meaMode) {
  switch (meaMode) {
    case ZEB_MODE_AVERAGE: return 0x20;
    case ZEB_MODE_EFFECTIVE: return 0x30;
    case ZEB_MODE_MAXIMUM: return 0x50;
    case ZEB_MODE_MINIMUM: return 0x40;
    case ZEB_MODE_TRACKING: return 0x10;
    default: return 0;
  }
}

// The device sends a float as two words, low word first, and copying the bits avoids an aliasing
// cast. For example, low 0x0000 and high 0x3F80 make 0x3F800000, which is 1.0.
float wordsToFloat(uint16_t low, uint16_t high) {
  const uint32_t bits = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// ORs the range code and the coupling bits into the word, which must hold zeros there beforehand.
// ZEB_VOLTAGE on ZEB_URD with ZEB_R_20_V and ZEB_DC gives 0x0080 | 0x8000 = 0x8080. No source, or
// a function without range codes, is no error and leaves the word alone. A pair without a row
// gives ZEBERR_PHYS_UNIT. A coupling error comes after the range code was written, so the word is
// not to be used then.
int16_t ZEbEncodeRange(int32_t function, int32_t source, int32_t range, int32_t coupling, uint16_t* word) {
  if (source == ZEB_NONE || !encodesRanges(function)) return 0;
  for (const TRangeRow& row : kRangeRows) {
    if (row.function != function || !listed(row.sources, source)) continue;
    const TRangeCode* found = nullptr;
    for (const TRangeCode& c : row.codes) {
      // Without the test for 0, a range of 0 would match the padding and pass as code 0.
      if (c.range != 0 && c.range == range) found = &c;
    }
    if (found == nullptr) return ZEBERR_RANGE;
    *word |= found->code;
    switch (row.coupling) {
      case ECoupling::A:
        if (coupling == ZEB_DC) {
          *word |= 0x8000;
        } else if (coupling == ZEB_AC) {
          *word |= 0x4000;
        } else if (coupling != ZEB_GND) {
          return ZEBERR_COUPLING;
        }
        return 0;
      case ECoupling::B:
        return coupling == ZEB_DC || coupling == ZEB_GND ? 0 : ZEBERR_COUPLING;
      case ECoupling::DcOnly:
        return coupling == ZEB_DC ? 0 : ZEBERR_COUPLING;
      case ECoupling::DcThen80:
        if (coupling != ZEB_DC) return ZEBERR_COUPLING;
        *word |= 0x8000;
        return 0;
    }
  }
  return ZEBERR_PHYS_UNIT;
}

// ORs the source's code into the field of its channel. No channel writes nothing, and ZEB_CHN_TIG
// is accepted for ZEB_TIG alone, also without writing. On an error the word is unchanged.
int16_t ZEbEncodeMux(int32_t source, int32_t channel, uint16_t* word) {
  if (channel == ZEB_NONE) return 0;
  if (channel == ZEB_CHN_TIG) return source == ZEB_TIG ? 0 : ZEBERR_MUX;
  if (channel < ZEB_CHN1 || channel > ZEB_CHN4) return ZEBERR_MUX;
  uint16_t code;
  switch (source) {
    case ZEB_CUR: case ZEB_CUR2: case ZEB_CUR3: case ZEB_CUR4: code = 0x5; break;
    case ZEB_TEMP: code = 0x9; break;
    case ZEB_PRESS1: code = 0xA; break;
    case ZEB_URD: code = 0x1; break;
    case ZEB_DSO1: code = 0x2; break;
    case ZEB_DSO2: code = 0x3; break;
    case ZEB_KV: code = 0x4; break;
    default: return ZEBERR_MUX;
  }
  *word |= ZEbInChannelField(code, channel);
  return 0;
}

uint16_t ZEbFilterCode(int32_t filter) {
  switch (filter) {
    // No filter has a code of its own; 0 is kept for values that are not filters.
    case ZEB_NONE: return 0x3;
    case ZEB_FILTER_HF: return 0x9;
    case ZEB_FILTER_LF1: return 0xA;
    case ZEB_FILTER_LF2: return 0xB;
    case ZEB_FILTER_LF3: return 0xC;
    default: return 0;
  }
}

// Reverses ZEbEncodeRange for a word the device sent back; the numbers in the tables are ZEB_R_
// values. The mask drops the coupling bits and the fields of other functions: 0x8080 & 0xD0 is
// 0x80, which is range 7, ZEB_R_20_V. The code for automatic ranging is not in the tables, so a
// word that still holds it gives 0, meaning no range known.
int32_t ZeDecodeRange(int32_t function, int32_t source, uint16_t word) {
  struct TDecode {
    uint16_t value;
    int32_t range;
  };
  const auto pick = [word](uint16_t mask, std::initializer_list<TDecode> table) -> int32_t {
    for (const TDecode& d : table) {
      if ((word & mask) == d.value) return d.range;
    }
    return 0;
  };
  switch (function) {
    case ZEB_VOLTAGE:
      if (source == ZEB_URD) return pick(0xD0, {{0x50, 4}, {0x80, 7}, {0x90, 8}});
      if (source == ZEB_DSO1 || source == ZEB_DSO2) {
        return pick(0xF, {{3, 10}, {5, 11}, {6, 12}, {8, 13}, {9, 14}, {0xB, 15}, {0xC, 16}});
      }
      if (source == ZEB_KV) return pick(7, {{2, 17}, {3, 18}, {4, 19}});
      return 0;
    case ZEB_CURRENT:
      switch (source) {
        case ZEB_CUR: return pick(7, {{2, 30}, {5, 33}});
        case ZEB_CUR2: return pick(0x500, {{0x500, 37}});
        case ZEB_CUR3: return pick(0x70, {{0x20, 30}, {0x30, 31}, {0x50, 33}, {0x60, 35}});
        case ZEB_CUR4: return pick(7, {{2, 36}, {3, 38}, {5, 39}});
        case ZEB_URD: return pick(7, {{2, 20}, {5, 23}});
        default: return 0;
      }
    case ZEB_RESISTANCE:
      if (source != ZEB_URD) return 0;
      return pick(0xF00, {{0x200, 40}, {0x300, 41}, {0x400, 42}, {0x500, 43}, {0x600, 44}, {0x700, 45}, {0x800, 46}});
    case ZEB_PRESSURE:
      return source == ZEB_PRESS1 ? pick(7, {{2, 73}, {3, 74}, {6, 77}, {7, 78}}) : 0;
    case ZEB_TEMPERATURE:
      return source == ZEB_TEMP && (word & 0x2) != 0 ? ZEB_R_200_GRAD : 0;
    case ZEB_DIODE:
      // Diode has a single range, so the word need not be looked at.
      return source == ZEB_URD ? ZEB_R_20_V : 0;
    default:
      return 0;
  }
}

// Builds the order step by step and stops at the first refused parameter. The signal copy and part
// of the order are already written by then, so the area is fit for sending only after a return of
// 0.
int16_t ZEbLoadDMM(const ZEB_DMM* table, ZeOrderArea& area, ZEB_SIGNAL_COPY& signal) {
  if (table == nullptr) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "%s NULL-Argument : %d : abort", "ZEbLoadDMM", ZEBERR_DEVSETUP_BUF);
    return ZEBERR_DEVSETUP_BUF;
  }
  const ZEB_SIGNAL& s = table->signal;
  const ZEB_MODE& mode = table->mode;
  signal = {s.function, s.source, s.range, s.coupling};
  uint16_t* order = area.load();
  std::memset(order, 0, ZeOrderArea::kOrderWords * sizeof(uint16_t));
  // The count leaves out its own word: 52 words in the area, 51 after the first.
  order[0] = 51;
  order[1] = ZEB_ORD_DMM_LOAD;

  // loadModeDMM
  order[2] = 0x0040;
  if (mode.asynchron) order[2] |= 0x0001;
  if (mode.key) order[2] |= 0x0002;
  if (mode.keystop) order[2] |= 0x0004;
  if (mode.valid) order[2] |= 0x0008;

  // The input words: the signal's range and coupling on its own input.
  struct TInput {
    const char* step;
    uint32_t word;
    int32_t sources[3];
  };
  // The word numbers are also those in which the answer reports the range, so a change here needs
  // the same change in the index switch of ZEbLoadResultDMM: ZEB_CUR4 is word 8 in both.
  const TInput inputs[] = {
      {"loadURDDMM", 3, {ZEB_URD}},
      {"loadDSO1DMM", 4, {ZEB_DSO1}},
      {"loadCUR1DMM", 7, {ZEB_CUR, ZEB_CUR2, ZEB_CUR3}},
      {"loadCUR2DMM", 8, {ZEB_CUR4}},
      {"loadTEMPDMM", 10, {ZEB_TEMP}},
      {"loadPRESS1DMM", 11, {ZEB_PRESS1}},
  };
  for (const TInput& input : inputs) {
    if (!listed(input.sources, s.source)) continue;
    if (const int16_t r = encodeInput(*table, s.source, order[input.word]); r != 0) return loadFailed(input.step, r);
  }

  // loadMux1DMM
  if (s.source != ZEB_URD) {
    // This list is narrower than ZEbEncodeMux, which would also take ZEB_KV and ZEB_TIG. Whatever
    // the encoder objects to, the caller sees ZEBERR_DEVSETUP_MX1.
    const bool multiplexed = contains({ZEB_CUR, ZEB_TEMP, ZEB_PRESS1, ZEB_CUR2, ZEB_CUR3, ZEB_CUR4, ZEB_DSO1, ZEB_DSO2},
                                      s.source);
    if (!multiplexed || ZEbEncodeMux(s.source, s.channel, &order[17]) != 0) {
      return loadFailed("loadMux1DMM", ZEBERR_DEVSETUP_MX1);
    }
  }

  // loadMux2DMM
  if (s.channel != ZEB_NONE) {
    // A signal without a channel skips this step but does not pass the load: the channel switch
    // for word 26 refuses it.
    if (s.channel < ZEB_CHN1 || s.channel > ZEB_CHN4 || s.filter < ZEB_NONE || s.filter > ZEB_FILTER_LF3) {
      return loadFailed("loadMux2DMM", ZEBERR_DEVSETUP_MX2);
    }
    order[18] = ZEbInChannelField(ZEbFilterCode(s.filter), s.channel);
  }

  // loadMux3DMM: word 19 stays 0.

  // loadTimeoutDMM
  if (mode.timeout > 120000) return loadFailed("loadTimeoutDMM", ZEBERR_DEVSETUP_TIO);
  if (mode.meaMode == ZEB_MODE_AVERAGE || mode.meaMode == ZEB_MODE_MAXIMUM || mode.meaMode == ZEB_MODE_MINIMUM) {
    // One millisecond is 1250 ticks, sent low word first. The default 10000 ms gives 12500000 =
    // 0x00BEBC20, so word 20 is 0xBC20 and word 21 is 0x00BE.
    const uint32_t ticks = static_cast<uint32_t>(mode.timeout * 1250.0 + 0.5);
    order[20] = static_cast<uint16_t>(ticks);
    order[21] = static_cast<uint16_t>(ticks >> 16);
  }

  // loadModeMuxDMM
  uint16_t modeMux;
  // Channels 1 and 3 use the low byte and channels 2 and 4 the high byte, each with the channel
  // number in its lower half.
  switch (s.channel) {
    case ZEB_CHN1: modeMux = 0x0001; break;
    case ZEB_CHN2: modeMux = 0x0200; break;
    case ZEB_CHN3: modeMux = 0x0003; break;
    case ZEB_CHN4: modeMux = 0x0400; break;
    default: return loadFailed("loadModeMuxDMM", ZEBERR_DEVSETUP_PAR24);
  }
  const uint16_t averaging = averagingCode(mode.meaMode);
  if (averaging == 0) return loadFailed("loadModeMuxDMM", ZEBERR_DEVSETUP_PAR24);
  // The mode goes into the same byte as the channel: ZEB_MODE_TRACKING on channel 2 gives 0x1000 |
  // 0x0200 = 0x1200, and ZEB_MODE_EFFECTIVE on channel 3 gives 0x0033.
  modeMux |= (s.channel == ZEB_CHN2 || s.channel == ZEB_CHN4) ? static_cast<uint16_t>(averaging << 8) : averaging;
  order[26] = modeMux;

  // loadStopDMM: words 35 to 39, 42 and 43 stay 0.

  std::memset(area.update(), 0, ZeOrderArea::kOrderWords * sizeof(uint16_t));
  // With the count at 0, a result taken before the first answer reads as busy instead of showing
  // values of an earlier measurement.
  std::memset(area.dmmResponse(), 0, (ZeOrderArea::kWords - ZeOrderArea::kResponse) * sizeof(uint16_t));
  if (table->result == nullptr) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "%s : Result pointer is NULL : %d : abort", "ZEbLoadDMM", ZEBERR_DEVSETUP_BUF);
    return ZEBERR_DEVSETUP_BUF;
  }
  // With automatic ranging this is ZEB_R_AUTO until an answer names the real range.
  table->result->range = s.range;
  table->result->value1 = 0;
  table->result->value2 = 0;
  return 0;
}

// The order is only a count and a code. The table is not read, so changed parameters reach the
// device through a new load, not through this order.
int16_t ZEbUpdateDMM(const ZEB_DMM* /*table*/, ZeOrderArea& area, ZEB_SIGNAL_COPY& /*signal*/) {
  area.update()[0] = 1;
  area.update()[1] = ZEB_ORD_DMM_UPDATE;
  HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "%s nothing to do : %d : abort", "ZEbUpdateDMM", 0);
  return 0;
}

// Turns the response block into the caller's result. A busy answer sets status bits and returns
// ZEBERR_BUSY, leaving the previous range and values in place.
int16_t ZEbLoadResultDMM(const ZEB_DMM* table, ZeOrderArea& area) {
  if (table == nullptr || table->result == nullptr) return ZEBERR_DEVSETUP_BUF;
  ZEB_DMM_RESULT& result = *table->result;
  const uint16_t* r = area.dmmResponse();
  const uint16_t n = r[0];
  // The area holds a block of at most 20 words and its trailer.
  if (n > 20) return ZEBERR_DEVREAD_LEN;
  // The trailer follows the counted words, so its place moves with n. At the limit, n = 20, the
  // last trailer word is r[23], the final word of the area.
  const uint16_t t1 = r[n + 1];
  const uint16_t t3 = r[n + 3];
  result.status0 = 0;
  result.status1 = 0;
  int16_t code = 0;
  // The count is tested first because with n == 0 the word r[1] already belongs to the trailer and
  // is no status word.
  if (n == 0 || (r[1] & ZEB_ST0_NO_DATA) != 0) {
    result.status0 |= 0x4000;
    if ((t1 & 0x1000) != 0) result.status0 |= 0x1000;
    code = ZEBERR_BUSY;
  } else {
    if ((r[1] & 0x0100) != 0) result.status0 |= 0x0100;
    if ((r[1] & 0x0200) != 0) result.status0 |= 0x0200;
    if ((r[1] & 0x0800) != 0) result.status0 |= 0x0800;
    const ZEB_SIGNAL& s = table->signal;
    // A fixed range is reported as requested; only automatic ranging needs the word in which the
    // device put its choice.
    if (s.range != ZEB_R_AUTO) {
      result.range = s.range;
    } else {
      int32_t index;
      switch (s.source) {
        case ZEB_CUR: case ZEB_CUR2: case ZEB_CUR3: index = 7; break;
        case ZEB_CUR4: index = 8; break;
        case ZEB_TEMP: index = 10; break;
        case ZEB_PRESS1: index = 11; break;
        case ZEB_URD: index = 3; break;
        case ZEB_DSO1: index = 4; break;
        case ZEB_DSO2: index = 5; break;
        default: return ZEBERR_DEVREAD_RAN;
      }
      const int32_t range = ZeDecodeRange(s.function, s.source, r[index]);
      if (range == 0) return ZEBERR_DEVREAD_RAN;
      result.range = range;
    }
    const double f1 = wordsToFloat(r[13], r[14]);
    const double f2 = wordsToFloat(r[15], r[16]);
    switch (s.function) {
      case ZEB_VOLTAGE: case ZEB_CURRENT: case ZEB_RESISTANCE: case ZEB_PRESSURE: case ZEB_TEMPERATURE:
        result.value1 = f1;
        result.value2 = 0;
        break;
      case ZEB_DIODE:
        result.value1 = f1;
        // Only the diode function has a second value, and it is reported without its sign.
        result.value2 = std::fabs(f2);
        break;
      default:
        break;
    }
  }
  // Reached by busy answers too. With keystop off, the bit stays clear only if t1 lacks 0x2000 and
  // t3 has 0x0008, as in the trailer 0, 0, 8 that ZebReadDEV fills in for a real device.
  if (table->mode.keystop == 0 && !((t1 & 0x2000) == 0 && (t3 & 0x0008) != 0)) result.status0 |= 0x2000;
  return code;
}

// These defaults are a starting point, not a loadable table: ZEbLoadDMM refuses them until a
// source, a channel and a result buffer are set.
CZEbDMM::CZEbDMM(CZelib* zelib, CZebDev* device, ZeDeviceStatus* status) : CZEbPart(zelib, device, status), m_Table{} {
  m_Table.signal = {ZEB_NONE, ZEB_NONE, ZEB_R_AUTO, ZEB_DC, ZEB_NONE, ZEB_NONE};
  m_Table.mode.key = 1;
  m_Table.mode.noCycCal = 1;
  m_Table.mode.meaMode = ZEB_MODE_TRACKING;
  m_Table.mode.timeout = 10000;
}

// Runs under the API mutex, and a failed lock returns before the device is touched. The 6-word
// answer is a count of 2, two words and the trailer. dmmActive is cleared only after the device
// answered without error, so after a failure the multimeter still counts as running.
int16_t CZEbDMM::ZEbResetDMM() {
  CZeCall call(HLOG_ZELIB, "CZEbDMM::ZEbResetDMM", &m_pZelib->getApiMutex());
  if (call.failed()) return call.lockResult();
  if (const int16_t r = m_pDev->ZEbReset(m_ResetOrder, m_ResetResponse, 6); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbReset failed (%d) : abort", r);
    return call.Return(r);
  }
  m_pStatus->continuous = 0;
  m_pStatus->dmmActive = 0;
  return call.Return(0);
}
