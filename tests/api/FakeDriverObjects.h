// What the API tests on the fake driver share: the fake driver's library
// with its test control, and the objects of the test module made through
// the public classes (a connection, a device function, a communication
// object), each null when it could not be made. What the creations print
// is caught.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "FakeDriverControl.h"
#include "OutputCapture.h"
#include "TolvGDIObjAPI.h"

namespace apitest {

// The fake driver's library, reset for a test and again at its end.
class CFakeDriver {
 public:
  explicit CFakeDriver(const char* library = FAKE_DRIVER)
      : m_library(dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
    if (m_library != nullptr) {
      m_control = reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(m_library, "GdiFakeDriver_Control"))();
      m_control->reset();
    }
  }
  ~CFakeDriver() {
    if (m_library != nullptr) {
      m_control->reset();
      dlclose(m_library);
    }
  }
  CFakeDriver(const CFakeDriver&) = delete;
  CFakeDriver& operator=(const CFakeDriver&) = delete;
  const FAKE_DRIVER_CONTROL* operator->() const { return m_control; }
  const FAKE_DRIVER_CONTROL* Control() const { return m_control; }
  bool IsLoaded() const { return m_control != nullptr; }

 private:
  void* m_library;
  const FAKE_DRIVER_CONTROL* m_control = nullptr;
};

// A connection of the module "TestModule" of the workspace's driver.
inline GDIDeviceConnection* ConnectTestModule(GDIWorkSpace* workSpace, const char* name) {
  DCDModuleIterator* modules = nullptr;
  if (workSpace->GDICOGetDCDModuleIterator(modules) != 0) return nullptr;
  DCDModule* module = nullptr;
  for (int16_t r = modules->GDICOGetFirstItem(module); r == 0; r = modules->GDICOGetNextItem(module)) {
    char identifier[256] = {};
    if (module->GDICOGetIdentifier(&identifier) == 0 && std::string(identifier) == "TestModule") break;
  }
  GDIDeviceConnection* connection = nullptr;
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  return module != nullptr &&
                 module->GDICOCreateDeviceConnection(gdictSYNC, name, nullptr, connection, &error) == 0
             ? connection
             : nullptr;
}

// A device function of the type "TestFunction".
inline GDIDeviceFunction* MakeTestFunction(GDIDeviceConnection* connection, const char* instanceName) {
  GDIDeviceFunction* function = nullptr;
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  return connection->GDICOCreateDeviceFunction("TestFunction", instanceName, nullptr, gdictSYNC, function,
                                               &error) == 0
             ? function
             : nullptr;
}

inline GDIComObject* MakeComObject(GDIDeviceFunction* function, const char* name, const char* instanceName) {
  GDIComObject* object = nullptr;
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  return function->GDICOCreateComObject(name, instanceName, gdictSYNC, object, &error) == 0 ? object
                                                                                            : nullptr;
}

}  // namespace apitest
