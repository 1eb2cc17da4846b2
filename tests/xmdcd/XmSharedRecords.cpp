// The records of drivers/xmcommon that both xm drivers read and write
// (apart from the description checks: the skeleton's classes and the
// description's object model share names).
#include "ID5000_fnCS_ControlCallBack.h"
#include "ID5000_fnCS_InspStatus.h"
#include "XmDescriptionChecks.h"
#include "XmTypes.h"

namespace xmdcd {

TDriverRecords SharedXmRecords() {
  TDriverRecords records{};
  records.rangeRecord = sizeof(tRangeRecord);
  records.measParam = sizeof(tMeasParam);
  records.measurementCycle = sizeof(tMeasurementCycle);
  records.inspectionStatus = sizeof(tInspectionStatus);
  records.callbackSwitch = sizeof(tCallbackSwitch);
  records.logicalConnector = sizeof(tLogicalConnector);
  records.connectedSocket = sizeof(tConnectedSocket);
  records.socketName = sizeof(tXmName33);
  return records;
}

}  // namespace xmdcd
