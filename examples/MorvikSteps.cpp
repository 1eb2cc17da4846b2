// The Morvik measurement module on loopback TCP: the driver and the xm
// virtual device identified, the module reached at the endpoint that
// GDI_MORVIK_ENDPOINT names, its URDI and DSO1 inputs initialized, a
// voltage measured on URDI, a short data stream on DSO1 (the module's scope
// packets reported as measurement cycles), and the driver's refusal of a
// channel on a connector that init did not define, with its DIT text.
#include "XmDevice.h"

namespace {

bool Measure(CDeviceWorkspace& workspace, CDeviceRun& run, GDIDeviceConnection* connection) {
  CXmDevice device(workspace, run, connection);
  if (!device.Init({"URDI", "DSO1"})) {
    return false;
  }
  GDIDeviceFunction* refused = nullptr;
  GDIERROR error{};
  const int16_t result = device.TryCreateChannel("k1", "KV", kXmVoltage, refused, error);
  if (!run.Step("a channel on the undefined connector KV", result, &error, -1008)) {
    return false;
  }
  workspace.PrintRefusal("a channel on the undefined connector KV", result, error);

  GDIDeviceFunction* channel = device.CreateChannel("u1", "URDI", kXmVoltage);
  double volts = 0;
  if (channel == nullptr || !device.SingleValue(channel, kXmVoltage, volts)) {
    return false;
  }
  run.PrintNoted(CDeviceRun::ENote::kMeasured, "URDI voltage %.4f V", volts);
  if (!workspace.Execute(channel, "finish")) {
    return false;
  }

  // Blocks of 100 values at 1 kHz: the module sends a scope packet for
  // each.
  GDIDeviceFunction* scope = device.CreateChannel("scope", "DSO1", kXmVoltage);
  return scope != nullptr && device.PrintStream(scope, "DSO1", {1000.0, 100, 5});
}

}  // namespace

bool RunMorvik(CExampleSession& session, CDeviceRun& run) {
  run.Print("module simulator listening on %s", session.morvikEndpoint.c_str());
  if (!CDeviceWorkspace::Described(run, run.DcdFile())) {
    return true;
  }
  CDeviceWorkspace workspace(session, run);
  if (!workspace.Load(run.DcdFile(), run.DriverFile())) {
    return false;
  }
  run.Note(CDeviceRun::ENote::kIdentity, "module at %s", session.morvikEndpoint.c_str());
  // Address and port 0: the module's factory default endpoint, which
  // GDI_MORVIK_ENDPOINT sets to the simulator's.
  const uint8_t endpoint[6] = {0, 0, 0, 0, 0, 0};
  GDIDeviceConnection* connection = workspace.Connect("xm", "Morvik", endpoint, sizeof endpoint);
  if (connection == nullptr || !Measure(workspace, run, connection)) {
    workspace.Close();
    return false;
  }
  return workspace.Close() && !run.Failed();
}
