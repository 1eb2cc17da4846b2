// The vocabulary every instrument of the Halden instrument layer shares:
// parameter enumerations, the device tables the caller fills, the result
// buffers, the order area the builders write into, and the layer's codes.
#pragma once

#include <cstdint>

// Result codes of the instrument layer (16-bit).
inline constexpr int16_t ZEBERR_BUSY = -32709;          // no result yet
inline constexpr int16_t ZEBERR_RANGE = -32531;
inline constexpr int16_t ZEBERR_PHYS_UNIT = -32540;     // source not usable for the function
inline constexpr int16_t ZEBERR_COUPLING = -32529;
inline constexpr int16_t ZEBERR_DEVSETUP_MOD = -32522;
inline constexpr int16_t ZEBERR_DEVSETUP_DSO1 = -32518;
inline constexpr int16_t ZEBERR_DEVSETUP_DSO2 = -32517;
inline constexpr int16_t ZEBERR_DEVSETUP_KV = -32516;
inline constexpr int16_t ZEBERR_DEVSETUP_CUR1 = -32515;
inline constexpr int16_t ZEBERR_DEVSETUP_CUR2 = -32514;
inline constexpr int16_t ZEBERR_DEVSETUP_TEMP = -32513;
inline constexpr int16_t ZEBERR_DEVSETUP_PRESS1 = -32511;
inline constexpr int16_t ZEBERR_DEVSETUP_MX1 = -32509;  // multiplexer
inline constexpr int16_t ZEBERR_DEVSETUP_MX2 = -32508;  // filters
inline constexpr int16_t ZEBERR_DEVSETUP_TIO = -32506;  // timeout
inline constexpr int16_t ZEBERR_DEVSETUP_TIG = -32505;
inline constexpr int16_t ZEBERR_DEVSETUP_PAR24 = -32504;  // measuring mode, mode channel
inline constexpr int16_t ZEBERR_DEVSETUP_PAR26 = -32502;  // trigger delay
inline constexpr int16_t ZEBERR_DEVSETUP_PAR27 = -32501;  // trigger level
inline constexpr int16_t ZEBERR_DEVSETUP_PAR34 = -32494;  // trigger multiplexer, slope
inline constexpr int16_t ZEBERR_DEVSETUP_PAR37 = -32491;  // buffering, sample selection
inline constexpr int16_t ZEBERR_DEVSETUP_PAR39 = -32489;  // frameLen
inline constexpr int16_t ZEBERR_DEVSETUP_PAR41 = -32487;  // nVal
inline constexpr int16_t ZEBERR_DEVSETUP_PAR42 = -32486;  // nOffset
inline constexpr int16_t ZEBERR_DEVSETUP_PAR43 = -32485;  // trigDelay
inline constexpr int16_t ZEBERR_DEVSETUP_PAR44 = -32484;  // nFrame, frameId
inline constexpr int16_t ZEBERR_DEVSETUP_PAR45 = -32483;  // sample rate
inline constexpr int16_t ZEBERR_DEVSETUP_PAR47 = -32481;  // offset 1
inline constexpr int16_t ZEBERR_DEVSETUP_PAR48 = -32480;  // offset 2
inline constexpr int16_t ZEBERR_DEVSETUP_MULTI = -32479;
inline constexpr int16_t ZEBERR_DEVSETUP_BUF = -32478;  // null table or result buffer
inline constexpr int16_t ZEBERR_DEVREAD_LEN = -32477;
inline constexpr int16_t ZEBERR_DEVREAD_RAN = -32476;
inline constexpr int16_t ZEBERR_DEVREAD_SAM = -32475;
inline constexpr int16_t ZEBERR_ZECAL_FUN = -32472;
inline constexpr int16_t ZEBERR_BUFFP = -32469;
inline constexpr int16_t ZEBERR_PROTO = -32468;         // not in this state
inline constexpr int16_t ZEBERR_MUX = -32443;           // multiplexer code of a source
inline constexpr int16_t ZEBERR_NO_MEMORY = -32739;

