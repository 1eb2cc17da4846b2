// The TessinA device in process: made through its creation hook, its
// command connection opened on the simulated tester's terminal ("COM5"
// through the real adapter), its state decoding, translations, step
// operations and port lookup.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EnvVarScope.h"
#include "PaTestControl.h"
#include "TessinA_Device.h"
#include "TessinSimulator.h"
#include "TestFiles.h"

namespace {

using gditest::Contains;

using namespace std::chrono_literals;
using TState = CTessinSimulator::TDeviceState;
using TMove = CTessinSimulator::TMove;

constexpr uint8_t kDevicePort = 5;

// Joins the four fields in the order mode, state, error, button, so one string comparison covers a
// whole record and a failure shows names beside numbers, as in "1 (eMmVoltageMeasurement)/1
// (eMsMeasuring)/0 (eErNoError)/1 (eBsPressed)".
std::string StateText(const tDeviceState& s) {
  return kTeMeasurementMode.Print(s.eMeasurementMode) + "/" + kTeMeasurementState.Print(s.eMeasurementState) +
         "/" + kTeError.Print(s.eLastError) + "/" + kTeButtonState.Print(s.eButtonState);
}

// Gives a test its own log directory, simulator and device, with the serial line still closed;
// tests that talk to the simulator call Open() first. The member order matters: m_LogDir is
// initialised from m_Dir, and destruction in reverse order drops the environment settings before
// the directory and the simulator they point to.
class TessinDeviceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves SetUp at once. GoogleTest then skips the test body but still runs
  // TearDown, so m_Device may still be null there.
  void SetUp() override {
    ASSERT_FALSE(m_Dir.Path().empty());
    ASSERT_TRUE(m_Sim.Start());
    // The terminal path comes from the started simulator, so the mapping can only be set after
    // Start(). It has to be in place before Open() asks for the port.
    m_Com = std::make_unique<gditest::CEnvVarScope>("GDI_COM5", m_Sim.TerminalPath().c_str());
    // The handle counts are taken before the device exists, so the comparison in TearDown covers
    // everything the device opens from its creation on.
    ASSERT_EQ(pa_testLiveHandles(&m_Handles), 0);
    HvmtInitData init{kDevicePort};
    std::string name;
    ASSERT_EQ(CTessinA_Device::MakeDeviceName(false, &init, 2000, name, &m_Task, &m_Record), 0);
    CDevice* device = nullptr;
    ASSERT_EQ(CTessinA_Device::CreateDevice(false, &init, 2000, name, &device, &m_Task, &m_Record), 0);
    // CreateDevice hands back the base type. The downcast holds because this hook belongs to
    // CTessinA_Device, and the fixture keeps the raw pointer until TearDown passes it to
    // DeleteDevice.
    m_Device = static_cast<CTessinA_Device*>(device);
    // Sets the identity the decoding depends on. Tests that need the other model overwrite it
    // before their request.
    m_Device->SetDeviceId(CTessinA_Device::kTessinAId);
  }

  void TearDown() override {
    if (m_Device != nullptr) {
      // The connection is closed before its extension is concluded, and both happen before the
      // device is deleted. The results are ignored because tests that did not call Open() pass
      // through here too.
      m_Device->GetCommandConnection().CloseConnection(&m_Task, nullptr);
      m_Device->GetCommandConnection().ConcludeExtension(&m_Task, nullptr);
      // DeleteDevice takes the address of a CDevice pointer and sets that pointer to null. The
      // address of m_Device has another type, so a local base pointer stands in between.
      CDevice* device = m_Device;
      EXPECT_EQ(CTessinA_Device::DeleteDevice(false, &device, &m_Task, &m_Record), 0);
      EXPECT_EQ(device, nullptr);
    }
    // Nothing the device opened outlives it.
    PA_TEST_LIVE_HANDLES after{};
    ASSERT_EQ(pa_testLiveHandles(&after), 0);
    // The counts must be equal, not just no higher, so a handle closed once too often shows up as
    // well as one left open.
    EXPECT_EQ(after.interfaces, m_Handles.interfaces);
    EXPECT_EQ(after.connections, m_Handles.connections);
    EXPECT_EQ(after.mutexes, m_Handles.mutexes);
    ResetGDIError(&m_Record);
  }

  // Opens the serial line the way the device's connect does.
  void Open() {
    // The extension must be initiated before the port can be opened through it. Opening sends no
    // frame, which is why tests can expect a FrameCount() of 0 after it. A failed ASSERT only
    // leaves this helper, not the calling test.
    CCommandConnection& serial = m_Device->GetCommandConnection();
    ASSERT_EQ(serial.InitiateSerialExtension(&m_Task, &m_Record), 0);
    ASSERT_EQ(serial.OpenSerialConnection(kDevicePort, &m_Task, &m_Record), 0);
  }

  // Reads the file anew on every call and returns what the test has logged so far. Lines of
  // earlier steps stay in the result, so a match does not tell which step wrote it.
  std::vector<std::string> LogLines() const {
    return gditest::ReadLines(m_Dir.File("zuv_tessina_devdrv.log"));
  }

