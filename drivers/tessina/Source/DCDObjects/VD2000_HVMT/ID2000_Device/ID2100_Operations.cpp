// The device calls of the HVMT operations: each passes the parts of its
// output record (and its input value) to one TessinA device method.
#include <cstring>

#include "ID2000_Device.h"
#include "VD2000_HVMT.h"

namespace {

// A device method that fills only the state record.
template <class Method>
int16_t CallWithState(void* output, Method method) {
  // The device gets a reference to a local copy, because the packed buffer need not be aligned for
  // a tDeviceState. Loading the old content first means that fields the device does not set go
  // back unchanged.
  tDeviceState state = hvmt::Load<tDeviceState>(output, 0);
  // The method runs once, before this function returns, so the callers' lambdas may capture their
  // locals by reference and read the results afterwards.
  const int16_t result = method(state);
  // Stored whatever the result is, so a failed call still delivers its state. Only the leading
  // state record is written; callers store the fields behind it themselves.
  hvmt::Store(output, 0, state);
  return result;
}

}  // namespace

// The operations whose device method fills only the state record.
#define HVMT_STATE_OPERATION(NAME, METHOD)                                                                   \
  int16_t CID2100_OPR_##NAME::CallDevice(CTessinA_Device& device, const void*, void* output, CCommTask* task, \
                                          EXE_ERROR* record) {                                               \
    return CallWithState(output, [&](tDeviceState& state) { return device.METHOD(state, task, record); });  \
  }
// The first name must be one from ID2100_Operations.def, as the header declares the classes from
// that list; the second is the device method. An operation in the list with no CallDevice defined
// in one of these ways fails to link.
HVMT_STATE_OPERATION(prepareVoltageMeasurement, PrepareVoltageMeasurement)
HVMT_STATE_OPERATION(prepareResistanceMeasurement, PrepareResistanceMeasurement)
HVMT_STATE_OPERATION(runCalibration, RunCalibration)
HVMT_STATE_OPERATION(prepareDiodeMeasurement, PrepareDiodeMeasurement)
HVMT_STATE_OPERATION(prepareHVIsolationMeasurement, PrepareHVIsolationMeasurement)
HVMT_STATE_OPERATION(prepareHVIsolationSAEJ1766Measurement, PrepareHVIsolationSAEJ1766Measurement)
HVMT_STATE_OPERATION(preparePotentialEqualizationMeasurement, PreparePotentialEqualizationMeasurement)
HVMT_STATE_OPERATION(prepareSelftest, PrepareSelftest)
HVMT_STATE_OPERATION(runSelftest, RunSelftest)
HVMT_STATE_OPERATION(prepareDeviceSafetyCheck, PrepareDeviceSafetyCheck)
HVMT_STATE_OPERATION(runDeviceSafetyCheck, RunDeviceSafetyCheck)
HVMT_STATE_OPERATION(startMeasurement, StartMeasurement)
HVMT_STATE_OPERATION(stopMeasurement, StopMeasurement)
HVMT_STATE_OPERATION(finishCurrentMode, FinishCurrentMode)
HVMT_STATE_OPERATION(abortMeasurement, AbortMeasurement)
#undef HVMT_STATE_OPERATION

// The settings: one input value, the state record out.
#define HVMT_SETTING_OPERATION(NAME, METHOD, TYPE)                                                                \
  int16_t CID2100_OPR_##NAME::CallDevice(CTessinA_Device& device, const void* input, void* output,               \
                                          CCommTask* task, EXE_ERROR* record) {                                   \
    const TYPE value = hvmt::Load<TYPE>(input, 0);                                                                \
    return CallWithState(output, [&](tDeviceState& state) { return device.METHOD(value, state, task, record); }); \
  }