// Parameter enumerations.
enum : int32_t { ZEB_NONE = 0 };
enum : int32_t {
  ZEB_VOLTAGE = 1, ZEB_CURRENT = 2, ZEB_RESISTANCE = 3, ZEB_PRESSURE = 6, ZEB_TEMPERATURE = 7, ZEB_DIODE = 8,
};
enum : int32_t {
  ZEB_TIG = 11, ZEB_CUR = 13, ZEB_TEMP = 14, ZEB_PRESS1 = 15, ZEB_CUR2 = 18, ZEB_CUR3 = 19, ZEB_CUR4 = 20,
  ZEB_URD = 23, ZEB_DSO1 = 25, ZEB_DSO2 = 26, ZEB_KV = 44, ZEB_FUEL = 51,
};
enum : int32_t { ZEB_CHN1 = 1, ZEB_CHN2 = 2, ZEB_CHN3 = 3, ZEB_CHN4 = 4, ZEB_CHN_TIG = 6 };
enum : int32_t { ZEB_DC = 1, ZEB_AC = 2, ZEB_GND = 5 };
enum : int32_t { ZEB_FILTER_HF = 1, ZEB_FILTER_LF1 = 2, ZEB_FILTER_LF2 = 3, ZEB_FILTER_LF3 = 4 };
enum : int32_t {
  ZEB_MODE_AUTO_SETUP = 1, ZEB_MODE_AUTO_LEVEL = 2, ZEB_MODE_AUTO = 3, ZEB_MODE_NORMAL = 4, ZEB_MODE_SINGLE = 5,
  ZEB_MODE_RECORD = 6, ZEB_MODE_CYCLE = 7, ZEB_MODE_AVERAGE = 12, ZEB_MODE_EFFECTIVE = 13, ZEB_MODE_MAXIMUM = 14,
  ZEB_MODE_MINIMUM = 15, ZEB_MODE_TRACKING = 16, ZEB_MODE_LONGTERM = 30,
};
enum : int32_t { ZEB_POS_SLOPE = 1, ZEB_NEG_SLOPE = 2, ZEB_POS_NEG_SLOPE = 3 };
enum : int32_t { ZEB_MUX_T1 = 1, ZEB_MUX_T2 = 2, ZEB_MUX_T35 = 3, ZEB_MUX_T4 = 4 };
enum : int32_t {
  ZEB_S_5_MEGAHZ = 1, ZEB_S_2_5_MEGAHZ = 2, ZEB_S_1_MEGAHZ = 3, ZEB_S_500_KHZ = 4, ZEB_S_250_KHZ = 5,
  ZEB_S_100_KHZ = 6, ZEB_S_50_KHZ = 7, ZEB_S_25_KHZ = 8, ZEB_S_10_KHZ = 9, ZEB_S_5_KHZ = 10, ZEB_S_2_5_KHZ = 11,
  ZEB_S_1_KHZ = 12, ZEB_S_500_HZ = 13, ZEB_S_250_HZ = 14, ZEB_S_100_HZ = 15, ZEB_S_50_HZ = 16, ZEB_S_25_HZ = 17,
  ZEB_S_10_HZ = 18, ZEB_S_5_HZ = 19, ZEB_S_2_5_HZ = 20, ZEB_S_1_HZ = 21, ZEB_S_0_5_HZ = 22,
  ZEB_S_10_MEGAHZ = 23, ZEB_S_20_MEGAHZ = 24, ZEB_S_40_MEGAHZ = 25, ZEB_S_AUTO = 47,
};
enum : int32_t { ZEB_SAM_NORMAL = 1, ZEB_SAM_MIN = 2, ZEB_SAM_MAX = 3, ZEB_SAM_MINMAX = 5, ZEB_SAM_AVERAGE = 6 };
enum : int32_t { ZEB_MUL_1 = 1, ZEB_MUL_2 = 2, ZEB_MUL_5 = 3, ZEB_MUL_10 = 10 };
enum : int32_t { ZEB_BUFF_FREE = 1, ZEB_BUFF_ON = 2, ZEB_BUFF_AFTER_TRIG = 3 };
enum : int32_t {
  ZEB_POWER_ALL = 1, ZEB_POWER_PWR = 2, ZEB_POWER_DIG = 3, ZEB_POWER_ANL = 4, ZEB_POWER_PWR_DIG = 5,
  ZEB_POWER_RESET = 6,
};
enum : int32_t {
  ZEB_R_2_V = 4, ZEB_R_10_V = 6, ZEB_R_20_V = 7, ZEB_R_50_V = 8, ZEB_R_0_4_V = 10, ZEB_R_1_6_V = 11,
  ZEB_R_4_V = 12, ZEB_R_16_V = 13, ZEB_R_40_V = 14, ZEB_R_160_V = 15, ZEB_R_400_V = 16, ZEB_R_8_KV = 17,
  ZEB_R_20_KV = 18, ZEB_R_40_KV = 19,
  ZEB_R_200_MILLIA = 20, ZEB_R_2_A = 23, ZEB_R_5_A = 30, ZEB_R_10_A = 31, ZEB_R_50_A = 33, ZEB_R_100_A = 35,
  ZEB_R_180_A = 36, ZEB_R_500_A = 37, ZEB_R_900_A = 38, ZEB_R_1800_A = 39,
  ZEB_R_10_OHM = 40, ZEB_R_100_OHM = 41, ZEB_R_1_KOHM = 42, ZEB_R_10_KOHM = 43, ZEB_R_100_KOHM = 44,
  ZEB_R_1_MEGAOHM = 45, ZEB_R_10_MEGAOHM = 46,
  ZEB_R_200_GRAD = 60,
  ZEB_R_1000_MILLIBAR = 73, ZEB_R_4_BAR = 74, ZEB_R_60_BAR = 77, ZEB_R_400_BAR = 78,
  ZEB_R_AUTO = 99,
};