  gditest::CTempDir m_Dir{"gdi_tessina_device_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  CTessinSimulator m_Sim;
  std::unique_ptr<gditest::CEnvVarScope> m_Com;
  PA_TEST_LIVE_HANDLES m_Handles{};
  CTessinA_Device* m_Device = nullptr;
  CCommTask m_Task{GDI_Execute_Call};
  EXE_ERROR m_Record{};
};

TEST(TessinTypesTest, PrintersAndCheckedAssignments) {
  EXPECT_EQ(kTeMeasurementMode.Print(1), "1 (eMmVoltageMeasurement)");
  EXPECT_EQ(kTeMeasurementState.Print(7), "7 (\?\?\?)");
  EXPECT_EQ(kTeMeasurementState.Print(-2), "-2 (eMsBasic)");
  EXPECT_EQ(kTeError.Print(32767), "32767 (eErUnknownError)");
  EXPECT_EQ(kTeDiodeResult.Print(161), "161 (eForwardBias)");
  EXPECT_EQ(kTeMeasurementState.Assign(eMsMeasuringSAE4), eMsMeasuringSAE4);

  // The valid values form no unbroken range: the state -2 is eMsBasic and 1 is eMsMeasuring, yet
  // -1 between them is refused. A check against a lowest and a highest value would let it pass.
  const struct {
    const TeEnumeration* type;
    int32_t value;
    const char* text;
  } refused[] = {
      {&kTeMeasurementState, 7, "Enumeration data type <CTeMeasurementState> is out of range"},
      {&kTeMeasurementState, -1, "Enumeration data type <CTeMeasurementState> is out of range"},
      {&kTeMeasurementMode, 9, "Enumeration data type <CTeMeasurementMode> is out of range"},
      {&kTeError, 8, "Enumeration data type <CTeError> is out of range"},
      {&kTeButtonState, 2, "Enumeration data type <CTeButtonState> is out of range"},
  };
  for (const auto& c : refused) {
    try {
      c.type->Assign(c.value);
      // Reached only when Assign returns instead of throwing. Without this line a value accepted
      // by mistake would pass silently.
      ADD_FAILURE() << c.text << " " << c.value;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }

  // A record copy is checked field by field and leaves the target alone.
  tDeviceState target{eMmBasic, eMsBasic, eErNoError, eBsReleased};
  // The mode eMmSelftest is valid and only the state 7 is not. A copy that stored each field right
  // after checking it would already have changed the target's mode when the state throws.
  EXPECT_THROW(CopyDeviceState(target, tDeviceState{eMmSelftest, 7, eErNoError, eBsPressed}),
               std::out_of_range);
  EXPECT_EQ(target.eMeasurementMode, eMmBasic);
}

TEST(TessinElapsedTimeTest, WaitsOfAnyLengthAcrossTheClocksWraps) {
  // Readings an hour apart from just below a wrap, up to the longest
  // button time-out (0xFFFFFFFF ms), which wraps the clock a thousand times.
  constexpr uint32_t kHourUs = 3600000000u;
  // The ull suffix makes the product 64 bits wide; 0xFFFFFFFF times 1000 is about 4.29e12 and
  // would not fit into 32 bits.
  constexpr uint64_t kLongestUs = 0xFFFFFFFFull * 1000u;
  // This start lies 256 us below the wrap, so the first step of the loop already crosses it.
  uint32_t now = 0xFFFFFF00u;
  CElapsedTime elapsed(now);
  EXPECT_EQ(elapsed.Passed(now), 0u);
  uint64_t expected = 0;
  while (expected <= kLongestUs) {
    // The unsigned addition wraps just as the clock does, while expected keeps the true sum in 64
    // bits. The loop takes 1194 steps, and Passed() must be called in each of them because it adds
    // up the time since the previous reading.
    now += kHourUs;
    expected += kHourUs;
    ASSERT_EQ(elapsed.Passed(now), expected);
  }
  // Readings closer than a wrap still add up one by one.
  now += 0x200;
  EXPECT_EQ(elapsed.Passed(now), expected + 0x200);
}

// Calls the hooks directly, without the fixture: no simulator runs and no port is opened, so COM3
// only has to appear in the name.
TEST(TessinDeviceHooksTest, DeviceNameAndCreation) {
  CCommTask task{GDI_Initiate_Call};
  EXE_ERROR record{};
  HvmtInitData init{3};
  std::string name;
  EXPECT_EQ(CTessinA_Device::MakeDeviceName(false, &init, 2000, name, &task, &record), 0);
  EXPECT_EQ(name, "Tessin[A]:COM3");
  // Cleared so that the name checked after the refused module id comes from that call and is not
  // left over from the first one. The failing call still writes the name, but without a port.
  name.clear();
  EXPECT_EQ(CTessinA_Device::MakeDeviceName(false, &init, 2001, name, &task, &record),
            GDIERROR_EXE_DE_MODID_UNDEF);
  EXPECT_EQ(name, "Tessin[A]");
  EXPECT_EQ(CTessinA_Device::MakeDeviceName(false, nullptr, 2000, name, &task, &record),
            GDIERROR_EXE_DE_DAT_ERR);

  // A non-null start value shows that a failing CreateDevice writes null itself. The pointer is
  // only compared, not dereferenced.
  CDevice* device = reinterpret_cast<CDevice*>(&init);
  EXPECT_EQ(CTessinA_Device::CreateDevice(false, &init, 2001, "x", &device, &task, &record),
            GDIERROR_EXE_DE_MODID_UNDEF);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(CTessinA_Device::CreateDevice(false, nullptr, 2000, "x", &device, &task, &record),
            GDIERROR_EXE_DE_DAT_ERR);
  ASSERT_EQ(CTessinA_Device::CreateDevice(false, &init, 2000, "Tessin[A]:COM3", &device, &task, &record), 0);
  auto* tessin = static_cast<CTessinA_Device*>(device);
  EXPECT_EQ(tessin->GetDeviceName(), "Tessin[A]:COM3");
  // A new device already reports eErrNotConnected, before any attempt to open a port.
  EXPECT_EQ(StateText(tessin->GetState()),
            "0 (eMmBasic)/-2 (eMsBasic)/32 (eErrNotConnected)/0 (eBsReleased)");
  EXPECT_TRUE(tessin->CanAddVD(2000));
  EXPECT_FALSE(tessin->CanAddVD(2001));
  EXPECT_EQ(tessin->GetMutex().GetName(), "zuv_tessina_Mutex");
  // Comparing addresses shows which indexes share a logger object: 7 gets the one of index 0,
  // while 5 has its own.
  EXPECT_EQ(&tessin->GetLogger(7), &tessin->GetLogger(0));
  EXPECT_NE(&tessin->GetLogger(5), &tessin->GetLogger(0));
  EXPECT_EQ(CTessinA_Device::DeleteDevice(false, &device, &task, &record), 0);
  EXPECT_EQ(device, nullptr);
  // The first delete has set the pointer to null, so a second one is answered with an error code
  // and frees nothing twice.
  EXPECT_EQ(CTessinA_Device::DeleteDevice(false, &device, &task, &record), GDIERROR_EXE_RE_MEM_UNA);
  ResetGDIError(&record);
}

// Runs CreateGuarded with bodies that throw in different ways and checks three outputs of the
// guard: the returned result, the code in the error record and the line in the log.
TEST(TessinCreationTest, ExceptionsOfAConstructionBecomeResults) {
  gditest::CTempDir dir{"gdi_tessina_creation_"};
  gditest::CEnvVarScope logDir{"GDI_LOG_DIR", dir.Path().c_str()};
  CTessinLogs logs;
  TESSIN_LOG(logs, TESSIN_LAYER_GENERI, TESSIN_LOG_ERROR, "opens the channel");
  // The kind picks what the body below does. Known exception types map to a result of their own, a
  // thrown int16_t becomes the result unchanged, and kind 3 throws nothing, so its 0 passes
  // through and no line is expected.
  const struct {
    int kind;
    int16_t result;
    const char* line;
  } cases[] = {
      {0, GDIERROR_EXE_RE_MEM_UNA,
       "EXCEPTION in CTessinA_Device::CreateDevice() with GDIERROR_EXE_RE_MEM_UNA (bad_alloc) "
       "<std::bad_alloc>"},
      {1, GDIERROR_EXE_AE_DOM_ERROR,
       "EXCEPTION in CTessinA_Device::CreateDevice() with GDIERROR_EXE_AE_DOM_ERROR (out_of_range) <index>"},
      {2, GDIERROR_EXE_RE_OTHER, "EXCEPTION in CTessinA_Device::CreateDevice() with GDIERROR <-32740>"},
      {3, 0, nullptr},
  };
  for (const auto& c : cases) {
    CCommTask task{GDI_Initiate_Call};
    EXE_ERROR record{};
    const int16_t result =
        CreateGuarded("CTessinA_Device::CreateDevice", nullptr, &task, &record, [&]() -> int16_t {
          switch (c.kind) {
            case 0:
              throw std::bad_alloc();
            case 1:
              throw std::out_of_range("index");
            case 2:
              // Handlers match the thrown type without integer conversion. The cast makes sure an
              // int16_t is thrown, whatever type the constant has.
              throw static_cast<int16_t>(GDIERROR_EXE_RE_OTHER);
            default:
              return 0;
          }
        });
    EXPECT_EQ(result, c.result);
    // The record holds the code listed for the result in the error table, not the result itself.
    // It stays 0 when nothing was thrown.
    EXPECT_EQ(record.Code, c.result == 0 ? 0 : FindGDIErrorEntry(c.result)->code);
    if (c.line != nullptr) {
      EXPECT_TRUE(Contains(gditest::ReadLines(dir.File("zuv_tessina_devdrv.log")), c.line)) << c.line;
    }
    ResetGDIError(&record);
  }
}

TEST_F(TessinDeviceTest, StateRepliesDecodeIntoTheRecord) {
  Open();
  // The columns are the record before the call, the simulated reply (mode, sub-state, button,
  // optional error code), and then the returned code and record. What cannot be decoded keeps its
  // old value and gives 518: raw mode 5 leaves mode and state alone, sub-state 33 still takes the
  // new mode 1, and button byte 2 leaves the button pressed. The same sub-state depends on the
  // mode: 3 is calibrating in mode 11 but finished in mode 10. In mode 0 it is ignored, as 77
  // shows.
  const struct {
    const char* name;
    uint32_t deviceId;
    tDeviceState before;
    TState reply;
    bool safetyCheck;
    DeviceErrorCode code;
    int16_t mode, state, button;
  } cases[] = {
      {"isolation",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {2, 24, 0},
       false,
       0,
       eMmIsolationMeasurement,
       eMsWaitForButtonPress1,
       eBsReleased},
      {"isolation as safety check",
       0x3C52,
       {eMmDeviceSafetyCheck, eMsIdle, 0, 0},
       {2, 40, 0},
       false,
       0,
       eMmDeviceSafetyCheck,
       eMsDischarging,
       eBsReleased},
      {"safety check by flag",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {2, 0, 0},
       true,
       0,
       eMmDeviceSafetyCheck,
       eMsIdle,
       eBsReleased},
      {"self test 198 on a TessinA",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {4, 198, 1},
       false,
       0,
       eMmSelftest,
       eMsMeasuring,
       eBsPressed},
      {"self test 198 on a Tessin",
       0x3C51,
       {eMmBasic, eMsIdle, 0, 0},
       {4, 198, 0},
       false,
       518,
       eMmSelftest,
       eMsIdle,
       eBsReleased},
      {"self test 195 on a Tessin",
       0x3C51,
       {eMmBasic, eMsIdle, 0, 0},
       {4, 195, 0},
       false,
       0,
       eMmSelftest,
       eMsMeasuring,
       eBsReleased},
      {"raw mode 5",
       0x3C52,
       {eMmVoltageMeasurement, eMsFinished, 0, 0},
       {5, 0, 0},
       false,
       518,
       eMmVoltageMeasurement,
       eMsFinished,
       eBsReleased},
      {"button byte 2",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 1},
       {1, 32, 2},
       false,
       518,
       eMmVoltageMeasurement,
       eMsMeasuring,
       eBsPressed},
      {"unknown sub-state",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {1, 33, 0},
       false,
       518,
       eMmVoltageMeasurement,
       eMsBasic,
       eBsReleased},
      {"SAE second button",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {3, 136, 0},
       false,
       0,
       eMmIsolationSAEJ1766Measurement,
       eMsWaitForButtonPress2,
       eBsReleased},
      {"resistance calibrating",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {11, 3, 0},
       false,
       0,
       eMmResistanceMeasurement,
       eMsCalibrating,
       eBsReleased},
      {"diode finished",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {10, 3, 0},
       false,
       0,
       eMmDiodeMeasurement,
       eMsFinished,
       eBsReleased},
      {"back to basic",
       0x3C52,
       {eMmDiodeMeasurement, eMsFinished, 0, 0},
       {0, 77, 0},
       false,
       0,
       eMmBasic,
       eMsBasic,
       eBsReleased},
      {"device error code",
       0x3C52,
       {eMmBasic, eMsBasic, 0, 0},
       {1, 0, 0, 0x62},
       false,
       0x62,
       eMmVoltageMeasurement,
       eMsIdle,
       eBsReleased},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before the request, as decoding depends on the model: self test sub-state 198
    // means measuring for 0x3C52 but is unknown for 0x3C51, where 195 is accepted.
    m_Device->SetDeviceId(c.deviceId);
    m_Sim.SetState(c.reply);
    // The starting record takes part in the decoding: raw mode 2 becomes eMmIsolationMeasurement
    // from basic mode, but stays eMmDeviceSafetyCheck if the record was already in that mode.
    tDeviceState record = c.before;
    EXPECT_EQ(m_Device->RequestState(record, c.safetyCheck), c.code);
    EXPECT_EQ(record.eMeasurementMode, c.mode);
    EXPECT_EQ(record.eMeasurementState, c.state);
    EXPECT_EQ(record.eButtonState, c.button);
    // Set to a placeholder for the caller's translation.
    EXPECT_EQ(record.eLastError, eErSoftwareError);
  }
  // Read once after the loop, since the log holds the lines of all the cases together.
  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "SetMeasurementModeAndState : an unknown measurement mode received <5>"));
  EXPECT_TRUE(Contains(lines,
                       "SetMeasurementModeAndState : an unknown measurement state received <198>, "
                       "measurment mode <4 (eMmSelftest)>"));
  EXPECT_TRUE(Contains(lines, "TranslateButtonState : an unknown button state received <2>"));
  EXPECT_TRUE(Contains(lines,
                       " : [INFO ] :      SetDeviceState : Decoded received state information, "
                       "Mode/State/Button: 4 (eMmSelftest)/1 (eMsMeasuring)/1 (eBsPressed) - "
                       "Substate/SelftestResult: 198/0"));
}

