// Which backend the USB extension uses: a test's, the library that
// GDI_USB_BACKEND names, or libusb; and what a replaced backend leaves.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "ChildProcess.h"
#include "OutputCapture.h"
#include "UsbSimFixture.h"

namespace usbtest {
namespace {

// What the enumerator lists in this process, or the failing code.
struct TEnumeration {
  int16_t code = PA_OK;
  // The three lists grow together, one entry per device asked about, so index i means the same
  // device in each.
  std::vector<std::string> names;
  std::vector<uint16_t> products;
  std::vector<uint16_t> vendors;
};

// Makes the full round on its own extension and connection: initiate, open, look up two functions,
// count, then one query per device. Each later step runs only while the code is PA_OK, so the
// caller gets the first failure.
TEnumeration Enumerate() {
  TEnumeration listed;
  const int16_t extension = io_initiate(USB_EXTENSION_MODULE, USB_TYPE_INFO);
  if (extension <= 0) {
    listed.code = extension;
    return listed;
  }
  PA_OPEN_PARAMS params{};
  params.deviceName = "USB_Enumerator";
  params.extensionId = extension;
  const int16_t enumerator = io_open(&params);
  uint32_t count = 0;
  uint32_t info = 0;
  uint16_t devices = 0;
  // Function 0 is the lookup: it takes a name and writes back the handle to execute. count and
  // info therefore hold function handles; the number of devices goes to devices.
  listed.code = enumerator < 0 ? enumerator
                               : io_execute(enumerator, 0, const_cast<char*>(USB_FN_GET_DEVICE_COUNT), &count,
                                            0, 0, 1000);
  if (listed.code == PA_OK) {
    listed.code = io_execute(enumerator, 0, const_cast<char*>(USB_FN_GET_DEVICE_INFO), &info, 0, 0, 1000);
  }
  if (listed.code == PA_OK) {
    listed.code = io_execute(enumerator, count, nullptr, &devices, 0, 0, 1000);
  }
  // A failing query ends the loop, but only after its entry was appended. With two devices and a
  // failure at the first, each list has one entry and the code tells that it is not valid.
  for (uint16_t i = 0; listed.code == PA_OK && i < devices; ++i) {
    // The buffer starts as zeros, so a query that writes no name yields an empty string. Capacity
    // below has to match its size.
    std::vector<char> name(1024);
    UsbDeviceInfoRecord record{};
    record.Capacity = 1024;
    record.Name = name.data();
    listed.code = io_execute(enumerator, info, &i, &record, 0, 0, 1000);
    listed.names.emplace_back(name.data());
    listed.products.push_back(record.ProductId);
    listed.vendors.push_back(record.VendorId);
  }
  // The connection was opened on the extension, so it goes first. Both results are dropped, which
  // keeps the outcome of the enumeration in the returned code.
  io_close(enumerator);
  io_conclude(extension);
  return listed;
}

TEST(UsbBackendChoiceTest, AProcessStartedWithTheSimulatorLibraryEnumeratesTheSimulatedInstrument) {
  // The test body runs in two processes: the parent only starts this same test again with the
  // variable set and expects exit code 0, and the child, which takes this branch, does the
  // checking.
  if (gditest::IsChild()) {
    const TEnumeration listed = Enumerate();
    ASSERT_EQ(listed.code, PA_OK);
    // An assertion that ends the test, because products[0] below would read past the end of an
    // empty list.
    ASSERT_EQ(listed.names, std::vector<std::string>{"sim:halden-1"});
    EXPECT_EQ(listed.products[0], HALDEN_USB_PRODUCT_ID);
    // And it answers as the instrument does.
    const int16_t extension = io_initiate(USB_EXTENSION_MODULE, USB_TYPE_DEVICE);
    PA_OPEN_PARAMS params{};
    params.deviceName = "sim:halden-1";
    params.extensionId = extension;
    const int16_t control = io_open(&params);
    ASSERT_GT(control, 0);
    std::vector<uint8_t> version(4);
    EXPECT_EQ(UsbSimFixture::VendorRequest(control, HALDEN_REQ_VERSION, 0, version), PA_OK);
    EXPECT_EQ(version.size(), 4u);
    EXPECT_EQ(io_close(control), PA_OK);
    EXPECT_EQ(io_conclude(extension), PA_OK);
    return;
  }
  EXPECT_EQ(gditest::RunThisTestInChild({std::string("GDI_USB_BACKEND=") + HALDEN_SIM_LIBRARY}), 0);
}

// The machine's own USB decides what the enumeration answers: the devices
// of its buses, a root hub at least; or, where libusb lists not even that
// (no USB file system), buses that cannot be listed, never an empty bus.
TEST(UsbBackendChoiceTest, WithoutASettingLibusbEnumeratesThisMachine) {
  if (gditest::IsChild()) {
    const TEnumeration listed = Enumerate();
    if (listed.code == PA_OK) {
      EXPECT_FALSE(listed.names.empty());
    } else {
      EXPECT_EQ(listed.code, PA_ERR_HARDWARE);
    }
    const int16_t extension = io_initiate(USB_EXTENSION_MODULE, USB_TYPE_DEVICE);
    ASSERT_GT(extension, 0);
    PA_OPEN_PARAMS params{};
    // The name follows the form bus, then port path, as usb:1-4 does for bus 1, port 4. It is well
    // formed, so the open has to fail for want of such a device.
    params.deviceName = "usb:250-9.9.9";
    params.extensionId = extension;
    EXPECT_EQ(io_open(&params), PA_ERR_DEVICE_OPEN);
    EXPECT_EQ(io_conclude(extension), PA_OK);
    return;
  }
  // An empty value counts as no setting: the message test below expects the words "is not set" for
  // it.
  EXPECT_EQ(gditest::RunThisTestInChild({"GDI_USB_BACKEND="}), 0);
}

TEST(UsbBackendChoiceTest, ABackendLibraryThatCannotServeFailsTheInitiate) {
  if (gditest::IsChild()) {
    // The failure has to show at the initiate, before any open, and for the enumerator's type as
    // well as for pipes.
    EXPECT_EQ(io_initiate(USB_EXTENSION_MODULE, USB_TYPE_INFO), PA_ERR_EXTENSION);
    EXPECT_EQ(io_initiate(USB_EXTENSION_MODULE, USB_TYPE_PIPE), PA_ERR_EXTENSION);
    return;
  }
  for (const char* library : {"/nonexistent/libNoBackend.so", WEXFORT44_LIBRARY}) {
    SCOPED_TRACE(library);
    EXPECT_EQ(gditest::RunThisTestInChild({std::string("GDI_USB_BACKEND=") + library}), 0);
  }
}

// A bus read without the instrument says so on standard error, once in a
// process, naming where it looked and whether GDI_USB_BACKEND is set: a bus
// that lists no device, one that lists only other devices (a machine's
// root hubs), and one that cannot be read at all (no access), which is
// said as such; a bus with the instrument says nothing. The child reads
// the bus that USB_TEST_BUS names: a backend a test plugs in, or the one
// that GDI_USB_BACKEND chooses.
TEST(UsbBackendChoiceTest, AnEnumerationWithoutTheInstrumentSaysWhereItLookedOnce) {
  if (gditest::IsChild()) {
    const char* setting = std::getenv("GDI_USB_BACKEND");
    // getenv gives null for a variable that is not set, and a std::string must not be built from
    // null.
    const std::string library = setting != nullptr ? setting : "";
    const std::string bus = std::getenv("USB_TEST_BUS") != nullptr ? std::getenv("USB_TEST_BUS") : "";
    haldensim::CHaldenUsbSim others;
    others.AddDevice("sim:hub-1", 0x1D6B, 0x0002);
    // This one shares the instrument's vendor id and differs only in the product id, so a check of
    // the vendor alone would take it for the instrument.
    others.AddDevice("sim:other-halden-1", HALDEN_USB_VENDOR_ID, HALDEN_USB_PRODUCT_ID + 1);
    // A copy of the simulator's table, so replacing enumerate here leaves the table of others as
    // it was.
    PA_USB_BACKEND unreadable = others.Backend();
    unreadable.enumerate = [](void*, PA_USB_DEVICE_INFO*, uint32_t) -> int32_t { return PA_ERR_HARDWARE; };
    // With an empty bus neither branch runs, and the backend is the one that GDI_USB_BACKEND
    // chooses.
    if (bus == "others") {
      ASSERT_EQ(pa_testSetUsbBackend(&others.Backend()), PA_OK);
    } else if (bus == "unreadable") {
      ASSERT_EQ(pa_testSetUsbBackend(&unreadable), PA_OK);
    }
    gditest::COutputCapture errors(STDERR_FILENO);
    const TEnumeration first = Enumerate();
    // Both enumerations fall within one capture, and the text is compared whole below, so a
    // message repeated by the second one would fail the test.
    const TEnumeration second = Enumerate();
    const std::string said = errors.Finish();
    if (!bus.empty()) {
      // The plugged-in table and its simulator are locals of this test, so the extension has to
      // let go of them before they are destroyed.
      ASSERT_EQ(pa_testSetUsbBackend(nullptr), PA_OK);
    }
    EXPECT_EQ(second.code, first.code);
    const std::string looked =
        !bus.empty() ? "looked in the backend a test plugged in"
        : library.empty()
            ? "looked through libusb-1.0 on this machine's USB buses (GDI_USB_BACKEND is not set)"
            : "looked in the backend library '" + library + "' that GDI_USB_BACKEND names";
    if (bus == "unreadable") {
      EXPECT_EQ(first.code, PA_ERR_HARDWARE);
    } else if (bus == "others") {
      EXPECT_EQ(first.names, (std::vector<std::string>{"sim:hub-1", "sim:other-halden-1"}));
    } else if (library == EMPTY_USB_BUS_LIBRARY) {
      EXPECT_TRUE(first.names.empty());
    } else if (library == HALDEN_SIM_LIBRARY) {
      EXPECT_EQ(first.names, std::vector<std::string>{"sim:halden-1"});
    }
    // Without a setting the machine's own USB decides.
    char ids[64];
    // The ids are printed as four hexadecimal digits each, as in 0x0210. The text is then 41
    // characters long and fits the 64 bytes with its terminator.
    std::snprintf(ids, sizeof ids, "(USB vendor id 0x%04X, product id 0x%04X)", HALDEN_USB_VENDOR_ID,
                  HALDEN_USB_PRODUCT_ID);
    // Both ids must match on the same device. For the bus "others" the hub matches neither and the
    // second device only the vendor, so this stays false and the message counts 2 devices.
    bool instrument = false;
    for (size_t i = 0; i < first.names.size(); ++i) {
      instrument = instrument ||
                   (first.products[i] == HALDEN_USB_PRODUCT_ID && first.vendors[i] == HALDEN_USB_VENDOR_ID);
    }
    // Stays empty when the instrument is listed, which makes the comparison below demand silence.
    std::string expected;
    // The failure is tested first because the list is empty then too; otherwise an unreadable bus
    // would be expected to report 0 devices found.
    if (first.code < 0) {
      expected = std::string(USB_EXTENSION_MODULE) + ": the USB devices could not be listed (code " +
                 std::to_string(first.code) + "), so no instrument can be reached; " + looked + "\n";
    } else if (!instrument) {
      expected = std::string(USB_EXTENSION_MODULE) + ": no Halden instrument " + ids + " among the " +
                 std::to_string(first.names.size()) + " USB devices found, so none can be reached; " +
                 looked + "\n";
    }
    EXPECT_EQ(said, expected);
    return;
  }
  const struct {
    const char* library;
    const char* bus;
  } cases[] = {
      {EMPTY_USB_BUS_LIBRARY, ""}, {HALDEN_SIM_LIBRARY, ""}, {"", ""}, {"", "others"}, {"", "unreadable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.bus);
    // Each case needs a process of its own, since the message comes once per process and an
    // earlier case would use it up.
    EXPECT_EQ(gditest::RunThisTestInChild(
                  {std::string("GDI_USB_BACKEND=") + c.library, std::string("USB_TEST_BUS=") + c.bus}),
              0);
  }
}

class UsbBackendTest : public UsbSimFixture {};

TEST_F(UsbBackendTest, ReplacingTheTestBackendEndsWhatRunsOnItAndClosesItsHandles) {
  const int16_t status = OpenStatusPipe();
  ASSERT_GT(status, 0);
  auto read = std::async(std::launch::async, [&] {
    std::vector<uint8_t> message;
    return ReadStatus(status, message);
  });
  // The read has to be waiting on the endpoint before the backend is replaced. Without this wait
  // the replacement could come first, and no running transfer would be ended.
  ASSERT_TRUE(m_halden.WaitForWaiting(kStatusIn, 1));

  haldensim::CHaldenUsbSim other;
  other.AddDevice("sim:halden-2");
  ASSERT_EQ(pa_testSetUsbBackend(&other.Backend()), PA_OK);
  EXPECT_EQ(read.get(), PA_ERR_CANCELED);
  // The test has not closed the status pipe, so it is the replacement that closed the handle on
  // the old bus.
  EXPECT_EQ(m_bus.OpenHandles(), 0);
  std::vector<uint8_t> message;
  // The open pipe does not move over to the new backend: later reads are canceled as well, while a
  // new enumeration already sees the new bus.
  EXPECT_EQ(ReadStatus(status, message), PA_ERR_CANCELED);
  EXPECT_EQ(Enumerate().names, std::vector<std::string>{"sim:halden-2"});
  ASSERT_EQ(pa_testSetUsbBackend(nullptr), PA_OK);

  PA_USB_BACKEND incomplete = m_bus.Backend();
  incomplete.cancel = nullptr;
  EXPECT_EQ(pa_testSetUsbBackend(&incomplete), PA_ERR_PARAMETER);
  // Copied afresh so that cancel is back and the size is the only thing wrong with the table.
  incomplete = m_bus.Backend();
  incomplete.size = 8;
  EXPECT_EQ(pa_testSetUsbBackend(&incomplete), PA_ERR_PARAMETER);
}

TEST_F(UsbBackendTest, TheFourChannelsOfTheDriverLeaveNothingBehindOnceClosedAndConcluded) {
  // The counts are compared with this starting point and not with zero, so handles that already
  // exist do not matter.
  PA_TEST_LIVE_HANDLES start{};
  ASSERT_EQ(pa_testLiveHandles(&start), PA_OK);
  // types and pipes are read with the same index: enumerator, control channel, command pipe,
  // status pipe. The first two take no descriptor.
  const char* types[] = {USB_TYPE_INFO, USB_TYPE_DEVICE, USB_TYPE_PIPE, USB_TYPE_PIPE};
  UsbPipeDescriptor command{HALDEN_EP_COMMAND_IN, HALDEN_EP_COMMAND_OUT, {}, USB_PIPE_TRANSFER_BULK, {}};
  UsbPipeDescriptor status{HALDEN_EP_STATUS_IN, 0, {}, USB_PIPE_TRANSFER_BULK, {}};
  const UsbPipeDescriptor* pipes[] = {nullptr, nullptr, &command, &status};
  std::vector<std::pair<int16_t, int16_t>> opened;
  for (int i = 0; i < 4; ++i) {
    const int16_t extension = io_initiate(USB_EXTENSION_MODULE, types[i]);
    ASSERT_GT(extension, 0);
    PA_OPEN_PARAMS params{};
    params.deviceName = i == 0 ? "USB_Enumerator" : kHalden;
    params.extensionId = extension;
    params.configuration = pipes[i];
    const int16_t connection = io_open(&params);
    ASSERT_GT(connection, 0);
    opened.emplace_back(extension, connection);
  }
  PA_TEST_LIVE_HANDLES open{};
  ASSERT_EQ(pa_testLiveHandles(&open), PA_OK);
  EXPECT_EQ(open.interfaces, start.interfaces + 4);
  EXPECT_EQ(open.connections, start.connections + 4);
  // Four connections but three device handles: the enumerator opens no device.
  EXPECT_EQ(m_bus.OpenHandles(), 3);

  for (const auto& [extension, connection] : opened) {
    EXPECT_EQ(io_close(connection), PA_OK);
    EXPECT_EQ(io_conclude(extension), PA_OK);
  }
  PA_TEST_LIVE_HANDLES end{};
  ASSERT_EQ(pa_testLiveHandles(&end), PA_OK);
  EXPECT_EQ(end.interfaces, start.interfaces);
  EXPECT_EQ(end.connections, start.connections);
  EXPECT_EQ(m_bus.OpenHandles(), 0);
}

}  // namespace
}  // namespace usbtest
