// Helpers the parts of the instrument layer share: entry and exit lines of
// an operation with the API mutex, the protocol trace of the blocks and
// device events, and the parameter trace of the device tables and results.
//
// Both traces write only while their channel's threshold is above 2 (WARN):
// at the loggers' own thresholds they cost one comparison.
#pragma once

#include <cstdint>

#include "GDIMutex.h"
#include "zeb_def.h"

struct ZEB_MULTI;
struct ZEB_CALI;

// A 4-bit code in the field of channel 1 to 4 of a table word.
inline uint16_t ZEbInChannelField(uint16_t code, int32_t channel) {
  return static_cast<uint16_t>(code << (4 * (channel - 1)));
}

// One line on the protocol channel ("DD_Halden_RO11_DEVPARAM") at INFO.
void ZEbTraceProto(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line on the parameter channel ("DD_Halden_RO11_ZEBPARAM") at INFO.
void ZEbTraceParam(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The protocol trace of one block or device event: type 1 an order, 2 a
// response (word 0 = N, then N words and the three trailer words), 0xF001
// to 0xF00B device events. No word at or beyond `available` is read.
void ZEbTraceBlock(uint16_t type, const uint16_t* words, uint32_t available = 0xFFFFFFFFu);
// Kind 1 the table, kind 2 its result buffer.
void ZEbDumpDMM(const ZEB_DMM* table, int32_t kind);
void ZEbDumpSCOPE(const ZEB_SCOPE* table, int32_t kind);
void ZEbDumpMULTI(const ZEB_MULTI* list, int32_t kind);
void ZEbDumpCALI(const ZEB_CALI* cali);
// The name of an enumeration value by table number (1 function, 2 range,
// 3 source, 4 channel, 5 coupling, 6 filter, 7 sample rate, 8 sample
// selection, 10 measuring mode, 14 slope, 15 trigger multiplexer, 16 probe
// multiplier, 17 buffering, 20 calibration mode, 30 power); "unknown: %4d"
// otherwise, in one buffer valid until the next such lookup.
const char* ZEbEnumName(int32_t table, int32_t value);
// Whether the value has a name in the table.
bool ZEbEnumKnown(int32_t table, int32_t value);

// For tests: both switches back on, the counters back to 0.
void ZEbTraceResetForTest();

// One operation of the layer: "-->> name" at its start, "<<-- name (r)" at
// Return. With a mutex it is taken first (and released at the end of the
// scope); when the wait fails the failure is logged and failed() is true.
class CZeCall {
 public:
  CZeCall(int32_t module, const char* name, CGDIMutex* mutex = nullptr);
  ~CZeCall();
  CZeCall(const CZeCall&) = delete;
  CZeCall& operator=(const CZeCall&) = delete;

  bool failed() const { return m_Result != 0; }
  // The wait's code once failed(), with the exit line.
  int16_t lockResult() { return Return(m_Result); }
  int16_t Return(int16_t r);
  const char* name() const { return m_Name; }

 private:
  int32_t m_Module;
  const char* m_Name;
  CGDIMutex* m_pMutex;
  int16_t m_Result = 0;
  bool m_bTaken = false;
};