TEST_F(TessinDeviceTest, FailedStateRequestKeepsTheRecord) {
  Open();
  // The simulator leaves the request unanswered, so there is no reply to decode and the call ends
  // in the time-out code. The record is filled with values other than basic and released so that a
  // reset would show.
  m_Sim.InjectFault(CMD_REQUESTSTATE, CTessinSimulator::TFault{.silence = true});
  tDeviceState record{eMmVoltageMeasurement, eMsMeasuring, 0, eBsPressed};
  EXPECT_EQ(m_Device->RequestState(record, false), eecGDI_COMMUNICATION_TIMEOUT);
  EXPECT_EQ(record.eMeasurementMode, eMmVoltageMeasurement);
  EXPECT_EQ(record.eMeasurementState, eMsMeasuring);
  EXPECT_EQ(record.eButtonState, eBsPressed);
}

TEST_F(TessinDeviceTest, TranslationsIntoTheApplicationsError) {
  // The code 775 is the one that depends on the continuous state: with 3 it counts as no error,
  // with 1 it becomes eErValueNotConverged. Codes without an entry of their own, such as 0x7C and
  // 0xFFFF, end as eErUnknownError.
  const struct {
    DeviceErrorCode code;
    uint32_t continuous;
    int16_t error;
  } cases[] = {
      {0, 0, eErNoError},
      {775, 3, eErNoError},
      {775, 1, eErValueNotConverged},
      {0x76, 0, eErCalibrationMissed},
      {0x56, 0, eErCommunicationCorrupted},
      {0x59, 0, eErWrongState},
      {258, 0, eErrNotConnected},
      {259, 0, eErTimeout},
      {516, 0, eErVersionConflict},
      {520, 0, eErDeviceError},
      {771, 0, eErAbort},
      {774, 0, eErrValueUnderflow},
      {0x7C, 0, eErUnknownError},
      {0xFFFF, 0, eErUnknownError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    m_Device->SetContinuousState(c.continuous);
    // The error starts as eErSoftwareError, so the cases that expect eErNoError prove that the
    // translation writes the field even for success.
    tDeviceState record{eMmBasic, eMsBasic, eErSoftwareError, eBsReleased};
    EXPECT_EQ(m_Device->TranslateDeviceError(record, c.code).eLastError, c.error);
  }
  m_Device->SetContinuousState(0);

  // The warning names its severity twice.
  const auto lines = LogLines();
  // Both fragments have to stand in the same line, so the lines are searched by hand. The flag
  // makes the test fail if no line matches, as the inner check would then not run at all.
  bool found = false;
  for (const std::string& line : lines) {
    if (line.find("TranslateDeviceError : an warning occurred <118 - eecCALIBREQUIRED") !=
        std::string::npos) {
      found = true;
      EXPECT_NE(
          line.find("translated to companion warning (12 (eErCalibrationMissed)), 0 (eMmBasic)/-2 (eMsBasic)/"
                    "0 (eBsReleased)"),
          std::string::npos)
          << line;
    }
  }
  EXPECT_TRUE(found);

  // Follows a result through both translations: -40 becomes device code 259, which in turn becomes
  // eErTimeout. Different results may share a code, as GDIERROR_EXE_RE_MEM_UNA and -103 do with
  // 260.
  const struct {
    int16_t result;
    DeviceErrorCode code;
    int16_t error;
  } results[] = {
      {GDIERROR_EXE_DE_DAT_ERR, 0xFFFF, eErUnknownError},
      {GDIERROR_RUN_CONEC_ERR, 268, eErrNotConnected},
      {GDIERROR_RUN_IOERR_OPEN, 513, eErGdiSoftwareNotReached},
      {GDIERROR_EXE_RE_MEM_UNA, 260, eErSoftwareError},
      {-103, 260, eErSoftwareError},
      {-40, 259, eErTimeout},
      {-42, 269, eErCommunicationCorrupted},
      {-10, 258, eErrNotConnected},
      {-5, 514, eErDeviceError},
      {-1000, 268, eErrNotConnected},
  };
  for (const auto& r : results) {
    SCOPED_TRACE(r.result);
    // The returned code goes straight into the second translation below, so a wrong first step
    // shows up in both checks.
    const DeviceErrorCode code = m_Device->TranslateToDeviceError(r.result, &m_Task, &m_Record);
    EXPECT_EQ(code, r.code);
    tDeviceState record{};
    EXPECT_EQ(m_Device->TranslateDeviceError(record, code).eLastError, r.error);
  }
  EXPECT_TRUE(
      Contains(LogLines(), "TranslateToDeviceError : a GDI error occurred, that should not occur (-32743"));

  // Taking a result folds it in and clears it.
  int16_t result = m_Task.SetError(GDIERROR_RUN_CONEC_ERR, &m_Record);
  ASSERT_EQ(result, GDIERROR_RUN_CONEC_ERR);
  // The result is passed by reference. One call returns 268 and clears the local result, the
  // task's result and the record. Calling it again with 0 returns 0, so it can follow a step that
  // succeeded.
  EXPECT_EQ(m_Device->TakeGDIError(result, &m_Task, &m_Record), 268);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(m_Task.HasResult());
  EXPECT_EQ(m_Record.Code, 0);
  EXPECT_EQ(m_Device->TakeGDIError(result, &m_Task, &m_Record), 0);
}

TEST_F(TessinDeviceTest, TurnDeviceToBasicStopsAndFinishes) {
  Open();
  // Mode 1 with sub-state 48 is a finished voltage measurement. Stopping takes it to idle and
  // finishing takes it to basic mode.
  m_Sim.SetState({1, 48, 0});
  tDeviceState& record = m_Device->GetState();
  m_Device->SetContinuousState(3);
  EXPECT_EQ(m_Device->TurnDeviceToBasic(record), 0);
  // A state request opens the sequence and follows each corrective command, because the state just
  // read decides the next command.
  EXPECT_EQ(m_Sim.Commands(), (std::vector<uint8_t>{CMD_REQUESTSTATE, CMD_STOPPROC, CMD_REQUESTSTATE,
                                                    CMD_FINISHSTATE, CMD_REQUESTSTATE}));
  EXPECT_EQ(record.eMeasurementMode, eMmBasic);
  EXPECT_EQ(record.eMeasurementState, eMsBasic);
  // The next start switches continuous measurement on again.
  EXPECT_EQ(m_Device->GetContinuousState(), 1u);
}

TEST_F(TessinDeviceTest, TurnDeviceToBasicAbortsARunningProcedure) {
  Open();
  // Sub-state 32 is a running measurement. It needs an abort first, and from there takes the same
  // stop and finish steps as a finished one.
  m_Sim.SetState({1, 32, 1});
  tDeviceState& record = m_Device->GetState();
  EXPECT_EQ(m_Device->TurnDeviceToBasic(record), 0);
  EXPECT_EQ(m_Sim.Commands(),
            (std::vector<uint8_t>{CMD_REQUESTSTATE, CMD_ABORTPROC, CMD_REQUESTSTATE, CMD_STOPPROC,
                                  CMD_REQUESTSTATE, CMD_FINISHSTATE, CMD_REQUESTSTATE}));
  // The finishing steps clear the abort mark again.
  EXPECT_FALSE(m_Device->IsAbortRequested());
}

TEST_F(TessinDeviceTest, TurnDeviceToBasicGivesUpAfterTenSteps) {
  Open();
  // A device that only moves between finished and idle.
  m_Sim.SetState({1, 48, 0});
  // Finishing now leads back to sub-state 48 instead of basic mode, so stop and finish alternate
  // without end and only the step limit can stop the loop.
  m_Sim.SetMove(CMD_FINISHSTATE, TMove{-1, 48});
  EXPECT_EQ(m_Device->TurnDeviceToBasic(m_Device->GetState()), eecGDI_STATE_CHANGE);
  size_t corrective = 0;
  for (uint8_t command : m_Sim.Commands()) {
    // State requests are left out of the count, since the limit of ten applies to the corrective
    // commands and not to all frames sent.
    corrective += command == CMD_REQUESTSTATE ? 0 : 1;
  }
  EXPECT_EQ(corrective, 10u);
}

TEST_F(TessinDeviceTest, RollBackOnlyAfterAnError) {
  Open();
  m_Sim.SetState({1, 48, 0});
  // 0x76 is a warning, so it counts like success: the call returns 0 and sends nothing, although
  // the device is not in basic mode.
  EXPECT_EQ(m_Device->RollBack(m_Device->GetState(), 0x76, "Caller", 0, __FILE__, __LINE__, "Step"), 0);
  EXPECT_EQ(m_Device->RollBack(m_Device->GetState(), 0, "Caller", 0, __FILE__, __LINE__, "Step"), 0);
  EXPECT_EQ(m_Sim.FrameCount(), 0u);

  // After an error: the state request's result, the device back in basic mode.
  m_Sim.SetState({1, 48, 0, 0x76});
  EXPECT_EQ(m_Device->RollBack(m_Device->GetState(), 0x62, "Caller", 0, __FILE__, __LINE__, "Step"), 0x76);
  EXPECT_EQ(m_Sim.State().mode, 0);
  EXPECT_TRUE(Contains(LogLines(), "Caller : Step failed with error <98 - eecOVERCURRENT"));
}

TEST_F(TessinDeviceTest, ValuesWithTheirMeasurementMask) {
  Open();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Bit 0x80 gives infinity and 773, 0x40 minus infinity and 774, and 0x20 marks a converged
  // value. A low bit, as in 0x21 or 0x22, overrides convergence and gives NaN. A caller that asks
  // for the value info gets the number itself on underflow, so 0x60 returns 12.5 with code 0.
  // While measuring, the code stays 0 but the value still turns infinite or NaN.
  const struct {
    const char* name;
    uint8_t mask;
    int16_t state;
    bool valueInfo;
    bool abort;
    DeviceErrorCode code;
    double value;
  } cases[] = {
      {"overflow", 0x80, eMsFinished, false, false, 773, inf},
      {"underflow", 0x40, eMsFinished, false, false, 774, -inf},
      {"underflow with value info, not converged", 0x40, eMsFinished, true, false, 775, 12.5},
      {"converged underflow with value info", 0x60, eMsFinished, true, false, 0, 12.5},
      {"not converged", 0x00, eMsFinished, false, false, 775, 12.5},
      {"converged", 0x20, eMsFinished, false, false, 0, 12.5},
      {"internal error", 0x21, eMsFinished, false, false, 769, nan},
      {"released too early", 0x22, eMsFinished, false, false, 772, nan},
      {"aborted", 0x22, eMsFinished, false, true, 771, nan},
      {"measuring ignores the range bits for the code", 0x40, eMsMeasuring, false, false, 0, -inf},
      {"measuring ignores convergence", 0x00, eMsMeasuring, false, false, 0, 12.5},
      {"measuring and aborted", 0x02, eMsMeasuring, false, false, 0, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_Sim.SetValue(12.5, c.mask, 0x31);
    // The mark lives in the device and would carry over into the next case. It alone separates 771
    // from 772 for the same mask 0x22.
    m_Device->SetAbortRequested(c.abort);
    tDeviceState record{eMmVoltageMeasurement, c.state, 0, 0};
    double value = 0;
    uint32_t info = 0;
    EXPECT_EQ(m_Device->GetValueGeneric(value, record, c.valueInfo ? &info : nullptr), c.code);
    // NaN is not equal to itself and needs its own check. The infinities compare equal and can go
    // through EXPECT_EQ.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << value;
    } else {
      EXPECT_EQ(value, c.value);
    }
    if (c.valueInfo) {
      EXPECT_EQ(info, 0x31u);
    }
  }

  // A device error in the reply: the value stays NaN.
  m_Sim.SetValue(12.5, 0x20, 0, 0x62);
  tDeviceState record{eMmVoltageMeasurement, eMsFinished, 0, 0};
  double value = 0;
  EXPECT_EQ(m_Device->GetValueGeneric(value, record, nullptr), 0x62);
  EXPECT_TRUE(std::isnan(value));
  // A refused command asks for the state.
  m_Sim.InjectFault(CMD_GETVALUE, CTessinSimulator::TFault{.errorCode = 0x59});
  // The count before the call is the index of the value request, so the command after it is the
  // follow-up. at() throws if there is none, which fails the test.
  const size_t before = m_Sim.FrameCount();
  EXPECT_EQ(m_Device->GetValueGeneric(value, record, nullptr), 0x59);
  EXPECT_EQ(m_Sim.Commands().at(before + 1), CMD_REQUESTSTATE);
}

TEST_F(TessinDeviceTest, SaeResistanceSafetyCheckValuesAndContinuousMeasurement) {
  Open();
  tDeviceState record{eMmVoltageMeasurement, eMsFinished, 0, 0};
  int32_t resistance = 0;
  // With this id, voltage mode has no such resistance: the call succeeds with -1 and sends
  // nothing. In diode mode the same call is refused with eecGDI_WRONG_MODE, also without a frame.
  m_Device->SetDeviceId(CTessinA_Device::kTessinId);
  EXPECT_EQ(m_Device->GetSaerValue(resistance, record), 0);
  EXPECT_EQ(resistance, -1);
  EXPECT_EQ(m_Sim.FrameCount(), 0u);
  record.eMeasurementMode = eMmDiodeMeasurement;
  EXPECT_EQ(m_Device->GetSaerValue(resistance, record), eecGDI_WRONG_MODE);
  EXPECT_EQ(m_Sim.FrameCount(), 0u);
  record.eMeasurementMode = eMmIsolationSAEJ1766Measurement;
  // For this id the word counts in tens, so 5 becomes 50.
  m_Sim.SetSaerWord(5);
  EXPECT_EQ(m_Device->GetSaerValue(resistance, record), 0);
  EXPECT_EQ(resistance, 50);
  EXPECT_EQ(m_Sim.Commands().back(), CMD_GETSAERVALUE);

  m_Device->SetDeviceId(CTessinA_Device::kTessinAId);
  record.eMeasurementMode = eMmVoltageMeasurement;
  // With the other id voltage mode is answered by the device, through the extended command. The
  // word 0xFFFF stands for no value and reads as -1, while 4 becomes 4000, a factor of 1000
  // instead of 10.
  m_Sim.SetSaerWord(0xFFFF);
  EXPECT_EQ(m_Device->GetSaerValue(resistance, record), 0);
  EXPECT_EQ(resistance, -1);
  m_Sim.SetSaerWord(4);
  EXPECT_EQ(m_Device->GetSaerValue(resistance, record), 0);
  EXPECT_EQ(resistance, 4000);
  EXPECT_EQ(m_Sim.Commands().back(), CMD_GETSAERVALUE_EX);

  // Not reaching the high voltage is a flag, not an error.
  bool reached = false;
  bool notReached = false;
  m_Sim.SetExtValue(1.5, 0.002, 0x20, 0x66);
  EXPECT_EQ(m_Device->QueryDeviceSafetyCheckValues(record, reached, notReached), 0);
  EXPECT_TRUE(notReached);
  EXPECT_TRUE(reached);
  reached = false;
  m_Sim.SetExtValue(2.5, 0.002, 0x20, 0);
  EXPECT_EQ(m_Device->QueryDeviceSafetyCheckValues(record, reached, notReached), 0);
  EXPECT_FALSE(reached);
  // The value 1.0 is lower than the 1.5 that counted as reached, but the overflow bit makes it
  // unusable, so the flag stays false and 773 is returned.
  m_Sim.SetExtValue(1.0, 0.002, 0x80, 0);
  EXPECT_EQ(m_Device->QueryDeviceSafetyCheckValues(record, reached, notReached), 773);
  EXPECT_FALSE(reached);

  // A refused switch reads as a refused internal resistance.
  m_Sim.SetReply(CMD_COUNTINUOUS_MEASUREMENT, {0x56});
  DeviceErrorCode accumulator = 0;
  // The refusal 0x56 comes back as 523, both as the return value and in the accumulator, and
  // leaves the continuous state at 128.
  EXPECT_EQ(m_Device->SetContinuousMeasurement(accumulator), 523);
  EXPECT_EQ(accumulator, 523);
  EXPECT_EQ(m_Device->GetContinuousState(), 128u);
  m_Sim.SetReply(CMD_COUNTINUOUS_MEASUREMENT, {0x00});
  // The accumulator is passed in and out, so it goes back to 0 before the second try. The state
  // 128 does not block that try: an accepted switch sets it to 3.
  accumulator = 0;
  EXPECT_EQ(m_Device->SetContinuousMeasurement(accumulator), 0);
  EXPECT_EQ(m_Device->GetContinuousState(), 3u);
}

TEST_F(TessinDeviceTest, PrepareModeAndStartProcedure) {
  Open();
  tDeviceState& record = m_Device->GetState();
  // Both values are set to leftovers of an earlier run, so the checks below prove that PrepareMode
  // clears them.
  m_Device->SetAbortRequested(true);
  m_Device->SetContinuousState(3);
  EXPECT_EQ(m_Device->PrepareMode(record, eTdmVoltage, false), 0);
  EXPECT_FALSE(m_Device->IsAbortRequested());
  EXPECT_EQ(m_Device->GetContinuousState(), 0u);
  // The last byte is taken from the frame itself, so this pins the length of six and the first
  // five bytes only.
  EXPECT_EQ(m_Sim.Frames().at(0),
            (std::vector<uint8_t>{0x86, 0x01, 0x00, 0x01, 0x01, m_Sim.Frames()[0].back()}));
  EXPECT_EQ(record.eMeasurementMode, eMmVoltageMeasurement);
  EXPECT_EQ(record.eMeasurementState, eMsIdle);

  // The device is prepared for voltage, so naming another mode is refused. eMmBasic names no
  // particular mode, and the start further down accepts the prepared one.
  EXPECT_EQ(m_Device->StartProcedure(record, eMmDiodeMeasurement, false), eecGDI_WRONG_MODE);
  // A requested continuous measurement is switched on before the start.
  m_Device->SetContinuousState(1);
  EXPECT_EQ(m_Device->StartProcedure(record, eMmBasic, true), 0);
  EXPECT_EQ(record.eMeasurementState, eMsWaitForButtonPress1);
  // Kept in a local because both iterators of the slice must come from the same vector. Only the
  // last four commands are compared, as preparing and the refused start have already sent others.
  const auto commands = m_Sim.Commands();
  EXPECT_EQ(
      std::vector<uint8_t>(commands.end() - 4, commands.end()),
      (std::vector<uint8_t>{CMD_REQUESTSTATE, CMD_COUNTINUOUS_MEASUREMENT, CMD_STARTPROC, CMD_REQUESTSTATE}));
  EXPECT_EQ(m_Device->GetContinuousState(), 3u);

  // Basic mode is no prepared mode.
  m_Sim.SetState({0, 0, 0});
  EXPECT_EQ(m_Device->StartProcedure(record, eMmBasic, true), eecGDI_WRONG_MODE);
}

TEST_F(TessinDeviceTest, WaitWhileStateTimesOutAfterFifteenSecondsOfAdapterTime) {
  // The parent only starts this same test again in a child process and checks its exit code.
  // Moving the clock there cannot disturb the tests that run here.
  if (!gditest::IsChild()) {
    // The adapter's clock is put forward in a process of its own, where it
    // runs at its real pace: every reply keeps its full time-out.
    EXPECT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=1"}), 0);
    return;
  }
  Open();
  m_Sim.SetState({1, 24, 0});
  // Read before the wait starts, so the difference at the end covers the whole of it.
  const uint32_t start = GetPA().os_clock();
  // The async policy gives the wait its own thread at once. A deferred call would run only inside
  // get(), and no state request would arrive before that. If the ASSERT below leaves the test
  // early, the future's destructor still waits for the thread, so the device is not deleted under
  // it.
  std::future<DeviceErrorCode> wait = std::async(std::launch::async, [this] {
    return m_Device->WaitWhileState(m_Device->GetState(), eMsWaitForButtonPress1, false, 15, 200, false);
  });
  // It goes on asking while the device waits for the button; then fifteen
  // seconds pass on the adapter's clock at once.
  ASSERT_TRUE(m_Sim.WaitForCommand(CMD_REQUESTSTATE, 2, std::chrono::seconds(60)));
  EXPECT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  pa_testAdvanceClock(15000);
  EXPECT_EQ(wait.get(), eecGDI_TIMEOUT);
  // The clock counts microseconds while pa_testAdvanceClock takes milliseconds, so 15000 there is
  // 15000000 here. The unsigned difference stays right if the clock wraps in between.
  EXPECT_GE(static_cast<uint32_t>(GetPA().os_clock() - start), 15000000u);
  EXPECT_GE(m_Sim.FrameCount(), 2u);
}

TEST_F(TessinDeviceTest, IsConnectedWithoutAnOpenPortSendsNothing) {
  bool connected = true;
  // All fields start at 1 so that the reset to basic mode and no error can be seen. A closed port
  // is reported by the flag alone, not as an error.
  tDeviceState state{1, 1, 1, 1};
  EXPECT_EQ(m_Device->IsConnected(connected, state, &m_Task, &m_Record), 0);
  EXPECT_FALSE(connected);
  EXPECT_EQ(state.eLastError, eErNoError);
  EXPECT_EQ(state.eMeasurementMode, eMmBasic);
  EXPECT_EQ(state.eMeasurementState, eMsBasic);
  EXPECT_EQ(m_Sim.FrameCount(), 0u);

  Open();
  m_Sim.SetState({1, 32, 1});
  EXPECT_EQ(m_Device->IsConnected(connected, state, &m_Task, &m_Record), 0);
  EXPECT_TRUE(connected);
  EXPECT_EQ(StateText(state), "1 (eMmVoltageMeasurement)/1 (eMsMeasuring)/0 (eErNoError)/1 (eBsPressed)");
  EXPECT_EQ(m_Device->GetDCDDeviceState(state, &m_Task, &m_Record), 0);
  // The two calls together cost two frames, and the closed-port call before them added none.
  EXPECT_EQ(m_Sim.FrameCount(), 2u);

  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "[GENERI] : [TRACE] : TessinA_Device.cpp"));
  EXPECT_TRUE(Contains(lines, "-->> CTessinA_Device::IsConnected"));
  EXPECT_TRUE(Contains(lines, "<<-- CTessinA_Device::GetDCDDeviceState (OK)"));
}

