// The probe's queries on Linux: the route and the interface through
// rtnetlink, the interface kind through sysfs, the signal level through
// nl80211 station information or /proc/net/wireless.
#pragma once

#include <string>
#include <string_view>

#include "Sarvik.h"

class SarvikLinuxProvider : public SarvikNetProvider {
 public:
  // The folders the kind and the level are read from; tests point them at
  // files of their own.
  explicit SarvikLinuxProvider(std::string netClassDir = "/sys/class/net",
                               std::string wirelessStats = "/proc/net/wireless");

  int32_t RouteInterface(const in_addr& address, uint32_t& index) override;
  int32_t DescribeInterface(uint32_t index, SarvikInterface& iface, bool& wireless) override;
  int32_t LinkConnected(const SarvikInterface& iface, bool& connected) override;
  int32_t SignalLevel(const SarvikInterface& iface, int32_t& dbm) override;

 private:
  std::string m_netClassDir;
  std::string m_wirelessStats;
};

// The "level" column of the interface's line in the text of
// /proc/net/wireless. False when the interface has no line or the line no
// level.
bool SarvikParseWirelessLevel(std::string_view text, std::string_view name, int32_t& level);
