// The simulated Halden instrument: answers every order of the instrument
// layer with plausible data (multimeter values sweeping through the
// selected range, scope frames of sine, cosine, noise or constant curves,
// automatic ranges chosen from the simulated value, a history of frames, a
// few busy answers). The device object hands it orders and reads in
// simulation mode; the simulated USB device answers the bulk pipe with it.
// Its random numbers come from the C library's rand.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zeb_def.h"

class CZEbTEST {
 public:
  // Waits the given milliseconds on the host's clock (a frame without
  // buffering takes 100 ms).
  using TDelay = std::function<void(uint32_t)>;
  // Where the simulator's lines go: the device object's logger in the
  // driver; the simulated USB device keeps none. Levels count as the
  // driver's logger counts them.
  class ILog {
   public:
    static constexpr int32_t kError = 1;
    static constexpr int32_t kTrace = 5;
    virtual ~ILog() = default;
    // Whether a line of the level is written at all (nothing is formatted
    // otherwise).
    virtual bool accepts(int32_t level) const = 0;
    virtual void write(int32_t level, const char* file, int32_t line, const char* text) = 0;
  };
  explicit CZEbTEST(TDelay delay, ILog* log = nullptr);
  virtual ~CZEbTEST() = default;
  CZEbTEST(const CZEbTEST&) = delete;
  CZEbTEST& operator=(const CZEbTEST&) = delete;

  // Remembers the order (word 0 = the words that follow): 0, or -32739
  // without memory for its copy ("Can't allocate memory").
  virtual int16_t ZEbOrderTEST(const uint16_t* order);
  // Writes the answer to the last order into a buffer of `length` words
  // (N, r[1..N], the trailer 0, 0, 8; a busy answer has N = 0 and zeros up
  // to the length of the full answer): 0, -32709 (busy) or -32739 ("Can't
  // allocate memory (%d)"; the simulation that failed says so too).
  virtual int16_t ZEbReadTEST(uint16_t* response, uint32_t length);
  // The answer to the last order, trailer included (the USB device sends
  // it without). Busy answers are as long as the full answer would be.
  int16_t answer(std::vector<uint16_t>& words);

  // The sample rate in Hz of a scope order's sample divider (word 47).
  static double sampleRate(uint16_t divider);

  // The answer of the cable order, for tests of the plugging.
  void setCableAnswer(const std::vector<uint16_t>& words) { m_Cable = words; }
  // The next scope block of any simulated instrument in the process comes
  // with the device's overrun flag (data lost before it).
  static void loseNextScopeBlock();
  static bool scopeBlockLossPending();

 private:
  // Where a ramp stands: position and direction.
  struct TRamp {
    double position = 9999000000.0;
    bool rising = true;
    double next(double lo, double hi, double step);
  };
  // One instrument's copy of its orders and its last answer.
  struct TInstrument {
    std::vector<uint16_t> load;    // 52 words
    std::vector<uint16_t> update;  // as received
    std::vector<uint16_t> last;    // the last answer
    TRamp ramp;
    TRamp ramp2;
    // Whether the last load used the pressure input (the step advances on
    // a change to it).
    bool pressure = false;
  };

  int16_t remember(const uint16_t* order);
  // The three simulations: the answer of a multimeter, a scope frame, and
  // the answer of a multi order made of both.
  int16_t ZEbSimDMM_DEVTEST(TInstrument& dmm, std::vector<uint16_t>& out);
  int16_t ZEbSimSCOPE_DEVTEST(TInstrument& scope, std::vector<uint16_t>& out);
  int16_t ZEbSimMULTI_DEVTEST(std::vector<uint16_t>& out);
  // Runs a simulation; its failure (a busy answer is none) is logged with
  // its name, and memory it could not get is -32739.
  template <class Simulation>
  int16_t simulate(const char* name, Simulation run);
  void log(int32_t level, int32_t line, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void setupPressure(const std::vector<uint16_t>& load, bool scope, bool& flag);
  void curve(int32_t number, const TInstrument& scope, TRamp& ramp, uint32_t values, bool minMax, bool record,
             std::vector<uint16_t>& samples, uint16_t (&ranges)[20]);

  TDelay m_Delay;
  ILog* m_pLog;
  uint16_t m_LastCode = 0;
  uint16_t m_Parameter = 0;  // of order 0x0013
  TInstrument m_Dmm;
  TInstrument m_Scope;
  uint32_t m_nFrame = 1;
  std::vector<uint16_t> m_MultiLoad;
  std::vector<uint16_t> m_MultiUpdate;
  TInstrument m_Entries[10];
  std::vector<std::vector<uint16_t>> m_History;  // newest first
  bool m_bReplay = false;
  int32_t m_PressureStep = 2;
  std::vector<uint16_t> m_Cable;
  // The answer being built and the samples of a scope frame, kept between
  // reads: a frame of a long stream is a quarter of a megabyte, which the
  // heap of a timer thread would otherwise hand back and fault in again for
  // every frame.
  std::vector<uint16_t> m_Answer;
  std::vector<uint16_t> m_Samples;
};
