// The Halden device class: its name prefix and which virtual devices it
// admits.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DITError.h"
#include "Halden_Device.h"
#include "TestModule43.h"

namespace {

// Checks the device class on its own, built from a name and an error object without loading the
// driver library. Virtual devices from the test module, which differ in name and number, are
// offered to it one after another.
TEST(HaldenDevice, NamePrefix) {
  EXPECT_STREQ(HaldenDeviceNamePrefix(), "Halden_Device@");
  CDITError error(nullptr, '@');
  CHalden_Device device("Halden_Device@_-1", &error);
  EXPECT_EQ(device.GetDeviceName(), "Halden_Device@_-1");
}

TEST(HaldenDevice, OnlyXmVirtualDevicesAreAdmittedAndAsManyAsComeAlong) {
  CDITError error(nullptr, '@');
  CHalden_Device device("Halden_Device@_5", &error);
  EXPECT_FALSE(device.CanAttachVD(nullptr));
  TestVD43Base module0("other", 0);
  TestVD43Base module2000("other", 2000);
  EXPECT_FALSE(device.CanAttachVD(&module0));
  EXPECT_FALSE(device.CanAttachVD(&module2000));

  // The device is handed raw pointers while this vector owns the objects. The vector is declared
  // after the device and so destroyed before it, which is why handles 1 to 5 are removed first.
  std::vector<std::unique_ptr<TestVD43Base>> xm;
  for (uint32_t handle = 1; handle <= 5; ++handle) {
    xm.push_back(std::make_unique<TestVD43Base>("xm", 5000));
    EXPECT_TRUE(device.CanAttachVD(xm.back().get())) << handle;
    ASSERT_EQ(device.AddVD(handle, xm.back().get()), 0);
  }
  // Other modules stay refused however the device is shared.
  EXPECT_FALSE(device.CanAttachVD(&module2000));
  for (uint32_t handle = 1; handle <= 5; ++handle) EXPECT_EQ(device.RemoveVD(handle), 0);
}

}  // namespace
