#pragma once

#include <string_view>

namespace kalvoran {

// How a list column's cell texts are ordered.
enum SortType : int {
  SORT_NONE = 0,
  SORT_TEXT = 1,            // text, letter case ignored
  SORT_INTEGER = 2,         // the leading decimal integer
  SORT_GROUPED_NUMBER = 3,  // digits with separators, up to the first space ("1,234 K")
  SORT_DATE = 4,            // "dd-mm-yyyy"
  SORT_BYTES = 5,  // an amount in human units ("512 B", "1.5 KiB", "3.0 MiB/s"); empty first
};

// Only this many characters of a cell take part in a comparison.
inline constexpr std::size_t kSortCellLimit = 4999;

// Reads a number the way C's atoi does on this platform: leading white space, an optional sign,
// digits up to the first other character; no digits give 0.
int ParseLeadingInteger(std::string_view text);

long long ParseGroupedNumber(std::string_view text);

// The number of bytes an amount in human units stands for; -1 for an empty or unreadable text.
double ParseHumanBytes(std::string_view text);

// Negative when a orders first. Ascending compares a with b, descending b with a.
int CompareTextNoCase(std::string_view a, std::string_view b, bool ascending);
int CompareDayMonthYear(std::string_view a, std::string_view b, bool ascending);

// The comparison a sortable list uses for two cells of a column of the given sort type; an
// unknown sort type orders nothing (0).
int CompareCells(std::string_view a, std::string_view b, int sortType, bool ascending);

}  // namespace kalvoran
