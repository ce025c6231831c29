#include "hostnames/remote_host_name.h"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

namespace kalvoran {

std::string GetRemoteHostName(const std::string& address) {
  // A numeric-only parse: a dotted quad or an IPv6 text, "%ifname" included, and never a name.
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  addrinfo* parsed = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &parsed) != 0) {
    return kUnknownHostName;
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(parsed, ::freeaddrinfo);
  if (parsed == nullptr || parsed->ai_addr == nullptr) {
    return kUnknownHostName;
  }
  char name[NI_MAXHOST] = {};
  if (::getnameinfo(parsed->ai_addr, parsed->ai_addrlen, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    return kUnknownHostName;
  }
  return name;
}

}  // namespace kalvoran
