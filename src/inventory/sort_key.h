#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tables/port_tables.h"

namespace kalvoran {

// A cell's value as its list orders it: a number, a real amount (bytes per second), a text with
// its letter case folded, or raw bytes compared as unsigned (an address). An empty key stands for
// a cell with nothing to show and orders before every value; values of different kinds order by
// kind, which a column's values never mix.
class SortKey {
 public:
  SortKey() = default;
  static SortKey Number(int64_t value);
  static SortKey Real(double value);
  // ASCII letters compare without their case; every other byte as it stands.
  static SortKey Text(std::string_view text);
  static SortKey Bytes(std::string bytes);
  // IPv4 before IPv6, each by its address's value.
  static SortKey Address(IpFamily family, uint32_t ipv4, const Ipv6Address& ipv6);

  bool Empty() const { return std::holds_alternative<std::monostate>(value_); }
  const std::variant<std::monostate, int64_t, double, std::string, std::u8string>& Value() const {
    return value_;
  }

  friend std::partial_ordering operator<=>(const SortKey&, const SortKey&) = default;
  friend bool operator==(const SortKey&, const SortKey&) = default;

 private:
  // Texts as folded bytes; raw bytes apart, so a text never orders among addresses.
  std::variant<std::monostate, int64_t, double, std::string, std::u8string> value_;
};

}  // namespace kalvoran
