/*
 * Checks the tables that describe the connection, process and traffic columns, where a column
 * pairs the text it shows with a separate key to sort by. Sorting is tested by ordering sample
 * values by key and comparing the resulting texts, with samples picked so that sorting the texts
 * would give another order. Further tests cover marks added for display but kept out of exported
 * values, the conversion of day-first dates, and the bit mask that says which costly facts a set
 * of shown columns needs.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <string>
#include <vector>

#include "inventory/detail_columns.h"
#include "inventory/process_columns.h"
#include "inventory/traffic_columns.h"

namespace kalvoran {
namespace {

// The texts of the cells in the order their keys sort them, ascending.
template <typename Value>
std::vector<std::string> SortedTexts(std::vector<Value> values, std::string (*text)(const Value&),
                                     SortKey (*key)(const Value&)) {
  // `values` is a copy, so the caller's samples keep their order and can be sorted again by
  // another column. Equal keys stay in input order, which keeps the result predictable.
  std::stable_sort(values.begin(), values.end(),
                   [key](const Value& a, const Value& b) { return key(a) < key(b); });
  std::vector<std::string> texts;
  for (const Value& value : values) {
    texts.push_back(text(value));
  }
  return texts;
}

ConnectionRow Connection(const char* remote, uint32_t remotePort = 80) {
  ConnectionRow row;
  TcpRow& ends = row.ends;
  // A colon occurs in IPv6 text but not in dotted IPv4. The IPv4 branch sets no family and relies
  // on the one a fresh row starts with.
  if (std::string_view(remote).find(':') != std::string_view::npos) {
    ends.family = IpFamily::kIpv6;
    inet_pton(AF_INET6, remote, ends.remoteAddr6.bytes.data());
  } else {
    inet_pton(AF_INET, remote, &ends.remoteAddr);
  }
  // Rows hold ports in network byte order, as the socket tables do, so the column has to convert
  // before it shows or compares them.
  ends.remotePort = htons(static_cast<uint16_t>(remotePort));
  return row;
}

// Each column orders its values by what they are, where their texts would order them otherwise:
// "10.0.0.2" after "9.0.0.1", IPv6 addresses by their value, dates by the day, amounts that
// show alike by their bytes, empty cells first.
TEST(ColumnTablesTest, ValuesSortByWhatTheyAre) {
  // All IPv4 addresses come ahead of the IPv6 ones, and each group is then ordered by value.
  const auto& remoteIp = kConnectionColumns[connection_column::kRemoteHostIp];
  EXPECT_EQ(SortedTexts<ConnectionRow>(
                {Connection("10.0.0.2"), Connection("fe80::1"), Connection("9.0.0.1"),
                 Connection("2001:db8::1"), Connection("::1"), Connection("127.0.0.1")},
                remoteIp.text, remoteIp.key),
            (std::vector<std::string>{"9.0.0.1", "10.0.0.2", "127.0.0.1", "::1", "2001:db8::1",
                                      "fe80::1"}));
  // Compared as text, 443 would come before 53.
  const auto& remotePort = kConnectionColumns[connection_column::kRemotePort];
  EXPECT_EQ(SortedTexts<ConnectionRow>({Connection("1.1.1.1", 443), Connection("1.1.1.1", 8080),
                                        Connection("1.1.1.1", 53)},
                                       remotePort.text, remotePort.key),
            (std::vector<std::string>{"53", "443", "8080"}));

  const auto facts = [](uint32_t pid, std::optional<CalendarDay> day, const char* name) {
    ProcessFacts f;
    f.pid = pid;
    f.fileDate = day;
    f.name = name;
    return f;
  };
  const std::vector<ProcessFacts> processes = {
      facts(10, CalendarDay{2023, 1, 1}, "beta"), facts(9, std::nullopt, "Alpha"),
      facts(100, CalendarDay{2022, 12, 31}, "alpha2"), facts(2, CalendarDay{2023, 2, 1}, "_x")};
  const auto& pid = ProcessColumnAt(process_column::kPid);
  EXPECT_EQ(SortedTexts(processes, pid.text, pid.key),
            (std::vector<std::string>{"2", "9", "10", "100"}));
  // As text, 01-01-2023 would sort ahead of 31-12-2022. The process without a date gives an empty
  // cell and comes first.
  const auto& date = ProcessColumnAt(process_column::kFileDate);
  EXPECT_EQ(SortedTexts(processes, date.text, date.key),
            (std::vector<std::string>{"", "31-12-2022", "01-01-2023", "01-02-2023"}));
  // Plain byte order would put "Alpha" before "_x", since 'A' is 0x41 and '_' is 0x5F. Having "_x"
  // first and "Alpha" beside "alpha2" fits a comparison in lower case, where 'a' is 0x61; folding
  // to upper case would move "_x" to the end.
  const auto& name = ProcessColumnAt(process_column::kName);
  EXPECT_EQ(SortedTexts(processes, name.text, name.key),
            (std::vector<std::string>{"_x", "Alpha", "alpha2", "beta"}));

  const auto rate = [](std::optional<double> perSecond) {
    return MeasuredTraffic(TrafficFigures{0, 0, perSecond, std::nullopt});
  };
  const auto& sentRate = kTrafficColumns[2];
  // 1536 / 1024 is 1.5 and 1580 / 1024 is about 1.54, so both show as 1.5 KiB/s. Two samples show
  // an empty cell: one has no measurement at all, the other has a measurement without a rate.
  const std::vector<MeasuredTraffic> traffic = {rate(1580),         rate(1536), std::nullopt,
                                                rate(std::nullopt), rate(512),  rate(2048)};
  EXPECT_EQ(SortedTexts(traffic, sentRate.text, sentRate.key),
            (std::vector<std::string>{"", "", "512 B/s", "1.5 KiB/s", "1.5 KiB/s", "2.0 KiB/s"}));
  // The sorted texts cannot tell these two rates apart, so their keys are compared directly.
  EXPECT_LT(sentRate.key(rate(1536)), sentRate.key(rate(1580)));
  // An unknown rate sorts strictly below a measured rate of zero, so the two do not mix in the
  // sorted list.
  EXPECT_LT(sentRate.key(rate(std::nullopt)), sentRate.key(rate(0)));
}

// The 32-bit mark and the unreadable namespace's mark are written by the columns alone: the
// facts hold the bare name, which the exports write.
TEST(ColumnTablesTest, MarksAreShownNotHeld) {
  ProcessFacts facts;
  facts.name = "app";
  facts.is32Bit = true;
  facts.container = "web";
  facts.containerUnread = true;
  const TextRow texts = ProcessTexts(facts);
  EXPECT_EQ(texts[process_column::kName], "app *32");
  EXPECT_EQ(texts[process_column::kContainer], "web (not readable)");
  // std::get throws when the variant holds another type, so these checks also pin the type each of
  // the three values is exported with.
  for (const ProcessColumn& column : kProcessFacts) {
    if (column.jsonName == "name") {
      EXPECT_EQ(std::get<std::string>(column.value(facts)), "app");
    } else if (column.jsonName == "container") {
      EXPECT_EQ(std::get<std::string>(column.value(facts)), "web");
    } else if (column.jsonName == "is32Bit") {
      EXPECT_TRUE(std::get<bool>(column.value(facts)));
    }
  }
}

TEST(ColumnTablesTest, DayFirstTextsReadBackAsTheDayTheyShow) {
  EXPECT_EQ(DayFirstText(DayFromDayFirstText("05-03-2017")), "05-03-2017");
  EXPECT_EQ(std::get<std::string>(IsoDayValue(DayFromDayFirstText("31-12-2025"))), "2025-12-31");
  // In turn: no text, missing leading zeros, month 13, day zero, wrong separators, and letters for
  // digits. The third one also shows that the day is read first, since month-first reading would
  // accept it as 13 May.
  for (const char* text :
       {"", "5-3-2017", "05-13-2017", "00-01-2017", "05/03/2017", "ab-cd-efgh"}) {
    EXPECT_FALSE(DayFromDayFirstText(text)) << text;
  }
}

// What a fill reads follows the columns shown and whether an export asks.
TEST(ColumnTablesTest, FactsToReadFollowTheShownColumns) {
  // Name and pid set no bit, so showing them alone costs no optional read.
  const int nameAndPid[] = {process_column::kName, process_column::kPid};
  EXPECT_EQ(ProcessFactsFor(nameAndPid, false), 0u);
  // The path column adds nothing to the mask; the user name accounts for the whole of it.
  const int user[] = {process_column::kUserName, process_column::kPath};
  EXPECT_EQ(ProcessFactsFor(user, false), kReadUserName);
  const int company[] = {process_column::kCompany, process_column::kFileDate};
  EXPECT_EQ(ProcessFactsFor(company, false), kReadPackage | kReadFileDate);
  // An export asks for every fact, even with the same two columns that needed none above.
  EXPECT_EQ(ProcessFactsFor(nameAndPid, true), kReadAllProcessFacts);
}

}  // namespace
}  // namespace kalvoran
