// The TessinA driver library loaded as the coordinator loads it: its
// exports, the HVMT virtual device and its function object, and connect
// with the firmware check against the simulated tester.
#include "HvmtHarness.h"

namespace {

using namespace hvmt_test;

// Drives the loaded driver library through the fixture's m_Driver and judges it from two sides:
// the codes and records it returns, and the frames and flash requests the simulator saw. Each test
// puts its operations between Open, which creates the control VD, the HVMT VD and as a rule the
// function object, and Close, which walks the transitions back and deletes them. Operation
// failures such as a refused connect arrive in eLastError while Execute still returns 0; malformed
// requests are refused by the entry point itself. The simulator outlives each Open and Close pair,
// so tests that open repeatedly set its state anew.
TEST_F(HvmtDriverTest, LoadingInitiationAndTheFunctionObjectClass) {
  std::vector<std::string> exported = ExportedSymbols(TESSINA_DRIVER);
  // The comparison depends on order, so kEntryPoints has to be listed in ascending order.
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, std::vector<std::string>(std::begin(CDriverHarness::kEntryPoints),
                                               std::end(CDriverHarness::kEntryPoints)));

  Record r;
  // The baseline is read after SetUp has loaded and attached the library, so a difference can come
  // from the refused Initiate alone.
  PA_TEST_LIVE_HANDLES loaded{};
  ASSERT_EQ(pa_testLiveHandles(&loaded), 0);
  // Starts at a value other than 0, so the check below shows that a refused Initiate still writes
  // the handle.
  uint32_t refused = 7;
  EXPECT_TRUE(Refused(m_Driver.Initiate(2000, &refused, nullptr, 0, &r), r, GDIERROR_EXE_DE_DAT_ERR));
  EXPECT_EQ(refused, 0u);
  PA_TEST_LIVE_HANDLES now{};
  ASSERT_EQ(pa_testLiveHandles(&now), 0);
  EXPECT_EQ(now.mutexes, loaded.mutexes);  // no device was made
  // Refused compares the record's fields, so one left filled could pass for the result of the next
  // call.
  r.Reset();

  Open(3, false);
  // One HVMT virtual device per device; the device of port 3 is taken.
  HvmtInitData same{3};
  EXPECT_TRUE(Refused(m_Driver.Initiate(2000, &refused, &same, 0, &r), r, GDIERROR_CALL_NOTAVA));
  r.Reset();
  // Another port is another device.
  HvmtInitData other{4};
  uint32_t second = 0;
  ASSERT_EQ(m_Driver.Initiate(2000, &second, &other, 0, &r), 0);
  EXPECT_EQ(m_Driver.Conclude(second, 0, &r), 0);

  uint32_t handle = 0;
  EXPECT_TRUE(Refused(m_Driver.CreateFuncObject(m_VD, 2101, nullptr, &handle, 0, &r), r,
                      GDIERROR_EXE_DE_FUNCID_UNDEF));
  r.Reset();
  // The class takes no create parameter: a non-null pointer is refused even with the right class
  // ID.
  int32_t parameter = 1;
  EXPECT_TRUE(Refused(m_Driver.CreateFuncObject(m_VD, 2100, &parameter, &handle, 0, &r), r,
                      GDIERROR_EXE_DE_DAT_ERR));
  r.Reset();
  // The handle goes into m_Function because Close deletes the function object through that member.
  ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 2100, nullptr, &m_Function, 0, &r), 0);

  GDI_IDENT_RECORD ident{};
  ASSERT_EQ(m_Driver.Identify(m_VD, &ident, 0, &r), 0);
  EXPECT_STREQ(ident.DriverName, "zuv_tessina_devdrv.HVMT");
  EXPECT_EQ(ident.DriverVersion, 0x01090402u);
  // Identify hands over strings that the caller releases, so this comes after the name has been
  // compared.
  os_free(ident.DriverName);
  os_free(ident.Factory);
  Close();
}

