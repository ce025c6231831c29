#include "hostnames/remote_host_name.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace kalvoran {

std::string GetRemoteHostName(const std::string& address) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(0);
  if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
    return kUnknownHostName;
  }
  char name[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint, name,
                    sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
    return kUnknownHostName;
  }
  return name;
}

}  // namespace kalvoran
