/*
 * Turns the library's orders, answers, events and parameter tables into readable log lines and
 * logs the start and end of API calls. Device words go to channel HLOG_DEV_P through
 * ZEbTraceProto, tables to HLOG_ZEB_P through ZEbTraceParam, and both end in traceLine, which
 * formats under one trace mutex. A block or dump function tests its channel, takes that mutex for
 * the whole block so that no other thread's lines fall into it, and then calls the line functions,
 * which take it again. The mutex therefore has to admit the thread that already holds it. CZeCall
 * is separate from this: it guards one API call with the mutex its caller passes in.
 */
#include "zeb_util.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "GdiLog.h"
#include "zeb_multi.h"
#include "zeb_zeco.h"

namespace {

// The traces' mutex, made on first use.
CGDIMutex& traceMutex() {
  // A local static is built by the first caller, and C++ makes that construction thread-safe, so a
  // trace from another file's static initialisation also finds a finished mutex.
  static CGDIMutex mutex(5000, "Mutex-Zelib-Util-Logging");
  return mutex;
}

// The block switch of HLOG_DEV_P; the next one belongs to HLOG_ZEB_P. Both are atomic because
// traceOn clears them before the trace mutex is taken.
std::atomic<int32_t> g_ProtoSwitch{1};
std::atomic<int32_t> g_ParamSwitch{1};
// Under the trace mutex.
int32_t g_LineCounter = 0;
// Events in the current "isky" run; ZEbTraceBlock starts a new numbered line whenever this is a
// multiple of 50.
int32_t g_IskyRepeats = 0;
// The value g_LineCounter had when the run last wrote a numbered line. If the counter has moved on
// since, another block came between and the run is over; -1 matches no counter value, so the first
// event starts a run.
int32_t g_IskyLine = -1;
// The one buffer behind ZEbEnumName's answer for unknown values. The next unknown value overwrites
// it, so a trace line may use at most one such name.
char g_Unknown[32];

// Whether a trace of the channel writes: a threshold of 0 switches the
// channel's block and dump traces off for good.
bool traceOn(int32_t module, std::atomic<int32_t>* onOff) {
  // Lines are written at HLOG_INFO, so the threshold has to lie above HLOG_WARN for them to
  // appear. The switch is cleared only at 0; a threshold between 0 and HLOG_WARN silences the
  // channel just for as long as it is set.
  const int32_t threshold = CGdiLog::getLogger(module)->getThreshold();
  if (threshold == 0 && onOff != nullptr) onOff->store(0);
  return threshold > HLOG_WARN;
}

// The common end of both line functions. It tests the threshold but not the switch, so single
// lines return when the threshold is raised from 0 while blocks stay off. A line is dropped if the
// mutex can't be had. The caller owns args and calls va_end; the list is used up here and can't be
// read again.
void traceLine(int32_t module, const char* format, va_list args) {
  if (!traceOn(module, module == HLOG_DEV_P ? &g_ProtoSwitch : &g_ParamSwitch)) return;
  CGDIMutexLock lock(traceMutex());
  if (!lock.IsTaken()) return;
  char text[4096];
  // Longer text is cut to 4095 characters and stays terminated. The finished text is then logged
  // through "%s", so a percent sign in it isn't taken for a format again.
  std::vsnprintf(text, sizeof text, format, args);
  CGdiLog::logMessage(CGdiLog::getLogger(module), module, HLOG_INFO, __FILE__, __LINE__, "%s", text);
}

// The block and dump traces: on while the switch is and the threshold
// lets lines through.
bool blockTraceOn(int32_t module, std::atomic<int32_t>& onOff) {
  // The switch is tested as well as the threshold because a cleared switch outlasts a later rise
  // of the threshold.
  return traceOn(module, &onOff) && onOff.load() != 0;
}

// One constant and its spelling in the source.
struct TName {
  int32_t value;
  const char* name;
};

// The # operator takes the argument as it is spelled, so the logged name is the identifier itself
// and can't drift from its value.
#define ZN(x) {x, #x}
// The order within these name tables matters only if two constants share a value: knownName
// returns the first match.
const TName kFunction[] = {ZN(ZEB_NONE), ZN(ZEB_VOLTAGE), ZN(ZEB_CURRENT), ZN(ZEB_RESISTANCE),
                           ZN(ZEB_PRESSURE), ZN(ZEB_TEMPERATURE), ZN(ZEB_DIODE)};
const TName kRange[] = {ZN(ZEB_NONE), ZN(ZEB_R_2_V), ZN(ZEB_R_10_V), ZN(ZEB_R_20_V), ZN(ZEB_R_50_V),
                        ZN(ZEB_R_0_4_V), ZN(ZEB_R_1_6_V), ZN(ZEB_R_4_V), ZN(ZEB_R_16_V), ZN(ZEB_R_40_V),
                        ZN(ZEB_R_160_V), ZN(ZEB_R_400_V), ZN(ZEB_R_8_KV), ZN(ZEB_R_20_KV), ZN(ZEB_R_40_KV),
                        ZN(ZEB_R_200_MILLIA), ZN(ZEB_R_2_A), ZN(ZEB_R_5_A), ZN(ZEB_R_10_A), ZN(ZEB_R_50_A),
                        ZN(ZEB_R_100_A), ZN(ZEB_R_180_A), ZN(ZEB_R_500_A), ZN(ZEB_R_900_A), ZN(ZEB_R_1800_A),
                        ZN(ZEB_R_10_OHM), ZN(ZEB_R_100_OHM), ZN(ZEB_R_1_KOHM), ZN(ZEB_R_10_KOHM),
                        ZN(ZEB_R_100_KOHM), ZN(ZEB_R_1_MEGAOHM), ZN(ZEB_R_10_MEGAOHM), ZN(ZEB_R_200_GRAD),
                        ZN(ZEB_R_1000_MILLIBAR), ZN(ZEB_R_4_BAR), ZN(ZEB_R_60_BAR), ZN(ZEB_R_400_BAR),
                        ZN(ZEB_R_AUTO)};
const TName kSource[] = {ZN(ZEB_NONE), ZN(ZEB_TIG), ZN(ZEB_CUR), ZN(ZEB_TEMP), ZN(ZEB_PRESS1), ZN(ZEB_CUR2),
                         ZN(ZEB_CUR3), ZN(ZEB_CUR4), ZN(ZEB_URD), ZN(ZEB_DSO1), ZN(ZEB_DSO2), ZN(ZEB_KV),
                         ZN(ZEB_FUEL)};
const TName kChannel[] = {ZN(ZEB_NONE), ZN(ZEB_CHN1), ZN(ZEB_CHN2), ZN(ZEB_CHN3), ZN(ZEB_CHN4), ZN(ZEB_CHN_TIG)};
const TName kCoupling[] = {ZN(ZEB_NONE), ZN(ZEB_DC), ZN(ZEB_AC), ZN(ZEB_GND)};
const TName kFilter[] = {ZN(ZEB_NONE), ZN(ZEB_FILTER_HF), ZN(ZEB_FILTER_LF1), ZN(ZEB_FILTER_LF2),
                         ZN(ZEB_FILTER_LF3)};
const TName kSample[] = {ZN(ZEB_NONE), ZN(ZEB_S_5_MEGAHZ), ZN(ZEB_S_2_5_MEGAHZ), ZN(ZEB_S_1_MEGAHZ),
                         ZN(ZEB_S_500_KHZ), ZN(ZEB_S_250_KHZ), ZN(ZEB_S_100_KHZ), ZN(ZEB_S_50_KHZ),
                         ZN(ZEB_S_25_KHZ), ZN(ZEB_S_10_KHZ), ZN(ZEB_S_5_KHZ), ZN(ZEB_S_2_5_KHZ), ZN(ZEB_S_1_KHZ),
                         ZN(ZEB_S_500_HZ), ZN(ZEB_S_250_HZ), ZN(ZEB_S_100_HZ), ZN(ZEB_S_50_HZ), ZN(ZEB_S_25_HZ),
                         ZN(ZEB_S_10_HZ), ZN(ZEB_S_5_HZ), ZN(ZEB_S_2_5_HZ), ZN(ZEB_S_1_HZ), ZN(ZEB_S_0_5_HZ),
                         ZN(ZEB_S_10_MEGAHZ), ZN(ZEB_S_20_MEGAHZ), ZN(ZEB_S_40_MEGAHZ), ZN(ZEB_S_AUTO)};
const TName kSampleSelection[] = {ZN(ZEB_NONE), ZN(ZEB_SAM_NORMAL), ZN(ZEB_SAM_MIN), ZN(ZEB_SAM_MAX),
                                  ZN(ZEB_SAM_MINMAX), ZN(ZEB_SAM_AVERAGE)};
const TName kMeaMode[] = {ZN(ZEB_NONE), ZN(ZEB_MODE_AUTO_SETUP), ZN(ZEB_MODE_AUTO_LEVEL), ZN(ZEB_MODE_AUTO),
                          ZN(ZEB_MODE_NORMAL), ZN(ZEB_MODE_SINGLE), ZN(ZEB_MODE_RECORD), ZN(ZEB_MODE_CYCLE),
                          ZN(ZEB_MODE_AVERAGE), ZN(ZEB_MODE_EFFECTIVE), ZN(ZEB_MODE_MAXIMUM),
                          ZN(ZEB_MODE_MINIMUM), ZN(ZEB_MODE_TRACKING), ZN(ZEB_MODE_LONGTERM)};
const TName kSlope[] = {ZN(ZEB_NONE), ZN(ZEB_POS_SLOPE), ZN(ZEB_NEG_SLOPE), ZN(ZEB_POS_NEG_SLOPE)};
const TName kMux[] = {ZN(ZEB_NONE), ZN(ZEB_MUX_T1), ZN(ZEB_MUX_T2), ZN(ZEB_MUX_T35), ZN(ZEB_MUX_T4)};
const TName kMul[] = {ZN(ZEB_NONE), ZN(ZEB_MUL_1), ZN(ZEB_MUL_2), ZN(ZEB_MUL_5), ZN(ZEB_MUL_10)};
const TName kBuffering[] = {ZN(ZEB_NONE), ZN(ZEB_BUFF_FREE), ZN(ZEB_BUFF_ON), ZN(ZEB_BUFF_AFTER_TRIG)};
// Unlike the other tables this one has no ZEB_NONE; its first entry is ZEB_CAL_INVALID.
const TName kCalMode[] = {ZN(ZEB_CAL_INVALID), ZN(ZEB_CAL_ZECO), ZN(ZEB_CAL_RES), ZN(ZEB_CAL_R10), ZN(ZEB_CAL_URD),
                          ZN(ZEB_CAL_URD_AC), ZN(ZEB_CAL_CUR), ZN(ZEB_CAL_CUR_AC), ZN(ZEB_CAL_CUR_SCOPE),
                          ZN(ZEB_CAL_CUR2), ZN(ZEB_CAL_CUR2_AC), ZN(ZEB_CAL_CUR2_SCOPE), ZN(ZEB_CAL_DSO1),
                          ZN(ZEB_CAL_DSO1_AC), ZN(ZEB_CAL_DSO2), ZN(ZEB_CAL_DSO2_AC), ZN(ZEB_CAL_INLINE),
                          ZN(ZEB_CAL_INLINE_AC), ZN(ZEB_CAL_CUR3), ZN(ZEB_CAL_CUR3_AC), ZN(ZEB_CAL_CUR4),
                          ZN(ZEB_CAL_CUR4_AC), ZN(ZEB_CAL_CUR3_SCOPE), ZN(ZEB_CAL_CUR4_SCOPE)};
const TName kPower[] = {ZN(ZEB_NONE), ZN(ZEB_POWER_ALL), ZN(ZEB_POWER_PWR), ZN(ZEB_POWER_DIG), ZN(ZEB_POWER_ANL),
                        ZN(ZEB_POWER_PWR_DIG), ZN(ZEB_POWER_RESET)};
#undef ZN

// Ties a table number, as passed to ZEbEnumName and ZEbEnumKnown, to its names. The count is
// needed because the pointer no longer knows the array's length.
struct TTable {
  int32_t number;
  const TName* names;
  size_t count;
};

// The count comes from sizeof, so t has to be the array itself; with a pointer the division would
// give a wrong count.
#define ZT(n, t) {n, t, sizeof t / sizeof t[0]}
// The dump functions pass these numbers as literals, so renumbering a table means changing those
// calls too. The numbers have gaps: 9, for example, has no table, and a lookup there finds
// nothing.
const TTable kTables[] = {ZT(1, kFunction), ZT(2, kRange),  ZT(3, kSource),  ZT(4, kChannel),
                          ZT(5, kCoupling), ZT(6, kFilter), ZT(7, kSample),  ZT(8, kSampleSelection),
                          ZT(10, kMeaMode), ZT(14, kSlope), ZT(15, kMux),    ZT(16, kMul),
                          ZT(17, kBuffering), ZT(20, kCalMode), ZT(30, kPower)};
#undef ZT

// Null means either that the table number doesn't exist or that the table lacks the value; callers
// can't tell the two apart.
const char* knownName(int32_t table, int32_t value) {
  for (const TTable& t : kTables) {
    if (t.number != table) continue;
    for (size_t i = 0; i < t.count; ++i) {
      if (t.names[i].value == value) return t.names[i].name;
    }
  }
  return nullptr;
}

// Ten words to a line, each line numbered.
void listWords(const uint16_t* words, uint32_t from, uint32_t to) {
  // Both ends are included, and from > to writes nothing. Words 2 to 14, for example, are 13 words
  // and give one line of ten and one of three. The caller must hold the trace mutex because the
  // line counter moves on here.
  std::string line;
  uint32_t inLine = 0;
  for (uint32_t i = from; i <= to; ++i) {
    // Four hex digits, a blank and the terminator need six characters, so any 16-bit word fits.
    char word[8];
    std::snprintf(word, sizeof word, "%04x ", words[i]);
    line += word;
    // The second condition writes out the last, shorter line; without it up to nine words would be
    // lost.
    if (++inLine == 10 || i == to) {
      ZEbTraceProto("%-6" PRId32 "           %s", ++g_LineCounter, line.c_str());
      line.clear();
      inLine = 0;
    }
  }
}

// The event types 0xF006 and 0xF00B are absent because ZEbTraceBlock lays them out itself. Null
// tells it to write no name line.
const char* eventName(uint16_t type) {
  switch (type) {
    case 0xF001: return "open";
    case 0xF002: return "clos";
    case 0xF003: return "down";
    case 0xF004: return "stop";
    case 0xF005: return "perm";
    case 0xF007: return "setm";
    case 0xF008: return "netz";
    case 0xF009: return "ring";
    case 0xF00A: return "dest";
    default: return nullptr;
  }
}

const char* kStars = "******************************************************************";

// The third column of the array is the table number for ZEbEnumName and has to match the field.
// The longest labels, such as "meaSignal1:" with "function:", take 20 of the 22 columns, so the
// values line up.
void dumpSignal(const char* prefix, const ZEB_SIGNAL& s) {
  // Labels padded to one column, "meaSignal1:function:  %4d".
  const struct {
    const char* field;
    int32_t value;
    int32_t table;
  } fields[] = {{"function:", s.function, 1}, {"source:", s.source, 3},   {"range:", s.range, 2},
                {"coupling:", s.coupling, 5}, {"filter:", s.filter, 6},   {"channel:", s.channel, 4}};
  for (const auto& f : fields) {
    char label[40];
    std::snprintf(label, sizeof label, "%s%s", prefix, f.field);
    ZEbTraceParam("%-22s%4d, %s", label, f.value, ZEbEnumName(f.table, f.value));
  }
}

// Shared by the multimeter and the scope dump, so a change of layout here shows in both.
void dumpMode(const ZEB_MODE& m) {
  ZEbTraceParam("mode:asynchron:       %4d", m.asynchron);
  ZEbTraceParam("mode:key:             %4d", m.key);
  ZEbTraceParam("mode:keystop:         %4d", m.keystop);
  ZEbTraceParam("mode:valid:           %4d", m.valid);
  ZEbTraceParam("mode:readonly:        %4d", m.readonly);
  ZEbTraceParam("mode:noCal:        \t%4d", m.noCal);
  ZEbTraceParam("mode:noCycCal:        %4d", m.noCycCal);
  ZEbTraceParam("mode:meaMode:         %4d, %s", m.meaMode, ZEbEnumName(10, m.meaMode));
  ZEbTraceParam("mode:trig4Time:       %4" PRIu32, m.trig4Time);
  ZEbTraceParam("mode:timeout:         %4" PRIu32, m.timeout);
}

void dumpCurve(int32_t number, const uint16_t* curve, int32_t count) {
  char head[48];
  std::snprintf(head, sizeof head, "curve%d[  0-%3d]: ", number, count < 10 ? count : 10);
  // A curve without samples still gets a line, with dashes, so the reader sees that it was empty
  // and not left out.
  if (curve == nullptr || count <= 0) {
    ZEbTraceParam("%s----", head);
    return;
  }
  std::string line = head;
  for (int32_t i = 0; i < count && i < 10; ++i) {
    char sample[8];
    // The mask keeps the low ten bits, so a sample shows as 0 to 1023 whatever the upper bits
    // hold; 0x8405, for example, appears as 0005.
    std::snprintf(sample, sizeof sample, "%04d ", curve[i] & 0x3FF);
    line += sample;
  }
  ZEbTraceParam("%s", line.c_str());
  // Besides ending short curves, this keeps count - 11 below from going negative: with 11 samples
  // the second block starts at index 0.
  if (count <= 10) return;
  std::snprintf(head, sizeof head, "curve%d[%3d-%3d]: ", number, count - 11, count - 1);
  line = head;
  for (int32_t i = count - 11; i < count - 1; ++i) {
    char sample[8];
    std::snprintf(sample, sizeof sample, "%04d ", curve[i] & 0x3FF);
    line += sample;
  }
  ZEbTraceParam("%s", line.c_str());
}

// Kind 1 writes the settings and kind 2 the result. A null table, another kind, or kind 2 without
// a result writes nothing. The caller must hold the trace mutex, which also guards the buffer
// behind ZEbEnumName.
void dumpDMM(const ZEB_DMM* t, int32_t kind) {
  if (t == nullptr) return;
  if (kind == 1) {
    ZEbTraceParam("*****Geraetetafel ZEB_DMM*****************************************");
    const ZEB_SIGNAL& s = t->signal;
    ZEbTraceParam("signal:function:      %4d, %s", s.function, ZEbEnumName(1, s.function));
    ZEbTraceParam("signal:source:        %4d, %s", s.source, ZEbEnumName(3, s.source));
    ZEbTraceParam("signal:range:         %4d, %s", s.range, ZEbEnumName(2, s.range));
    ZEbTraceParam("signal:coupling:      %4d, %s", s.coupling, ZEbEnumName(5, s.coupling));
    ZEbTraceParam("signal:filter:        %4d, %s", s.filter, ZEbEnumName(6, s.filter));
    ZEbTraceParam("signal:channel:       %4d, %s", s.channel, ZEbEnumName(4, s.channel));
    dumpMode(t->mode);
    ZEbTraceParam("event:level:          %lf", t->event.level);
    ZEbTraceParam("event:slope:          %4d, %s", t->event.slope, ZEbEnumName(14, t->event.slope));
    ZEbTraceParam("event:delay:          %4d", t->event.delay);
    ZEbTraceParam("%s", kStars);
  } else if (kind == 2 && t->result != nullptr) {
    const ZEB_DMM_RESULT& r = *t->result;
    ZEbTraceParam("*****Ergebnisbuffer ZEB_DMM***************************************");
    ZEbTraceParam("status0:         0x%04" PRIx32, r.status0);
    ZEbTraceParam("status1:         0x%04" PRIx32, r.status1);
    ZEbTraceParam("range:           %d, %s", r.range, ZEbEnumName(2, r.range));
    ZEbTraceParam("value1:          %lf", r.value1);
    ZEbTraceParam("value2:          %lf", r.value2);
    ZEbTraceParam("%s", kStars);
  }
}

// Follows the same kinds and null rules as dumpDMM, with three signals in place of one.
void dumpSCOPE(const ZEB_SCOPE* t, int32_t kind) {
  if (t == nullptr) return;
  if (kind == 1) {
    ZEbTraceParam("*****Geraetetafel ZEB_SCOPE***************************************");
    dumpSignal("meaSignal1:", t->meaSignal1);
    dumpSignal("meaSignal2:", t->meaSignal2);
    dumpSignal("trigSignal:", t->trigSignal);
    dumpMode(t->mode);
    ZEbTraceParam("trigger:level:        %lf", t->trigger.level);
    ZEbTraceParam("trigger:slope:        %4d, %s", t->trigger.slope, ZEbEnumName(14, t->trigger.slope));
    ZEbTraceParam("trigger:mux:          %4d, %s", t->trigger.mux, ZEbEnumName(15, t->trigger.mux));
    const ZEB_FRAME& f = t->frame;
    ZEbTraceParam("frame:sample:         %4d, %s", f.sample, ZEbEnumName(7, f.sample));
    ZEbTraceParam("frame:samsel1:        %4d, %s", f.samsel1, ZEbEnumName(8, f.samsel1));
    ZEbTraceParam("frame:samsel2:        %4d, %s", f.samsel2, ZEbEnumName(8, f.samsel2));
    ZEbTraceParam("frame:offset1:        %lf", f.offset1);
    ZEbTraceParam("frame:offset2:        %lf", f.offset2);
    ZEbTraceParam("frame:buffering:      %4d, %s", f.buffering, ZEbEnumName(17, f.buffering));
    ZEbTraceParam("frame:mul1:           %4d, %s", f.mul1, ZEbEnumName(16, f.mul1));
    ZEbTraceParam("frame:mul2:           %4d, %s", f.mul2, ZEbEnumName(16, f.mul2));
    ZEbTraceParam("frame:frameLen:       %4d", f.frameLen);
    ZEbTraceParam("frame:nVal:           %4d", f.nVal);
    ZEbTraceParam("frame:nOffset:        %4d", f.nOffset);
    ZEbTraceParam("frame:trigDelay:      %4d", f.trigDelay);
    ZEbTraceParam("frame:nFrame:         %4d", f.nFrame);
    ZEbTraceParam("frame:frameId:        %4d", f.frameId);
    ZEbTraceParam("%s", kStars);
  } else if (kind == 2 && t->result != nullptr) {
    const ZEB_SCOPE_RESULT& r = *t->result;
    ZEbTraceParam("*****Ergebnisbuffer ZEB_SCOPE*************************************");
    ZEbTraceParam("status0:         0x%04" PRIx32, r.status0);
    ZEbTraceParam("status1:         0x%04" PRIx32, r.status1);
    ZEbTraceParam("meaRange1:       %d, %s", r.meaRange1, ZEbEnumName(2, r.meaRange1));
    ZEbTraceParam("meaRange2:       %d, %s", r.meaRange2, ZEbEnumName(2, r.meaRange2));
    ZEbTraceParam("trigRange:       %d, %s", r.trigRange, ZEbEnumName(2, r.trigRange));
    ZEbTraceParam("trigLevel:       %lf", r.trigLevel);
    ZEbTraceParam("sample:          %d, %s", r.sample, ZEbEnumName(7, r.sample));
    ZEbTraceParam("nVal1:           %d", r.nVal1);
    ZEbTraceParam("nVal2:           %d", r.nVal2);
    // The counts have to match the buffers: dumpCurve trusts them and reads near the end of the
    // curve, not just its first samples.
    dumpCurve(1, r.curve1, r.nVal1);
    dumpCurve(2, r.curve2, r.nVal2);
    ZEbTraceParam("%s", kStars);
  }
}

}  // namespace

