// libEmptyUsbBus.so: a backend library of the USB extension whose bus has
// no device, for a process that names it in GDI_USB_BACKEND.
#include "GdiExport.h"
#include "PaUsbBackend.h"

GDI_EXTERN_C const PA_USB_BACKEND* pa_usbBackend(void) {
  static const PA_USB_BACKEND bus = {
      sizeof(PA_USB_BACKEND),
      nullptr,
      [](void*, PA_USB_DEVICE_INFO*, uint32_t) -> int32_t { return 0; },
      [](void*, const char*, void**) -> int16_t { return PA_ERR_DEVICE_OPEN; },
      [](void*, void*, uint8_t, void*, uint32_t, uint32_t*, uint32_t) -> int16_t { return PA_ERR_HARDWARE; },
      [](void*, void*, const PA_USB_SETUP*, void*, uint32_t*, uint32_t) -> int16_t {
        return PA_ERR_HARDWARE;
      },
      [](void*, void*, uint8_t) -> int16_t { return PA_ERR_HARDWARE; },
      [](void*, void*) {},
      [](void*, void*) {},
  };
  return &bus;
}
