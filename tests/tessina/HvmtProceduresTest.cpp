// The TessinA procedures through the driver library's HVMT operations
// against the simulated tester: a voltage measurement from prepare to
// finish, the settings, the results and their masks, self test and safety
// check, the push button and its waits of any length, calibration, the
// SAE J1766 and potential-equalization measurements, and stopping and
// aborting a running isolation measurement.
#include <cmath>
#include <future>
#include <limits>

#include "ChildProcess.h"
#include "HvmtHarness.h"
#include "PaTestControl.h"
#include "WaitUntil.h"

namespace {

using namespace hvmt_test;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

class HvmtProceduresTest : public HvmtDriverTest {
 protected:
  // Runs an operation on another thread; `Started` returns once the
  // simulator has seen `requests` more state requests.
  std::future<tDeviceState> RunAsync(uint32_t operation, uint32_t input) {
    m_Requests = Count(CMD_REQUESTSTATE);
    return std::async(std::launch::async, [this, operation, input] { return RunWith(operation, input); });
  }
  bool Polled(size_t requests) { return m_Sim.WaitForCommand(CMD_REQUESTSTATE, m_Requests + requests, kPatience); }

  template <size_t N>
  tDeviceState RunRecord(uint32_t operation, uint8_t (&out)[N]) {
    Run(operation, out);
    return hvmt::Load<tDeviceState>(out, 0);
  }

  // The state as the tester reports it now (isConnected asks for it).
  tDeviceState DeviceState() {
    uint8_t out[9];
    return RunRecord(2303, out);
  }

