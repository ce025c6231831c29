#pragma once

#include <string>

namespace kalvoran {

inline constexpr const char* kUnknownHostName = "[Unknown]";

// The registered reverse name of an address (dotted quad, or IPv6 text with an optional
// "%ifname"), or "[Unknown]" for every failure: no name, a bad address text, a resolver that
// does not answer. Never the numeric text.
std::string GetRemoteHostName(const std::string& address);

}  // namespace kalvoran
