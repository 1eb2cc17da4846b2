// The HVMT objects in process: the virtual device and its function object
// made through their hooks on a device whose serial line is the simulated
// tester's terminal, the function object's answers, the record printers,
// the skeleton log of an operation's output, and concluding a device whose
// mutex another thread holds.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "EnvVarScope.h"
#include "ID2000_Device.h"
#include "LogCtrl.h"
#include "PaTestControl.h"
#include "TessinSimulator.h"
#include "TestFiles.h"
#include "VD2000_HVMT.h"

namespace {

// Builds the device, the HVMT virtual device and its function object by calling their create hooks
// directly, with no driver library or coordinator between. SetUp creates them in that order, each
// on top of the one before, and TearDown deletes them in reverse and compares the live handles
// with the count taken at the start. The tests then ask the function object for its members,
// execute operations through hand-filled CCommTask objects and read the process-wide log. Creating
// the objects does not open the serial line; tests that need it call OpenSerialLine, and
// CreateFunction must precede Execute. This port number has to match the GDI_COM5 variable set in
// SetUp.
constexpr uint8_t kPort = 5;
// The test supplies the handle itself, where the driver's Initiate would hand one out.
constexpr uint32_t kVDHandle = 0x56440077;

class HvmtObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Sim.Start());
    m_Com.emplace("GDI_COM5", m_Sim.TerminalPath().c_str());
    // Counted before CreateDevice, so what the device opens must be gone again when TearDown
    // counts.
    ASSERT_EQ(pa_testLiveHandles(&m_Handles), 0);
    HvmtInitData init{kPort};
    CDevice* device = nullptr;
    ASSERT_EQ(CTessinA_Device::CreateDevice(false, &init, 2000, "Tessin[A]:COM5", &device, &m_Task, &m_Record), 0);
    m_Device = static_cast<CTessinA_Device*>(device);
    CVD* vd = nullptr;
    ASSERT_EQ(CVD2000_HVMT::CreateVD(false, &init, device, kVDHandle, &vd, &m_Task, &m_Record), 0);
    m_VD = static_cast<CVD2000_HVMT*>(vd);
    ASSERT_EQ(m_VD->Initiate(&init, &m_Task, &m_Record), 0);
    m_VD->Enable();
    // Sets the phase directly, in place of the transition operations of a control VD, before the
    // function object is created.
    m_VD->SetPhaseForTest(PREPARATION);
    CFuncObject* object = nullptr;
    ASSERT_EQ(m_VD->_CreateFuncObject(2100, nullptr, false, &object, &m_Task, &m_Record), 0);
    // The cast gives null for an object of another type, which the next line turns into a failure.
    m_Function = dynamic_cast<CID2000_Device*>(object);
    ASSERT_NE(m_Function, nullptr);
  }

  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so these pointers can still be
    // null.
    if (m_Function != nullptr) {
      // The delete hook takes the address of a base-class pointer and sets it to null, so it gets
      // a local copy instead of m_Function.
      CFuncObject* object = m_Function;
      EXPECT_EQ(m_VD->_DeleteFuncObject(2100, &object, &m_Task, &m_Record), 0);
      EXPECT_EQ(object, nullptr);
    }
    if (m_VD != nullptr) {
      // Closes the line by force before the virtual device and then the device are deleted,
      // whatever the test left open.
      m_Device->ConcludeDevice(&m_Task, nullptr, true);
      CVD* vd = m_VD;
      EXPECT_EQ(CVD2000_HVMT::DeleteVD(false, &vd, &m_Task, &m_Record), 0);
    }
    CDevice* device = m_Device;
    EXPECT_EQ(CTessinA_Device::DeleteDevice(false, &device, &m_Task, &m_Record), 0);
    PA_TEST_LIVE_HANDLES after{};
    ASSERT_EQ(pa_testLiveHandles(&after), 0);
    EXPECT_EQ(after.interfaces, m_Handles.interfaces);
    EXPECT_EQ(after.connections, m_Handles.connections);
    EXPECT_EQ(after.mutexes, m_Handles.mutexes);
    // The log belongs to the process, not the fixture. Resetting it here also covers a test that
    // stopped early with the level raised.
    GetStdLog().SetLevel(0);
    GetStdLog().SetBuffer(false);
    ResetGDIError(&m_Record);
  }

  // Opens the terminal without the connect operation, so no identification or firmware check takes
  // place. A failed ASSERT leaves this helper alone, not the calling test.
  void OpenSerialLine() {
    CCommandConnection& serial = m_Device->GetCommandConnection();
    ASSERT_EQ(serial.InitiateSerialExtension(&m_Task, &m_Record), 0);
    ASSERT_EQ(serial.OpenSerialConnection(kPort, &m_Task, &m_Record), 0);
  }

  // Has to stay ahead of m_LogDir, whose initializer reads its path: members are initialized in
  // declaration order.
  gditest::CTempDir m_Dir{"gdi_tessina_objects_"};
  gditest::CEnvVarScope m_LogDir{"GDI_LOG_DIR", m_Dir.Path().c_str()};
  CTessinSimulator m_Sim;
  // Optional because the terminal's path is read after the simulator has started in SetUp.
  std::optional<gditest::CEnvVarScope> m_Com;
  PA_TEST_LIVE_HANDLES m_Handles{};
  CTessinA_Device* m_Device = nullptr;
  CVD2000_HVMT* m_VD = nullptr;
  CID2000_Device* m_Function = nullptr;
  CCommTask m_Task{GDI_Execute_Call};
  EXE_ERROR m_Record{};
};