TEST_F(TessinDeviceTest, PortLookupAndFlashing) {
  const gditest::CEnvVarScope port("GDI_TESSIN_PORT", "5");
  CCommTask task{GDI_Execute_Call};
  // A number other than 0 is taken as already known: it stays 3 although the variable says 5, and
  // the extension is not loaded at all.
  uint8_t number = 3;
  EXPECT_EQ(m_Device->GetTessinPortNumber(number, &task, &m_Record), 0);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(m_Device->GetPortConnection().GetConnectionNameFunction(), 0u);
  EXPECT_FALSE(Contains(LogLines(), "zuv_tessin_paext_433"));

  // Zero asks for the lookup. The extension is loaded, asked and concluded within the call, yet
  // the function addresses it supplied stay set afterwards.
  number = 0;
  EXPECT_EQ(m_Device->GetTessinPortNumber(number, &task, &m_Record), 0);
  EXPECT_EQ(number, 5);
  EXPECT_NE(m_Device->GetPortConnection().GetConnectionNameFunction(), 0u);
  EXPECT_NE(m_Device->GetPortConnection().GetFlashFunction(), 0u);
  // Closed and concluded again.
  EXPECT_FALSE(m_Device->GetPortConnection().IsOpened());
  EXPECT_LE(m_Device->GetPortConnection().GetExtensionId(), 0);
  PA_TEST_LIVE_HANDLES now{};
  ASSERT_EQ(pa_testLiveHandles(&now), 0);
  EXPECT_EQ(now.interfaces, m_Handles.interfaces);
  EXPECT_TRUE(Contains(LogLines(),
                       "CPortConnection::InitiateTessinExtension : InitiateExtension "
                       "<zuv_tessin_paext_433::SYSTEM> successful finished."));

  // A port number the extension cannot give fails the lookup.
  const gditest::CEnvVarScope none("GDI_TESSIN_PORT", "0");
  number = 0;
  EXPECT_NE(m_Device->GetTessinPortNumber(number, &task, &m_Record), 0);
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(m_Device->GetPortConnection().IsOpened());

  const std::string log = m_Dir.File("flasher.log");
  const gditest::CEnvVarScope flasher("GDI_FLASHER", TESSINA_TEST_FLASHER);
  const gditest::CEnvVarScope flasherLog("GDI_TEST_FLASHER_LOG", log.c_str());
  // The failed lookup ran on the other task, so flashing starts with a fresh one.
  CCommTask flash{GDI_Execute_Call};
  EXPECT_EQ(m_Device->StartFlashProgram(CTessinA_Device::kTessinAId, 0x0410, &flash, &m_Record), 0);
  // The flasher logs the version and a digit for the model: 2 for kTessinAId and, in the second
  // run, 1 for kTessinId.
  EXPECT_EQ(gditest::ReadLines(log), (std::vector<std::string>{"0x0410", "2"}));
  // The flasher still writes its two lines before it exits with 1. The log therefore grows to four
  // lines while the call reports a failure.
  const gditest::CEnvVarScope refuse("GDI_TEST_FLASHER_ACTION", "exit 1");
  EXPECT_NE(m_Device->StartFlashProgram(CTessinA_Device::kTessinId, 0x040E, &flash, &m_Record), 0);
  EXPECT_EQ(gditest::ReadLines(log), (std::vector<std::string>{"0x0410", "2", "0x040e", "1"}));
  EXPECT_FALSE(m_Device->GetPortConnection().IsOpened());
}

}  // namespace