// Writes one line on the device channel. It can be called alone or from a function that already
// holds the trace mutex.
void ZEbTraceProto(const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceLine(HLOG_DEV_P, format, args);
  va_end(args);
}

void ZEbTraceParam(const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceLine(HLOG_ZEB_P, format, args);
  va_end(args);
}

// Type 1 is an order, type 2 an answer, and the values from 0xF001 are events. The parameter
// available is the number of words that may be read, which can be fewer than the block's own
// length word claims.
void ZEbTraceBlock(uint16_t type, const uint16_t* words, uint32_t available) {
  // With no words the pointer is dropped, so the branches that compute available - 1 are skipped;
  // in unsigned arithmetic 0 - 1 would become a huge limit.
  if (available == 0) words = nullptr;
  if (!blockTraceOn(HLOG_DEV_P, g_ProtoSwitch)) return;
  CGDIMutexLock lock(traceMutex());
  if (!lock.IsTaken()) return;
  if (type == 0xF006) {
    // A run of "isky" events: one numbered line per 50, a dot for each.
    if (g_LineCounter != g_IskyLine) g_IskyRepeats = 0;
    // The first event writes the numbered line and a dot, events 2 to 50 only a dot, and event 51
    // a new numbered line. Setting g_IskyLine together with the counter is what lets the next
    // event recognise the run.
    if (g_IskyRepeats % 50 == 0) {
      g_IskyLine = ++g_LineCounter;
      ZEbTraceProto("%-6" PRId32 "      %s ", g_LineCounter, "isky");
    }
    ++g_IskyRepeats;
    ZEbTraceProto(".");
    return;
  }
  // Raising the counter also ends an "isky" run. A type without a layout, or an order or answer
  // without words, uses up a number too but gets only the two heading lines.
  ++g_LineCounter;
  ZEbTraceProto("------------------------------------------------------------------");
  ZEbTraceProto("Num    Len  Cod  Par1 Par2 Par3 Par4 Par5 Par6 Par7 Par8 Par9 Pa10");
  if (type == 1 && words != nullptr) {
    ZEbTraceProto("%-6" PRId32 " %04x %04x ", g_LineCounter, words[0], words[1]);
    // Word 0 counts the words after it, so it is also the index of the last one. With word 0 = 5
    // and 6 words available, words 2 to 5 are listed; with only 4 available the list ends at word
    // 3. Words 0 and 1 already stand on the numbered line.
    const uint32_t last = std::min<uint32_t>(words[0], available - 1);
    if (last >= 2) listWords(words, 2, last);
  } else if (type == 2 && words != nullptr) {
    ZEbTraceProto("%-6" PRId32 " %04x      ", g_LineCounter, words[0]);
    // An answer has N in word 0, then N values and a trailer of three words, so its last index is
    // N + 3. For N = 2 that is 5; if the block came without its trailer, available is 3 and the
    // list ends at word 2.
    const uint32_t last = std::min<uint32_t>(static_cast<uint32_t>(words[0]) + 3, available - 1);
    if (last >= 1) listWords(words, 1, last);
  } else if (type == 0xF00B) {
    ZEbTraceProto("%-6" PRId32 "      %s ", g_LineCounter, "stat");
    if (words != nullptr) listWords(words, 0, 2);
  } else if (const char* name = eventName(type); name != nullptr) {
    ZEbTraceProto("%-6" PRId32 "      %s ", g_LineCounter, name);
  }
}

