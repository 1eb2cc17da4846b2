// The Halden instrument on USB, here the simulated instrument that
// GDI_USB_BACKEND plugs into the adapter's USB extension: the driver and
// the xm virtual device identified, the device initialized with logical
// connectors on its URDI, DSO1 and SZ sockets and, once the driver's
// channels measure in the build (HALDEN_CHANNELS), the driver's refusal of
// a voltage channel on the clamp socket SZ with its DIT text, a URDI
// voltage and the SZ current after the clamp's two-step calibration; once
// they also stream (HALDEN_STREAM), a few cycles of a data stream on DSO1.
#include <cstring>

#include "XmDevice.h"

namespace {

bool MeasureWithChannels(CDeviceWorkspace& workspace, CDeviceRun& run, CXmDevice& device) {
  GDIDeviceFunction* refused = nullptr;
  GDIERROR error{};
  const int16_t result = device.TryCreateChannel("Uclamp", "SZ", kXmVoltage, refused, error);
  if (!run.Step("a voltage channel on SZ", result, &error, -1008)) {
    return false;
  }
  workspace.PrintRefusal("a voltage channel on SZ", result, error);

  GDIDeviceFunction* voltage = device.CreateChannel("U", "URDI", kXmVoltage);
  double volts = 0;
  if (voltage == nullptr || !device.SingleValue(voltage, kXmVoltage, volts)) {
    return false;
  }
  run.PrintNoted(CDeviceRun::ENote::kMeasured, "URDI voltage %.4f V", volts);
  if (!(volts > -2.1 && volts < 2.1)) {
    run.Fail("the URDI voltage", "outside (-2.1, 2.1) V");
    return false;
  }
  if (!workspace.Execute(voltage, "finish")) {
    return false;
  }

  // The clamp's calibration asks the user for a step first (the clamp
  // closed around nothing), with a text of the driver's DIT.
  GDIDeviceFunction* current = device.CreateChannel("I", "SZ", kXmCurrent);
  if (current == nullptr || !device.PrepareForSingleData(current)) {
    return false;
  }
  // The step is asked for as a warning: the record carries it whatever the
  // coordinator's result.
  workspace.TryExecute(current, "calibrate", error);
  run.Print("calibration of the clamp asks the user: \"%s\"", error.szText);
  if (std::strncmp(error.szText, "CALIB_SZ_STEP", 13) != 0) {
    run.Fail("the first calibration step", "the driver asked for no step of the user");
    return false;
  }
  // The second step calibrates and leaves the channel in its basic state.
  double amperes = 0;
  if (!workspace.Execute(current, "calibrate") || !device.SingleValue(current, kXmCurrent, amperes)) {
    return false;
  }
  run.PrintNoted(CDeviceRun::ENote::kMeasured, "SZ current %.4f A after calibration", amperes);
  if (!HALDEN_STREAM) {
    run.Print("the driver's channels cannot stream in this build yet");
    return true;
  }

  // Blocks of 100 values at 1 kHz from the instrument's scope input.
  GDIDeviceFunction* scope = device.CreateChannel("Scope", "DSO1", kXmVoltage);
  return scope != nullptr && device.PrintStream(scope, "DSO1", {1000.0, 100, 3});
}

}  // namespace

bool RunHalden(CExampleSession& session, CDeviceRun& run) {
  if (!CDeviceWorkspace::Described(run, run.DcdFile())) {
    return true;
  }
  CDeviceWorkspace workspace(session, run);
  if (!workspace.Load(run.DcdFile(), run.DriverFile())) {
    return false;
  }
  run.Note(CDeviceRun::ENote::kIdentity, "instrument on USB");
  // The first byte 0 asks for the instrument on USB (0xFF would be the
  // driver's own simulation).
  const uint8_t usbDevice = 0;
  GDIDeviceConnection* connection = workspace.Connect("xm", "Halden", &usbDevice, sizeof usbDevice);
  CXmDevice device(workspace, run, connection);
  if (connection == nullptr || !device.Init({"URDI", "DSO1", "SZ"})) {
    workspace.Close();
    return false;
  }
  if (!HALDEN_CHANNELS) {
    run.Print("the driver's channels cannot measure in this build yet");
  } else if (!MeasureWithChannels(workspace, run, device)) {
    workspace.Close();
    return false;
  }
  return workspace.Close() && !run.Failed();
}
