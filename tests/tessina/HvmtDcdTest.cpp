// The HVMT device description read by the coordinator's DCD parser: it
// parses without a message, and module 2000 describes what the driver
// offers: interface 2100 with the attribute tDeviceState as member 1 and
// every operation of the driver under its id and name, with the input value
// and the output record of the sizes the driver reads and writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DCD_APIClasses_src/DCD.h"
#include "HvmtRecords.h"
#include "TestFiles.h"

namespace {

using namespace DCDParser;
namespace fs = std::filesystem;

struct TOperationOfDriver {
  const char* name;
  uint32_t id;
  THvmtInput input;
  THvmtRecord output;
};

const TOperationOfDriver kDriverOperations[] = {
#define HVMT_OPERATION(NAME, ID, INPUT, OUTPUT) {#NAME, ID, THvmtInput::INPUT, THvmtRecord::OUTPUT},
#include "ID2100_Operations.def"
#undef HVMT_OPERATION
};

uint32_t InputSize(THvmtInput kind) {
  switch (kind) {
    case THvmtInput::kInt32:
    case THvmtInput::kUInt32:
      return 4;
    case THvmtInput::kBool:
      return 1;
    case THvmtInput::kNone:
      break;
  }
  return 0;
}

uint32_t SizeOf(CInstance* instance) {
  CDataType* type = nullptr;
  return instance != nullptr && instance->GetDataType(type) ? type->GetSize() : 0;
}

TEST(HvmtDcdTest, TheDescriptionMatchesTheDriver) {
  // Parsed from a copy, so that nothing is written beside the sources.
  gditest::CTempDir dir{"gdi_tessina_dcd_"};
  for (const char* file : {"zuv_tessina.dcd", "zuv_tessina_en_US.dit"}) {
    fs::copy_file(fs::path(TESSINA_DCD_DIR) / file, fs::path(dir.Path()) / file);
  }
  CDCD dcd;
  CParseStatus* status = dcd.Parse(dir.File("zuv_tessina.dcd").c_str(), 1);
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
  EXPECT_EQ(dcd.GetGDIVersion(), 2);
  // The DIT file the header names reads as the coordinator reads it when it
  // loads the driver (without a standard DIT beside it, which only warns).
  CDIT* dit = nullptr;
  ASSERT_TRUE(dcd.GetDIT(dit));
  CParseStatus* ditStatus = dit->ParseDIT("en_US");
  ASSERT_NE(ditStatus, nullptr);
  EXPECT_LE(ditStatus->GetStatusLevel(), 1) << ditStatus->GetStatusText();

  CModule* module = nullptr;
  ASSERT_TRUE(dcd.GetModuleByID(module, 2000));
  EXPECT_STREQ(module->GetName(), "HVMT");
  CInstance* init = nullptr;
  ASSERT_TRUE(module->GetInitiateParamInstance(init));
  EXPECT_EQ(SizeOf(init), 1u);

  CInterface* device = nullptr;
  ASSERT_TRUE(module->GetInterfaceByID(device, 2100));
  EXPECT_STREQ(device->GetName(), "Device");
  CAttParam* attribute = nullptr;
  ASSERT_TRUE(device->GetAttParamByID(attribute, 1));
  EXPECT_STREQ(attribute->GetName(), "tDeviceState");
  EXPECT_EQ(attribute->IsReadOnly(), 1);
  EXPECT_EQ(SizeOf(attribute), 8u);
  EXPECT_FALSE(device->GetAttParamByID(attribute, 2));

  size_t described = 0;
  for (COperation* operation = nullptr; operation == nullptr ? device->GetFirstOperation(operation)
                                                             : device->GetNextOperation(operation, operation);) {
    ++described;
  }
  EXPECT_EQ(described, std::size(kDriverOperations));
  for (const TOperationOfDriver& expected : kDriverOperations) {
    SCOPED_TRACE(expected.name);
    COperation* operation = nullptr;
    ASSERT_TRUE(device->GetOperationByID(operation, expected.id));
    EXPECT_STREQ(operation->GetName(), expected.name);
    CInstance* input = nullptr;
    EXPECT_EQ(operation->GetInParamInstance(input), expected.input != THvmtInput::kNone);
    EXPECT_EQ(expected.input == THvmtInput::kNone ? 0u : SizeOf(input), InputSize(expected.input));
    CInstance* output = nullptr;
    ASSERT_TRUE(operation->GetOutParamInstance(output));
    EXPECT_EQ(SizeOf(output), HvmtRecordSize(expected.output));
  }
}

}  // namespace
