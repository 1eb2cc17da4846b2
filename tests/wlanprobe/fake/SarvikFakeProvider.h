// A provider of the probe's queries with scripted answers: routes,
// interfaces with their kind, connected flag and signal, and failures.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "Sarvik.h"

class SarvikFakeProvider : public SarvikNetProvider {
 public:
  enum Query { kRoute, kDescribe, kConnected, kSignal, kQueryCount };

  // Forgets every route, interface and failure.
  void Reset();
  // The route to the IPv4 address text leaves through the interface index.
  // False when the text is not an IPv4 address.
  bool AddRoute(const std::string& address, uint32_t index);
  // Adds or replaces the interface of the index.
  void SetInterface(uint32_t index, const std::string& name, bool wireless, bool connected, int32_t dbm);
  void RemoveInterface(uint32_t index);
  // The code every later query of the kind answers; 0 answers normally again.
  void Fail(Query query, int32_t code);

  int32_t RouteInterface(const in_addr& address, uint32_t& index) override;
  int32_t DescribeInterface(uint32_t index, SarvikInterface& iface, bool& wireless) override;
  int32_t LinkConnected(const SarvikInterface& iface, bool& connected) override;
  int32_t SignalLevel(const SarvikInterface& iface, int32_t& dbm) override;

 private:
  struct Interface {
    std::string name;
    bool wireless = false;
    bool connected = false;
    int32_t dbm = 0;
  };
  // The failure set for the query, else the interface of the index with the
  // name (ENODEV when there is none).
  int32_t Lookup(Query query, const SarvikInterface& iface, const Interface*& found) const;

  std::map<uint32_t, uint32_t> m_routes;  // address (network order) to index
  std::map<uint32_t, Interface> m_interfaces;
  std::array<int32_t, kQueryCount> m_failures{};
};
