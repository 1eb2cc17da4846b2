// GDIENGINE: the engine's front door for the API layer and the macro engine.
// It creates and deletes driver objects, finds loaded drivers in the one
// process-wide driver registry, opens the engine's protocol channels from
// the environment and answers the version queries for the platform adapter
// and its extensions. A GDIENGINE is a light handle: every workspace owns
// one, and all of them share the registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "EngineGlobals.h"
#include "EngineTypes.h"
#include "Strings/GdiString.h"

// Set by GDIENGINE::InitLogging: the driver protocol was asked for (driver
// loading, calls and the order thread write their lines only then), and the
// data monitor is on (value dumps only then).
extern std::atomic<uint8_t> g_bDriverProtocol;
extern std::atomic<uint8_t> g_bDataMonitor;

class GDIENGINE {
 public:
  GDIENGINE() : m_pDriverRegistry(&DriverRegistry()) {}

  // Reads the protocol settings and opens the channels they name. Once a
  // channel is open, later calls (later workspaces) leave it as it is.
  void InitLogging();

  // A new driver object (alwaysNew, or no driver of that name is loaded),
  // or the loaded one of that name. Null when the platform adapter lacks an
  // entry the engine needs or memory is short; the reason goes into the
  // driver protocol. The driver's exception handling follows
  // "SetGDIEngineExceptionHandling": only "OFF" switches it off. Every
  // driver handed out is held by the caller until DeleteGDIDriver.
  GDIDRIVER* CreateGDIDriver(const STRING& driverName, bool alwaysNew);
  // Lets go of a driver of the registry (any other pointer is left
  // alone); the last holder's call unloads and deletes it. 0, or the
  // code of a teardown that could not end (the object then stays
  // allocated; -1033 leaves it registered and still held by the caller,
  // to be deleted again).
  int16_t DeleteGDIDriver(GDIDRIVER* driver);
  // Lets go of a driver without unloading it (a workspace that goes while
  // its driver's deletion gave up): a driver no one holds any more stays
  // registered as it is, for a creation by its name to take, and is
  // deleted when the engine ends (the process exits or the library
  // unloads) if no one took it by then.
  void LeaveGDIDriver(GDIDRIVER* driver);
  // Deletes the registered drivers no one holds; one whose deletion gives
  // up again stays.
  void DeleteDriversNoOneHolds();

  // The first registered driver of the driver file that name stands for
  // (DriverFileIdentity) that is loaded with its control virtual device
  // (GDIDRIVER::IsReadyToIdentify), held by the caller until
  // DeleteGDIDriver. The drivers of the file are found and held in one step
  // under the registry lock, as a creation by name takes one, and looked at
  // afterwards; those not taken are let go. Null when there is none; null
  // and deletionRuns when the last holder's deletion of a driver of the
  // file runs (it has left the registry, and its library may stay loaded
  // until its unload ends): AwaitDeletion waits for that end, passing the
  // test point eTestPointDriverFileWaits with the file's identity.
  GDIDRIVER* HoldLoadedDriverByName(const STRING& name, bool& deletionRuns);
  void AwaitDeletion(const STRING& name);
  // The first registered driver of that driver file (told apart as
  // DriverFileIdentity tells files apart: one file under another spelling
  // is the same), or of that instance name, compared case-sensitively; null
  // when there is none. FindDriverByFile takes the file's identity.
  GDIDRIVER* FindDriverByName(const STRING& name);
  GDIDRIVER* FindDriverByFile(const std::string& file);
  GDIDRIVER* FindDriverByInstanceName(const STRING& name);

  // A walk of the registry with its one cursor: 0, or -3002 at the end.
  int16_t GetFirstDriver(GDIDRIVER*& driver);
  int16_t GetNextDriver(GDIDRIVER*& driver);

  // The platform adapter's version and maintenance version, each split into
  // high and low byte: 0, or -1001 when io_initiate is not bound.
  int16_t GetPAVersion(uint16_t* major, uint16_t* minor, uint16_t* maintenanceMajor,
                       uint16_t* maintenanceMinor);
  // The same for the extension of that file name (asked for by the name
  // without its last extension): -1022 when it answers 0xFFFF, -1000 when
  // it answers 0xFFFE.
  int16_t GetPAExtVersion(const STRING& extensionFileName, uint16_t* major, uint16_t* minor,
                          uint16_t* maintenanceMajor, uint16_t* maintenanceMinor);

  // The data monitor of the API layer: a value line in the API protocol,
  // with the setter text when set is true, the getter text otherwise; only
  // while the data monitor is on.
  static void MonitorCharValue(const char* dataName, bool set, const char* value, bool numeric);
  static void MonitorBooleanValue(const char* dataName, bool set, const uint8_t* value);
  static void MonitorShortValue(const char* dataName, bool set, const int16_t* value);
  static void MonitorUShortValue(const char* dataName, bool set, const uint16_t* value);
  static void MonitorLongValue(const char* dataName, bool set, const int32_t* value);
  static void MonitorULongValue(const char* dataName, bool set, const uint32_t* value);
  static void MonitorFloatValue(const char* dataName, bool set, const float* value);
  static void MonitorDoubleValue(const char* dataName, bool set, const double* value);

 private:
  CDriverRegistry* m_pDriverRegistry;
};
