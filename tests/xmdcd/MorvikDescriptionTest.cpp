// The Morvik driver's device description read by the coordinator's DCD
// parser and held against the driver's records.
#include <gtest/gtest.h>

#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "Morvik_Device.h"
#include "XmDescriptionChecks.h"

namespace {

TEST(MorvikDescriptionTest, TheDescriptionMatchesTheDriver) {
  xmdcd::TDriverRecords driver = xmdcd::SharedXmRecords();
  driver.initData = sizeof(T_XM_INIT_DATA);
  // init takes the connectors by socket name.
  driver.initConnector = "tConnectorDefinition";
  driver.initConnectorSize = sizeof(tConnectorDefinition);
  driver.initSockets = "socketNames";
  driver.initSocketSize = sizeof(tXmName33);
  driver.createParam = sizeof(ChannelCreateParam);
  driver.connectorQuery = sizeof(tConnectorQuery);
  driver.rangeAndResolution = sizeof(tRangeAndResolution);
  driver.filterRecord = sizeof(tFilterRecord);
  driver.measurementValue = sizeof(tMeasurementValue);
  xmdcd::CheckXmDescription(MORVIK_DCD_FILE, driver);
}

}  // namespace
