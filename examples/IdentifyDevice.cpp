// identify_device: loads the Halden driver with its DCD file into a
// workspace, connects to the instrument and prints who answers.
#include <cstdio>
#include <cstring>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

// False after printing why the call failed: the coordinator's result and
// the error record's text; for a driver's error (-1008) also its qualifier,
// grade and code.
static bool Done(const char* call, int16_t result, const GDIERROR& error) {
  if (result == 0) return true;
  std::printf("%s failed: %d", call, result);
  if (result == -1008)
    std::printf(" (qualifier %d, grade %d, code %d)", error.iQual, error.iGrade, error.iCode);
  if (error.szText[0] != '\0') std::printf(" \"%s\"", error.szText);
  std::printf("\n");
  return false;
}

// Connects to the device of the description's module "xm", prints the
// virtual device's identity and deletes the connection.
static bool IdentifyDevice(GDIWorkSpace* workSpace) {
  DCDModuleIterator* modules = nullptr;
  DCDModule* module = nullptr;
  char name[256] = "";
  if (workSpace->GDICOGetDCDModuleIterator(modules) != 0) return false;
  for (int16_t r = modules->GDICOGetFirstItem(module); r == 0; r = modules->GDICOGetNextItem(module)) {
    if (module->GDICOGetIdentifier(&name) == 0 && std::strcmp(name, "xm") == 0) break;
  }
  GDIDataBaseType* connectingData = nullptr;
  if (std::strcmp(name, "xm") != 0 || module->GDICOGetConnectingData(connectingData) != 0) {
    std::printf("the description has no module xm\n");
    return false;
  }
  // The Halden description's connecting data is one octet: 0 the instrument
  // on USB, 0xFF the driver's own simulation. Another description's module
  // xm takes other data (the Morvik module's address and port).
  if (connectingData->GDIDATAGetType() != gdidt_Octet) {
    std::printf(
        "module %s: this program is written for the Halden description, whose connecting data is "
        "one octet; this module's is not\n",
        name);
    return false;
  }
  if (!Done("GDIDATASetUCharValue", static_cast<GDIDataUChar*>(connectingData)->GDIDATASetUCharValue(0),
            GDIERROR{}))
    return false;
  GDIERROR error{};
  GDIDeviceConnection* connection = nullptr;
  if (!Done("GDICOCreateDeviceConnection",
            module->GDICOCreateDeviceConnection(gdictSYNC, "device", connectingData, connection, &error),
            error))
    return false;
  GDIIDENT ident{};
  const bool identified = Done("GDICOVDIdentify", connection->GDICOVDIdentify(&ident, &error), error);
  if (identified) std::printf("virtual device %s, factory %s\n", ident.DriverName, ident.Factory);
  return Done("GDICODeleteDeviceConnection",
              workSpace->GDICODeleteDeviceConnection(connection, gdictSYNC, &error), error) &&
         identified;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: identify_device <DCD file> <driver library>\n");
    return 2;
  }
  GDICoordinator coordinator;
  GDIWorkSpace* workSpace = nullptr;
  GDIERROR error{};
  // No callbacks: every call here is synchronous. A driver call waits 30 s at most.
  if (!Done("GDICOCreateGDIWorkSpace",
            coordinator.GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, 30000),
            error))
    return 1;
  // Alignment 1: the blocks exchanged with the driver are byte-packed.
  bool done =
      Done("GDICOLoadDriver", workSpace->GDICOLoadDriver(argv[1], argv[2], "en_US", &error, 1), error);
  if (done) {
    GDIIDENT ident{};
    done = Done("GDICODriverIdentify", workSpace->GDICODriverIdentify(&ident, &error), error);
    if (done) std::printf("driver %s, factory %s\n", ident.DriverName, ident.Factory);
    done = done && IdentifyDevice(workSpace);
    done = Done("GDICOUnloadDriver", workSpace->GDICOUnloadDriver(), GDIERROR{}) && done;
  }
  done = Done("GDICODeleteGDIWorkSpace", coordinator.GDICODeleteGDIWorkSpace(workSpace), GDIERROR{}) && done;
  return done ? 0 : 1;
}