HVMT_SETTING_OPERATION(setInternalResistance, SetInternalResistance, int32_t)
HVMT_SETTING_OPERATION(setTestVoltage, SetTestVoltage, int32_t)
HVMT_SETTING_OPERATION(setMeasurementCurrent, SetMeasurementCurrent, int32_t)
HVMT_SETTING_OPERATION(waitForButtonPress, WaitForButtonPress, uint32_t)
HVMT_SETTING_OPERATION(waitForButtonRelease, WaitForButtonRelease, uint32_t)
#undef HVMT_SETTING_OPERATION

int16_t CID2100_OPR_setConvergenceMode::CallDevice(CTessinA_Device& device, const void* input, void* output,
                                                    CCommTask* task, EXE_ERROR* record) {
  // Kept apart from the settings above because the record holds a boolean as one byte. Loading it
  // as uint8_t and comparing with 0 accepts every byte value, so 2 means true, whereas a bool
  // object must not hold 2.
  const bool convergence = hvmt::Load<uint8_t>(input, 0) != 0;
  return CallWithState(output,
                       [&](tDeviceState& state) { return device.SetConvergenceMode(convergence, state, task, record); });
}

// The results: the value (and the internal resistance) after the state.
#define HVMT_VALUE_OPERATION(NAME, METHOD)                                                                    \
  int16_t CID2100_OPR_##NAME::CallDevice(CTessinA_Device& device, const void*, void* output, CCommTask* task,  \
                                          EXE_ERROR* record) {                                                \
    double value = 0;                                                                                         \
    const int16_t result =                                                                                    \
        CallWithState(output, [&](tDeviceState& state) { return device.METHOD(value, state, task, record); }); \
    hvmt::Store(output, hvmt::kValueOffset, value);                                                           \
    return result;                                                                                            \
  }
// The value starts at 0 and is stored even after a failure, so a device call that sets nothing
// leaves 0 in bytes 8 to 15 and not what the buffer held before. These three operations differ
// only in the device method; those that also return the internal resistance use the next macro,
// where it starts at -1 and goes to bytes 16 to 19.
HVMT_VALUE_OPERATION(getResistanceMeasurementResult, GetResistanceMeasurementResult)
HVMT_VALUE_OPERATION(getHVIsolationMeasurementResult, GetHVIsolationMeasurementResult)
HVMT_VALUE_OPERATION(getPotentialEqualizationMeasurementResult, GetPotentialEqualizationMeasurementResult)
#undef HVMT_VALUE_OPERATION

#define HVMT_VALUE_RESISTANCE_OPERATION(NAME, METHOD)                                                        \
  int16_t CID2100_OPR_##NAME::CallDevice(CTessinA_Device& device, const void*, void* output, CCommTask* task, \
                                          EXE_ERROR* record) {                                               \
    double value = 0;                                                                                        \
    int32_t resistance = -1;                                                                                 \
    const int16_t result = CallWithState(                                                                    \
        output, [&](tDeviceState& state) { return device.METHOD(value, resistance, state, task, record); });  \
    hvmt::Store(output, hvmt::kValueOffset, value);                                                          \
    hvmt::Store(output, hvmt::kResistanceOffset, resistance);                                                \
    return result;                                                                                           \
  }
HVMT_VALUE_RESISTANCE_OPERATION(getVoltageMeasurementResult, GetVoltageMeasurementResult)
HVMT_VALUE_RESISTANCE_OPERATION(getHVIsolationSAEJ1766MeasurementResult, GetHVIsolationSAEJ1766MeasurementResult)
#undef HVMT_VALUE_RESISTANCE_OPERATION

int16_t CID2100_OPR_getDiodeMeasurementResult::CallDevice(CTessinA_Device& device, const void*, void* output,
                                                           CCommTask* task, EXE_ERROR* record) {
  // This result stands if the device returns without setting one. The variable is an int16_t, not
  // an enumeration type, to match the two bytes the record has for it.
  int16_t diode = eUnspecified;
  double voltage = 0;
  const int16_t result = CallWithState(
      output, [&](tDeviceState& state) { return device.GetDiodeMeasurementResult(diode, voltage, state, task, record); });
  // Store writes as many bytes as its argument's type has: the int16_t fills bytes 8 and 9, the
  // double bytes 10 to 17, which ends the record at 18. A wider type for diode would reach into
  // the voltage.
  hvmt::Store(output, hvmt::kValueOffset, diode);
  hvmt::Store(output, hvmt::kDiodeVoltageOffset, voltage);
  return result;
}