TEST_F(HvmtObjectsTest, TheFunctionObjectAnswersForItsClassAndMembers) {
  EXPECT_EQ(m_VD->GetFuncObjectClass(0), 2100u);
  EXPECT_EQ(m_VD->GetFuncObjectClass(1), 0u);
  EXPECT_EQ(m_VD->GetVDType(), 1);
  EXPECT_EQ(static_cast<HvmtInitData*>(m_VD->GetVDInitData())->ucSerialPortNb, kPort);
  for (const uint32_t id : {2000u, 2101u, 0u}) {
    EXPECT_FALSE(m_Function->IsFunctionClass(id)) << id;
  }
  EXPECT_TRUE(m_Function->IsFunctionClass(2100));
  // Communication objects are numbered from 1, and there is one: 0 and 2 both give null.
  EXPECT_EQ(m_Function->GetCommObject(0), nullptr);
  EXPECT_EQ(m_Function->GetCommObject(2), nullptr);
  ASSERT_NE(m_Function->GetCommObject(1), nullptr);
  EXPECT_EQ(m_Function->GetCommObject(1)->GetName(), "Device::tDeviceState");
  EXPECT_EQ(m_Function->GetFlagA(), 1);
  EXPECT_EQ(m_Function->GetFlagB(), 1);
  EXPECT_EQ(CID2000_Device::kOperationCount, 32);
  EXPECT_EQ(m_Function->GetCountA(), CID2000_Device::kOperationCount);
  EXPECT_EQ(m_Function->GetCountB(), CID2000_Device::kOperationCount);
  // IDs in the gaps between operations, and the round 2300, must give null and not a neighbouring
  // operation.
  for (const uint32_t id : {2105u, 2201u, 2203u, 2204u, 2300u}) {
    EXPECT_EQ(m_Function->GetOperation(id), nullptr) << id;
  }
  uint32_t previous = 0;
  for (int32_t i = 0; i < CID2000_Device::kOperationCount; ++i) {
    CID2100_Operation* operation = m_Function->GetOperationAt(i);
    // Strictly ascending IDs also rule out duplicates. The lookup by ID below must then lead back
    // to the same object as the index.
    EXPECT_GT(operation->GetMemberId(), previous);
    previous = operation->GetMemberId();
    EXPECT_EQ(m_Function->GetOperation(previous), operation);
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(operation->GetName().rfind("Device::", 0), 0u) << operation->GetName();
  }
  EXPECT_EQ(m_Function->GetOperation(2301)->GetName(), "Device::connect");

  // A create parameter leaves every operation uncreated.
  int32_t parameter = 1;
  EXPECT_EQ(m_Function->CreateFunction(&parameter, &m_Task, &m_Record), GDIERROR_EXE_DE_DAT_ERR);
  CCommTask task{GDI_Execute_Call};
  // A valid output buffer is supplied, so the refusal comes from the uncreated operation and not
  // from missing output.
  uint8_t out[9] = {};
  task.m_ptDataRead = out;
  EXPECT_EQ(m_Function->Execute(2303, &task, &m_Record), GDIERROR_EXE_AE_OTHER);
  ResetGDIError(&m_Record);
}

