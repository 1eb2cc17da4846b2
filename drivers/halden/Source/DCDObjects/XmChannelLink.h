// What the xm virtual device asks of its channels (class 5200) and of its
// device object (class 5100). The function objects derive from these, so
// that the virtual device reaches them through the skeleton's lists of
// function objects without knowing their classes.
#pragma once

#include <cstdint>

#include "zeb_def.h"
#include "zeb_zeco.h"

class CCommObject;
class CCommTask;
struct EXE_ERROR;

#pragma pack(push, 1)
// The value of a channel's currentRangeAndResolution: the range mode (0
// automatic), the bounds, a flag carried from the request, the resolution.
struct tHaldenRangeRecord {
  int16_t mode;
  double minimum;
  double maximum;
  uint8_t flag;
  double resolution;
};
#pragma pack(pop)
static_assert(sizeof(tHaldenRangeRecord) == 27);

class IXmChannel {
 public:
  virtual ~IXmChannel() = default;

  // Whether the channel is made and not going: the virtual device reaches
  // only such channels (a channel sits in the skeleton's lists while its
  // members are made and while they are deleted).
  virtual bool isReady() { return true; }
  // The value of the name attribute; never null.
  virtual const char* getChannelName() = 0;
  // "URDI", "DSO1", ...; never null.
  virtual const char* getSocketName() = 0;
  // The physical quantity of the create parameter (its last field).
  virtual int32_t getPhysicalQuantity() = 0;
  // The first six words of the channel's Ze channel record.
  virtual ZEB_SIGNAL getZeRangeRecord() = 0;
  // The channel's measurement state (eBasic .. eMeasuring).
  virtual int32_t getMeasState() = 0;

  // eActivationStatus: the attribute, its value, and setStatus (an
  // attribute that holds eNotConnected keeps it).
  virtual CCommObject* getActivationStatusAttribute() = 0;
  virtual int32_t getActivationStatus() = 0;
  virtual int16_t setActivationStatus(int32_t status) = 0;
  // Marks the channel eNotConnected, whatever it held.
  virtual int16_t setNotConnected() = 0;
  // Sends the attribute's value to the coordinator now.
  virtual int16_t reportActivationStatus() = 0;

  // calibrationState: the attribute, its value, whether its target state
  // differs from the state last reported, and its write.
  virtual CCommObject* getCalibrationStateAttribute() = 0;
  virtual int32_t getCalibrationStateValue() = 0;
  virtual bool isCalibrationReportPending() = 0;
  virtual int16_t setCalibState(int32_t status) = 0;
  // The calibration state the channel's current settings call for.
  virtual int16_t getCalibState(int32_t* status) = 0;

  // measurementCycle and the cycle queue: the sequence number of the head
  // cycle (0 when the queue is empty), dropping the head cycle, and taking
  // the head cycle into the attribute's value.
  virtual CCommObject* getMeasurementCycleAttribute() = 0;
  virtual uint32_t firstSequenceNumber() = 0;
  virtual void dropHeadCycle() = 0;
  virtual int16_t copyValuesToAttribute() = 0;
  // Sends the attribute's value to the coordinator now.
  virtual int16_t reportMeasurementCycle() = 0;

  // Socket binding after a cable check.
  virtual int16_t actualizeConnector(const ZeCableInfo& info) = 0;
  virtual int16_t actualizeSZRange() = 0;

  // Reports the code on the channel's inspection status (class 9100).
  virtual int16_t reportInspectionStatus(int16_t code) = 0;

  // ---- measurement control ----
  // The device table the instrument layer takes for this channel; its
  // signal's channel field is the multi or scope index the virtual device
  // gives it.
  virtual ZEB_DMM* getDeviceTable() = 0;
  // Whether the measurement state allows the operation (the refusal set as
  // the job's error).
  virtual int16_t isOperationAllowed(int32_t operation, CCommTask* task, EXE_ERROR* record) = 0;
  // currentRangeAndResolution: the attribute, its value, a new value kept,
  // and the value sent to the coordinator now.
  virtual CCommObject* getRangeAttribute() = 0;
  virtual tHaldenRangeRecord getRangeValue() = 0;
  virtual void setRangeValue(const tHaldenRangeRecord& range) = 0;
  virtual int16_t reportRange() = 0;
  // Selects the range code of the range value for the measurement state
  // into the device table (the error set on the job).
  virtual int16_t zebSetRange(int32_t state, CCommTask* task, EXE_ERROR* record) = 0;
  // currentSampleRate.
  virtual void setSampleRate(double rate) = 0;
  // The scope sample buffer, able to take `values` samples; null when it
  // cannot grow so far.
  virtual uint16_t* getSampleBuffer(uint32_t values) = 0;
  // The cycle queue: emptied, and its cycle count.
  virtual int16_t deleteAllCycles() = 0;
  virtual uint32_t cycleCount() = 0;
  // A scope block arrived (0 the DSO1 samples, 1 the DSO2 samples).
  virtual int16_t OnDataReceived(int32_t scopeIndex) = 0;
  // The trigger value of the last block in the channel's unit.
  virtual int16_t calcTrgVal(double* value) = 0;
};

class IXmDeviceObject {
 public:
  virtual ~IXmDeviceObject() = default;
  // Passes the link's connection state to eDeviceState.
  virtual int16_t setDeviceConnectionState(bool connected) = 0;
  virtual CCommObject* getDeviceStateAttribute() = 0;
  // Whether eDeviceState holds a value other than the one last reported.
  virtual bool isDeviceStateReportPending() = 0;
  // Ends the cyclic scope read (and the data spread); with `waitForPass`
  // returns once a running pass has left.
  virtual int16_t stopCyclicScopeRead(bool waitForPass) = 0;
};
