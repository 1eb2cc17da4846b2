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
  m_routes[destination.s_addr] = index;
  return true;
}

void SarvikFakeProvider::SetInterface(uint32_t index, const std::string& name, bool wireless, bool connected,
                                      int32_t dbm) {
  m_interfaces[index] = Interface{name.substr(0, IF_NAMESIZE - 1), wireless, connected, dbm};
}

void SarvikFakeProvider::RemoveInterface(uint32_t index) { m_interfaces.erase(index); }

void SarvikFakeProvider::Fail(Query query, int32_t code) { m_failures[query] = code; }

const SarvikFakeProvider::Interface* SarvikFakeProvider::Find(const SarvikInterface& iface) const {
  const auto found = m_interfaces.find(iface.index);
  if (found == m_interfaces.end() || found->second.name != iface.name) {
    return nullptr;
  }
  return &found->second;
}

int32_t SarvikFakeProvider::RouteInterface(const in_addr& address, uint32_t& index) {
  if (m_failures[kRoute] != 0) {
    return m_failures[kRoute];
  }
  const auto found = m_routes.find(address.s_addr);
  if (found == m_routes.end()) {
    return kSarvikNetworkUnreachable;
  }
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
  std::memset(iface.name, 0, sizeof(iface.name));
  std::memcpy(iface.name, found->second.name.data(), found->second.name.size());
  wireless = found->second.wireless;
  return 0;
}

int32_t SarvikFakeProvider::LinkConnected(const SarvikInterface& iface, bool& connected) {
  if (m_failures[kConnected] != 0) {
    return m_failures[kConnected];
  }
  const Interface* found = Find(iface);
  if (found == nullptr) {
    return ENODEV;
  }
  connected = found->connected;
  return 0;
}

int32_t SarvikFakeProvider::SignalLevel(const SarvikInterface& iface, int32_t& dbm) {
  if (m_failures[kSignal] != 0) {
    return m_failures[kSignal];
  }
  const Interface* found = Find(iface);
  if (found == nullptr) {
    return ENODEV;
  }
  dbm = found->dbm;
  return 0;
}
