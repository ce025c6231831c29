/*
 * Checks how two cell texts compare under different sort types, and the two number parsers on
 * their own. A table of pairs goes through CompareCells in both directions, with each result cut
 * down to its sign. The parser tests then pin exact values, because the sign of a comparison
 * cannot tell which number was read.
 */
#include "inventory/sort_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvoran {
namespace {

// Both comparisons give 1 or 0, so 5 becomes 1 - 0 = 1 and -5 becomes 0 - 1 = -1.
int Sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(SortRules, Comparisons) {
  const struct {
    int sortType;
    const char* a;
    const char* b;
    int ascending;  // sign of the ascending result; descending is its opposite
  } cases[] = {
      {SORT_TEXT, "abc", "ABC", 0},
      {SORT_TEXT, "_x", "a", -1},
      {SORT_TEXT, "", "a", -1},
      {SORT_TEXT, "ab", "abc", -1},
      {SORT_TEXT, "Zeta", "alpha", 1},
      {SORT_TEXT, "\xe9", "z", 1},  // bytes compare unsigned
      {SORT_INTEGER, "1,234 K", "999 K", -1},
      {SORT_INTEGER, "", "0", 0},
      {SORT_INTEGER, "  -5", "3", -1},
      {SORT_INTEGER, "12abc", "9", 1},
      {SORT_GROUPED_NUMBER, "1,234 K", "999 K", 1},
      {SORT_GROUPED_NUMBER, "", "0", 0},
      {SORT_GROUPED_NUMBER, " 5", "0", 0},
      {SORT_DATE, "05-03-2017", "04-11-2016", 1},
      {SORT_DATE, "01-02-2017", "31-01-2017", 1},
      {SORT_DATE, "02-01-2017", "01-01-2017", 1},
      {SORT_DATE, "01-01-2017", "01-01-2017", 0},
      {SORT_BYTES, "1.5 KiB", "1000 B", 1},
      {SORT_BYTES, "900.0 KiB", "1.0 MiB", -1},
      {SORT_BYTES, "2.0 GiB/s", "3.5 MiB/s", 1},
      {SORT_BYTES, "", "0 B", -1},
      {SORT_BYTES, "0 B/s", "0 B", 0},
      {SORT_NONE, "a", "b", 0},
      {7, "a", "b", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareCells(c.a, c.b, c.sortType, true)), c.ascending)
        << c.sortType << " '" << c.a << "' '" << c.b << "'";
    // Negating 0 leaves 0, so pairs that tie, such as the one under type 7, must tie in both
    // directions.
    EXPECT_EQ(Sign(CompareCells(c.a, c.b, c.sortType, false)), -c.ascending)
        << c.sortType << " '" << c.a << "' '" << c.b << "' descending";
  }
}

// Characters between digits are skipped, so "12a3" reads as 123, but a leading space gives 0.
TEST(SortRules, GroupedNumbers) {
  EXPECT_EQ(ParseGroupedNumber("1,234 K"), 1234);
  EXPECT_EQ(ParseGroupedNumber("12a3"), 123);
  EXPECT_EQ(ParseGroupedNumber(""), 0);
  EXPECT_EQ(ParseGroupedNumber(" 5"), 0);
}

TEST(SortRules, LeadingIntegerReadsLikeAtoi) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"80", 80},
               {"  80", 80},
               {"80abc", 80},
               {"abc", 0},
               {"", 0},
               {"-80", -80},
               {"+7", 7},
               {"\t\n 12", 12},
               {"- 3", 0},
               {"70000", 70000},
               {"2147483647", 2147483647}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLeadingInteger(c.text), c.value) << "'" << c.text << "'";
  }
}

TEST(SortRules, OnlyTheFirstCharactersOfLongCellsCount) {
  // The two texts first differ one character past the limit, so they must tie.
  const std::string common(kSortCellLimit, 'a');
  EXPECT_EQ(CompareCells(common + "b", common + "c", SORT_TEXT, true), 0);
}

}  // namespace
}  // namespace kalvoran
