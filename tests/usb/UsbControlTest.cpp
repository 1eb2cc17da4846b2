// Control requests and configuration through the USB extension's control
// channel, answered by the simulated Halden instrument.
#include "UsbSimFixture.h"

namespace usbtest {
namespace {

class UsbControlTest : public UsbSimFixture {
 protected:
  void SetUp() override {
    // The base class comes first, as the open below needs the simulated bus it provides.
    UsbSimFixture::SetUp();
    m_control = Open(USB_TYPE_DEVICE, kHalden);
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with an
    // invalid connection.
    ASSERT_GT(m_control, 0);
  }

  // Takes the next status message and returns the 16 bits at its offset 2. A message of the wrong
  // length gives 0xFFFF, so no byte outside it is read and the caller's comparison fails too.
  uint16_t NextStatusBits(int16_t statusPipe) {
    std::vector<uint8_t> message;
    EXPECT_EQ(ReadStatus(statusPipe, message), PA_OK);
    EXPECT_EQ(message.size(), HALDEN_STATUS_MESSAGE);
    return message.size() == HALDEN_STATUS_MESSAGE ? Le16(message.data() + 2) : 0xFFFF;
  }

  // The endpoint is the full address with its direction bit, not the bare number: endpoint 3 IN is
  // 0x83. The request has no data stage, hence the null record.
  int16_t ClearHalt(uint16_t endpoint) {
    UsbControlRequest request{};
    request.RequestType = USB_REQUEST_STANDARD;
    request.Recipient = USB_RECIPIENT_ENDPOINT;
    request.Request = USB_REQ_CLEAR_FEATURE;
    request.Value = USB_FEATURE_ENDPOINT_HALT;
    request.Index = endpoint;
    return io_execute(m_control, LookUp(m_control, USB_FN_CTRL_HOST_TO_DEVICE), &request, nullptr, 0, 0,
                      30000);
  }

  int16_t SetConf(uint8_t configuration) {
    return io_execute(m_control, LookUp(m_control, USB_FN_SET_CONF), &configuration, nullptr, 0, 0, 30000);
  }

