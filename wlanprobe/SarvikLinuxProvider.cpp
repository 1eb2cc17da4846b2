/*
 * Asks the Linux kernel which interface leads to an IPv4 address, whether it is a WLAN interface,
 * whether it is connected and how strong its signal is. Route and link questions go through
 * RtnetlinkQuery: CRequest builds the message and a lambda reads the attributes of the reply. The
 * signal comes from an nl80211 station dump, with a text table of wireless statistics as second
 * source. DescribeInterface fills the index and name that LinkConnected and SignalLevel take
 * later. The helpers answer 0 or a positive errno value; RouteInterface and DescribeInterface turn
 * some of these into the probe's own codes.
 */
#include "SarvikLinuxProvider.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <linux/rtnetlink.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A descriptor closed when the scope ends.
class CFd {
 public:
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  // A copy would close the same number a second time, when it may already belong to another
  // descriptor.
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// One fixed number is enough because every query opens its own socket; the kernel echoes it in the
// reply.
constexpr uint32_t kRequestSequence = 1;

// Sends one request over a fresh routing socket and hands the kernel's reply
// of the given type to onReply. Answers 0, or the errno value of the failure
// or of the kernel's refusal.
template <typename OnReply>
int32_t RtnetlinkQuery(nlmsghdr* request, uint16_t replyType, OnReply&& onReply) {
  CFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.Get() < 0) {
    return errno;
  }
  // Overwrites whatever flags the caller set. Without NLM_F_ACK or NLM_F_DUMP the answer is a
  // single reply or an error message.
  request->nlmsg_flags = NLM_F_REQUEST;
  request->nlmsg_seq = kRequestSequence;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd.Get(), request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) <
      0) {
    // The return value is taken before the destructor of fd runs, so close cannot change the errno
    // that is reported.
    return errno;
  }
  // Enough for a link with all its attributes; a longer reply is refused
  // rather than read in part.
  std::vector<nlmsghdr> buffer(65536 / sizeof(nlmsghdr));
  const size_t capacity = buffer.size() * sizeof(nlmsghdr);
  for (;;) {
    sockaddr_nl from{};
    socklen_t fromLength = sizeof(from);
    // MSG_TRUNC makes recvfrom answer the full length of the datagram even when the buffer is
    // shorter, which is what lets the size check below notice a cut reply.
    const ssize_t got = recvfrom(fd.Get(), buffer.data(), capacity, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (static_cast<size_t>(got) > capacity) {
      return EMSGSIZE;
    }
    if (from.nl_pid != 0) {
      continue;  // only the kernel answers a routing request
    }
    int length = static_cast<int>(got);
    for (const nlmsghdr* header = buffer.data(); NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_seq != kRequestSequence) {
        continue;
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
          return EPROTO;
        }
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        // The kernel sends errors as negative errno values, so -101 is returned as 101
        // (ENETUNREACH). An error of 0 is a plain acknowledgement and the wait goes on.
        if (error->error != 0) {
          return -error->error;
        }
        continue;
      }
      if (header->nlmsg_type == replyType) {
        // The first matching reply ends the query, and the answer of onReply becomes the result,
        // so a callback can still fail with its own errno value.
        return onReply(header);
      }
    }
  }
}

