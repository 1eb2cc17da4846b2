/*
 * Answers lookups of sockets, quantities and couplings from constant tables. Two tables list the
 * same eight sockets in different orders, so a position in one is no index into the other: "URDI"
 * comes first in kTable but has id 8.
 */
#include "Connector.h"

#include <cstring>

namespace {

constexpr CConnector::Entry kTable[8] = {
    {"URDI", 271, 338}, {"DSO1", 400, 671}, {"DSO2", 533, 671}, {"KV", 662, 338},
    {"SZ", 467, 338},   {"T/D-1", 729, 671}, {"T/D-2", 861, 671}, {"TZ", 795, 338},
};

// By socket id - 1.
constexpr const char* kNamesById[8] = {"DSO1", "DSO2", "SZ", "KV", "T/D-1", "T/D-2", "TZ", "URDI"};

}  // namespace

const CConnector::Entry* CConnector::getConnectorTable(uint32_t* count) {
  if (count != nullptr) *count = 8;
  return kTable;
}

const char* CConnector::getConnectorNameById(int32_t id) {
  return id >= 1 && id <= 8 ? kNamesById[id - 1] : "";
}

// "KV" matches at index 3 and gives 4; ids start at 1, which leaves 0 for unknown.
int32_t CConnector::getConnectorIdByName(const char* name) {
  if (name == nullptr) return 0;
  for (int32_t id = 1; id <= 8; ++id) {
    if (std::strcmp(name, kNamesById[id - 1]) == 0) return id;
  }
  return 0;
}

const CConnector::Entry* CConnector::getConnector(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Entry& entry : kTable) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

// The value is the index into kNames: a new quantity needs its name at that position and a higher
// bound in the test.
std::string quantityName(int32_t quantity) {
  static const char* const kNames[] = {"VOLTAGE", "CURRENT", "TEMPERATURE", "OHMIC", "PRESSURE", "DIODECHECK"};
  if (quantity >= 0 && quantity <= 5) return kNames[quantity];
  return "UNDEFINED_QUANTITY[" + std::to_string(quantity) + "]";
}

std::string couplingName(int32_t coupling) {
  static const char* const kNames[] = {"NOTAPPLIC", "AC", "DC", "GND"};
  if (coupling >= 0 && coupling <= 3) return kNames[coupling];
  return "UNDEFINED_COUPLING[" + std::to_string(coupling) + "]";
}