  size_t m_Requests = 0;
};

TEST_F(HvmtProceduresTest, AVoltageMeasurementFromPrepareToFinish) {
  Connect();
  EXPECT_EQ(RunState(2101).eLastError, eErNoError);
  EXPECT_EQ(Payloads(CMD_PREPARESTATE), (std::vector<std::vector<uint8_t>>{{0x01}}));
  EXPECT_EQ(Payloads(CMD_VCONTROL), (std::vector<std::vector<uint8_t>>{{0x10}}));
  const auto commands = m_Sim.Commands();
  EXPECT_LT(std::find(commands.begin(), commands.end(), CMD_PREPARESTATE) - commands.begin(),
            std::find(commands.begin(), commands.end(), CMD_VCONTROL) - commands.begin());

  tDeviceState state = RunState(2191);
  EXPECT_EQ(state.eLastError, eErNoError);
  EXPECT_EQ(state.eMeasurementState, eMsWaitForButtonPress1);

  // The wait goes on until the button is pressed.
  std::future<tDeviceState> press = RunAsync(2181, 60000);
  ASSERT_TRUE(Polled(2));
  EXPECT_EQ(press.wait_for(0s), std::future_status::timeout);
  m_Sim.PressButton();
  state = press.get();
  EXPECT_EQ(state.eLastError, eErNoError);
  EXPECT_EQ(state.eMeasurementMode, eMmVoltageMeasurement);
  EXPECT_EQ(state.eMeasurementState, eMsMeasuring);
  EXPECT_EQ(state.eButtonState, eBsPressed);

  const struct {
    uint16_t word;
    int32_t resistance;
  } words[] = {{4, 4000}, {0xFFFF, -1}};
  for (const auto& w : words) {
    m_Sim.SetValue(230.5, 0x20);
    m_Sim.SetSaerWord(w.word);
    uint8_t out[20];
    EXPECT_EQ(RunRecord(2103, out).eLastError, eErNoError);
    EXPECT_EQ(hvmt::Load<double>(out, 8), 230.5);
    EXPECT_EQ(hvmt::Load<int32_t>(out, 16), w.resistance);
  }

  m_Sim.ReleaseButton();
  state = RunState(2193);
  EXPECT_EQ(state.eLastError, eErNoError);
  EXPECT_EQ(state.eMeasurementMode, eMmBasic);
  EXPECT_EQ(state.eMeasurementState, eMsBasic);
  Close();
}

TEST_F(HvmtProceduresTest, SettingsOutOfRangeSendNothing) {
  const struct {
    const char* name;
    uint16_t deviceId;
    uint32_t prepare;  // 0: none
    uint32_t operation;
    int32_t input;
    int reply;  // >= 0: the setting's status byte
    int16_t error;
    uint8_t command;  // the setting's command
    std::vector<std::vector<uint8_t>> payloads;
  } cases[] = {
      {"test voltage 300", 0x3C52, 0, 2132, 300, -1, eErTestVoltageNotSupported, CMD_HCONTROL, {}},
      {"test voltage 1000", 0x3C52, 0, 2132, 1000, -1, eErNoError, CMD_HCONTROL, {{0x2E}}},
      {"internal resistance 2500", 0x3C52, 2101, 2102, 2500, -1, eErInternalResistanceNotSupported,
       CMD_SAER_CONTROL, {}},
      {"internal resistance -1", 0x3C52, 2101, 2102, -1, -1, eErNoError, CMD_SAER_CONTROL, {{0xFF, 0xFF}}},
      {"internal resistance 4000", 0x3C52, 2101, 2102, 4000, -1, eErNoError, CMD_SAER_CONTROL, {{0x00, 0x04}}},
      {"internal resistance in basic state", 0x3C52, 0, 2102, 4000, -1, eErWrongState, CMD_SAER_CONTROL, {}},
      {"measurement current 150", 0x3C52, 0, 2152, 150, -1, eErMeasurementCurrentNotSupported, CMD_ICONTROL, {}},
      {"measurement current 300 refused", 0x3C52, 0, 2152, 300, 0x56, eErMeasurementCurrentNotSupported,
       CMD_ICONTROL, {{0x03}}},
      {"measurement current on a Tessin", 0x3C51, 0, 2152, 300, -1, eErrNotSupported, CMD_ICONTROL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(c.deviceId);
    if (c.prepare != 0) {
      EXPECT_EQ(RunState(c.prepare).eLastError, eErNoError);
      m_Sim.ClearFrames();
    }
    if (c.reply >= 0) m_Sim.SetReply(c.command, {static_cast<uint8_t>(c.reply)});
    EXPECT_EQ(RunWith(c.operation, c.input).eLastError, c.error);
    EXPECT_EQ(Payloads(c.command), c.payloads);
    // The state is requested whatever the setting.
    EXPECT_GE(Count(CMD_REQUESTSTATE), 1u);
    m_Sim.SetReply(c.command, {0x00});
    EXPECT_EQ(RunState(2193).eLastError, eErNoError);
    Close();
  }

  // A Tessin measures neither resistance nor potential equalization:
  // nothing is sent.
  Connect(CTessinA_Device::kTessinId);
  for (const uint32_t prepare : {2111u, 2151u}) {
    EXPECT_EQ(RunState(prepare).eLastError, eErrNotSupported) << prepare;
  }
  EXPECT_EQ(m_Sim.FrameCount(), 0u);
  Close();
}

TEST_F(HvmtProceduresTest, ResultsWithTheirMasks) {
  Connect();
  const double inf = std::numeric_limits<double>::infinity();
  // Isolation values above 500 MOhm are infinite.
  EXPECT_EQ(RunState(2131).eLastError, eErNoError);
  m_Sim.SetState(TSimState{2, 48, 0});
  for (const auto& [device, delivered] : {std::pair{6e8, inf}, {5e8, 5e8}}) {
    m_Sim.SetValue(device, 0x20);
    uint8_t out[16];
    EXPECT_EQ(RunRecord(2133, out).eLastError, eErNoError);
    EXPECT_EQ(hvmt::Load<double>(out, 8), delivered);
  }
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);

  EXPECT_EQ(RunState(2121).eLastError, eErNoError);
  const struct {
    const char* name;
    uint8_t mask;
    uint8_t diodeState;
    bool abortRequested;
    int16_t error;
    int16_t diode;
    double voltage;  // NaN: not a number
  } diodes[] = {
      {"reverse bias", 0x20, 1, false, eErNoError, eReverseBias, 0.65},
      {"underflow", 0x40 | 0x20, 0, false, eErrValueUnderflow, eForwardBias, -inf},
      {"released too early", 0x02, 0, false, eErButtonReleasedTooEarly, eUnspecified, NAN},
  };
  for (const auto& d : diodes) {
    SCOPED_TRACE(d.name);
    m_Sim.SetState(TSimState{10, 3, 0});
    m_Sim.SetDiodeResult(d.mask, 0, d.diodeState, 0.65);
    uint8_t out[18];
    EXPECT_EQ(RunRecord(2122, out).eLastError, d.error);
    EXPECT_EQ(hvmt::Load<int16_t>(out, 8), d.diode);
    const double voltage = hvmt::Load<double>(out, 10);
    if (std::isnan(d.voltage)) {
      EXPECT_TRUE(std::isnan(voltage)) << voltage;
    } else {
      EXPECT_EQ(voltage, d.voltage);
    }
  }
  // A result of another mode.
  uint8_t out[16];
  EXPECT_EQ(RunRecord(2113, out).eLastError, eErWrongMode);
  EXPECT_TRUE(std::isnan(hvmt::Load<double>(out, 8)));
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  Close();
}

TEST_F(HvmtProceduresTest, SelftestAndSafetyCheck) {
  Connect();
  const struct {
    uint32_t done, value;
    int16_t error;
  } selftests[] = {{0x1F, 0x1F, eErNoError}, {0x1F, 0x1E, eErSelftestFailed}};
  for (const auto& t : selftests) {
    EXPECT_EQ(RunState(2161).eLastError, eErNoError);
    m_Sim.SetState(TSimState{4, 48, 0});
    m_Sim.SetSelftest(t.done, t.value, 1.0);
    EXPECT_EQ(RunState(2162).eLastError, t.error);
  }
  // Idle in self-test mode: no value is asked for.
  m_Sim.SetState(TSimState{4, 0, 0});
  m_Sim.ClearFrames();
  EXPECT_EQ(RunState(2162).eLastError, eErWrongState);
  EXPECT_EQ(Count(CMD_GETSELFTESTVALUE), 0u);
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);

