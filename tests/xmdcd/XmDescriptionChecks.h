// What an xm driver's device description must say for the driver that
// reads it: parsed by the coordinator's DCD parser without a message, GDI
// 4.3, its DIT file readable, module 5000 "xm" with the interfaces 5100,
// 5200, 9000 and 9100, each attribute and operation under its number and
// name, and every value at the size (and, for the big records, the field
// offsets) of the byte-packed record the driver reads or writes. The sizes
// are the driver's own sizeof values, so a description that drifts from
// the driver fails.
#pragma once

#include <cstdint>
#include <string>

namespace xmdcd {

// The driver's records, by the size its code gives them.
struct TDriverRecords {
  uint32_t initData;            // the initiate parameter of module 5000
  const char* initConnector;    // the element type of init's input
  uint32_t initConnectorSize;
  const char* initSockets;      // that element's sequence of sockets
  uint32_t initSocketSize;      // the element of that connector's inner sequence
  uint32_t createParam;         // ChannelCreateParam
  uint32_t connectorQuery;      // input of getConnectorCapability
  uint32_t rangeRecord;         // input of setRange and prepareForSingleData
  uint32_t rangeAndResolution;  // currentRangeAndResolution
  uint32_t filterRecord;        // currentFilter, input of setFilter
  uint32_t measurementValue;    // output of getValue
  uint32_t measParam;           // input of prepareForDataStream
  uint32_t measurementCycle;    // measurementCycle
  uint32_t inspectionStatus;    // InspStatus
  uint32_t callbackSwitch;      // input of opInfReport and opAccept
  uint32_t logicalConnector;    // element of seqLogicalConnectors
  uint32_t connectedSocket;     // its inner element
  uint32_t socketName;          // element of seqSocketNames
};

// The records both drivers take from drivers/xmcommon filled in; the
// driver's own ones are left 0 for the caller.
TDriverRecords SharedXmRecords();

// The records of a driver by their types: the initiate parameter, init's
// connector element with the name of its socket sequence and that
// sequence's element, and the channel's own records; the shared ones from
// SharedXmRecords.
template <class InitData, class InitConnector, class InitSocket, class CreateParam, class ConnectorQuery,
          class RangeAndResolution, class FilterRecord, class MeasurementValue>
TDriverRecords DriverRecords(const char* initConnector, const char* initSockets) {
  TDriverRecords records = SharedXmRecords();
  records.initData = sizeof(InitData);
  records.initConnector = initConnector;
  records.initConnectorSize = sizeof(InitConnector);
  records.initSockets = initSockets;
  records.initSocketSize = sizeof(InitSocket);
  records.createParam = sizeof(CreateParam);
  records.connectorQuery = sizeof(ConnectorQuery);
  records.rangeAndResolution = sizeof(RangeAndResolution);
  records.filterRecord = sizeof(FilterRecord);
  records.measurementValue = sizeof(MeasurementValue);
  return records;
}

// Runs the checks as GoogleTest expectations on the description at `dcd`
// (the DIT file it names lies beside it).
void CheckXmDescription(const std::string& dcd, const TDriverRecords& driver);

}  // namespace xmdcd