// A request of one header, one fixed part and attributes appended.
template <typename Fixed>
class CRequest {
 public:
  explicit CRequest(uint16_t type) {
    Header()->nlmsg_len = NLMSG_LENGTH(sizeof(Fixed));
    Header()->nlmsg_type = type;
  }
  nlmsghdr* Header() { return m_words; }
  Fixed* Body() { return static_cast<Fixed*>(NLMSG_DATA(m_words)); }
  // Places the attribute at the next aligned offset and grows the message length by its padded
  // size. For the route request the header and rtmsg take 28 bytes, and a 4-byte address adds
  // RTA_SPACE(4) = 8, giving 36. There is no bounds check here: all parts together must fit in
  // m_words.
  void Append(uint16_t type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(m_words) + NLMSG_ALIGN(Header()->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    Header()->nlmsg_len = NLMSG_ALIGN(Header()->nlmsg_len) + RTA_SPACE(size);
  }

 private:
  // Eight headers of 16 bytes give 128 bytes for the whole request. Using nlmsghdr as the element
  // keeps the buffer aligned for it, and the zero fill leaves unset fields at 0.
  nlmsghdr m_words[8] = {};
};

// What the kernel tells of one link.
struct LinkState {
  char name[IF_NAMESIZE] = {};
  // Stays unknown when the reply carries no IFLA_OPERSTATE; LinkConnected then decides by the
  // flags.
  uint8_t operState = IF_OPER_UNKNOWN;
  unsigned flags = 0;
};

// Fills link from the kernel's answer for one index. The kernel's field is a signed int and real
// indexes start at 1, so 0 and values above INT_MAX are answered as ENODEV without a query.
int32_t QueryLink(uint32_t index, LinkState& link) {
  if (index == 0 || index > INT_MAX) {
    return ENODEV;
  }
  CRequest<ifinfomsg> request(RTM_GETLINK);
  request.Body()->ifi_family = AF_UNSPEC;
  request.Body()->ifi_index = static_cast<int>(index);
  return RtnetlinkQuery(request.Header(), RTM_NEWLINK, [&](const nlmsghdr* reply) -> int32_t {
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
      return EPROTO;
    }
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(reply));
    link.flags = info->ifi_flags;
    bool named = false;
    int length = static_cast<int>(IFLA_PAYLOAD(reply));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      const size_t size = RTA_PAYLOAD(attribute);
      if (attribute->rta_type == IFLA_IFNAME) {
        const char* name = static_cast<const char*>(RTA_DATA(attribute));
        const size_t nameLength = strnlen(name, size);
        // The name must end with a zero byte inside its attribute and fit in 16 bytes with it, so
        // at most 15 characters pass. The copy below relies on this when it takes nameLength + 1
        // bytes.
        if (nameLength == 0 || nameLength >= IF_NAMESIZE || nameLength == size) {
          return EPROTO;
        }
        std::memcpy(link.name, name, nameLength + 1);
        named = true;
      } else if (attribute->rta_type == IFLA_OPERSTATE && size >= 1) {
        link.operState = *static_cast<const uint8_t*>(RTA_DATA(attribute));
      }
    }
    // Both callers work with the name, so a link reply without one counts as malformed.
    return named ? 0 : EPROTO;
  });
}

// The whole of a small system file, or the errno value of the failure.
int32_t ReadSmallFile(const std::string& path, std::string& text) {
  CFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    return errno;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd.Get(), chunk, sizeof(chunk));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (got == 0) {
      return 0;
    }
    // Tested before the append, so the text can end up to one 4096-byte chunk above 1 MiB; the
    // next non-empty read then fails. On failure, text keeps what was read so far.
    if (text.size() > (1u << 20)) {
      return EFBIG;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
}

// The signal of the first station the interface knows (for a connected
// client: its access point). found stays false when nl80211 is missing or
// names no station with a signal; the answer is then the kernel's errno
// value of its refusal, or 0.
struct StationScan {
  bool found = false;
  int32_t dbm = 0;
  int32_t refusal = 0;
};

// Called by libnl for each valid message of the dump. It returns NL_SKIP in every case, so a
// station without a signal is passed over and the dump is still read to its end.
int OnStation(nl_msg* message, void* argument) {
  auto* scan = static_cast<StationScan*>(argument);
  auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
  nlattr* attributes[NL80211_ATTR_MAX + 1];
  nla_policy policy[NL80211_ATTR_MAX + 1] = {};
  policy[NL80211_ATTR_STA_INFO].type = NLA_NESTED;
  if (nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0), policy) <
          0 ||
      attributes[NL80211_ATTR_STA_INFO] == nullptr) {
    return NL_SKIP;
  }
  nlattr* station[NL80211_STA_INFO_MAX + 1];
  nla_policy stationPolicy[NL80211_STA_INFO_MAX + 1] = {};
  stationPolicy[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
  if (nla_parse_nested(station, NL80211_STA_INFO_MAX, attributes[NL80211_ATTR_STA_INFO], stationPolicy) < 0 ||
      station[NL80211_STA_INFO_SIGNAL] == nullptr) {
    return NL_SKIP;
  }
  if (!scan->found) {
    scan->found = true;
    // The attribute is an unsigned byte that holds a signed dBm value: 200 becomes 200 - 256 =
    // -56.
    scan->dbm = static_cast<int8_t>(nla_get_u8(station[NL80211_STA_INFO_SIGNAL]));
  }
  return NL_SKIP;
}

