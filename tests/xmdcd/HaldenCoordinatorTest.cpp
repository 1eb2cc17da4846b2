// The Halden driver library loaded by the coordinator with its device
// description, in the driver's own simulation and on the simulated
// instrument that GDI_USB_BACKEND plugs into the adapter: the connection of
// module xm, the device's sockets, init with logical connectors in the form
// the device hands them out, a capability query, and a data stream whose
// measurement cycles reach the workspace's information report callback,
// each value passing through the coordinator's objects built from the
// description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "EnvVarScope.h"
#include "TestFiles.h"
#include "XmCycleSink.h"

namespace {

using namespace xmdcd;

// Device init with one logical connector per socket, each named like its
// socket.
int16_t Init(CXmCoordinatorSession& session, GDIDeviceFunction* device, const std::vector<std::string>& connectors,
             GDIERROR& error) {
  return session.Execute(
      device, "init",
      [&](GDIDataBaseType* input) {
        if (input->GDIDATAGetType() != gdidt_Sequence ||
            static_cast<GDIDataSequence*>(input)->GDIDATASetCurrentSize(connectors.size()) != 0) {
          return false;
        }
        for (uint32_t i = 0; i < connectors.size(); ++i) {
          GDIDataBaseType* connector = Element(input, i);
          GDIDataBaseType* held = Member(connector, {"sockets"});
          if (!SetText(Member(connector, {"name"}), connectors[i].c_str()) || held == nullptr ||
              static_cast<GDIDataSequence*>(held)->GDIDATASetCurrentSize(1) != 0 ||
              !SetText(Member(Element(held, 0), {"socket"}), connectors[i].c_str())) {
            return false;
          }
        }
        return true;
      },
      nullptr, error);
}

// The mode byte of the connecting data.
class HaldenCoordinatorTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(HaldenCoordinatorTest, TheCoordinatorDrivesTheInstrumentThroughTheDescription) {
  gditest::CTempDir dir{"gdi_halden_dcd_"};
  gditest::CEnvVarScope logDir{"GDI_LOG_DIR", dir.Path().c_str()};
  gditest::CEnvVarScope backend{"GDI_USB_BACKEND", HALDEN_SIM_LIBRARY};

  CXmCoordinatorSession session;
  GDIERROR error{};
  ASSERT_EQ(session.Load(HALDEN_DCD_FILE, HALDEN_DRIVER, error), 0) << error.szText;
  const uint8_t mode = GetParam();
  GDIDeviceConnection* connection = nullptr;
  ASSERT_EQ(session.Connect(&mode, sizeof mode, connection, error), 0) << error.szText;

