// The Morvik module's eight measurement sockets: ids, names and the
// connector table with the sockets' position values; the names of the
// physical quantities and couplings.
#pragma once

#include <cstdint>
#include <string>

// Physical quantity of a channel.
enum : int16_t {
  XM_QUANTITY_VOLTAGE = 0,
  XM_QUANTITY_CURRENT = 1,
  XM_QUANTITY_TEMPERATURE = 2,
  XM_QUANTITY_OHMIC = 3,
  XM_QUANTITY_PRESSURE = 4,
  XM_QUANTITY_DIODECHECK = 5,
};

// Coupling of a channel.
enum : int16_t {
  XM_COUPLING_NOTAPPLIC = 0,
  XM_COUPLING_AC = 1,
  XM_COUPLING_DC = 2,
  XM_COUPLING_GND = 3,
};

class CConnector {
 public:
  struct Entry {
    const char* name;
    int16_t x;
    int16_t y;
  };

  // The eight entries in table order ("URDI", "DSO1", "DSO2", "KV", "SZ",
  // "T/D-1", "T/D-2", "TZ").
  static const Entry* getConnectorTable(uint32_t* count);
  // The socket of ids 1 to 8 ("DSO1", "DSO2", "SZ", "KV", "T/D-1",
  // "T/D-2", "TZ", "URDI"); "" for any other id.
  static const char* getConnectorNameById(int32_t id);
  // The id of a socket name (exact comparison), 0 when unknown.
  static int32_t getConnectorIdByName(const char* name);
  // The entry of that exact name, or null.
  static const Entry* getConnector(const char* name);
};

// "VOLTAGE" .. "DIODECHECK", else "UNDEFINED_QUANTITY[n]".
std::string quantityName(int32_t quantity);
// "NOTAPPLIC", "AC", "DC", "GND", else "UNDEFINED_COUPLING[n]".
std::string couplingName(int32_t coupling);
