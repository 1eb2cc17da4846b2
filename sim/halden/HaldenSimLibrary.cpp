// libHaldenSim.so: the simulated Halden instrument as a backend library of
// the USB extension, for any process that names it in GDI_USB_BACKEND.
#include "GdiExport.h"
#include "HaldenOrderSim.h"
#include "HaldenUsbSim.h"

namespace {

// The symbolic name of the one instrument on the bus.
constexpr const char* kStandaloneDevice = "sim:halden-1";

}  // namespace

// The bus and its instrument's answers are never freed: the adapter may still close channels on it while
// the process ends, after this library's own static objects are gone.
GDI_EXTERN_C const PA_USB_BACKEND* pa_usbBackend(void) {
  static haldensim::CHaldenUsbSim* const bus = [] {
    auto* sim = new haldensim::CHaldenUsbSim;
    static haldensim::CHaldenOrderSim* const orders = new haldensim::CHaldenOrderSim;
    haldensim::CHaldenSimDevice& device = sim->AddDevice(kStandaloneDevice);
    device.SetOrderModel(orders->Model());
    device.SetStreamModel(orders->StreamModel());
    return sim;
  }();
  return &bus->Backend();
}