  // The safety check passes only with a valid measurement and the high
  // voltage reported as not reached at its end.
  const struct {
    const char* name;
    std::vector<TSimState> states;
    uint8_t errorCode;
    int16_t error;
  } checks[] = {
      {"valid measurement", {{2, 32, 0}, {2, 48, 0}}, 0x66, eErNoError},
      {"no measurement", {{2, 48, 0}}, 0x66, eErDeviceSafetyCheckFailed},
      {"no measurement nor report", {{2, 48, 0}}, 0, eErDeviceSafetyCheckFailed},
      {"high voltage reached", {{2, 32, 0}, {2, 48, 0}}, 0, eErDeviceSafetyCheckFailed},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    tDeviceState state = RunState(2171);
    EXPECT_EQ(state.eLastError, eErNoError);
    EXPECT_EQ(state.eMeasurementMode, eMmDeviceSafetyCheck);
    // Below 2 V while 2 mA flow.
    m_Sim.SetExtValue(1.0, 0.002, 0x20, c.errorCode);
    m_Sim.QueueStates(c.states);
    state = RunState(2172);
    EXPECT_EQ(state.eLastError, c.error);
    EXPECT_EQ(state.eMeasurementMode, eMmDeviceSafetyCheck);
    EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  }
  EXPECT_EQ(Payloads(CMD_HCONTROL).back(), (std::vector<uint8_t>{0x21}));
  Close();
}

