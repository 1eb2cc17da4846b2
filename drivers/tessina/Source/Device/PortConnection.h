// The port-scanner and flash extension of the TessinA device: it names the
// serial port a device is attached to and writes firmware into a device.
// Each use initiates the extension, opens "PortScanner", resolves both
// function ids, runs one function, closes and concludes.
#pragma once

#include <cstdint>

#include "Connection.h"
#include "GdiLog.h"

// Input of "ExecuteFlashProgram", 8 bytes as laid out in memory.
struct TessinFlashRequest {
  uint16_t requiredVersion;  // major * 256 + minor
  uint8_t unset[2];
  uint32_t flashType;  // 1 Tessin, 2 TessinA
};
static_assert(sizeof(TessinFlashRequest) == 8);

class CPortConnection : public CConnection {
 public:
  CPortConnection(CDevice* device, CGDIError* errorObject, CTessinLogs& logs);
  ~CPortConnection() override;

  // "zuv_tessin_paext_433", "SYSTEM".
  int16_t InitiateTessinExtension(CCommTask* task, EXE_ERROR* record);
  // Opens "PortScanner" and resolves both function ids; a failed
  // resolution closes the connection again.
  int16_t OpenTessinConnection(CCommTask* task, EXE_ERROR* record);
  int16_t ReadTessinPortNumber(uint8_t& port, CCommTask* task, EXE_ERROR* record);
  // Returns when the flasher has ended.
  int16_t StartFlashProgram(uint32_t deviceId, uint16_t requiredVersion, CCommTask* task, EXE_ERROR* record);

  int16_t OnOpened(bool opened, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) override;
  int16_t OnClosing(bool opened, CCommTask* task, EXE_ERROR* record) override;

  uint32_t GetConnectionNameFunction() const { return m_ConnectionNameFunction; }
  uint32_t GetFlashFunction() const { return m_FlashFunction; }

 private:
  // Resolves one function id by name; a failure zeroes it and closes the
  // connection.
  int16_t ResolveFunction(const char* name, const char* caller, uint32_t& id, CCommTask* task,
                          EXE_ERROR* record);
  // Runs a resolved function; id 0 records GDIERROR_EXE_RE_OTHER without a call.
  int16_t RunFunction(const char* caller, uint32_t id, void* input, void* output, uint32_t timeoutMs,
                      CCommTask* task, EXE_ERROR* record);

  CTessinLogs& m_Logs;
  uint32_t m_ConnectionNameFunction = 0;
  uint32_t m_FlashFunction = 0;
};