// The switch is tested before the mutex is taken, so a dump that is off never waits for another
// thread's trace.
void ZEbDumpDMM(const ZEB_DMM* table, int32_t kind) {
  if (!blockTraceOn(HLOG_ZEB_P, g_ParamSwitch)) return;
  CGDIMutexLock lock(traceMutex());
  if (lock.IsTaken()) dumpDMM(table, kind);
}

void ZEbDumpSCOPE(const ZEB_SCOPE* table, int32_t kind) {
  if (!blockTraceOn(HLOG_ZEB_P, g_ParamSwitch)) return;
  CGDIMutexLock lock(traceMutex());
  if (lock.IsTaken()) dumpSCOPE(table, kind);
}

// The list has to end in a null next. Each entry's type decides what its table pointer is cast to,
// so the two must agree; entries of other types are passed over. An empty list leaves just the
// heading and the closing stars.
void ZEbDumpMULTI(const ZEB_MULTI* list, int32_t kind) {
  if (!blockTraceOn(HLOG_ZEB_P, g_ParamSwitch)) return;
  CGDIMutexLock lock(traceMutex());
  if (!lock.IsTaken()) return;
  ZEbTraceParam("*****Geraetetafel ZEB_MULTI***************************************");
  for (const ZEB_MULTI* e = list; e != nullptr; e = e->next) {
    if (e->type == ZEB_MULTI_DMM) dumpDMM(static_cast<const ZEB_DMM*>(e->table), kind);
    if (e->type == ZEB_MULTI_SCOPE) dumpSCOPE(static_cast<const ZEB_SCOPE*>(e->table), kind);
  }
  ZEbTraceParam("%s", kStars);
}