TEST_F(HvmtProceduresTest, ASelftestThatNeverFinishesTimesOutAfterTwoMinutesOfAdapterTime) {
  if (!gditest::IsChild()) {
    // The adapter's clock is put forward in a process of its own, where it
    // runs at its real pace: every reply has its full time-out.
    EXPECT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=1"}), 0);
    return;
  }
  Connect();
  EXPECT_EQ(RunState(2161).eLastError, eErNoError);
  m_Sim.SetState(TSimState{4, 180, 0});
  m_Sim.SetSelftest(0x01, 0x01, 0.5);
  const uint32_t start = os_clock();
  std::future<tDeviceState> selftest = std::async(std::launch::async, [this] { return RunState(2162); });
  // It goes on asking while the device measures; then two minutes pass on
  // the adapter's clock at once, while every reply keeps its full time-out.
  ASSERT_TRUE(m_Sim.WaitForCommand(CMD_GETSELFTESTVALUE, 2, kPatience));
  EXPECT_EQ(selftest.wait_for(0s), std::future_status::timeout);
  pa_testAdvanceClock(120000);
  EXPECT_EQ(selftest.get().eLastError, eErStateTimeout);
  EXPECT_GE(static_cast<uint32_t>(os_clock() - start), 120000000u);
  Close();
}

TEST_F(HvmtProceduresTest, ButtonsStartAndVersion) {
  // Before any connect the version is all zero.
  Open(3);
  uint8_t version[16];
  Run(2202, version);
  EXPECT_EQ(hvmt::Load<tVersion>(version, 8).nMajor, 0);
  EXPECT_EQ(hvmt::Load<tVersion>(version, 8).nMinor, 0);
  EXPECT_EQ(hvmt::Load<tVersion>(version, 8).nMaster, 0);
  EXPECT_EQ(hvmt::Load<tVersion>(version, 8).nBuild, 0);
  EXPECT_EQ(RunState(2301).eLastError, eErNoError);
  Run(2202, version);
  EXPECT_EQ(hvmt::Load<tVersion>(version, 8).nMajor, 4);
  EXPECT_EQ(hvmt::Load<tVersion>(version, 8).nMinor, 16);

  // Nothing prepared: nothing to start.
  EXPECT_EQ(RunState(2191).eLastError, eErWrongMode);

  EXPECT_EQ(RunState(2101).eLastError, eErNoError);
  // Idle where a measurement should run.
  EXPECT_EQ(RunWith(2181, 1000u).eLastError, eErWrongState);
  // Still waiting at the first check of a zero time-out.
  m_Sim.SetState(TSimState{1, 24, 0});
  m_Sim.ClearFrames();
  EXPECT_EQ(RunWith(2181, 0u).eLastError, eErStateTimeout);
  EXPECT_EQ(Count(CMD_REQUESTSTATE), 1u);
  // A time-out whose microseconds do not fit 32 bits still waits.
  std::future<tDeviceState> press = RunAsync(2181, 4294968u);
  ASSERT_TRUE(Polled(3));
  EXPECT_EQ(press.wait_for(0s), std::future_status::timeout);
  m_Sim.PressButton();
  EXPECT_EQ(press.get().eLastError, eErNoError);
  // Released already: one state request.
  m_Sim.ReleaseButton();
  m_Sim.ClearFrames();
  EXPECT_EQ(RunWith(2182, 0u).eLastError, eErNoError);
  EXPECT_EQ(m_Sim.Commands(), (std::vector<uint8_t>{CMD_REQUESTSTATE}));
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  Close();
}

