// The Halden instrument on USB, here the simulated instrument that
// GDI_USB_BACKEND plugs into the adapter's USB extension: the driver and
// the xm virtual device identified, and the device initialized with
// logical connectors on its URDI, DSO1 and SZ sockets.
#include "XmDevice.h"

bool RunHalden(CExampleSession& session, CDeviceRun& run) {
  if (!CDeviceWorkspace::Described(run, HALDEN_DCD)) {
    return true;
  }
  CDeviceWorkspace workspace(session, run);
  if (!workspace.Load(HALDEN_DCD, HALDEN_DRIVER)) {
    return false;
  }
  // The first byte 0 asks for the instrument on USB (0xFF would be the
  // driver's own simulation).
  const uint8_t usbDevice = 0;
  GDIDeviceConnection* connection = workspace.Connect("xm", "Halden", &usbDevice, sizeof usbDevice);
  CXmDevice device(workspace, run, connection);
  if (connection == nullptr || !device.Init({"URDI", "DSO1", "SZ"})) {
    workspace.Close();
    return false;
  }
  return workspace.Close() && !run.Failed();
}
