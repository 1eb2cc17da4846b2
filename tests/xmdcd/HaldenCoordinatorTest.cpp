// The Halden driver library loaded by the coordinator with its device
// description, in the driver's own simulation and on the simulated
// instrument that GDI_USB_BACKEND plugs into the adapter: the connection of
// module xm, the device's sockets, init with logical connectors in the form
// the device hands them out, and a capability query, each value passing
// through the coordinator's objects built from the description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EnvVarScope.h"
#include "TestFiles.h"
#include "XmCoordinatorSession.h"

namespace {

using namespace xmdcd;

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

  // One logical connector per socket, each named like its socket.
  const std::vector<std::string> connectors = {"URDI", "DSO1", "SZ"};
  const int16_t init = session.Execute(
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
  ASSERT_EQ(init, 0) << error.szText;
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

INSTANTIATE_TEST_SUITE_P(Modes, HaldenCoordinatorTest, ::testing::Values(uint8_t{0xFF}, uint8_t{0}),
                         [](const auto& info) { return info.param == 0xFF ? "Simulation" : "Usb"; });

}  // namespace