TEST(HvmtRecordsTest, PrintersWriteOneFieldALine) {
  // 8 bytes of state, a 2-byte result and an 8-byte voltage without padding. The double therefore
  // starts at offset 10, which is why Store is used and not a cast pointer.
  uint8_t diode[18] = {};
  hvmt::Store(diode, 0, tDeviceState{9, eMsFinished, eErNoError, eBsReleased});
  hvmt::Store<int16_t>(diode, 8, 161);
  hvmt::Store(diode, 10, 12.5);
  EXPECT_EQ(hvmt::PrintRecord(THvmtRecord::kDiode, diode),
            "tDeviceState eMeasurementMode = 9 (\?\?\?)\n"
            " eMeasurementState = 3 (eMsFinished)\n"
            " eLastError = 0 (eErNoError)\n"
            " eButtonState = 0 (eBsReleased)\n"
            "\n"
            "eDiodeResult = 161 (eForwardBias)\n"
            "dVoltageValue12.5\n");

  uint8_t version[16] = {};
  hvmt::Store(version, 8, tVersion{0, 4, 16, 0});
  EXPECT_NE(hvmt::PrintRecord(THvmtRecord::kVersion, version).find("\n\ntVersion nMaster0\n nMajor4\n nMinor16\n "
                                                                  "nBuild0\n\n"),
            std::string::npos);

  uint8_t resistance[20] = {};
  // One third is printed with six significant digits, as a stream does by default.
  hvmt::Store(resistance, 8, 1.0 / 3.0);
  hvmt::Store<int32_t>(resistance, 16, -1);
  EXPECT_NE(hvmt::PrintRecord(THvmtRecord::kMeasurementResistance, resistance)
                .find("\ndMeasurementValue0.333333\niInternalResistance-1\n"),
            std::string::npos);

  uint8_t ident[264] = {};
  // Copies 7 characters without a terminator; the zeroed buffer supplies it.
  std::memcpy(ident + 8, "TessinA", 7);
  EXPECT_NE(hvmt::PrintRecord(THvmtRecord::kIdentification, ident).find("\nsDeviceIdentification\"TessinA\"\n"),
            std::string::npos);

  const struct {
    THvmtInput kind;
    // The same four bytes are read according to kind: all bits set print as -1 when signed and as
    // 4294967295 when unsigned.
    uint32_t raw;
    const char* text;
  } inputs[] = {
      {THvmtInput::kBool, 0, "false"},
      {THvmtInput::kBool, 2, "true"},
      {THvmtInput::kInt32, 0xFFFFFFFFu, "-1"},
      {THvmtInput::kUInt32, 0xFFFFFFFFu, "4294967295"},
  };
  for (const auto& c : inputs) {
    EXPECT_EQ(hvmt::PrintInput(c.kind, &c.raw), c.text);
  }
  // Each size is the 8-byte state plus the packed payload: 8 + 8 + 4 = 20 for a resistance, 8 + 2
  // + 8 = 18 for a diode, 8 + 1 = 9 for a connection.
  for (const auto& [kind, size] : {std::pair{THvmtRecord::kState, 8u}, {THvmtRecord::kMeasurement, 16u},
                                   {THvmtRecord::kMeasurementResistance, 20u}, {THvmtRecord::kDiode, 18u},
                                   {THvmtRecord::kVersion, 16u}, {THvmtRecord::kIdentification, 264u},
                                   {THvmtRecord::kConnection, 9u}}) {
    EXPECT_EQ(HvmtRecordSize(kind), size);
  }
}