int16_t CID2100_OPR_getFMVersionAvailable::CallDevice(CTessinA_Device& device, const void*, void* output,
                                                       CCommTask* task, EXE_ERROR* record) {
  // Starts from the buffer's content, not from zero as the measured values do, so version numbers
  // the device leaves alone go back as they came.
  tVersion version = hvmt::Load<tVersion>(output, hvmt::kValueOffset);
  const int16_t result = CallWithState(
      output, [&](tDeviceState& state) { return device.GetFMVersionAvailable(version, state, task, record); });
  // The structure is copied as a whole, so its layout in memory must be that of the record: four
  // 16-bit numbers at 8, 10, 12 and 14.
  hvmt::Store(output, hvmt::kValueOffset, version);
  return result;
}

int16_t CID2100_OPR_getDeviceIdentification::CallDevice(CTessinA_Device& device, const void*, void* output,
                                                         CCommTask* task, EXE_ERROR* record) {
  // The length comes from the device class, while the record's field is hvmt::kIdentificationSize
  // long. The two must stay equal: a larger device constant would make both copies run past the
  // record's end at 264, a smaller one would leave the tail of the field untouched.
  char text[CTessinA_Device::kIdentificationSize];
  // Filling the array first gives it defined content, so a call that fails without writing text
  // returns the field unchanged.
  std::memcpy(text, static_cast<const char*>(output) + hvmt::kValueOffset, sizeof(text));
  const int16_t result = CallWithState(
      output, [&](tDeviceState& state) { return device.GetDeviceIdentification(text, state, task, record); });
  // The full array is copied, including whatever lies behind a terminating null, and no null is
  // added; PrintRecord limits its own reading for that reason.
  std::memcpy(static_cast<char*>(output) + hvmt::kValueOffset, text, sizeof(text));
  return result;
}

int16_t CID2100_OPR_connect::CallDevice(CTessinA_Device& device, const void*, void* output, CCommTask* task,
                                        EXE_ERROR* record) {
  // The port setting comes from the init data and not from the task, so this operation ignores its
  // input pointer. The cast relies on GetVDInitData returning an HvmtInitData.
  const auto* init = static_cast<const HvmtInitData*>(GetVD()->GetVDInitData());
  return CallWithState(output, [&](tDeviceState& state) {
    // The device receives an address inside the init data, not a copy, so that data has to stay in
    // place during the call.
    return device.ConnectDevice(&init->ucSerialPortNb, state, task, record);
  });
}

int16_t CID2100_OPR_disconnect::CallDevice(CTessinA_Device& device, const void*, void* output, CCommTask* task,
                                           EXE_ERROR* record) {
  // Nothing but the state is reported, and it is written back even if disconnecting fails.
  return CallWithState(output,
                       [&](tDeviceState& state) { return device.DisconnectDevice(state, task, record); });
}

int16_t CID2100_OPR_isConnected::CallDevice(CTessinA_Device& device, const void*, void* output, CCommTask* task,
                                            EXE_ERROR* record) {
  // The device method needs a real bool to refer to, while the record has a byte, so the value is
  // converted on the way in and again on the way out.
  bool connected = hvmt::Load<uint8_t>(output, hvmt::kValueOffset) != 0;
  const int16_t result =
      CallWithState(output, [&](tDeviceState& state) { return device.IsConnected(connected, state, task, record); });
  // The explicit uint8_t matters: the conditional expression is an int, and a deduced type would
  // write bytes 8 to 11 of a record that ends at 9.
  hvmt::Store<uint8_t>(output, hvmt::kValueOffset, connected ? 1 : 0);
  return result;
}
