#include "inventory/sort_key.h"

#include <utility>

namespace kalvoran {

SortKey SortKey::Number(int64_t value) {
  SortKey key;
  key.value_ = value;
  return key;
}

SortKey SortKey::Real(double value) {
  SortKey key;
  key.value_ = value;
  return key;
}

SortKey SortKey::Text(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  SortKey key;
  key.value_ = std::move(folded);
  return key;
}

SortKey SortKey::Bytes(std::string bytes) {
  SortKey key;
  key.value_ = std::u8string(bytes.begin(), bytes.end());
  return key;
}

SortKey SortKey::Address(IpFamily family, uint32_t ipv4, const Ipv6Address& ipv6) {
  // The family first, then the address in network byte order, which orders as its value; the
  // interface of a link-local address last.
  std::string bytes(1, family == IpFamily::kIpv6 ? '\x06' : '\x04');
  if (family == IpFamily::kIpv6) {
    bytes.append(ipv6.bytes.begin(), ipv6.bytes.end());
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes += static_cast<char>((ipv6.scopeId >> shift) & 0xFF);
    }
  } else {
    const auto* raw = reinterpret_cast<const char*>(&ipv4);
    bytes.append(raw, sizeof ipv4);
  }
  return Bytes(std::move(bytes));
}

}  // namespace kalvoran