TEST_F(HvmtDriverTest, ConnectChecksTheFirmwareAndUpdatesItOnce) {
  const std::string missing = m_Dir.File("no-terminal");
  struct {
    const char* name;
    uint16_t deviceId;
    uint8_t major, minor;
    bool flashTaken;
    bool silent;
    bool noTerminal;
    int16_t error;
    const char* flashRequest;  // null: no update
    // Major version in the high byte, minor in the low one: 4.16 is 0x0410 and 4.15 is 0x040F.
    // Tessin 5.20 ends at 0x040E, so an update can also go down, to 4.14.
    uint16_t firmwareAfter;
  } cases[] = {
      {"TessinA 4.16", 0x3C52, 4, 16, true, false, false, eErNoError, nullptr, 0x0410},
      {"TessinA 4.15, update taken", 0x3C52, 4, 15, true, false, false, eErNoError, "flash 0x0410 2", 0x0410},
      {"TessinA 4.15, update refused", 0x3C52, 4, 15, false, false, false, eErVersionConflict, "flash 0x0410 2",
       0x040F},
      {"Tessin 4.14", 0x3C51, 4, 14, true, false, false, eErNoError, nullptr, 0x040E},
      {"Tessin 5.20", 0x3C51, 5, 20, true, false, false, eErNoError, "flash 0x040e 1", 0x040E},
      {"unknown device", 0x1234, 4, 16, true, false, false, eErVersionConflict, nullptr, 0x0410},
      {"silent", 0x3C52, 4, 16, true, true, false, eErTimeout, nullptr, 0x0410},
      {"no terminal", 0x3C52, 4, 16, true, false, true, eErrNotConnected, nullptr, 0x0410},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_Sim.SetDeviceId(c.deviceId);
    m_Sim.SetFirmware(c.major, c.minor);
    m_Sim.SetFlashTaken(c.flashTaken);
    m_Sim.SetSilent(c.silent);
    m_Sim.SetState(TSimState{});
    m_Sim.ClearFrames();
    // The request list grows over the cases, so each compares against its own start: the refused
    // update begins at 1 and must end at 2.
    const size_t requests = m_Control.Requests().size();
    // The optional lets one case alone redirect COM3, and keeps the redirection until the end of
    // the round, after Close.
    std::optional<gditest::CEnvVarScope> com3;
    if (c.noTerminal) com3.emplace("GDI_COM3", missing.c_str());
    Open(3);

    const tDeviceState state = RunState(2301);
    EXPECT_EQ(state.eLastError, c.error);
    const auto flashes = m_Control.Requests();
    if (c.flashRequest != nullptr) {
      ASSERT_EQ(flashes.size(), requests + 1);
      EXPECT_EQ(flashes.back(), c.flashRequest);
      // Two resets are expected whether the tester took the update or refused it.
      EXPECT_EQ(Count(CMD_RESET), 2u);
    } else {
      EXPECT_EQ(flashes.size(), requests);
    }
    EXPECT_EQ(m_Sim.Firmware(), c.firmwareAfter);
    if (c.error == eErNoError) {
      const auto commands = m_Sim.Commands();
      // Stops the test here if there are fewer than three commands, since end() - 3 would then
      // point before the list.
      ASSERT_GE(commands.size(), 3u);
      // Just the tail is compared, because a connect with an update has sent further commands
      // before it.
      EXPECT_EQ(std::vector<uint8_t>(commands.end() - 3, commands.end()),
                (std::vector<uint8_t>{CMD_RESET, CMD_REQUESTID, CMD_REQUESTSTATE}));
      EXPECT_TRUE(IsConnected());
    } else {
      // A failed connect leaves the port closed.
      EXPECT_FALSE(IsConnected());
    }
    // The next round sets this flag anyway; clearing it here lets Close run against a tester that
    // answers.
    m_Sim.SetSilent(false);
    Close();
  }
}

