/*
 * Finds the machine's own name and one address per family, through lookups that a caller can
 * replace. The name is read first and both address lookups depend on it, so a failed read ends the
 * work with no address. The system lookups share one resolver routine, and a filter then picks the
 * first address that is not the wildcard.
 */
#include "hostnames/local_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace kalvoran {
namespace {

// Cuts by bytes, so a longer text keeps its first 127.
std::string Limited(std::string text) {
  if (text.size() > kLocalHostTextLimit) {
    text.resize(kLocalHostTextLimit);
  }
  return text;
}

// A failed lookup gives nullopt. The hints name no socket type, so one address may appear several
// times; that does no harm, as only the first usable one is taken.
std::optional<std::vector<std::string>> ResolveNumeric(const std::string& name, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  // A machine without IPv6 addresses of its own is not asked for them: the answer would come
  // from the network, and start-up would wait for it.
  hints.ai_flags = family == AF_INET6 ? AI_ADDRCONFIG : 0;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0) {
    return std::nullopt;
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(answer, ::freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != family || entry->ai_addr == nullptr) {
      continue;
    }
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = family == AF_INET6
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    ::inet_ntop(family, raw, text, sizeof text);
    addresses.emplace_back(text);
  }
  return addresses;
}

// The first address that is not the wildcard: some systems map their own name to it first,
// and it names nobody.
std::string FirstUsable(const std::optional<std::vector<std::string>>& addresses,
                        const char* wildcard) {
  // A failed lookup and an empty list both end as an empty text.
  if (addresses) {
    for (const std::string& address : *addresses) {
      if (address != wildcard) {
        return Limited(address);
      }
    }
  }
  return {};
}

}  // namespace

LocalHostLookups SystemLocalHostLookups() {
  LocalHostLookups lookups;
  lookups.readHostName = []() -> std::optional<std::string> {
    char name[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even if gethostname
    // cuts it.
    if (::gethostname(name, sizeof name - 1) != 0) {
      return std::nullopt;
    }
    return std::string(name);
  };
  lookups.resolveIpv4 = [](const std::string& name) { return ResolveNumeric(name, AF_INET); };
  lookups.resolveIpv6 = [](const std::string& name) { return ResolveNumeric(name, AF_INET6); };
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
  // Looks up the shortened name, the same text that is shown.
  identity.address = FirstUsable(lookups.resolveIpv4(identity.name), "0.0.0.0");
  // Calling an empty std::function throws, and this lookup may be left empty; resolveIpv4 must be
  // set.
  if (lookups.resolveIpv6) {
    identity.address6 = FirstUsable(lookups.resolveIpv6(identity.name), "::");
  }
  return identity;
}

}  // namespace kalvoran
