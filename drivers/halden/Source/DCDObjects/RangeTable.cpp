#include "RangeTable.h"

#include "zeb_def.h"

namespace {

struct TRangeRow {
  int32_t code;
  double minimum;
  double maximum;
  double unipolarMaximum;
};

constexpr TRangeRow kRanges[] = {
    {4, -2, 2, 2},
    {23, -2, 2, 2},
    {6, -10, 10, 10},
    {31, -10, 10, 10},
    {7, -20, 20, 20},
    {8, -50, 50, 40},
    {33, -50, 50, 50},
    {10, -0.4, 0.4, 0.4},
    {11, -1.6, 1.6, 1.6},
    {12, -4, 4, 4},
    {13, -16, 16, 16},
    {14, -40, 40, 40},
    {15, -160, 160, 160},
    {16, -400, 400, 400},
    {17, -8000, 8000, 8000},
    {18, -20000, 20000, 20000},
    {19, -40000, 40000, 40000},
    {20, -0.2, 0.2, 0.2},
    {30, -5, 5, 5},
    {35, -100, 100, 100},
    {36, -180, 180, 180},
    {37, -500, 500, 500},
    {38, -900, 900, 900},
    {39, -1800, 1800, 1800},
    {40, 0, 10, 10},
    {41, 0, 100, 100},
    {42, 0, 1000, 1000},
    {43, 0, 10000, 10000},
    {44, 0, 100000, 100000},
    {45, 0, 1000000, 1000000},
    {46, 0, 10000000, 10000000},
};

// Rows whose interval is the same in both columns.
struct TFixedRow {
  int32_t code;
  double minimum;
  double maximum;
};
constexpr TFixedRow kFixed[] = {
    {60, 253.15, 473.15}, {73, -100000, 100000}, {74, -100000, 400000}, {77, 0, 6000000}, {78, 0, 40000000},
};

struct TRate {
  double hz;
  int32_t code;
};
constexpr TRate kLadder[] = {
    {0.5, ZEB_S_0_5_HZ},        {1, ZEB_S_1_HZ},           {2.5, ZEB_S_2_5_HZ},     {5, ZEB_S_5_HZ},
    {10, ZEB_S_10_HZ},          {25, ZEB_S_25_HZ},         {50, ZEB_S_50_HZ},       {100, ZEB_S_100_HZ},
    {250, ZEB_S_250_HZ},        {500, ZEB_S_500_HZ},       {1000, ZEB_S_1_KHZ},     {2500, ZEB_S_2_5_KHZ},
    {5000, ZEB_S_5_KHZ},        {10000, ZEB_S_10_KHZ},     {25000, ZEB_S_25_KHZ},   {50000, ZEB_S_50_KHZ},
    {100000, ZEB_S_100_KHZ},    {250000, ZEB_S_250_KHZ},   {500000, ZEB_S_500_KHZ}, {1000000, ZEB_S_1_MEGAHZ},
    {2500000, ZEB_S_2_5_MEGAHZ}, {5000000, ZEB_S_5_MEGAHZ}, {10000000, ZEB_S_10_MEGAHZ},
    {20000000, ZEB_S_20_MEGAHZ},
};
constexpr double kTopRate = 40000000;
constexpr double kContinuousLimit = 10000;
constexpr int16_t kClockRate = -32454;

}  // namespace

int16_t getFloatRange(int32_t measState, int32_t coupling, int32_t code, double* minimum, double* maximum) {
  double lo = 1.0;
  double hi = -1.0;
  bool found = false;
  for (const TRangeRow& row : kRanges) {
    if (row.code != code) continue;
    const bool unipolar = measState == 2 && coupling == ZEB_AC;
    lo = unipolar ? 0.0 : row.minimum;
    hi = unipolar ? row.unipolarMaximum : row.maximum;
    found = true;
    break;
  }
  for (const TFixedRow& row : kFixed) {
    if (found || row.code != code) continue;
    lo = row.minimum;
    hi = row.maximum;
  }
  if (minimum != nullptr) *minimum = lo;
  if (maximum != nullptr) *maximum = hi;
  return 0;
}

int16_t zebGetSample(bool highRate, double requested, int32_t* code, double* realized) {
  int32_t c = ZEB_S_40_MEGAHZ;
  double rate = kTopRate;
  if (!highRate && requested > kContinuousLimit) {
    c = ZEB_S_10_KHZ;
    rate = kContinuousLimit;
  } else {
    for (const TRate& step : kLadder) {
      if (step.hz >= requested) {
        c = step.code;
        rate = step.hz;
        break;
      }
    }
  }
  if (code != nullptr) *code = c;
  if (realized != nullptr) *realized = rate;
  return rate != requested ? kClockRate : int16_t(0);
}
