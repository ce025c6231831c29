/*
 * Orders two cell texts of a list column, returning a negative, zero or positive int. CompareCells
 * picks the rule from the sort type; the rule turns both texts into numbers, date parts or
 * case-folded bytes, and Order reduces the result to a sign. No state is shared between calls, so
 * a result depends only on the arguments.
 */
#include "inventory/sort_rules.h"

#include <cstdlib>
#include <string>

namespace kalvoran {
namespace {

std::string_view Limited(std::string_view text) {
  return text.substr(0, kSortCellLimit);
}

// Equal values give 0 in both directions, because descending only negates the sign. Comparing with
// < rather than subtracting avoids overflow.
template <typename T>
int Order(T a, T b, bool ascending) {
  const int sign = (a < b) ? -1 : (b < a ? 1 : 0);
  return ascending ? sign : -sign;
}

unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

int ParseLeadingInteger(std::string_view text) {
  // strtol wants a terminated string; atoi is strtol narrowed to int, saturation included.
  const std::string terminated(text);
  return static_cast<int>(std::strtol(terminated.c_str(), nullptr, 10));
}

// Skips whatever is not a digit until the first space, so "1,234 K" gives 1234; a text without
// digits gives 0.
long long ParseGroupedNumber(std::string_view text) {
  long long value = 0;
  for (const char c : text) {
    if (c == ' ') {
      break;
    }
    if (c >= '0' && c <= '9') {
      // Wraps like the unsigned arithmetic of a fixed-width counter would, never undefined.
      value = static_cast<long long>(static_cast<unsigned long long>(value) * 10u +
                                     static_cast<unsigned long long>(c - '0'));
    }
  }
  return value;
}

double ParseHumanBytes(std::string_view text) {
  text = Limited(text);
  // Read by hand: the texts are written the same way in every locale.
  double value = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
  }
  // Without a leading digit there is no amount; -1 places such a cell below "0 B", which parses to
  // 0.
  if (at == 0) {
    return -1;
  }
  if (at < text.size() && text[at] == '.') {
    double place = 0.1;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      value += (text[at] - '0') * place;
      place /= 10;
    }
  }
  while (at < text.size() && text[at] == ' ') {
    ++at;
  }
  // The scale grows by 1024 with each prefix tried: "1.5 MiB" passes K at 1024, matches M at
  // 1048576 and gives 1572864. "512 B" matches none and stays 512.
  double scale = 1;
  for (const char prefix : std::string_view("KMGTP")) {
    scale *= 1024;
    if (at < text.size() && text[at] == prefix) {
      return value * scale;
    }
  }
  return value;
}

int CompareTextNoCase(std::string_view a, std::string_view b, bool ascending) {
  a = Limited(a);
  b = Limited(b);
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char ca = FoldCase(static_cast<unsigned char>(a[i]));
    const unsigned char cb = FoldCase(static_cast<unsigned char>(b[i]));
    if (ca != cb) {
      return Order(ca, cb, ascending);
    }
  }
  return Order(a.size(), b.size(), ascending);
}

int CompareDayMonthYear(std::string_view a, std::string_view b, bool ascending) {
  // The day and month stop where the hyphens stand, whatever is written there.
  const auto part = [](std::string_view text, std::size_t from, std::size_t cut) {
    if (from >= text.size()) {
      return 0;
    }
    return ParseLeadingInteger(text.substr(from, cut - from));
  };
  a = Limited(a);
  b = Limited(b);
  // Year, then month, then day decide. The cut is at least 6 here, so cut - from cannot wrap for a
  // short text, whose absent parts count as 0.
  const int yearA = part(a, 6, a.size() > 6 ? a.size() : 6);
  const int yearB = part(b, 6, b.size() > 6 ? b.size() : 6);
  if (yearA != yearB) {
    return Order(yearA, yearB, ascending);
  }
  const int monthA = part(a, 3, 5);
  const int monthB = part(b, 3, 5);
  if (monthA != monthB) {
    return Order(monthA, monthB, ascending);
  }
  return Order(part(a, 0, 2), part(b, 0, 2), ascending);
}

int CompareCells(std::string_view a, std::string_view b, int sortType, bool ascending) {
  switch (sortType) {
    case SORT_TEXT:
      return CompareTextNoCase(a, b, ascending);
    case SORT_INTEGER:
      // The two number parsers do not shorten their input, so it is done here; the other rules do
      // it themselves.
      return Order(ParseLeadingInteger(Limited(a)), ParseLeadingInteger(Limited(b)), ascending);
    case SORT_GROUPED_NUMBER:
      return Order(ParseGroupedNumber(Limited(a)), ParseGroupedNumber(Limited(b)), ascending);
    case SORT_DATE:
      return CompareDayMonthYear(a, b, ascending);
    case SORT_BYTES:
      return Order(ParseHumanBytes(a), ParseHumanBytes(b), ascending);
    default:
      return 0;
  }
}

}  // namespace kalvoran
