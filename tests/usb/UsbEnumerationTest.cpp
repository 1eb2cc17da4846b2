// The USB extension's communication types, its enumerator and the lookup of
// its functions, against the simulated bus.
#include <algorithm>
#include <string>

#include "UsbSimFixture.h"

namespace usbtest {
namespace {

class UsbEnumerationTest : public UsbSimFixture {
 protected:
  struct TListed {
    int16_t code;
    std::string name;
    uint32_t nameValid;
    uint16_t vendorId;
    uint16_t productId;
  };

  uint16_t Count(int16_t enumerator, int16_t* code = nullptr) {
    // A start value no test expects, so a call that leaves the count unwritten is noticed.
    uint16_t count = 0xBEEF;
    const int16_t result =
        io_execute(enumerator, LookUp(enumerator, USB_FN_GET_DEVICE_COUNT), nullptr, &count, 0, 0, 30000);
    if (code != nullptr) {
      *code = result;
    }
    return count;
  }

  // capacity is only what the record claims; the buffer behind it stays 1024 bytes. A small value
  // can thus test the limit without risking an overrun.
  TListed Info(int16_t enumerator, uint16_t index, uint32_t capacity = 1024) {
    // Filled with x and not zeros, so an empty name is seen only if the call wrote a terminator.
    // The strnlen below keeps within the buffer if it did not.
    std::vector<char> name(1024, 'x');
    UsbDeviceInfoRecord record{};
    record.Capacity = capacity;
    record.Name = name.data();
    TListed listed{};
    listed.code =
        io_execute(enumerator, LookUp(enumerator, USB_FN_GET_DEVICE_INFO), &index, &record, 0, 0, 30000);
    listed.name.assign(name.data(), strnlen(name.data(), name.size()));
    listed.nameValid = record.NameValid;
    listed.vendorId = record.VendorId;
    listed.productId = record.ProductId;
    return listed;
  }
};

TEST_F(UsbEnumerationTest, ListsEveryAttachedDeviceWithItsIdsAlsoThoseOfOtherProducts) {
  const int16_t enumerator = Open(USB_TYPE_INFO, "USB_Enumerator");
  ASSERT_GT(enumerator, 0);
  int16_t code = -1;
  // The count comes before any query, because the indexes refer to the list it takes.
  ASSERT_EQ(Count(enumerator, &code), 2);
  EXPECT_EQ(code, PA_OK);

  const std::pair<const char*, uint16_t> attached[] = {{kHalden, HALDEN_USB_PRODUCT_ID},
                                                       {kForeign, kForeignProduct}};
  for (uint16_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    const TListed listed = Info(enumerator, index);
    EXPECT_EQ(listed.code, PA_OK);
    EXPECT_EQ(listed.name, attached[index].first);
    EXPECT_NE(listed.nameValid, 0u);
    EXPECT_EQ(listed.vendorId, HALDEN_USB_VENDOR_ID);
    EXPECT_EQ(listed.productId, attached[index].second);
  }

  // With two devices the valid indexes are 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(Info(enumerator, 2).code, PA_ERR_PARAMETER);
  // A name that does not fit is not handed out in part.
  const TListed cut = Info(enumerator, 0, 5);
  // The query as a whole succeeds, so a caller has to look at NameValid and not at the code to
  // learn that the name is missing.
  EXPECT_EQ(cut.code, PA_OK);
  EXPECT_EQ(cut.nameValid, 0u);
  EXPECT_EQ(cut.name, "");
}

TEST_F(UsbEnumerationTest, TheInformationIndexesTheListOfTheLastCount) {
  const int16_t enumerator = Open(USB_TYPE_INFO, "Connection Listener");
  ASSERT_GT(enumerator, 0);
  ASSERT_EQ(Count(enumerator), 2);
  m_halden.Unplug();
  EXPECT_EQ(Info(enumerator, 1).name, kForeign);  // still the list counted
  // The new count takes a new list: the foreign device moves from index 1 to index 0, and back to
  // 1 once the instrument is plugged in again.
  ASSERT_EQ(Count(enumerator), 1);
  EXPECT_EQ(Info(enumerator, 0).name, kForeign);
  m_halden.Replug();
  ASSERT_EQ(Count(enumerator), 2);
  EXPECT_EQ(Info(enumerator, 0).name, kHalden);
}

TEST_F(UsbEnumerationTest, FunctionsAreLookedUpByNameOnTheirOwnCommunicationType) {
  const int16_t enumerator = Open(USB_TYPE_INFO, "USB_Enumerator");
  const int16_t control = Open(USB_TYPE_DEVICE, kHalden);
  ASSERT_GT(enumerator, 0);
  ASSERT_GT(control, 0);
  struct TCase {
    int16_t connection;
    const char* name;
    int16_t code;
  };
  // The failing names are functions of the other communication type, a known name in the wrong
  // case, and one that does not exist.
  const TCase cases[] = {
      {enumerator, USB_FN_GET_DEVICE_COUNT, PA_OK},
      {enumerator, USB_FN_GET_DEVICE_INFO, PA_OK},
      {control, USB_FN_CTRL_DEVICE_TO_HOST, PA_OK},
      {control, USB_FN_CTRL_HOST_TO_DEVICE, PA_OK},
      {control, USB_FN_SET_CONF, PA_OK},
      {enumerator, USB_FN_SET_CONF, PA_ERR_UNKNOWN_FUNCTION},
      {control, USB_FN_GET_DEVICE_COUNT, PA_ERR_UNKNOWN_FUNCTION},
      {control, "ctrldevicetohost", PA_ERR_UNKNOWN_FUNCTION},
      {enumerator, "NoSuchFunction", PA_ERR_UNKNOWN_FUNCTION},
  };
  std::vector<uint32_t> handles;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t code = 1;
    const uint32_t handle = LookUp(c.connection, c.name, &code);
    EXPECT_EQ(code, c.code);
    if (c.code == PA_OK) {
      // 0 is the lookup itself, so no function may have it as its handle.
      EXPECT_NE(handle, 0u);
      handles.push_back(handle);
    }
  }
  // Sorting puts equal handles next to each other, where adjacent_find can see them. The check
  // spans both communication types.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end())
      << "two functions share a handle";

