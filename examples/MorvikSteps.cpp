// The Morvik measurement module on loopback TCP: the driver and the xm
// virtual device identified, the module reached at the endpoint that
// GDI_MORVIK_ENDPOINT names, its URDI input initialized, a voltage measured
// there, and the driver's refusal of a channel on a connector that init did
// not define, with its DIT text.
#include "XmDevice.h"

namespace {

bool Measure(CDeviceWorkspace& workspace, CDeviceRun& run, GDIDeviceConnection* connection) {
  CXmDevice device(workspace, run, connection);
  if (!device.Init({"URDI"})) {
    return false;
  }
  GDIDeviceFunction* refused = nullptr;
  GDIERROR error{};
  const int16_t result = device.TryCreateChannel("k1", "KV", kXmVoltage, refused, error);
  if (!run.Step("a channel on the undefined connector KV", result, &error, -1008)) {
    return false;
  }
  workspace.PrintError("of a channel on the undefined connector KV", result, error);

  GDIDeviceFunction* channel = device.CreateChannel("u1", "URDI", kXmVoltage);
  double volts = 0;
  if (channel == nullptr || !device.SingleValue(channel, kXmVoltage, volts)) {
    return false;
  }
  run.Print("URDI voltage %.4f V", volts);
  return workspace.Execute(channel, "finish");
}

}  // namespace

bool RunMorvik(CExampleSession& session, CDeviceRun& run) {
  run.Print("module simulator listening on %s", session.morvikEndpoint.c_str());
  if (!CDeviceWorkspace::Described(run, MORVIK_DCD)) {
    return true;
  }
  CDeviceWorkspace workspace(session, run);
  if (!workspace.Load(MORVIK_DCD, MORVIK_DRIVER)) {
    return false;
  }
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
