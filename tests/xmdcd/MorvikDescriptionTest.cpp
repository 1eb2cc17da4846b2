// The Morvik driver's device description read by the coordinator's DCD
// parser and held against the driver's records.
#include <gtest/gtest.h>

#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "Morvik_Device.h"
#include "XmDescriptionChecks.h"

namespace {

TEST(MorvikDescriptionTest, TheDescriptionMatchesTheDriver) {
  // init takes the connectors by socket name.
  const xmdcd::TDriverRecords driver =
      xmdcd::DriverRecords<T_XM_INIT_DATA, tConnectorDefinition, tXmName33, ChannelCreateParam, tConnectorQuery,
                           tRangeAndResolution, tFilterRecord, tMeasurementValue>("tConnectorDefinition",
                                                                                  "socketNames");
  xmdcd::CheckXmDescription(MORVIK_DCD_FILE, driver);
}

}  // namespace