// Takes no kind: only the settings are written, never a result.
void ZEbDumpCALI(const ZEB_CALI* cali) {
  if (cali == nullptr || !blockTraceOn(HLOG_ZEB_P, g_ParamSwitch)) return;
  CGDIMutexLock lock(traceMutex());
  if (!lock.IsTaken()) return;
  ZEbTraceParam("*****Geraetetafel ZEB_CALI****************************************");
  ZEbTraceParam("calMode:              %4d, %s", cali->calMode, ZEbEnumName(20, cali->calMode));
  ZEbTraceParam("%s", kStars);
}

// Never returns null, so the result can go straight to "%s". A known name is a string literal and
// lasts; the text for an unknown value, such as "unknown:   99", lasts until the next unknown one.
// The longest 32-bit number gives 20 characters, well within the buffer.
const char* ZEbEnumName(int32_t table, int32_t value) {
  if (const char* name = knownName(table, value); name != nullptr) return name;
  std::snprintf(g_Unknown, sizeof g_Unknown, "unknown: %4d", value);
  return g_Unknown;
}

// Doesn't touch the shared text buffer, so unlike ZEbEnumName it needs no mutex. An unknown table
// number gives false as well.
bool ZEbEnumKnown(int32_t table, int32_t value) { return knownName(table, value) != nullptr; }