TEST_F(HvmtProceduresTest, CalibrationFromIdleOfTheResistanceAndPotentialEqualizationModes) {
  Connect();
  const struct {
    const char* name;
    uint32_t prepare;
    int16_t mode;
  } modes[] = {{"resistance", 2111, eMmResistanceMeasurement},
               {"potential equalization", 2151, eMmPotentialEqualizationMeasurement}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(RunState(m.prepare).eLastError, eErNoError);
    m_Sim.ClearFrames();
    // The operation returns once the tester calibrates; the calibration
    // goes on and ends in idle.
    tDeviceState state = RunState(2112);
    EXPECT_EQ(state.eLastError, eErNoError);
    EXPECT_EQ(state.eMeasurementMode, m.mode);
    EXPECT_EQ(state.eMeasurementState, eMsCalibrating);
    EXPECT_EQ(m_Sim.Commands(),
              (std::vector<uint8_t>{CMD_REQUESTSTATE, CMD_STARTCALIBRATION, CMD_REQUESTSTATE}));
    EXPECT_EQ(DeviceState().eMeasurementState, eMsIdle);

    // Waiting for the button, the tester refuses to calibrate; the state is
    // read once more and not waited on.
    EXPECT_EQ(RunState(2191).eMeasurementState, eMsWaitForButtonPress1);
    m_Sim.ClearFrames();
    state = RunState(2112);
    EXPECT_EQ(state.eLastError, eErWrongState);
    EXPECT_EQ(state.eMeasurementState, eMsWaitForButtonPress1);
    EXPECT_EQ(m_Sim.Commands(),
              (std::vector<uint8_t>{CMD_REQUESTSTATE, CMD_STARTCALIBRATION, CMD_REQUESTSTATE}));
    EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  }

  // No calibration in another mode: nothing but the state request is sent.
  EXPECT_EQ(RunState(2101).eLastError, eErNoError);
  m_Sim.ClearFrames();
  EXPECT_EQ(RunState(2112).eLastError, eErWrongMode);
  EXPECT_EQ(m_Sim.Commands(), (std::vector<uint8_t>{CMD_REQUESTSTATE}));
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  Close();
}

TEST_F(HvmtProceduresTest, PotentialEqualizationPreparationAndResult) {
  Connect();
  tDeviceState state = RunState(2151);
  EXPECT_EQ(state.eLastError, eErNoError);
  EXPECT_EQ(state.eMeasurementMode, eMmPotentialEqualizationMeasurement);
  EXPECT_EQ(state.eMeasurementState, eMsIdle);
  EXPECT_EQ(Payloads(CMD_PREPARESTATE), (std::vector<std::vector<uint8_t>>{{0x08}}));

  m_Sim.SetState(TSimState{8, 5, 0});
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    uint8_t mask;
    int16_t error;
    double value;
  } results[] = {{"converged", 0x20, eErNoError, 0.042},
                 {"not converged", 0x00, eErValueNotConverged, 0.042},
                 {"overflow", 0xA0, eErrValueOverflow, inf}};
  for (const auto& r : results) {
    SCOPED_TRACE(r.name);
    m_Sim.SetValue(0.042, r.mask);
    m_Sim.ClearFrames();
    uint8_t out[16];
    state = RunRecord(2153, out);
    EXPECT_EQ(state.eLastError, r.error);
    EXPECT_EQ(state.eMeasurementState, eMsFinished);
    EXPECT_EQ(hvmt::Load<double>(out, 8), r.value);
    EXPECT_EQ(m_Sim.Commands(), (std::vector<uint8_t>{CMD_REQUESTSTATE, CMD_GETVALUE}));
  }

  // In basic mode there is no result to read.
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  m_Sim.ClearFrames();
  uint8_t out[16];
  EXPECT_EQ(RunRecord(2153, out).eLastError, eErWrongMode);
  EXPECT_TRUE(std::isnan(hvmt::Load<double>(out, 8)));
  EXPECT_EQ(m_Sim.Commands(), (std::vector<uint8_t>{CMD_REQUESTSTATE}));
  Close();
}

