#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kalvoran {

// The machine's own name and one address of it per family, learnt once at start, so that
// connections to ourselves are named without asking the network.
struct LocalHostIdentity {
  std::string name;        // "Unknown" when the name cannot be read
  std::string address;     // dotted quad, or empty when the name has no usable IPv4 address
  std::string address6{};  // IPv6 text, or empty when the name has no usable IPv6 address
};

inline constexpr std::size_t kLocalHostTextLimit = 127;

struct LocalHostLookups {
  std::function<std::optional<std::string>()> readHostName;
  // The IPv4 addresses of a name as dotted quads, in the resolver's order; nullopt on failure.
  std::function<std::optional<std::vector<std::string>>(const std::string&)> resolveIpv4;
  // Likewise for IPv6 (texts as inet_ntop writes them); may be left empty.
  std::function<std::optional<std::vector<std::string>>(const std::string&)> resolveIpv6;
};

// gethostname and getaddrinfo(AF_INET, AF_INET6).
LocalHostLookups SystemLocalHostLookups();

LocalHostIdentity GetLocalHostName(const LocalHostLookups& lookups = SystemLocalHostLookups());

}  // namespace kalvoran