// Order codes (word 1 of an order).
enum : uint16_t {
  ZEB_ORD_SELFTEST = 0x0021, ZEB_ORD_CALIBRATE = 0x0022, ZEB_ORD_CABLE = 0x0027,
  ZEB_ORD_DMM_LOAD = 0x0030, ZEB_ORD_DMM_UPDATE = 0x0031, ZEB_ORD_DMM_RESET = 0x0032, ZEB_ORD_DMM_MULTI = 0x0039,
  ZEB_ORD_SCOPE_LOAD = 0x0040, ZEB_ORD_SCOPE_UPDATE = 0x0041, ZEB_ORD_SCOPE_RESET = 0x0042,
  ZEB_ORD_SCOPE_CHANGE = 0x0049,
  ZEB_ORD_REMOTE_SETUP = 0x0070, ZEB_ORD_REMOTE_RESET = 0x0072,
  ZEB_ORD_MULTI_LOAD = 0x0080, ZEB_ORD_MULTI_UPDATE = 0x0081, ZEB_ORD_MULTI_RESET = 0x0082,
  ZEB_ORD_MULTI_CHANGE = 0x0089,
};

// One measured or trigger signal.
struct ZEB_SIGNAL {
  int32_t function;
  int32_t source;
  int32_t range;
  int32_t coupling;
  int32_t filter;
  int32_t channel;
};

// The part of a signal a multimeter load remembers.
struct ZEB_SIGNAL_COPY {
  int32_t function;
  int32_t source;
  int32_t range;
  int32_t coupling;
};

struct ZEB_MODE {
  uint8_t asynchron;
  uint8_t key;
  uint8_t keystop;
  uint8_t valid;
  uint8_t readonly;
  uint8_t noCal;
  uint8_t noCycCal;
  int32_t meaMode;
  uint32_t trig4Time;  // trigger delay (scope only)
  uint32_t timeout;    // milliseconds
};

struct ZEB_EVENT {
  double level;
  int32_t slope;
  int32_t delay;
};

struct ZEB_DMM_RESULT {
  uint32_t status0;
  uint32_t status1;
  int32_t range;
  double value1;
  double value2;
};

// The multimeter device table.
struct ZEB_DMM {
  ZEB_SIGNAL signal;
  ZEB_MODE mode;
  ZEB_EVENT event;
  ZEB_DMM_RESULT* result;
};

struct ZEB_TRIGGER {
  double level;  // -100 .. 100
  int32_t slope;
  int32_t mux;
};

struct ZEB_FRAME {
  int32_t sample;
  int32_t samsel1;
  int32_t samsel2;
  double offset1;  // -100 .. 100
  double offset2;
  int32_t buffering;
  int32_t mul1;
  int32_t mul2;
  int32_t frameLen;
  int32_t nVal;
  int32_t nOffset;
  int32_t trigDelay;
  int32_t nFrame;
  int32_t frameId;
};

struct ZEB_SCOPE_RESULT {
  uint32_t status0;
  uint32_t status1;
  int32_t meaRange1;
  int32_t meaRange2;
  int32_t trigRange;
  double trigLevel;
  int32_t sample;
  int32_t nVal1;
  int32_t nVal2;
  uint16_t* curve1;  // bits 0..9 the sample (512 the zero line), 10..15 device flags
  uint16_t* curve2;
};

// The scope device table.
struct ZEB_SCOPE {
  ZEB_SIGNAL meaSignal1;
  ZEB_SIGNAL meaSignal2;
  ZEB_SIGNAL trigSignal;
  ZEB_MODE mode;
  ZEB_TRIGGER trigger;
  ZEB_FRAME frame;
  ZEB_SCOPE_RESULT* result;
};

// The words of one instrument's orders and, for the multimeter, its copied
// response block.
struct ZeOrderArea {
  static constexpr uint32_t kLoad = 0;       // words 0..51: count 51, code, parameters
  static constexpr uint32_t kSetupResponse = 52;  // words 52..57 (scope)
  static constexpr uint32_t kUpdate = 58;    // words 58..109
  static constexpr uint32_t kResponse = 110; // multimeter: N, r[1..N] (N <= 20), three trailer words
  static constexpr uint32_t kOrderWords = 52;
  static constexpr uint32_t kWords = kResponse + 21 + 3;

  uint16_t word[kWords];
  uint32_t expectedLength;  // scope: response words (nVal + 23)
  uint16_t* response;       // scope: its response buffer
  uint32_t responseWords;   // scope: the words that buffer holds

  uint16_t* load() { return word + kLoad; }
  uint16_t* update() { return word + kUpdate; }
  uint16_t* dmmResponse() { return word + kResponse; }
};

// Status word bits of a response (r[1]).
inline constexpr uint16_t ZEB_ST0_ERROR = 0x0001;
inline constexpr uint16_t ZEB_ST0_NO_DATA = 0x4000;
inline constexpr uint16_t ZEB_ST0_COMPLETED = 0x8000;