TEST_F(HvmtProceduresTest, SaeJ1766IsolationPreparationAndResult) {
  // The preparation sets the 204 kOhm resistor of the TessinA; a refused
  // setting returns the tester to basic mode.
  const struct {
    const char* name;
    uint16_t deviceId;
    uint8_t status;
    int16_t error;
    int16_t mode;
    std::vector<std::vector<uint8_t>> settings;
    size_t finishes;
  } preparations[] = {
      {"TessinA", 0x3C52, 0x00, eErNoError, eMmIsolationSAEJ1766Measurement, {{0x00, 0xCC}}, 0},
      {"TessinA, refused", 0x3C52, 0x56, eErInternalResistanceNotSupported, eMmBasic, {{0x00, 0xCC}}, 1},
      {"Tessin", 0x3C51, 0x00, eErNoError, eMmIsolationSAEJ1766Measurement, {}, 0},
  };
  for (const auto& p : preparations) {
    SCOPED_TRACE(p.name);
    Connect(p.deviceId);
    m_Sim.SetReply(CMD_SAER_CONTROL, {p.status});
    const tDeviceState state = RunState(2141);
    EXPECT_EQ(state.eLastError, p.error);
    EXPECT_EQ(state.eMeasurementMode, p.mode);
    EXPECT_EQ(Payloads(CMD_PREPARESTATE), (std::vector<std::vector<uint8_t>>{{0x03}}));
    EXPECT_EQ(Payloads(CMD_SAER_CONTROL), p.settings);
    EXPECT_EQ(Count(CMD_FINISHSTATE), p.finishes);
    m_Sim.SetReply(CMD_SAER_CONTROL, {0x00});
    EXPECT_EQ(RunState(2193).eLastError, eErNoError);
    Close();
  }

  // The result: the value, and the internal resistance when the range
  // indicator says the resistor was in ("0").
  const struct {
    const char* name;
    uint16_t deviceId;
    uint8_t mask;
    uint8_t range;
    int16_t error;
    int32_t resistance;
    int wordCommand;  // -1: the resistance is not asked for
  } results[] = {
      {"resistor in", 0x3C52, 0x20, '0', eErNoError, 4000, CMD_GETSAERVALUE_EX},
      {"resistor out", 0x3C52, 0x20, '1', eErNoError, -1, -1},
      {"resistor in on a Tessin", 0x3C51, 0x20, '0', eErNoError, 40, CMD_GETSAERVALUE},
      // The range is the indicator's: the range bits of the mask are left.
      {"range bits", 0x3C52, 0xE0, '1', eErNoError, -1, -1},
      {"unknown range", 0x3C52, 0x20, '2', eErDeviceError, -1, -1},
  };
  for (const auto& r : results) {
    SCOPED_TRACE(r.name);
    Connect(r.deviceId);
    EXPECT_EQ(RunState(2141).eLastError, eErNoError);
    m_Sim.SetState(TSimState{3, 168, 0});
    m_Sim.SetValue(2.5e6, r.mask, r.range);
    m_Sim.SetSaerWord(4);
    m_Sim.ClearFrames();
    uint8_t out[20];
    const tDeviceState state = RunRecord(2142, out);
    EXPECT_EQ(state.eLastError, r.error);
    EXPECT_EQ(state.eMeasurementState, eMsFinished);
    EXPECT_EQ(hvmt::Load<double>(out, 8), 2.5e6);
    EXPECT_EQ(hvmt::Load<int32_t>(out, 16), r.resistance);
    std::vector<uint8_t> commands = {CMD_REQUESTSTATE, CMD_GETVALUE};
    if (r.wordCommand >= 0) commands.push_back(static_cast<uint8_t>(r.wordCommand));
    EXPECT_EQ(m_Sim.Commands(), commands);
    EXPECT_EQ(RunState(2193).eLastError, eErNoError);
    Close();
  }

  // Not in its mode: no value is asked for.
  Connect();
  EXPECT_EQ(RunState(2131).eLastError, eErNoError);
  m_Sim.ClearFrames();
  uint8_t out[20];
  EXPECT_EQ(RunRecord(2142, out).eLastError, eErWrongMode);
  EXPECT_TRUE(std::isnan(hvmt::Load<double>(out, 8)));
  EXPECT_EQ(hvmt::Load<int32_t>(out, 16), -1);
  EXPECT_EQ(m_Sim.Commands(), (std::vector<uint8_t>{CMD_REQUESTSTATE}));
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  Close();
}

