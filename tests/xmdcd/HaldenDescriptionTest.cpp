// The Halden driver's device description read by the coordinator's DCD
// parser and held against the driver's records.
#include <gtest/gtest.h>

#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "XmChannelLink.h"
#include "XmDescriptionChecks.h"

namespace {

TEST(HaldenDescriptionTest, TheDescriptionMatchesTheDriver) {
  // The initiate parameter is the mode byte; init takes the connectors in
  // the form the device hands them out.
  const xmdcd::TDriverRecords driver =
      xmdcd::DriverRecords<uint8_t, tLogicalConnector, tConnectedSocket, ChannelCreateParam, tConnectorQuery,
                           tHaldenRangeRecord, tFilterRecord, tMeasurementValue>("tLogicalConnector",
                                                                                        "sockets");
  xmdcd::CheckXmDescription(HALDEN_DCD_FILE, driver);
}

}  // namespace
