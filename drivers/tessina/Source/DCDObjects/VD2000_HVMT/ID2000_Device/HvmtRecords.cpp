/*
 * Turns the packed parameter records into log text and gives their sizes in bytes. PrintRecord
 * chooses the layout by kind: a lone state record is printed flat, while the other kinds put the
 * state under its own heading and then add the fields that follow it. The helpers append to one
 * shared string, so the order of calls is the order of the text. PrintInput handles the single
 * value an operation takes and adds no line end.
 */
#include "HvmtRecords.h"

#include <cstring>
#include <locale>
#include <sstream>

namespace hvmt {
namespace {

void Indent(std::string& text, int depth) { text.append(static_cast<size_t>(depth), ' '); }

void PrintEnum(std::string& text, int depth, const char* name, const TeEnumeration& type, int16_t value) {
  Indent(text, depth);
  text += name;
  text += " = ";
  text += type.Print(value);
  text += '\n';
}

// The bare number, as a C-locale stream writes it by default.
template <class T>
void PrintNumber(std::string& text, int depth, const char* name, T value) {
  // A global locale could group digits or write a decimal comma; the classic one keeps the text
  // the same everywhere. Default stream precision applies, so a double keeps six significant
  // digits: 1234.5678 is written as 1234.57.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  Indent(text, depth);
  text += name;
  text += out.str();
  text += '\n';
}

// The heading has no line end, so the first state field follows on the same line, parted by the
// blanks of its depth.
void PrintNestedState(std::string& text, int depth, const void* buffer) {
  Indent(text, depth);
  text += "tDeviceState";
  PrintDeviceState(text, depth + 1, Load<tDeviceState>(buffer, 0));
  text += '\n';
}

}  // namespace

void PrintDeviceState(std::string& text, int depth, const tDeviceState& state) {
  PrintEnum(text, depth, "eMeasurementMode", kTeMeasurementMode, state.eMeasurementMode);
  PrintEnum(text, depth, "eMeasurementState", kTeMeasurementState, state.eMeasurementState);
  PrintEnum(text, depth, "eLastError", kTeError, state.eLastError);
  PrintEnum(text, depth, "eButtonState", kTeButtonState, state.eButtonState);
}

void PrintVersion(std::string& text, int depth, const tVersion& version) {
  PrintNumber(text, depth, "nMaster", version.nMaster);
  PrintNumber(text, depth, "nMajor", version.nMajor);
  PrintNumber(text, depth, "nMinor", version.nMinor);
  PrintNumber(text, depth, "nBuild", version.nBuild);
}

std::string PrintRecord(THvmtRecord kind, const void* buffer) {
  std::string text;
  if (kind == THvmtRecord::kState) {
    PrintDeviceState(text, 0, Load<tDeviceState>(buffer, 0));
    return text;
  }
  PrintNestedState(text, 0, buffer);
  switch (kind) {
    case THvmtRecord::kMeasurement:
      PrintNumber(text, 0, "dMeasurementValue", Load<double>(buffer, kValueOffset));
      break;
    case THvmtRecord::kMeasurementResistance:
      PrintNumber(text, 0, "dMeasurementValue", Load<double>(buffer, kValueOffset));
      PrintNumber(text, 0, "iInternalResistance", Load<int32_t>(buffer, kResistanceOffset));
      break;
    case THvmtRecord::kDiode:
      // The enumeration takes two bytes, so the voltage starts at 8 + 2 = 10, where a double is
      // not aligned; Load copies bytes and copes with that.
      PrintEnum(text, 0, "eDiodeResult", kTeDiodeResult, Load<int16_t>(buffer, kValueOffset));
      PrintNumber(text, 0, "dVoltageValue", Load<double>(buffer, kDiodeVoltageOffset));
      break;
    case THvmtRecord::kVersion:
      text += "tVersion";
      PrintVersion(text, 1, Load<tVersion>(buffer, kValueOffset));
      text += '\n';
      break;
    case THvmtRecord::kIdentification: {
      const char* field = static_cast<const char*>(buffer) + kValueOffset;
      text += "sDeviceIdentification\"";
      // An identification that fills its field has no terminating null, so the length is capped at
      // 256 and reading stops at the record's end.
      text.append(field, strnlen(field, kIdentificationSize));
      text += "\"\n";
      break;
    }
    case THvmtRecord::kConnection:
      // Read as a byte because a bool may hold only 0 or 1; here a byte of 2 counts as true.
      text += Load<uint8_t>(buffer, kValueOffset) != 0 ? "bConnected = true\n" : "bConnected = false\n";
      break;
    case THvmtRecord::kState:
      break;
  }
  return text;
}

std::string PrintInput(THvmtInput kind, const void* buffer) {
  switch (kind) {
    case THvmtInput::kInt32:
      return std::to_string(Load<int32_t>(buffer, 0));
    case THvmtInput::kUInt32:
      return std::to_string(Load<uint32_t>(buffer, 0));
    case THvmtInput::kBool:
      return Load<uint8_t>(buffer, 0) != 0 ? "true" : "false";
    case THvmtInput::kNone:
      break;
  }
  return std::string();
}

}  // namespace hvmt

// Each size counts the leading 8-byte state and has no padding: the diode record is 8 + 2 + 8 =
// 18. A value outside the enumeration gives 0.
size_t HvmtRecordSize(THvmtRecord kind) {
  switch (kind) {
    case THvmtRecord::kState:
      return 8;
    case THvmtRecord::kMeasurement:
    case THvmtRecord::kVersion:
      return 16;
    case THvmtRecord::kMeasurementResistance:
      return 20;
    case THvmtRecord::kDiode:
      return 18;
    case THvmtRecord::kIdentification:
      return 264;
    case THvmtRecord::kConnection:
      return 9;
  }
  return 0;
}