  uint32_t handle = 0;
  // A lookup without a name is a wrong parameter, whereas an unknown handle such as 99 is an
  // unknown function.
  EXPECT_EQ(io_execute(control, 0, nullptr, &handle, 0, 0, 1000), PA_ERR_PARAMETER);
  uint16_t count = 0;
  EXPECT_EQ(io_execute(enumerator, 99, nullptr, &count, 0, 0, 1000), PA_ERR_UNKNOWN_FUNCTION);
  EXPECT_EQ(io_execute(enumerator, LookUp(enumerator, USB_FN_GET_DEVICE_COUNT), nullptr, nullptr, 0, 0, 1000),
            PA_ERR_PARAMETER);
}

TEST_F(UsbEnumerationTest, CommunicationTypesVersionsAndOpensThatCannotServe) {
  // For these two type names the result is a version number and not an extension to open
  // connections on, so nothing is concluded.
  EXPECT_EQ(io_initiate(USB_EXTENSION_MODULE, "VENDOR_VERSION"), USB_EXTENSION_VERSION);
  EXPECT_EQ(io_initiate("KSV_PAEXT_USB_433", "VENDOR_MAINTENANCE_VERSION"),
            USB_EXTENSION_MAINTENANCE_VERSION);
  EXPECT_EQ(Initiate("GDI_USB_SERIAL:3.0"), PA_ERR_UNKNOWN_INTERFACE);

  UsbPipeDescriptor none{};
  UsbPipeDescriptor badEndpoint{};
  // USB endpoint numbers have four bits, so 15 is the highest and 16 the first that cannot exist.
  badEndpoint.InEndpoint = 16;
  struct TCase {
    const char* what;
    const char* type;
    const char* device;
    const UsbPipeDescriptor* pipe;
    int16_t code;
  };
  const TCase cases[] = {
      {"pipe without descriptor", USB_TYPE_PIPE, kHalden, nullptr, PA_ERR_PARAMETER},
      {"pipe without endpoint", USB_TYPE_PIPE, kHalden, &none, PA_ERR_PARAMETER},
      {"endpoint out of range", USB_TYPE_PIPE, kHalden, &badEndpoint, PA_ERR_PARAMETER},
      {"control of an unknown device", USB_TYPE_DEVICE, "sim:nobody", nullptr, PA_ERR_DEVICE_OPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Open(c.type, c.device, c.pipe), c.code);
  }
  // The descriptor is a valid one here, which leaves the unknown device as the only reason to
  // fail.
  EXPECT_EQ(OpenPipe("sim:nobody", HALDEN_EP_COMMAND_IN, HALDEN_EP_COMMAND_OUT), PA_ERR_DEVICE_OPEN);

  // A pipe only moves data the way its descriptor names.
  const int16_t status = OpenStatusPipe();
  ASSERT_GT(status, 0);
  PA_IO_RESULT result{};
  EXPECT_EQ(io_write(status, "x", 1, &result, 0, 100), PA_ERR_NOT_SUPPORTED);
  // Endpoint 0 in the descriptor means that the direction is absent: this pipe can only write, as
  // the status pipe can only read.
  const int16_t out = OpenPipe(kHalden, 0, HALDEN_EP_COMMAND_OUT);
  ASSERT_GT(out, 0);
  char buffer[4];
  EXPECT_EQ(io_read(out, buffer, sizeof(buffer), &result, 0, 100), PA_ERR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace usbtest
