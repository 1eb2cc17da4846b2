// Per socket, the channel settings for which the last calibration still
// holds, and since when. The records are process-wide: every xm virtual
// device of the process sees the same two.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "PlatformAdapter.h"
#include "zeb_def.h"

// How long a calibration holds, in seconds.
inline constexpr int64_t kCalibrationValiditySeconds = 3600;

class CCalibrationRecord {
 public:
  explicit CCalibrationRecord(const char* socket) : m_Socket(socket) {}

  std::string m_Socket;
  ZEB_SIGNAL m_Dmm[6]{};    // by coupling code 0..5
  ZEB_SIGNAL m_Scope[5]{};  // by scope index 1..4
  PA_TIME m_Stored{};       // 0: never stored
  // Two virtual devices may reach a record at once.
  std::mutex m_Lock;
};

class CCalibrationTable {
 public:
  // Maps "URDI" and "SZ" onto the process's two records.
  CCalibrationTable();

  // The kind is the channel's measurement state: 1 and 3 the scope slots,
  // 2 the multimeter slots, 0 none. An unknown socket answers false.
  bool needsCalibration(const char* socket, int32_t kind, const ZEB_SIGNAL& record);
  bool remember(const char* socket, int32_t kind, const ZEB_SIGNAL& record);
  bool forget(const char* socket);
  bool forgetSlot(const char* socket, int32_t kind, const ZEB_SIGNAL& record);
  // Index 1..4; any other does nothing and gives false.
  bool clearScopeSlot(const char* socket, int32_t index);
  bool clearScopeSlotAll(int32_t index);
  bool clearAll();

 private:
  CCalibrationRecord* find(const char* socket) const;

  std::map<std::string, CCalibrationRecord*> m_Records;
};