  GDIDeviceFunction* device = session.Create(connection, "Device", "device");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(EnumValue(session.Read(device, "eDeviceState")), 0);
  EXPECT_EQ(Texts(session.Read(device, "seqSocketNames")),
            (std::vector<std::string>{"URDI", "DSO1", "DSO2", "KV", "SZ", "T/D", "TZ"}));
  ASSERT_EQ(connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;

  const std::vector<std::string> connectors = {"URDI", "DSO1", "SZ"};
  ASSERT_EQ(Init(session, device, connectors, error), 0) << error.szText;
  EXPECT_EQ(EnumValue(session.Read(device, "eDeviceState")), 1);
  GDIDataBaseType* defined = session.Read(device, "seqLogicalConnectors");
  ASSERT_EQ(Count(defined), connectors.size());
  for (uint32_t i = 0; i < connectors.size(); ++i) {
    SCOPED_TRACE(connectors[i]);
    EXPECT_EQ(Text(Member(Element(defined, i), {"name"})), connectors[i]);
    GDIDataBaseType* held = Member(Element(defined, i), {"sockets"});
    ASSERT_EQ(Count(held), 1u);
    EXPECT_EQ(Text(Member(Element(held, 0), {"socket"})), connectors[i]);
  }

  // Voltage on URDI can be measured, temperature on DSO1 cannot.
  struct Capability {
    const char* connector;
    int16_t quantity;
    unsigned char capable;
  };
  for (const Capability& c : {Capability{"URDI", 0, 1}, Capability{"DSO1", 2, 0}}) {
    SCOPED_TRACE(c.connector);
    GDIDataBaseType* output = nullptr;
    const int16_t r = session.Execute(
        device, "getConnectorCapability",
        [&](GDIDataBaseType* query) {
          GDIDataBaseType* quantity = Member(query, {"quantity"});
          return SetText(Member(query, {"logicalConnector"}), c.connector) &&
                 quantity != nullptr && quantity->GDIDATAGetType() == gdidt_Enum &&
                 static_cast<GDIDataEnum*>(quantity)->GDIDATASetShortValue(c.quantity) == 0;
        },
        &output, error);
    ASSERT_EQ(r, 0) << error.szText;
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->GDIDATAGetType(), gdidt_Boolean);
    EXPECT_EQ(static_cast<GDIDataBoolean*>(output)->GDIDATAGetBooleanValue(), c.capable);
  }
  session.Close();
}

// A voltage channel on DSO1 streams blocks of 100 values at 1000 Hz; each
// block reaches the application as a measurementCycle report on a thread
// of the coordinator, until the stream is stopped. The reports are
// switched on for measurementCycle alone (member 11) or for every
// attribute of the channel (member 0). Parameters: the mode byte and the
// member.
class HaldenCoordinatorStreamTest : public ::testing::TestWithParam<std::tuple<uint8_t, uint32_t>> {};

TEST_P(HaldenCoordinatorStreamTest, ADataStreamOnDso1ReachesTheInformationReportCallback) {
  gditest::CTempDir dir{"gdi_halden_stream_"};
  gditest::CEnvVarScope logDir{"GDI_LOG_DIR", dir.Path().c_str()};
  gditest::CEnvVarScope backend{"GDI_USB_BACKEND", HALDEN_SIM_LIBRARY};
  constexpr uint32_t kValues = 100;
  constexpr size_t kCycles = 3;
  const auto [mode, member] = GetParam();

  CCycleSink sink;
  CSinkRegistration registration(sink);
  CXmCoordinatorSession session;
  GDIERROR error{};
  ASSERT_EQ(session.Load(HALDEN_DCD_FILE, HALDEN_DRIVER, error, &OnInformationReport), 0) << error.szText;
  GDIDeviceConnection* connection = nullptr;
  ASSERT_EQ(session.Connect(&mode, sizeof mode, connection, error), 0) << error.szText;
  GDIDeviceFunction* device = session.Create(connection, "Device", "device");
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;
  ASSERT_EQ(Init(session, device, {"DSO1"}, error), 0) << error.szText;

  GDIDeviceFunction* channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(StreamScopeCycles(session, connection, "DSO1", member, kValues, kCycles, sink, channel));
  // The range the stream ran in, chosen by the instrument.
  GDIDataBaseType* range = Member(session.Read(channel, "currentRangeAndResolution"), {"range"});
  const double lowest = Number(Member(range, {"minimum"}));
  const double highest = Number(Member(range, {"maximum"}));
  ASSERT_LT(lowest, highest);

  const std::vector<TCycle> cycles = sink.Cycles();
  for (size_t i = 0; i < cycles.size(); ++i) {
    SCOPED_TRACE(i);
    const TCycle& c = cycles[i];
    EXPECT_NE(c.thread, std::this_thread::get_id());
    if (i > 0) {
      EXPECT_GT(c.sequenceNumber, cycles[i - 1].sequenceNumber);
    }
    EXPECT_EQ(c.count, kValues);
    EXPECT_EQ(c.minimum, c.smallest);
    EXPECT_EQ(c.maximum, c.largest);
    EXPECT_LE(c.minimum, c.maximum);
    // The values lie in the range the stream ran in, except the noise
    // sample that the simulated sine carries once in 100000 values (its
    // counter runs on over the whole process), which may lie beyond it.
    const auto outside = std::count_if(c.values.begin(), c.values.end(),
                                       [&](double v) { return v < lowest || v > highest; });
    EXPECT_LE(outside, 1) << lowest << " .. " << highest << ": " << ::testing::PrintToString(c.values);
  }
  session.Close();
}

INSTANTIATE_TEST_SUITE_P(ModesAndMembers, HaldenCoordinatorStreamTest,
                         ::testing::Combine(::testing::Values(uint8_t{0xFF}, uint8_t{0}),
                                            ::testing::Values(uint32_t{11}, uint32_t{0})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == 0xFF ? "Simulation" : "Usb") + "Member" +
                                  std::to_string(std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Modes, HaldenCoordinatorTest, ::testing::Values(uint8_t{0xFF}, uint8_t{0}),
                         [](const auto& info) { return info.param == 0xFF ? "Simulation" : "Usb"; });

}  // namespace
