// A description loaded with another driver's library: the Halden DCD with
// the Morvik library and the Morvik DCD with the Halden library, and the
// TessinA DCD of the later driver generation crossed with the Halden
// library. The drivers
// are given no size with the blocks they read and write, so such a pairing
// would have the driver read and write the connecting data past its block
// (and the Morvik driver connect to an address made of those bytes). The
// coordinator refuses it at the load, naming both drivers, and keeps
// nothing: no module whose connecting data could reach the driver, no
// driver. The version query's temporary load refuses it the same way. Each
// description with its own library loads.
#include <gtest/gtest.h>

#include <string>

#include "EnvVarScope.h"
#include "TestFiles.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

namespace {

constexpr int16_t kNotLoaded = -1000;
constexpr int16_t kNoDriver = -1022;
constexpr int16_t kEnd = -3002;

struct TPairing {
  const char* name;
  const char* dcd;
  const char* library;
  const char* described;  // the description's driver; empty: it loads
  const char* own;        // the library's driver
};

void PrintTo(const TPairing& pairing, std::ostream* out) {
  *out << pairing.name;
}

class DescriptionPairingTest : public ::testing::TestWithParam<TPairing> {
 protected:
  gditest::CTempDir m_logs{"gdi_pairing_logs_"};
  gditest::CEnvVarScope m_logDir{"GDI_LOG_DIR", m_logs.Path().c_str()};
  gditest::CEnvVarScope m_backend{"GDI_USB_BACKEND", HALDEN_SIM_LIBRARY};
  GDICoordinator m_coordinator;
};

TEST_P(DescriptionPairingTest, ALibraryOfAnotherDriverIsRefusedAtTheLoad) {
  const TPairing& p = GetParam();
  const bool refused = p.described[0] != '\0';
  const std::string refusal = std::string("Driver mismatch : ") + p.dcd + " describes the driver \"" +
                              p.described + "\", " + p.library + " is the driver \"" + p.own + "\"";

  GDIWorkSpace* workSpace = nullptr;
  ASSERT_EQ(m_coordinator.GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, 30000),
            0);
  GDIERROR error{};
  const int16_t loaded = workSpace->GDICOLoadDriver(p.dcd, p.library, "en_US", &error, 1);
  DCDModuleIterator* modules = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  DCDModule* module = nullptr;
  GDIIDENT ident{};
  GDIERROR identified{};
  if (refused) {
    EXPECT_EQ(loaded, kNotLoaded);
    EXPECT_EQ(std::string(error.szText), refusal);
    // Nothing whose connecting data could reach the driver, no driver.
    EXPECT_EQ(modules->GDICOGetFirstItem(module), kEnd);
    EXPECT_EQ(workSpace->GDICODriverIdentify(&ident, &identified), kNoDriver);
  } else {
    EXPECT_EQ(loaded, 0) << error.szText;
    EXPECT_EQ(modules->GDICOGetFirstItem(module), 0);
    EXPECT_EQ(workSpace->GDICODriverIdentify(&ident, &identified), 0);
    EXPECT_STREQ(ident.DriverName, p.own);
  }
  EXPECT_EQ(m_coordinator.GDICODeleteGDIWorkSpace(workSpace), 0);

  // The version query's own load, with nothing loaded beforehand.
  unsigned short version[4] = {};
  const int16_t queried = m_coordinator.GDICOGetDriverVersion(p.library, p.dcd, &version[0], &version[1],
                                                              &version[2], &version[3]);
  EXPECT_EQ(queried, refused ? kNotLoaded : 0);
  if (!refused) {
    EXPECT_NE(version[0] + version[1] + version[2] + version[3], 0);
  }
  GDIWorkSpaceIterator* workSpaces = nullptr;
  ASSERT_EQ(m_coordinator.GDICOGetGDIWorkSpaceIterator(workSpaces), 0);
  GDIWorkSpace* left = nullptr;
  EXPECT_EQ(workSpaces->GDICOGetFirstWorkSpace(left), kEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Pairings, DescriptionPairingTest,
    ::testing::Values(
        TPairing{"HaldenDescriptionMorvikLibrary", HALDEN_DCD_FILE, MORVIK_DRIVER, "Halden", "Morvik"},
        TPairing{"MorvikDescriptionHaldenLibrary", MORVIK_DCD_FILE, HALDEN_DRIVER, "Morvik", "Halden"},
        TPairing{"HaldenOwn", HALDEN_DCD_FILE, HALDEN_DRIVER, "", "Halden"},
        TPairing{"MorvikOwn", MORVIK_DCD_FILE, MORVIK_DRIVER, "", "Morvik"},
        // Libraries of another generation of the driver interface than their
        // descriptions' answer safely.
        TPairing{"TessinADescriptionHaldenLibrary", TESSINA_DCD_FILE, HALDEN_DRIVER, "zuv_tessina_devdrv",
                 "Halden"},
        TPairing{"HaldenDescriptionTessinALibrary", HALDEN_DCD_FILE, TESSINA_DRIVER, "Halden",
                 "zuv_tessina_devdrv"},
        TPairing{"TessinAOwn", TESSINA_DCD_FILE, TESSINA_DRIVER, "", "zuv_tessina_devdrv"}),
    [](const ::testing::TestParamInfo<TPairing>& info) { return std::string(info.param.name); });

}  // namespace