int OnRefusal(sockaddr_nl*, nlmsgerr* error, void* argument) {
  // Turns the kernel's negative value into a positive errno value, so 0 can keep meaning that
  // nothing was refused.
  static_cast<StationScan*>(argument)->refusal = -error->error;
  return NL_STOP;
}

// errno after a failed libnl call that set none reads as an I/O error.
int32_t LibnlFailure() { return errno != 0 ? errno : EIO; }

// Asks nl80211 for the stations of one interface and lets the callbacks fill scan. A result of 0
// does not mean a signal was found; the caller has to look at scan.found.
int32_t ScanStations(uint32_t index, StationScan& scan) {
  std::unique_ptr<nl_sock, decltype(&nl_socket_free)> socket(nl_socket_alloc(), &nl_socket_free);
  if (!socket) {
    return ENOMEM;
  }
  errno = 0;
  if (genl_connect(socket.get()) < 0) {
    return LibnlFailure();
  }
  const int family = genl_ctrl_resolve(socket.get(), NL80211_GENL_NAME);
  if (family < 0) {
    return 0;  // no nl80211 in this kernel: the wireless statistics may know more
  }
  std::unique_ptr<nl_msg, decltype(&nlmsg_free)> message(nlmsg_alloc(), &nlmsg_free);
  // NLM_F_DUMP asks for all stations of the interface, so no station address is needed. Port and
  // sequence number are left for nl_send_auto to fill in.
  if (!message || genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP,
                              NL80211_CMD_GET_STATION, 0) == nullptr ||
      nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, index) < 0) {
    return ENOMEM;
  }
  // Both callbacks must be in place before the receive call, which is where they run; scan has to
  // outlive it.
  nl_socket_modify_cb(socket.get(), NL_CB_VALID, NL_CB_CUSTOM, OnStation, &scan);
  nl_socket_modify_err_cb(socket.get(), NL_CB_CUSTOM, OnRefusal, &scan);
  errno = 0;
  if (nl_send_auto(socket.get(), message.get()) < 0) {
    return LibnlFailure();
  }
  errno = 0;
  // After a refusal the receive call may fail too. The kernel's own errno value in scan.refusal
  // then takes precedence over libnl's failure.
  if (nl_recvmsgs_default(socket.get()) < 0 && scan.refusal == 0) {
    return LibnlFailure();
  }
  return scan.refusal;
}

// The name becomes one component of a path in DescribeInterface. An empty name, a dot name or a
// slash would make that path point at some other directory.
bool ValidInterfaceName(const char* name) {
  return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
         std::strchr(name, '/') == nullptr;
}

}  // namespace

SarvikLinuxProvider::SarvikLinuxProvider(std::string netClassDir, std::string wirelessStats)
    : m_netClassDir(std::move(netClassDir)), m_wirelessStats(std::move(wirelessStats)) {}

// Sends the address as a full 32-bit destination and takes the interface from RTA_OIF in the
// reply. index may be written even when the answer is not 0, so it counts only on success.
int32_t SarvikLinuxProvider::RouteInterface(const in_addr& address, uint32_t& index) {
  CRequest<rtmsg> request(RTM_GETROUTE);
  request.Body()->rtm_family = AF_INET;
  request.Body()->rtm_dst_len = 32;
  request.Append(RTA_DST, &address, sizeof(address));
  bool routed = false;
  const int32_t code = RtnetlinkQuery(request.Header(), RTM_NEWROUTE, [&](const nlmsghdr* reply) -> int32_t {
    if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
      return EPROTO;
    }
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(reply));
    int length = static_cast<int>(RTM_PAYLOAD(reply));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
        std::memcpy(&index, RTA_DATA(attribute), sizeof(uint32_t));
        routed = index != 0;
      }
    }
    return 0;
  });
  // An unreachable or missing route, and a route that leaves through no
  // interface (a black hole), all mean that no interface reaches the address.
  if (code == ENETUNREACH || code == EHOSTUNREACH || (code == 0 && !routed)) {
    return kSarvikNetworkUnreachable;
  }
  return code;
}

