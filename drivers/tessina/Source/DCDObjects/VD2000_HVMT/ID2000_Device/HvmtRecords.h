// The parameter records of the HVMT operations as the coordinator passes
// them: packed, little-endian, enumerations as signed 16-bit values, a
// boolean as one byte. Each record opens with the 8-byte state record.
// Buffers are read and written at their offsets with memcpy, and each
// record has a printer for the skeleton's DCD-object log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "TessinTypes.h"

// The kinds of output record, with their sizes.
enum class THvmtRecord : uint8_t {
  kState,                   // 8
  kMeasurement,             // 16: dMeasurementValue at 8
  kMeasurementResistance,   // 20: dMeasurementValue at 8, iInternalResistance at 16
  kDiode,                   // 18: eDiodeResult at 8, dVoltageValue at 10
  kVersion,                 // 16: nMaster, nMajor, nMinor, nBuild at 8, 10, 12, 14
  kIdentification,          // 264: sDeviceIdentification at 8 (256 characters)
  kConnection,              // 9: bConnected at 8
};
size_t HvmtRecordSize(THvmtRecord kind);

// The single input values.
enum class THvmtInput : uint8_t { kNone, kInt32, kUInt32, kBool };

namespace hvmt {

constexpr size_t kValueOffset = 8;
constexpr size_t kResistanceOffset = 16;
constexpr size_t kDiodeVoltageOffset = 10;
constexpr size_t kIdentificationSize = 256;

template <class T>
T Load(const void* buffer, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(buffer) + offset, sizeof(T));
  return value;
}

template <class T>
void Store(void* buffer, size_t offset, const T& value) {
  std::memcpy(static_cast<uint8_t*>(buffer) + offset, &value, sizeof(T));
}

// Printers: one field a line, `depth` blanks before each, nested records
// one deeper and closed by an empty line.
void PrintDeviceState(std::string& text, int depth, const tDeviceState& state);
void PrintVersion(std::string& text, int depth, const tVersion& version);
// The record of `kind` held in `buffer`, at depth 0.
std::string PrintRecord(THvmtRecord kind, const void* buffer);
// An input value as the log writes it: a decimal number, "true" or "false".
std::string PrintInput(THvmtInput kind, const void* buffer);

}  // namespace hvmt
