// The TessinA high-voltage tester on its serial line: the driver and the
// HVMT virtual device identified, a second connection to the same tester
// refused by the driver with its DIT text.
#include <cstdio>

#include "DeviceWorkspace.h"

bool RunTessinA(CExampleSession& session, CDeviceRun& run) {
  CDeviceWorkspace workspace(session, run);
  if (!workspace.Load(TESSINA_DCD, TESSINA_DRIVER)) {
    return false;
  }
  // The connecting data is the tester's serial port number.
  const uint8_t port = session.tessinaPort;
  GDIDeviceConnection* tester = workspace.Connect("HVMT", "TessinA", &port, sizeof port);
  if (tester == nullptr) {
    workspace.Close();
    return false;
  }

  // The port is the tester's: a second connection to it is refused.
  GDIDeviceConnection* second = nullptr;
  GDIERROR error{};
  const int16_t refused = workspace.TryConnect("HVMT", "TessinA again", &port, sizeof port, second, error);
  if (run.Step("connect twice to one tester", refused, &error, -1008)) {
    char what[64];
    std::snprintf(what, sizeof what, "of a second connection to COM%u", port);
    workspace.PrintError(what, refused, error);
  }

  return workspace.Close() && !run.Failed();
}