TEST_F(HvmtProceduresTest, StopAndAbortAnIsolationMeasurement) {
  Connect();
  // A 500 V isolation measurement, started; `press` holds the button, and
  // the high voltage is on while the tester measures.
  auto start = [&](bool press) {
    EXPECT_EQ(RunState(2131).eLastError, eErNoError);
    EXPECT_EQ(RunWith(2132, 500).eLastError, eErNoError);
    EXPECT_EQ(RunState(2191).eMeasurementState, eMsWaitForButtonPress1);
    if (press) {
      m_Sim.PressButton();
      EXPECT_EQ(RunWith(2181, 10000u).eMeasurementState, eMsMeasuring);
    }
    m_Sim.SetValue(2.5e8, 0x20);
    m_Sim.ClearFrames();
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<uint8_t> stop = {CMD_STOPPROC, CMD_REQUESTSTATE};
  const std::vector<uint8_t> abort = {CMD_REQUESTSTATE, CMD_ABORTPROC, CMD_REQUESTSTATE};
  // A stop ends the measurement and keeps its value; an abort ends it
  // too, and its value reads as aborted.
  const struct {
    const char* name;
    uint32_t operation;
    bool pressed;
    std::vector<uint8_t> commands;
    int16_t state;  // at the operation's return
    int16_t result;
    double value;
  } ends[] = {
      {"stop while measuring", 2192, true, stop, eMsDischarging, eErNoError, 2.5e8},
      {"abort while measuring", 2194, true, abort, eMsDischarging, eErAbort, nan},
      {"abort before the button", 2194, false, abort, eMsFinished, eErAbort, nan},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    start(e.pressed);
    tDeviceState state = RunState(e.operation);
    EXPECT_EQ(state.eLastError, eErNoError);
    EXPECT_EQ(state.eMeasurementMode, eMmIsolationMeasurement);
    EXPECT_EQ(state.eMeasurementState, e.state);
    EXPECT_EQ(m_Sim.Commands(), e.commands);
    // Discharged, the measurement has finished.
    uint8_t out[16];
    state = RunRecord(2133, out);
    EXPECT_EQ(state.eMeasurementState, eMsFinished);
    EXPECT_EQ(state.eLastError, e.result);
    const double value = hvmt::Load<double>(out, 8);
    if (std::isnan(e.value)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      EXPECT_EQ(value, e.value);
    }
    // A stop of the finished measurement returns to idle for the next one.
    m_Sim.ClearFrames();
    state = RunState(2192);
    EXPECT_EQ(state.eLastError, eErNoError);
    EXPECT_EQ(state.eMeasurementState, eMsIdle);
    EXPECT_EQ(m_Sim.Commands(), stop);
    EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  }

  // With nothing started, the tester refuses both; the state is read once
  // more and not waited on.
  const struct {
    uint32_t operation;
    std::vector<uint8_t> commands;
  } refusals[] = {{2192, stop}, {2194, abort}};
  EXPECT_EQ(RunState(2131).eLastError, eErNoError);
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.operation);
    m_Sim.ClearFrames();
    const tDeviceState state = RunState(r.operation);
    EXPECT_EQ(state.eLastError, eErWrongState);
    EXPECT_EQ(state.eMeasurementState, eMsIdle);
    EXPECT_EQ(m_Sim.Commands(), r.commands);
  }
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);

  // A continuous voltage measurement stopped: the next start switches
  // continuous measurement on again.
  EXPECT_EQ(RunState(2101).eLastError, eErNoError);
  EXPECT_EQ(RunWith(2104, false).eLastError, eErNoError);
  m_Sim.ClearFrames();
  EXPECT_EQ(RunState(2191).eLastError, eErNoError);
  EXPECT_EQ(Count(CMD_COUNTINUOUS_MEASUREMENT), 0u);
  m_Sim.SetState(TSimState{1, 48, 0});
  EXPECT_EQ(RunState(2192).eMeasurementState, eMsIdle);
  m_Sim.ClearFrames();
  EXPECT_EQ(RunState(2191).eLastError, eErNoError);
  EXPECT_EQ(m_Sim.Commands(), (std::vector<uint8_t>{CMD_REQUESTSTATE, CMD_COUNTINUOUS_MEASUREMENT,
                                                    CMD_STARTPROC, CMD_REQUESTSTATE}));
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  Close();
}

