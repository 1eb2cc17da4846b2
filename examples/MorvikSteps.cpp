// The Morvik measurement module on loopback TCP: the driver and the xm
// virtual device identified, the module reached at the endpoint that
// GDI_MORVIK_ENDPOINT names.
#include "DeviceWorkspace.h"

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
  if (workspace.Connect("xm", "Morvik", endpoint, sizeof endpoint) == nullptr) {
    workspace.Close();
    return false;
  }
  return workspace.Close() && !run.Failed();
}