TEST_F(HvmtDriverTest, PortLookupOpenPortIdentificationAndDisconnect) {
  // Port 0: the number comes from the port scanner.
  const gditest::CEnvVarScope com5("GDI_COM5", m_Sim.TerminalPath().c_str());
  // COM3 leads nowhere, so a connect that used port 3 instead of the scanner's 5 could not
  // succeed.
  const gditest::CEnvVarScope com3("GDI_COM3", m_Dir.File("no-terminal").c_str());
  const gditest::CEnvVarScope scanner("GDI_TESSIN_PORT", "5");
  Open(0);
  EXPECT_EQ(RunState(2301).eLastError, eErNoError);
  EXPECT_TRUE(IsConnected());

  // An open port counts as connected: nothing goes over the line.
  const size_t frames = m_Sim.FrameCount();
  const tDeviceState again = RunState(2301);
  EXPECT_EQ(again.eLastError, eErNoError);
  EXPECT_EQ(m_Sim.FrameCount(), frames);

  // 8 bytes of tDeviceState followed by 256 for the text. Run fills the buffer with 0xEE first, so
  // the string comparison also proves the terminating zero was written.
  uint8_t ident[264];
  Run(2205, ident);
  EXPECT_STREQ(reinterpret_cast<const char*>(ident + 8), "TessinA");
  EXPECT_EQ(hvmt::Load<tDeviceState>(ident, 0).eLastError, eErNoError);

  // Disconnect during a measurement aborts it first; an abort the device
  // refuses does not fail the disconnect.
  for (const bool refuseAbort : {false, true}) {
    SCOPED_TRACE(refuseAbort);
    if (refuseAbort) {
      // The first round ended disconnected, so the second has to connect again before there is
      // anything to abort.
      EXPECT_EQ(RunState(2301).eLastError, eErNoError);
      m_Sim.SetReply(CMD_ABORTPROC, {0x59});
    }
    // Mode 1, state 32, button 1: a voltage measurement that is running with the button pressed.
    m_Sim.SetState(TSimState{1, 32, 1});
    m_Sim.ClearFrames();
    const tDeviceState state = RunState(2302);
    EXPECT_EQ(state.eLastError, eErNoError);
    const auto commands = m_Sim.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.at(1), CMD_ABORTPROC);
    EXPECT_FALSE(IsConnected());
  }
  Close();
}

TEST_F(HvmtDriverTest, FunctionObjectRequests) {
  Open(3);
  CreateAttribute();
  Record r;
  uint8_t out[264] = {};
  EXPECT_TRUE(Refused(m_Driver.Execute(m_VD, m_Function, 2105, nullptr, out, 0, &r), r, GDIERROR_EXE_AE_NO_OPID));
  r.Reset();
  // Operation 2301 takes no input, so a non-null pointer is refused. The next two calls are the
  // reverse: 2303 lacks its output buffer and 2102 its input value.
  uint8_t input[4] = {};
  EXPECT_TRUE(
      Refused(m_Driver.Execute(m_VD, m_Function, 2301, input, out, 0, &r), r, GDIERROR_EXE_DE_DAT_ERR));
  r.Reset();
  EXPECT_TRUE(
      Refused(m_Driver.Execute(m_VD, m_Function, 2303, nullptr, nullptr, 0, &r), r, GDIERROR_EXE_DE_DAT_ERR));
  r.Reset();
  EXPECT_TRUE(
      Refused(m_Driver.Execute(m_VD, m_Function, 2102, nullptr, out, 0, &r), r, GDIERROR_EXE_DE_DAT_ERR));
  r.Reset();
  // None of the values expected from the first Read is 1, so a Read that left a checked field
  // alone would show.
  tDeviceState state{1, 1, 1, 1};
  EXPECT_TRUE(Refused(m_Driver.Write(m_VD, m_Function, 1, &state, 0, &r), r, GDIERROR_EXE_AE_RO_OBJ));
  r.Reset();
  EXPECT_TRUE(Refused(m_Driver.Read(m_VD, m_Function, 2, &state, 0, &r), r, GDIERROR_EXE_AE_NO_FUNCMEM));
  r.Reset();

  // The attribute reads the device's record: not connected yet.
  ASSERT_EQ(m_Driver.Read(m_VD, m_Function, 1, &state, 0, &r), 0);
  EXPECT_EQ(state.eMeasurementMode, eMmBasic);
  EXPECT_EQ(state.eMeasurementState, eMsBasic);
  EXPECT_EQ(state.eLastError, eErrNotConnected);
  // Neither the refused requests nor the Read before connecting sent a frame.
  EXPECT_EQ(m_Sim.FrameCount(), 0u);

  EXPECT_EQ(RunState(2301).eLastError, eErNoError);
  m_Sim.SetState(TSimState{1, 32, 1});
  // No operation runs between SetState and this Read, so the new values show that reading the
  // attribute asks the connected tester.
  ASSERT_EQ(m_Driver.Read(m_VD, m_Function, 1, &state, 0, &r), 0);
  EXPECT_EQ(state.eMeasurementMode, eMmVoltageMeasurement);
  EXPECT_EQ(state.eMeasurementState, eMsMeasuring);
  EXPECT_EQ(state.eLastError, eErNoError);
  EXPECT_EQ(state.eButtonState, eBsPressed);
  // Back to the simulator's default state, so the disconnect finds no measurement to abort.
  m_Sim.SetState(TSimState{});
  EXPECT_EQ(RunState(2302).eLastError, eErNoError);
  Close();
}

}  // namespace
