// Driver files and what runs on each: its lock (one load, teardown or
// version query of a driver library at a time, across every driver object
// made for it) and the deletions of its driver objects.
//
// The lock: a first load (its GDI_Attach, and the control virtual device
// the application's road prepares), the teardown of a driver (its
// connections, control virtual device, threads and library) and the
// coordinator's version query (its question to a loaded driver, or its
// whole temporary load, identify and unload) each hold it from their start
// to their end: two attaches of one library never run at once, a load
// never meets a driver of its file half torn down, and a query never meets
// one half loaded or half torn down. A thread that holds the lock of a
// file takes it again at once (the query's own load and unload, the forced
// unload of a failed load).
//
// The deletions: a driver object whose last holder's deletion runs has
// left the driver registry, while its library stays loaded until the
// unload ends. A creation or version query of its file waits for that end
// (CDriverFiles), so that it never makes a second driver object over the
// library.
//
// Files are told apart by the file itself, not by the text they are named
// by (DriverFileIdentity): "./lib.so", its absolute path and a symbolic
// link to it are one file.
//
// Where the lock sits among the locks (docs/object-lifetimes.md): after
// the API object locks, a driver's preparation lock and a driver object's
// load lock; before the driver lock, the order thread, the driver
// registry's lock and the coordinator's list lock. The wait has no limit
// of its own; what the holder does is bounded by the driver's calls and
// thread stops, except GDI_Attach, which runs in the driver for as long as
// it takes.
#pragma once

#include <cstdint>
#include <string>

#include "Strings/GdiString.h"

// The file a driver name stands for: a name with "/" by the file's device
// and inode (its text when there is no such file); a name without "/",
// which the loader searches, by the library the loader has loaded under it
// (as given, or as lib<stem>.so), and by its text while none is loaded.
std::string DriverFileIdentity(const STRING& driverFile);
// The file of a library the loader has loaded (its handle); the name's
// identity when the loader cannot tell.
std::string LoadedDriverFileIdentity(void* library, const STRING& driverFile);

class CDriverFileLock {
 public:
  // Waits while another thread holds the lock of the file; passes the test
  // point eTestPointDriverFileWaits (the file's identity, a char text)
  // before it waits.
  explicit CDriverFileLock(const STRING& driverFile);
  ~CDriverFileLock();
  CDriverFileLock(const CDriverFileLock&) = delete;
  CDriverFileLock& operator=(const CDriverFileLock&) = delete;

 private:
  std::string m_File;
};

// The deletions of the driver objects of a file (by its identity).
// BeginDeletion and the registry's removal of the driver are one step
// under the registry lock, as are a creation's search and
// IsDeletionRunning.
class CDriverFiles {
 public:
  static void BeginDeletion(const std::string& file);
  static void EndDeletion(const std::string& file);
  static bool IsDeletionRunning(const std::string& file);
  // Passes the test point (the identity) before it waits.
  static void AwaitDeletions(const std::string& file, int32_t testPoint);
};
