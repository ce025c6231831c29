/*
 * Turns a process's facts into the cells, sort keys and headings of the process list, and works
 * out which costly facts a fill has to read. The functions walk kProcessFacts and skip entries
 * without a heading, so headings, texts and keys line up by position. Dates are shown day first,
 * exported year first, and sorted as one number.
 */
#include "inventory/process_columns.h"

#include <cstdio>

#include "tables/process_namespaces.h"

namespace kalvoran {
namespace {

std::string DayText(const char* format, int first, int second, int third) {
  // Three ints of at most 11 characters each and two dashes need 35 characters, so any values fit.
  char text[48];
  std::snprintf(text, sizeof text, format, first, second, third);
  return text;
}

}  // namespace

std::string ShownProcessName(const ProcessFacts& facts) {
  return facts.is32Bit ? facts.name + std::string(kThirtyTwoBitMark) : facts.name;
}

std::string DayFirstText(const std::optional<CalendarDay>& day) {
  if (!day) {
    return {};
  }
  return DayText("%02d-%02d-%04d", static_cast<int>(day->day), static_cast<int>(day->month),
                 day->year);
}

std::string ShownContainer(const ProcessFacts& facts) {
  // The mark is for display and sorting; the export field takes the container text without it.
  return facts.containerUnread ? facts.container + kUnreadableNamespaceMark : facts.container;
}

MachineValue IsoDayValue(const std::optional<CalendarDay>& day) {
  if (!day) {
    return {};
  }
  return DayText("%04d-%02d-%02d", day->year, static_cast<int>(day->month),
                 static_cast<int>(day->day));
}

SortKey DayKey(const std::optional<CalendarDay>& day) {
  if (!day) {
    return {};
  }
  // 31-12-2025 becomes 20251231, so comparing the numbers compares year, then month, then day.
  return SortKey::Number(int64_t{day->year} * 10000 + day->month * 100 + day->day);
}

std::optional<CalendarDay> DayFromDayFirstText(std::string_view text) {
  // Accepts digits only, so a sign or a space makes the whole text no day. It does not check the
  // length itself: the size test below must come before any call.
  const auto digits = [text](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t at = from; at < from + count; ++at) {
      if (text[at] < '0' || text[at] > '9') {
        return std::nullopt;
      }
      value = value * 10 + (text[at] - '0');
    }
    return value;
  };
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') {
    return std::nullopt;
  }
  const std::optional<int> day = digits(0, 2);
  const std::optional<int> month = digits(3, 2);
  const std::optional<int> year = digits(6, 4);
  if (!day || !month || !year || *day < 1 || *day > 31 || *month < 1 || *month > 12) {
    return std::nullopt;
  }
  return CalendarDay{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

// Positions count only entries with a heading. The is32Bit entry has none, so position 11 is
// Container, although it stands at index 12 of the array. A position outside the list gives the
// first entry.
const ProcessColumn& ProcessColumnAt(int position) {
  int at = 0;
  for (const ProcessColumn& column : kProcessFacts) {
    if (column.heading.empty()) {
      continue;
    }
    if (at == position) {
      return column;
    }
    ++at;
  }
  return kProcessFacts[0];
}

ProcessFactMask ProcessFactsFor(std::span<const int> shownColumns, bool exportFields) {
  ProcessFactMask mask = 0;
  for (const int position : shownColumns) {
    // Checked here because ProcessColumnAt would answer a bad position with the first column
    // instead of refusing it.
    if (position >= 0 && position < process_column::kCount) {
      mask |= ProcessColumnAt(position).reads;
    }
  }
  if (exportFields) {
    for (const ProcessColumn& column : kProcessFacts) {
      // Exported fields count even when their column is not shown, so an export does not depend on
      // the user's choice of columns.
      if (!column.jsonName.empty()) {
        mask |= column.reads;
      }
    }
  }
  return mask;
}

TextRow ProcessTexts(const ProcessFacts& facts) {
  TextRow texts;
  texts.reserve(process_column::kCount);
  for (const ProcessColumn& column : kProcessFacts) {
    if (!column.heading.empty()) {
      texts.push_back(column.text(facts));
    }
  }
  return texts;
}

std::vector<SortKey> ProcessSortKeys(const ProcessFacts& facts) {
  std::vector<SortKey> keys;
  keys.reserve(process_column::kCount);
  for (const ProcessColumn& column : kProcessFacts) {
    // The same test as in ProcessTexts and MakeProcessTable; if one of them differed, keys would
    // belong to the wrong column.
    if (!column.heading.empty()) {
      keys.push_back(column.key(facts));
    }
  }
  return keys;
}

TextTable MakeProcessTable() {
  TextTable table;
  for (const ProcessColumn& column : kProcessFacts) {
    if (!column.heading.empty()) {
      table.headers.emplace_back(column.heading);
    }
  }
  return table;
}

ProcessTable MakeProcessRowTable() {
  ProcessTable table;
  table.headers = MakeProcessTable().headers;
  return table;
}

TextTable ProcessTextTable(const ProcessTable& processes) {
  TextTable texts;
  texts.headers = MakeProcessTable().headers;
  texts.selectedRow = processes.selectedRow;
  texts.rows.reserve(processes.rows.size());
  for (const ProcessRow& row : processes.rows) {
    // The texts are made afresh from the facts, so the colours have to be carried over separately.
    TextRow& cells = texts.rows.emplace_back(ProcessTexts(row.facts));
    cells.colors = row.colors;
  }
  return texts;
}

}  // namespace kalvoran