// Looks the link up by index, then tells WLAN by an entry "wireless" in the interface's directory
// under m_netClassDir. On failure iface and wireless are left as they were.
int32_t SarvikLinuxProvider::DescribeInterface(uint32_t index, SarvikInterface& iface, bool& wireless) {
  LinkState link;
  const int32_t code = QueryLink(index, link);
  if (code == ENODEV) {
    return kSarvikNoData;
  }
  if (code != 0) {
    return code;
  }
  if (!ValidInterfaceName(link.name)) {
    return EINVAL;
  }
  struct stat info {};
  const std::string marker = m_netClassDir + "/" + link.name + "/wireless";
  if (stat(marker.c_str(), &info) == 0) {
    wireless = true;
  } else if (errno == ENOENT || errno == ENOTDIR) {
    wireless = false;
  } else {
    return errno;
  }
  iface.index = index;
  std::memcpy(iface.name, link.name, sizeof(iface.name));
  return 0;
}

// Queries the link afresh and compares names before it judges the state; connected is written only
// when the answer is 0.
int32_t SarvikLinuxProvider::LinkConnected(const SarvikInterface& iface, bool& connected) {
  LinkState link;
  const int32_t code = QueryLink(iface.index, link);
  if (code != 0) {
    return code;
  }
  if (std::strncmp(link.name, iface.name, sizeof(link.name)) != 0) {
    return ENODEV;  // the index now belongs to another interface
  }
  // A driver that keeps no operational state leaves it unknown; its link
  // then counts as connected while it runs.
  connected = link.operState == IF_OPER_UP || (link.operState == IF_OPER_UNKNOWN && (link.flags & IFF_RUNNING));
  return 0;
}

// Tries nl80211 by index first, then the statistics table by name. A value from either source
// hides an earlier failure of the other.
int32_t SarvikLinuxProvider::SignalLevel(const SarvikInterface& iface, int32_t& dbm) {
  StationScan scan;
  const int32_t stationCode = ScanStations(iface.index, scan);
  if (scan.found) {
    dbm = scan.dbm;
    return 0;
  }
  std::string statistics;
  const int32_t readCode = ReadSmallFile(m_wirelessStats, statistics);
  if (readCode == 0 && SarvikParseWirelessLevel(statistics, iface.name, dbm)) {
    return 0;
  }
  // With no value from either source, the nl80211 error comes first, then a read error. A missing
  // statistics file is no error of its own, and ENODATA says that both sources simply had nothing.
  if (stationCode != 0) {
    return stationCode;
  }
  if (readCode != 0 && readCode != ENOENT) {
    return readCode;
  }
  return ENODATA;
}

// Finds the line whose text before the colon is the name and reads its third column. In "wlan0:
// 0000 54. -56. -256" the columns are "0000", "54." and "-56."; without its dot the last gives
// -56. Lines without a colon are skipped, and level is written only when the answer is true.
bool SarvikParseWirelessLevel(std::string_view text, std::string_view name, int32_t& level) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    std::string_view lineName = line.substr(0, colon);
    // For a name part that is empty or all blanks the search gives npos; the minimum limits the
    // cut to the length of the view.
    lineName.remove_prefix(std::min(lineName.find_first_not_of(' '), lineName.size()));
    if (lineName != name) {
      continue;
    }
    // status, link quality, level: the third column after the name; a value
    // updated since the last read carries a trailing dot.
    std::string fields(line.substr(colon + 1));
    const char* cursor = fields.c_str();
    for (int column = 0; column < 3; ++column) {
      while (*cursor == ' ' || *cursor == '\t') {
        ++cursor;
      }
      const char* start = cursor;
      while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t') {
        ++cursor;
      }
      if (cursor == start) {
        // The matching line has fewer than three columns; later lines are not tried.
        return false;
      }
      if (column == 2) {
        std::string token(start, cursor);
        if (!token.empty() && token.back() == '.') {
          token.pop_back();
        }
        char* parsed = nullptr;
        errno = 0;
        const long value = std::strtol(token.c_str(), &parsed, 10);
        // The whole token must be a decimal number, so "-56x" or a lone dot is refused. The range
        // test is needed besides errno because long can be wider than 32 bits.
        if (token.empty() || *parsed != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
          return false;
        }
        level = static_cast<int32_t>(value);
        return true;
      }
    }
  }
  return false;
}