TEST_F(HvmtObjectsTest, InputsAndOutputsGoToTheSkeletonLog) {
  OpenSerialLine();
  ASSERT_EQ(m_Function->CreateFunction(nullptr, &m_Task, &m_Record), 0);
  GetStdLog().SetLevel(4);
  GetStdLog().SetBuffer(true);
  // The log may already hold entries, so the search starts at this count.
  const uint32_t before = GetStdLog().GetEntryCount();

  CCommTask task{GDI_Execute_Call};
  uint8_t out[9] = {};
  task.m_ptDataRead = out;
  ASSERT_EQ(m_Function->Execute(2303, &task, &m_Record), 0);
  // The connected flag is the byte right after the 8-byte state.
  EXPECT_EQ(out[8], 1);

  const std::string expected =
      "\"tDeviceState eMeasurementMode = 0 (eMmBasic)\n"
      " eMeasurementState = -2 (eMsBasic)\n"
      " eLastError = 0 (eErNoError)\n"
      " eButtonState = 0 (eBsReleased)\n"
      "\n"
      "bConnected = true\"";
  bool found = false;
  for (uint32_t i = before; i < GetStdLog().GetEntryCount(); ++i) {
    const std::string& line = GetStdLog().GetEntry(i).line;
    if (line.find(expected) != std::string::npos) {
      found = true;
      // The operation's name must stand in the same entry as its output, not merely somewhere in
      // the log.
      EXPECT_NE(line.find("Device::isConnected"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(found);

  // An input value goes to the log in Prepare.
  for (const auto& [input, text] : {std::pair{uint8_t{0}, "\"false\""}, {uint8_t{2}, "\"true\""}}) {
    // Puts the tester into voltage mode, idle, without running the prepare operation first.
    m_Sim.SetState(CTessinSimulator::TDeviceState{1, 0, 0});
    CCommTask convergence{GDI_Execute_Call};
    // The loop's binding is const, so the task is given the address of a modifiable copy.
    uint8_t setting = input;
    uint8_t state[8] = {};
    // The write pointer carries the operation's input and the read pointer receives its result.
    convergence.m_ptDataWrite = &setting;
    convergence.m_ptDataRead = state;
    const uint32_t first = GetStdLog().GetEntryCount();
    ASSERT_EQ(m_Function->Execute(2104, &convergence, &m_Record), 0);
    bool logged = false;
    for (uint32_t i = first; i < GetStdLog().GetEntryCount(); ++i) {
      const std::string& line = GetStdLog().GetEntry(i).line;
      logged = logged || (line.find("Device::setConvergenceMode") != std::string::npos &&
                          line.find(text) != std::string::npos);
    }
    EXPECT_TRUE(logged) << text;
  }

  // Without the log nothing of the record is written.
  GetStdLog().SetLevel(0);
  GetStdLog().SetBuffer(false);
  // Taken after the log is switched off; the call below succeeds as before, yet the count must not
  // move.
  const uint32_t quiet = GetStdLog().GetEntryCount();
  ASSERT_EQ(m_Function->Execute(2303, &task, &m_Record), 0);
  EXPECT_EQ(GetStdLog().GetEntryCount(), quiet);
  ASSERT_EQ(m_Function->DeleteFunction(&m_Task, &m_Record), 0);
}

TEST_F(HvmtObjectsTest, ConcludeWhileAnotherThreadHoldsTheDeviceMutex) {
  // The parent starts this same test in a child process and returns; the child takes the path
  // below with the scaled clock.
  if (!gditest::IsChild()) {
    // The mutex's 10 s pass in 100 ms.
    EXPECT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=100"}), 0);
    return;
  }
  OpenSerialLine();
  // The first promise reports that the mutex is taken, the second tells the holder to let go, so
  // no step depends on sleeping.
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    CGDIMutexLock lock(m_Device->GetMutex());
    held.set_value();
    release.get_future().wait();
  });
  // Without this wait, ConcludeDevice could get the mutex before the holder does and succeed.
  held.get_future().wait();

  CCommTask task{GDI_Conclude_Call};
  EXE_ERROR record{};
  // With false as its last argument the call gives up when the mutex stays taken, and leaves the
  // connection open.
  const int16_t refused = m_Device->ConcludeDevice(&task, &record, false);
  EXPECT_NE(refused, 0);
  EXPECT_EQ(refused, task.GetCode());
  EXPECT_GT(m_Device->GetCommandConnection().GetConnectionId(), 0);  // untouched
  ResetGDIError(&record);

  CCommTask abort{GDI_Abort_Call};
  // With true it goes through although the holder still has the mutex, and closes both the
  // connection and the extension.
  EXPECT_EQ(m_Device->ConcludeDevice(&abort, &record, true), 0);
  EXPECT_LE(m_Device->GetCommandConnection().GetConnectionId(), 0);
  EXPECT_LE(m_Device->GetCommandConnection().GetExtensionId(), 0);
  // Released after the checks, so the forced call met a held mutex. The join must follow, since
  // destroying a joinable std::thread ends the process.
  release.set_value();
  holder.join();
  ResetGDIError(&record);
}

}  // namespace
