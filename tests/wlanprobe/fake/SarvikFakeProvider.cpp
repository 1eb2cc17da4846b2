/*
 * Answers the network queries from two tables, address to interface index and index to interface.
 * A route lookup yields the index, describing it fills the record, and the link and signal queries
 * take that record back and match it against the table. Each query looks at its scripted failure
 * first, and a nonzero code leaves the outputs untouched.
 */
#include "SarvikFakeProvider.h"

#include <arpa/inet.h>
#include <errno.h>

#include <cstring>

void SarvikFakeProvider::Reset() {
  m_routes.clear();
  m_interfaces.clear();
  m_failures.fill(0);
}

bool SarvikFakeProvider::AddRoute(const std::string& address, uint32_t index) {
  in_addr destination{};
  if (inet_pton(AF_INET, address.c_str(), &destination) != 1) {
    return false;
  }
  // The key stays in network order because RouteInterface looks up the raw s_addr; a repeated
  // address takes the new index.
  m_routes[destination.s_addr] = index;
  return true;
}

void SarvikFakeProvider::SetInterface(uint32_t index, const std::string& name, bool wireless, bool connected,
                                      int32_t dbm) {
  // The cut leaves room for the terminator, as DescribeInterface copies the name without checking
  // its length.
  m_interfaces[index] = Interface{name.substr(0, IF_NAMESIZE - 1), wireless, connected, dbm};
}

void SarvikFakeProvider::RemoveInterface(uint32_t index) { m_interfaces.erase(index); }

void SarvikFakeProvider::Fail(Query query, int32_t code) { m_failures[query] = code; }

int32_t SarvikFakeProvider::Lookup(Query query, const SarvikInterface& iface, const Interface*& found) const {
  if (m_failures[query] != 0) {
    return m_failures[query];
  }
  const auto entry = m_interfaces.find(iface.index);
  // The name must match too: after index 3 changes from wlan0 to wlan1, a record still saying
  // wlan0 gets ENODEV.
  if (entry == m_interfaces.end() || entry->second.name != iface.name) {
    return ENODEV;
  }
  found = &entry->second;
  return 0;
}

int32_t SarvikFakeProvider::RouteInterface(const in_addr& address, uint32_t& index) {
  if (m_failures[kRoute] != 0) {
    return m_failures[kRoute];
  }
  const auto found = m_routes.find(address.s_addr);
  if (found == m_routes.end()) {
    return kSarvikNetworkUnreachable;
  }
  // The index need not have an interface; describing it then answers kSarvikNoData.
  index = found->second;
  return 0;
}

int32_t SarvikFakeProvider::DescribeInterface(uint32_t index, SarvikInterface& iface, bool& wireless) {
  if (m_failures[kDescribe] != 0) {
    return m_failures[kDescribe];
  }
  const auto found = m_interfaces.find(index);
  if (found == m_interfaces.end()) {
    return kSarvikNoData;
  }
  iface.index = index;
  // The zeroes end the name, since memcpy brings no terminator.
  std::memset(iface.name, 0, sizeof(iface.name));
  std::memcpy(iface.name, found->second.name.data(), found->second.name.size());
  wireless = found->second.wireless;
  return 0;
}

int32_t SarvikFakeProvider::LinkConnected(const SarvikInterface& iface, bool& connected) {
  const Interface* found = nullptr;
  const int32_t code = Lookup(kConnected, iface, found);
  if (code == 0) {
    connected = found->connected;
  }
  return code;
}

int32_t SarvikFakeProvider::SignalLevel(const SarvikInterface& iface, int32_t& dbm) {
  const Interface* found = nullptr;
  const int32_t code = Lookup(kSignal, iface, found);
  if (code == 0) {
    dbm = found->dbm;
  }
  return code;
}
