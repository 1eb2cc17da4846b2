// The driver and a virtual device of the 4.3 test driver identified
// through the public classes, twice in a row with a new coordinator each
// time: the texts are the driver's, and (in the sanitizer build) the
// coordinator frees no memory the driver owns.
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "TolvGDIObjAPI.h"

namespace {

TEST(Identify43Test, DriverAndDeviceIdentifyTwiceInARow) {
  const std::string dcd = std::string(DCD_FIXTURES) + "/testdriver43.dcd";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto coordinator = std::make_unique<GDICoordinator>();
    GDIWorkSpace* workSpace = nullptr;
    ASSERT_EQ(coordinator->GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, 30000),
              0);
    GDIERROR error{};
    ASSERT_EQ(workSpace->GDICOLoadDriver(dcd.c_str(), TEST_DRIVER_43, "en_US", &error, 1), 0) << error.szText;

    GDIIDENT ident{};
    ASSERT_EQ(workSpace->GDICODriverIdentify(&ident, &error), 0);
    EXPECT_STREQ(ident.DriverName, "GdiTestDriver43");
    EXPECT_STREQ(ident.Factory, "Test Vendor");

    DCDModuleIterator* modules = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
    DCDModule* module = nullptr;
    for (int16_t r = modules->GDICOGetFirstItem(module); r == 0; r = modules->GDICOGetNextItem(module)) {
      char identifier[256] = {};
      if (module->GDICOGetIdentifier(&identifier) == 0 && std::string(identifier) == "TestModule") {
        break;
      }
    }
    ASSERT_NE(module, nullptr);
    GDIDeviceConnection* connection = nullptr;
    ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "identified", nullptr, connection, &error), 0)
        << error.szText;
    GDIIDENT vdIdent{};
    ASSERT_EQ(connection->GDICOVDIdentify(&vdIdent, &error), 0);
    EXPECT_STREQ(vdIdent.DriverName, "GdiTestDriver43.TestDevice.TestVD");
    EXPECT_STREQ(vdIdent.Factory, "Test Vendor");
    coordinator.reset();
  }
}

}  // namespace
