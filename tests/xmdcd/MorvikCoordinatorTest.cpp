// The Morvik driver library loaded by the coordinator with its device
// description against the simulated module on loopback: the connection of
// module xm, the device's sockets and init, a voltage channel on "URDI" and
// its single value, and a data stream whose measurement cycles reach the
// workspace's information report callback, each value passing through the
// coordinator's objects built from the description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EnvVarScope.h"
#include "MorvikSimulator.h"
#include "TestFiles.h"
#include "XmCycleSink.h"

namespace {

using namespace xmdcd;

// The connection to the simulated module on its loopback port.
int16_t ConnectToModule(CXmCoordinatorSession& session, const CMorvikSimulator& sim, GDIDeviceConnection*& connection,
                        GDIERROR& error) {
  const uint16_t port = sim.Port();
  unsigned char endpoint[6] = {127, 0, 0, 1, 0, 0};
  std::memcpy(endpoint + 4, &port, sizeof port);
  return session.Connect(endpoint, sizeof endpoint, connection, error);
}

TEST(MorvikCoordinatorTest, TheCoordinatorDrivesTheModuleThroughTheDescription) {
  CMorvikSimulator sim;
  ASSERT_TRUE(sim.Start());
  sim.SetSensorWord(18, 1);  // the URDI input ready
  gditest::CTempDir dir{"gdi_morvik_dcd_"};
  gditest::CEnvVarScope logDir{"GDI_LOG_DIR", dir.Path().c_str()};

  CXmCoordinatorSession session;
  GDIERROR error{};
  ASSERT_EQ(session.Load(MORVIK_DCD_FILE, MORVIK_DRIVER, error), 0) << error.szText;
  GDIDeviceConnection* connection = nullptr;
  ASSERT_EQ(ConnectToModule(session, sim, connection, error), 0) << error.szText;

  GDIDeviceFunction* device = session.Create(connection, "Device", "device");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(EnumValue(session.Read(device, "eDeviceState")), 0);
  EXPECT_EQ(Texts(session.Read(device, "seqSocketNames")),
            (std::vector<std::string>{"URDI", "DSO1", "DSO2", "KV", "SZ", "T/D-1", "T/D-2", "TZ"}));
  ASSERT_EQ(connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;

  // One logical connector on the URDI socket, named by its socket.
  const int16_t init = session.Execute(
      device, "init",
      [](GDIDataBaseType* connectors) {
        if (connectors->GDIDATAGetType() != gdidt_Sequence ||
            static_cast<GDIDataSequence*>(connectors)->GDIDATASetCurrentSize(1) != 0) {
          return false;
        }
        GDIDataBaseType* connector = Element(connectors, 0);
        GDIDataBaseType* names = Member(connector, {"socketNames"});
        return SetText(Member(connector, {"logicalName"}), "input") && names != nullptr &&
               static_cast<GDIDataSequence*>(names)->GDIDATASetCurrentSize(1) == 0 &&
               SetText(Element(names, 0), "URDI");
      },
      nullptr, error);
  ASSERT_EQ(init, 0) << error.szText;
  EXPECT_EQ(EnumValue(session.Read(device, "eDeviceState")), 1);
  GDIDataBaseType* connectors = session.Read(device, "seqLogicalConnectors");
  ASSERT_EQ(Count(connectors), 1u);
  EXPECT_EQ(Text(Member(Element(connectors, 0), {"name"})), "input");
  GDIDataBaseType* held = Member(Element(connectors, 0), {"sockets"});
  ASSERT_EQ(Count(held), 1u);
  EXPECT_EQ(Text(Member(Element(held, 0), {"socket"})), "URDI");

  // A voltage channel on it: the create parameter's 68 bytes.
  unsigned char createParam[68] = {};
  std::strcpy(reinterpret_cast<char*>(createParam), "u1");
  std::strcpy(reinterpret_cast<char*>(createParam) + 33, "input");
  GDIDeviceFunction* channel = session.Create(connection, "Channel", "u1", createParam, sizeof createParam);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(Text(session.Read(channel, "name")), "u1");
  EXPECT_EQ(EnumValue(session.Read(channel, "eCoupling")), 2);  // DC

  ASSERT_EQ(session.Execute(channel, "prepareForSingleData", nullptr, error), 0) << error.szText;
  EXPECT_EQ(EnumValue(session.Read(channel, "eChannelState")), 2);
  sim.SetDmmValue(1.25);
  sim.SetRangeInUse(1);  // -2 V .. 2 V
  GDIDataBaseType* value = nullptr;
  ASSERT_EQ(session.Execute(channel, "getValue", &value, error), 0) << error.szText;
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(value->GDIDATAGetType(), gdidt_Union);
  GDIDataBaseType* quantity = nullptr;
  ASSERT_EQ(static_cast<GDIDataUnion*>(value)->GDIDATAGetSwitchType(quantity), 0);
  EXPECT_EQ(EnumValue(quantity), 0);  // VOLTAGE
  GDIDataBaseType* measured = Member(value, {"value"});
  ASSERT_NE(measured, nullptr);
  ASSERT_EQ(measured->GDIDATAGetType(), gdidt_Double);
  EXPECT_DOUBLE_EQ(static_cast<GDIDataDouble*>(measured)->GDIDATAGetDoubleValue(), 1.25);
  ASSERT_EQ(session.Execute(channel, "finish", nullptr, error), 0) << error.szText;
  EXPECT_EQ(EnumValue(session.Read(channel, "eChannelState")), 0);
  session.Close();
}

// A module that cannot be reached: the connection fails with the driver's
// error (-1008), whose record the application can describe.
TEST(MorvikCoordinatorTest, AnUnreachableModuleFailsWithADescribedError) {
  uint16_t port = 0;
  {
    CMorvikSimulator gone;
    ASSERT_TRUE(gone.Start());
    port = gone.Port();
  }
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  gditest::CEnvVarScope refused{"GDI_MORVIK_ENDPOINT", endpoint.c_str()};
  gditest::CTempDir dir{"gdi_morvik_refused_"};
  gditest::CEnvVarScope logDir{"GDI_LOG_DIR", dir.Path().c_str()};

  CXmCoordinatorSession session;
  GDIERROR error{};
  ASSERT_EQ(session.Load(MORVIK_DCD_FILE, MORVIK_DRIVER, error), 0) << error.szText;
  unsigned char factory[6] = {};
  GDIDeviceConnection* connection = nullptr;
  error = GDIERROR{};
  EXPECT_EQ(session.Connect(factory, sizeof factory, connection, error), -1008);
  EXPECT_EQ(connection, nullptr);
  // The failed open of the module's connection (GDIERROR_RUN_IOERR_OPEN),
  // with its text.
  EXPECT_EQ(error.Returncode, -1);
  EXPECT_EQ(error.iQual, 1);
  EXPECT_EQ(error.iGrade, 5);
  EXPECT_EQ(error.iCode, 0);
  EXPECT_NE(std::string(error.szText).find("GDIERROR_RUN_IOERR_OPEN"), std::string::npos) << error.szText;
  GDIDITERRORPARAMETER parameter{};
  parameter.iQual = error.iQual;
  parameter.iGrade = error.iGrade;
  parameter.iCode = error.iCode;
  GDIERROR described{};
  ASSERT_EQ(session.WorkSpace()->GDICOGetGDIError(parameter, &described), 0);
  EXPECT_STREQ(described.szText, error.szText);
  session.Close();
}

// Device init with one logical connector on one socket.
int16_t Init(CXmCoordinatorSession& session, GDIDeviceFunction* device, const char* name, const char* socket,
             GDIERROR& error) {
  return session.Execute(
      device, "init",
      [&](GDIDataBaseType* connectors) {
        if (connectors->GDIDATAGetType() != gdidt_Sequence ||
            static_cast<GDIDataSequence*>(connectors)->GDIDATASetCurrentSize(1) != 0) {
          return false;
        }
        GDIDataBaseType* connector = Element(connectors, 0);
        GDIDataBaseType* names = Member(connector, {"socketNames"});
        return SetText(Member(connector, {"logicalName"}), name) && names != nullptr &&
               static_cast<GDIDataSequence*>(names)->GDIDATASetCurrentSize(1) == 0 &&
               SetText(Element(names, 0), socket);
      },
      nullptr, error);
}

// A voltage channel on DSO1 streams the packets the module sends after the
// start, blocks of 1000 values at 1000 Hz; each reaches the application as
// a measurementCycle report on a thread of the coordinator. The reports
// are switched on for measurementCycle alone (member 11) or for every
// attribute of the channel (member 0).
class MorvikCoordinatorStreamTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MorvikCoordinatorStreamTest, ADataStreamOnDso1ReachesTheInformationReportCallback) {
  constexpr uint32_t kValues = 1000;
  constexpr size_t kCycles = 3;
  CMorvikSimulator sim;
  ASSERT_TRUE(sim.Start());
  sim.SetSensorWord(7, 1);  // a probe on DSO1
  CMorvikSimulator::Scope scope;
  scope.rangeCode = 4;  // ±16 V
  scope.count = kValues;
  scope.packets = kCycles;
  sim.SetScope(scope);
  gditest::CTempDir dir{"gdi_morvik_stream_"};
  gditest::CEnvVarScope logDir{"GDI_LOG_DIR", dir.Path().c_str()};