  int16_t m_control = 0;
};

TEST_F(UsbControlTest, TheStopRequestRaisesStopQueuedAndTheClearRequestTakesItBackWhenAcknowledged) {
  const int16_t status = OpenStatusPipe();
  ASSERT_GT(status, 0);
  EXPECT_EQ(VendorRequest(m_control, HALDEN_REQ_STOP, HALDEN_STOP_SET), PA_OK);
  EXPECT_EQ(NextStatusBits(status), HALDEN_STATUS_STOPQ);
  EXPECT_EQ(VendorRequest(m_control, HALDEN_REQ_STOP, HALDEN_STOP_CLEAR), PA_OK);
  EXPECT_EQ(NextStatusBits(status), 0);
  // One set and one clear were sent, and only the set counts as a stop request.
  EXPECT_EQ(m_halden.StopRequests(), 1u);

  const haldensim::TUsbRecord stop = m_halden.Records().at(0);
  EXPECT_EQ(stop.kind, haldensim::TUsbRecord::EKind::Control);
  EXPECT_EQ(stop.setup.requestType, 0xC0);  // device to host, vendor, device
  EXPECT_EQ(stop.setup.request, HALDEN_REQ_STOP);
  EXPECT_EQ(stop.setup.value, HALDEN_STOP_SET);
  EXPECT_EQ(stop.setup.length, 0);

  // Without the acknowledgement the clear request itself still succeeds, but the stop-queued bit
  // stays. Nothing changes, so no message is queued and the read at the end runs out its 20 ms.
  m_halden.SetStopAcknowledge(false);
  EXPECT_EQ(VendorRequest(m_control, HALDEN_REQ_STOP, HALDEN_STOP_SET), PA_OK);
  EXPECT_EQ(NextStatusBits(status), HALDEN_STATUS_STOPQ);
  EXPECT_EQ(VendorRequest(m_control, HALDEN_REQ_STOP, HALDEN_STOP_CLEAR), PA_OK);
  EXPECT_EQ(m_halden.StatusBits(), HALDEN_STATUS_STOPQ);
  std::vector<uint8_t> buffer(64);
  PA_IO_RESULT result{};
  EXPECT_EQ(io_read(status, buffer.data(), 64, &result, 0, 20), PA_ERR_TIMEOUT)
      << "no status change to report";
}

TEST_F(UsbControlTest, RequestsTheDeviceAnswersAndThoseItStalls) {
  // Distinctive values, so that the answers below can be traced to what was set here.
  m_halden.SetConfigStatus(0x21);
  m_halden.SetVersion({3, 1, 4, 1});
  // length is both the length in the setup and the size of the buffer offered. answer is compared
  // only for requests to the host.
  struct TCase {
    const char* what;
    bool toHost;
    uint32_t type;
    uint32_t recipient;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    int16_t code;
    std::vector<uint8_t> answer;
  };
  // The two error codes tell who refused: PA_ERR_HARDWARE stands for a request the device stalls,
  // PA_ERR_PARAMETER for a type or recipient that is no valid value.
  const TCase cases[] = {
      {"configuration status",
       true,
       USB_REQUEST_VENDOR,
       USB_RECIPIENT_DEVICE,
       HALDEN_REQ_CONFIG_STATUS,
       0,
       0,
       1,
       PA_OK,
       {0x21}},
      {"version",
       true,
       USB_REQUEST_VENDOR,
       USB_RECIPIENT_DEVICE,
       HALDEN_REQ_VERSION,
       0,
       0,
       4,
       PA_OK,
       {3, 1, 4, 1}},
      {"permit key",
       true,
       USB_REQUEST_VENDOR,
       USB_RECIPIENT_DEVICE,
       HALDEN_REQ_STOP,
       HALDEN_STOP_PERMIT_KEY,
       0,
       0,
       PA_OK,
       {}},
      {"unknown stop value",
       true,
       USB_REQUEST_VENDOR,
       USB_RECIPIENT_DEVICE,
       HALDEN_REQ_STOP,
       7,
       0,
       0,
       PA_ERR_HARDWARE,
       {}},
      {"unknown vendor request",
       true,
       USB_REQUEST_VENDOR,
       USB_RECIPIENT_DEVICE,
       9,
       0,
       0,
       0,
       PA_ERR_HARDWARE,
       {}},
      {"clear halt of the status endpoint",
       false,
       USB_REQUEST_STANDARD,
       USB_RECIPIENT_ENDPOINT,
       USB_REQ_CLEAR_FEATURE,
       USB_FEATURE_ENDPOINT_HALT,
       0x83,
       0,
       PA_OK,
       {}},
      {"clear halt of an endpoint it lacks",
       false,
       USB_REQUEST_STANDARD,
       USB_RECIPIENT_ENDPOINT,
       USB_REQ_CLEAR_FEATURE,
       USB_FEATURE_ENDPOINT_HALT,
       0x85,
       0,
       PA_ERR_HARDWARE,
       {}},
      {"reserved request type", true, 3, USB_RECIPIENT_DEVICE, 0, 0, 0, 0, PA_ERR_PARAMETER, {}},
      {"unknown recipient", true, USB_REQUEST_VENDOR, 4, 0, 0, 0, 0, PA_ERR_PARAMETER, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UsbControlRequest request{};
    request.RequestType = c.type;
    request.Recipient = c.recipient;
    request.Request = c.request;
    request.Value = c.value;
    request.Index = c.index;
    request.Length = c.length;
    // Filled with 0xEE so that bytes the device did not deliver cannot pass for an answer.
    std::vector<uint8_t> data(c.length, 0xEE);
    UsbDataRecord stage{c.length, data.empty() ? nullptr : data.data()};
    const char* function = c.toHost ? USB_FN_CTRL_DEVICE_TO_HOST : USB_FN_CTRL_HOST_TO_DEVICE;
    EXPECT_EQ(io_execute(m_control, LookUp(m_control, function), &request, &stage, 0, 0, 30000), c.code);
    if (c.toHost) {
      // The call writes the delivered length back into the record. Cutting the data to it makes a
      // short answer differ from the expected one: 3 bytes of a version would not equal 4.
      data.resize(stage.Length);
      EXPECT_EQ(data, c.answer);
    }
  }

  // A data stage longer than the record's buffer is refused.
  UsbControlRequest tooLong{};
  tooLong.RequestType = USB_REQUEST_VENDOR;
  tooLong.Request = HALDEN_REQ_VERSION;
  tooLong.Length = 4;
  uint8_t two[2];
  // The setup asks for 4 bytes and the record offers 2, so carrying it out could write past the
  // array. No record at all is refused with the same code.
  UsbDataRecord small{2, two};
  EXPECT_EQ(
      io_execute(m_control, LookUp(m_control, USB_FN_CTRL_DEVICE_TO_HOST), &tooLong, &small, 0, 0, 30000),
      PA_ERR_PARAMETER);
  EXPECT_EQ(
      io_execute(m_control, LookUp(m_control, USB_FN_CTRL_DEVICE_TO_HOST), &tooLong, nullptr, 0, 0, 30000),
      PA_ERR_PARAMETER);
}

TEST_F(UsbControlTest, AHaltedEndpointWorksAgainAfterItsHaltIsCleared) {
  const int16_t status = OpenStatusPipe();
  ASSERT_GT(status, 0);
  // The halt is set before the status changes, so the message meets a halted endpoint. The failed
  // read must not consume it: once the halt is cleared, the next read still delivers the busy bit.
  m_halden.HaltEndpoint(HALDEN_EP_STATUS_IN | USB_ENDPOINT_IN);
  m_halden.SetStatusBits(HALDEN_STATUS_BUSY, true);
  std::vector<uint8_t> message;
  EXPECT_EQ(ReadStatus(status, message), PA_ERR_HARDWARE);
  EXPECT_EQ(ClearHalt(HALDEN_EP_STATUS_IN | USB_ENDPOINT_IN), PA_OK);
  EXPECT_EQ(NextStatusBits(status), HALDEN_STATUS_BUSY);
}

TEST_F(UsbControlTest, ConfigurationZeroTakesThePipesAwayAndOneBringsThemBack) {
  const int16_t command = OpenCommandPipe();
  ASSERT_GT(command, 0);
  const std::vector<uint8_t> block = Block(0, {0});
  PA_IO_RESULT result{};
  EXPECT_EQ(SetConf(0), PA_OK);
  // The same open pipe is used throughout: it fails while the device has configuration 0 and works
  // again under 1 without being reopened.
  EXPECT_EQ(io_write(command, block.data(), 8, &result, 0, 1000), PA_ERR_HARDWARE);
  EXPECT_EQ(SetConf(2), PA_ERR_HARDWARE);
  EXPECT_EQ(SetConf(1), PA_OK);
  EXPECT_EQ(io_write(command, block.data(), 8, &result, 0, 1000), PA_OK);
  EXPECT_EQ(io_execute(m_control, LookUp(m_control, USB_FN_SET_CONF), nullptr, nullptr, 0, 0, 1000),
            PA_ERR_PARAMETER);

  std::vector<uint8_t> configurations;
  for (const auto& record : m_halden.Records()) {
    if (record.kind == haldensim::TUsbRecord::EKind::SetConfiguration) {
      configurations.push_back(record.configuration);
    }
  }
  // The refused 2 is in the list because it reached the device. The call without a configuration
  // is not, as it was turned down before that.
  EXPECT_EQ(configurations, (std::vector<uint8_t>{0, 2, 1}));
}

}  // namespace
}  // namespace usbtest
