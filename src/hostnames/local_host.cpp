#include "hostnames/local_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace kalvoran {
namespace {

std::string Limited(std::string text) {
  if (text.size() > kLocalHostTextLimit) {
    text.resize(kLocalHostTextLimit);
  }
  return text;
}

}  // namespace

LocalHostLookups SystemLocalHostLookups() {
  LocalHostLookups lookups;
  lookups.readHostName = []() -> std::optional<std::string> {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
      return std::nullopt;
    }
    return std::string(name);
  };
  lookups.resolveIpv4 = [](const std::string& name) -> std::optional<std::vector<std::string>> {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* answer = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0) {
      return std::nullopt;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(answer, ::freeaddrinfo);
    std::vector<std::string> addresses;
    for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) {
        continue;
      }
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
      addresses.emplace_back(text);
    }
    return addresses;
  };
  return lookups;
}

LocalHostIdentity GetLocalHostName(const LocalHostLookups& lookups) {
  LocalHostIdentity identity;
  const std::optional<std::string> name = lookups.readHostName();
  if (!name) {
    identity.name = "Unknown";
    return identity;
  }
  identity.name = Limited(*name);
  const auto addresses = lookups.resolveIpv4(identity.name);
  if (!addresses) {
    return identity;
  }
  // Some systems map their own name to the wildcard address first; it names nobody.
  for (const std::string& address : *addresses) {
    if (address != "0.0.0.0") {
      identity.address = Limited(address);
      break;
    }
  }
  return identity;
}

}  // namespace kalvoran
