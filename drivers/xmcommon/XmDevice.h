// The device of an xm virtual device owns the error object that describes
// its codes: the two are made together and deleted together.
#pragma once

#include <new>

#include "Device.h"

// The device and its error object, or nothing at all when memory runs out.
template <class TDevice, class TError, class TVD>
TDevice* MakeXmDevice(TVD* vd, const char* deviceName) {
  TError* error = new (std::nothrow) TError(vd, '@');
  if (error == nullptr) return nullptr;
  TDevice* made = new (std::nothrow) TDevice(deviceName, error);
  if (made == nullptr) delete error;
  return made;
}

inline void DeleteXmDevice(CDevice* device) {
  if (device == nullptr) return;
  CGDIError* error = device->GetErrorObject();
  delete device;
  delete error;
}