// The one place that turns the block switches on again after a threshold of 0 has cleared them.
void ZEbTraceResetForTest() {
  CGDIMutexLock lock(traceMutex());
  g_ProtoSwitch = 1;
  g_ParamSwitch = 1;
  g_LineCounter = 0;
  g_IskyRepeats = 0;
  g_IskyLine = -1;
}

// Logs the entry before waiting, so a call stuck on the mutex still shows in the log. A null mutex
// means the call runs without locking. A failed lock is only logged and kept in m_Result and
// m_bTaken; the constructor can't stop the call, so the API function has to check and leave by
// itself.
CZeCall::CZeCall(int32_t module, const char* name, CGDIMutex* mutex) : m_Module(module), m_Name(name), m_pMutex(mutex) {
  HALDEN_LOG(m_Module, HLOG_TRACE, "-->> %s", m_Name);
  if (m_pMutex == nullptr) return;
  m_Result = m_pMutex->Lock();
  m_bTaken = m_Result == 0;
  if (!m_bTaken) HALDEN_LOG(m_Module, HLOG_ERROR, "%s : Didn't get Zelib-API-Mutex (%d) : abort", m_Name, m_Result);
}

// Depends on m_bTaken and not on the pointer, because after a failed lock another thread may own
// the mutex.
CZeCall::~CZeCall() {
  if (m_bTaken) m_pMutex->Unlock();
}

// Hands the code through unchanged so that it can stand in the return statement. The exit line is
// written while the mutex is still held; the destructor releases it afterwards.
int16_t CZeCall::Return(int16_t r) {
  HALDEN_LOG(m_Module, HLOG_TRACE, "<<-- %s (%d)", m_Name, r);
  return r;
}
