// The Halden driver's device description read by the coordinator's DCD
// parser and held against the driver's records.
#include <gtest/gtest.h>

#include "ID5000_Device.h"
#include "XmChannelLink.h"
#include "XmDescriptionChecks.h"

namespace {

TEST(HaldenDescriptionTest, TheDescriptionMatchesTheDriver) {
  xmdcd::TDriverRecords driver = xmdcd::SharedXmRecords();
  // The initiate parameter is the mode byte.
  driver.initData = 1;
  // init takes the connectors in the form the device hands them out.
  driver.initConnector = "tLogicalConnector";
  driver.initConnectorSize = sizeof(tLogicalConnector);
  driver.initSockets = "sockets";
  driver.initSocketSize = sizeof(tConnectedSocket);
  // The channel's create parameter, filter record and single value, as the
  // channel copies and writes them.
  driver.createParam = 68;
  driver.filterRecord = 18;
  driver.measurementValue = 10;
  driver.connectorQuery = sizeof(tHaldenConnectorQuery);
  driver.rangeAndResolution = sizeof(tHaldenRangeRecord);
  xmdcd::CheckXmDescription(HALDEN_DCD_FILE, driver);
}

}  // namespace