// The adapter's clock as a test reads it: os_clock wraps its 32-bit
// microseconds every 71.6 minutes, so each reading adds its distance from
// the one before, and the test reads it after every step it puts it forward.
class CAdapterClock {
 public:
  uint64_t Passed() {
    const uint32_t now = os_clock();
    m_Passed += static_cast<uint32_t>(now - m_Last);
    m_Last = now;
    return m_Passed;
  }

 private:
  uint32_t m_Last = os_clock();
  uint64_t m_Passed = 0;
};

TEST_F(HvmtProceduresTest, ButtonWaitsEndOnTheAdaptersClockWhateverTheirTimeOut) {
  if (!gditest::IsChild()) {
    // The adapter's clock is put forward in a process of its own, where it
    // runs at its real pace: every reply has its full time-out.
    EXPECT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=1"}), 0);
    return;
  }
  // The clock goes forward by at most an hour at a time, and the driver
  // polls between two steps, as it reads a clock that runs on its own.
  constexpr uint32_t kStepMs = 60 * 60 * 1000;
  constexpr uint32_t kMarginMs = 1000;
  Connect();
  EXPECT_EQ(RunState(2101).eLastError, eErNoError);
  const struct {
    const char* name;
    uint32_t operation;
    TSimState waiting;
  } waits[] = {{"press", 2181, {1, 24, 0}}, {"release", 2182, {1, 32, 1}}};
  // The first time-out whose microseconds pass 32 bits, and one of three
  // hours, over two wraps of the clock.
  for (const uint32_t timeoutMs : {4294968u, 10800000u}) {
    for (const auto& w : waits) {
      SCOPED_TRACE(std::string(w.name) + " " + std::to_string(timeoutMs) + " ms");
      m_Sim.SetState(w.waiting);
      m_Sim.ClearFrames();
      CAdapterClock clock;
      std::future<tDeviceState> wait = RunAsync(w.operation, timeoutMs);
      auto returned = [&] { return wait.wait_for(0s) == std::future_status::ready; };
      // Until it returns or polls twice more: then it has read the clock
      // since `polls` were counted.
      auto watch = [&](size_t polls) {
        return gditest::WaitUntil([&] { return returned() || m_Sim.FrameCount() >= polls + 2; }, kPatience);
      };
      const uint64_t limitUs = static_cast<uint64_t>(timeoutMs) * 1000u;
      const uint64_t targetMs = static_cast<uint64_t>(timeoutMs) + kMarginMs;
      uint64_t advancedMs = 0;
      size_t polls = 0;
      while (advancedMs < targetMs) {
        ASSERT_TRUE(watch(polls));
        if (returned()) {
          EXPECT_GE(clock.Passed(), limitUs) << "returned before its time-out";
          break;
        }
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(kStepMs, targetMs - advancedMs));
        pa_testAdvanceClock(step);
        advancedMs += step;
        clock.Passed();
        polls = m_Sim.FrameCount();
      }
      // The clock has passed the time-out by the margin: the wait ends at
      // its next look at the clock, before it polls a second time.
      ASSERT_TRUE(watch(polls));
      const bool ended = returned();
      EXPECT_TRUE(ended) << "still waiting " << (clock.Passed() - limitUs) / 1000u
                         << " ms of adapter time after its time-out";
      if (!ended) {
        if (w.operation == 2181) {
          m_Sim.PressButton();
        } else {
          m_Sim.ReleaseButton();
        }
      }
      EXPECT_EQ(wait.get().eLastError, ended ? eErStateTimeout : eErNoError);
      EXPECT_GE(clock.Passed(), limitUs);
    }
  }
  m_Sim.SetState(TSimState{1, 0, 0});
  EXPECT_EQ(RunState(2193).eLastError, eErNoError);
  Close();
}

}  // namespace
