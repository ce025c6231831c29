/*
 * Spells socket addresses as text, keeping IPv6 spellings in a map and writing IPv4 ones into a
 * single member buffer that the next IPv4 call overwrites.
 */
#include "reports/address_texts.h"

#include <cstring>

namespace kalvoran {

std::size_t AddressTexts::Ipv6Hash::operator()(const Ipv6Address& address) const {
  uint64_t high = 0;
  uint64_t low = 0;
  std::memcpy(&high, address.bytes.data(), sizeof high);
  std::memcpy(&low, address.bytes.data() + sizeof high, sizeof low);
  // Without the multiplication, swapping the two halves would give the same hash.
  return std::hash<uint64_t>{}(high * 0x9E3779B97F4A7C15ull ^ low ^ address.scopeId);
}

std::string_view AddressTexts::Of(IpFamily family, uint32_t ipv4, const Ipv6Address& ipv6) {
  if (family == IpFamily::kIpv6) {
    auto [entry, added] = ipv6_.try_emplace(ipv6);
    if (added) {
      entry->second = Ipv6AddressText(ipv6);
    }
    return entry->second;
  }
  // Network order: the first byte in memory is the first number of the dotted quad.
  unsigned char bytes[4];
  std::memcpy(bytes, &ipv4, sizeof bytes);
  char* end = ipv4_.data();
  for (int i = 0; i < 4; ++i) {
    if (i != 0) {
      *end++ = '.';
    }
    const unsigned value = bytes[i];
    if (value >= 100) {
      *end++ = static_cast<char>('0' + value / 100);
    }
    // For 105 this writes 105 / 10 % 10 = 0 between the 1 and the 5; for 7 it is skipped, as is
    // the hundreds digit.
    if (value >= 10) {
      *end++ = static_cast<char>('0' + value / 10 % 10);
    }
    *end++ = static_cast<char>('0' + value % 10);
  }
  return {ipv4_.data(), static_cast<std::size_t>(end - ipv4_.data())};
}

}  // namespace kalvoran
