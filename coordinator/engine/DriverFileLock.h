// The lock of a driver file: one load, teardown or version query of a
// driver library at a time, across every driver object made for it. A
// first load (its GDI_Attach, and the control virtual device the
// application's road prepares), the teardown of a driver (its connections,
// control virtual device, threads and library) and the coordinator's
// version query (its question to a loaded driver, or its whole temporary
// load, identify and unload) each hold it from their start to their end:
// two attaches of one library never run at once, a load never meets a
// driver of its file half torn down, and a query never meets one half
// loaded or half torn down. A thread that holds the lock of a file takes
// it again at once (the query's own load and unload, the forced unload of
// a failed load). Files are told apart by the name they are loaded by.
//
// Where it sits among the locks (docs/object-lifetimes.md): after the API
// object locks, a driver's preparation lock and a driver object's load
// lock; before the driver lock, the order thread, the driver registry's
// lock and the coordinator's list lock. The wait has no limit of its own;
// what the holder does is bounded by the driver's calls and thread stops,
// except GDI_Attach, which runs in the driver for as long as it takes.
#pragma once

#include <string>

#include "Strings/GdiString.h"

class CDriverFileLock {
 public:
  // Waits while another thread holds the lock of the file; passes the test
  // point eTestPointDriverFileWaits (the name) before it waits.
  explicit CDriverFileLock(const STRING& driverFile);
  ~CDriverFileLock();
  CDriverFileLock(const CDriverFileLock&) = delete;
  CDriverFileLock& operator=(const CDriverFileLock&) = delete;

 private:
  std::string m_File;
};