  CCycleSink sink;
  CSinkRegistration registration(sink);
  CXmCoordinatorSession session;
  GDIERROR error{};
  ASSERT_EQ(session.Load(MORVIK_DCD_FILE, MORVIK_DRIVER, error, &OnInformationReport), 0) << error.szText;
  GDIDeviceConnection* connection = nullptr;
  ASSERT_EQ(ConnectToModule(session, sim, connection, error), 0) << error.szText;
  GDIDeviceFunction* device = session.Create(connection, "Device", "device");
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;
  ASSERT_EQ(Init(session, device, "probe", "DSO1", error), 0) << error.szText;

  GDIDeviceFunction* channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(StreamScopeCycles(session, connection, "probe", GetParam(), kValues, kCycles, sink, channel));
  const std::vector<TCycle> cycles = sink.Cycles();
  ASSERT_EQ(cycles.size(), kCycles);
  for (size_t i = 0; i < cycles.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(cycles[i].thread, std::this_thread::get_id());
    EXPECT_EQ(cycles[i].sequenceNumber, i + 1);
    EXPECT_EQ(cycles[i].count, kValues);
    // The simulated module's raw 2048 is the middle of the range.
    for (double v : cycles[i].values) ASSERT_EQ(v, 0.0);
  }
  session.Close();
}

INSTANTIATE_TEST_SUITE_P(Members, MorvikCoordinatorStreamTest, ::testing::Values(uint32_t{11}, uint32_t{0}),
                         [](const auto& info) { return "Member" + std::to_string(info.param); });

}  // namespace
