#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "inventory/sort_key.h"
#include "tables/process_facts.h"
#include "tables/text_table.h"

namespace kalvoran {

enum class ColumnAlign : uint8_t { kLeft, kRight };

// A fact as the exports write it: nothing (JSON null, an empty CSV field), a number, a truth
// value or a text.
using MachineValue = std::variant<std::monostate, uint64_t, bool, std::string>;

// The facts that cost a process fill more than a look at /proc/[pid]: the fill reads each only
// when a column shown or an export asked for needs it.
enum ProcessFactRead : uint32_t {
  kReadUserName = 1u << 0,
  kReadPackage = 1u << 1,  // the package's maintainer and summary
  kReadFileDate = 1u << 2,
  kReadUnit = 1u << 3,
};
using ProcessFactMask = uint32_t;
inline constexpr ProcessFactMask kReadAllProcessFacts =
    kReadUserName | kReadPackage | kReadFileDate | kReadUnit;

// The 32-bit mark the list and the HTML and XML reports put behind a 32-bit program's name on a
// 64-bit system.
inline constexpr std::string_view kThirtyTwoBitMark = " *32";

// The texts the process columns show, made in one place.
std::string ShownProcessName(const ProcessFacts& facts);
std::string DayFirstText(const std::optional<CalendarDay>& day);  // "31-12-2025"
std::string ShownContainer(const ProcessFacts& facts);
MachineValue IsoDayValue(const std::optional<CalendarDay>& day);  // "2025-12-31"
SortKey DayKey(const std::optional<CalendarDay>& day);
// The day a "DD-MM-YYYY" text names; none for any other text.
std::optional<CalendarDay> DayFromDayFirstText(std::string_view text);

// One fact of a process: how the process list shows it, orders it, and how the exports name and
// write it. An entry with a heading is a column of the list; one with a machine name is a field of
// the JSON and CSV exports, in the table's order.
struct ProcessColumn {
  std::string_view heading;  // empty: the exports list it, the list does not show it
  int width = 0;
  ColumnAlign align = ColumnAlign::kLeft;
  bool hidden = false;  // shown only once the user asks for it
  std::string (*text)(const ProcessFacts&) = nullptr;
  SortKey (*key)(const ProcessFacts&) = nullptr;
  std::string_view jsonName;  // empty: the exports leave it out
  std::string_view csvName;
  MachineValue (*value)(const ProcessFacts&) = nullptr;
  ProcessFactMask reads = 0;
};

// Every fact in the order the list shows its columns and the exports write their fields.
// clang-format off
inline constexpr ProcessColumn kProcessFacts[] = {
    {"Process Name", 170, ColumnAlign::kLeft, false,
     ShownProcessName,
     [](const ProcessFacts& f) { return SortKey::Text(ShownProcessName(f)); },
     "name", "name", [](const ProcessFacts& f) -> MachineValue { return f.name; }},
    {"PID", 60, ColumnAlign::kRight, false,
     [](const ProcessFacts& f) { return std::to_string(f.pid); },
     [](const ProcessFacts& f) { return SortKey::Number(f.pid); },
     "pid", "pid", [](const ProcessFacts& f) -> MachineValue { return uint64_t{f.pid}; }},
    {"Session ID", 90, ColumnAlign::kRight, false,
     [](const ProcessFacts& f) { return std::to_string(f.sessionId); },
     [](const ProcessFacts& f) { return SortKey::Number(f.sessionId); },
     "sessionId", "session_id",
     [](const ProcessFacts& f) -> MachineValue { return uint64_t{f.sessionId}; }},
    {"TCP Count", 90, ColumnAlign::kRight, false,
     [](const ProcessFacts& f) { return std::to_string(f.tcpCount); },
     [](const ProcessFacts& f) { return SortKey::Number(f.tcpCount); },
     "tcpPorts", "tcp_ports",
     [](const ProcessFacts& f) -> MachineValue { return uint64_t{f.tcpCount}; }},
    {"UDP Count", 90, ColumnAlign::kRight, false,
     [](const ProcessFacts& f) { return std::to_string(f.udpCount); },
     [](const ProcessFacts& f) { return SortKey::Number(f.udpCount); },
     "udpPorts", "udp_ports",
     [](const ProcessFacts& f) -> MachineValue { return uint64_t{f.udpCount}; }},
    {"Connections", 110, ColumnAlign::kRight, false,
     [](const ProcessFacts& f) { return std::to_string(f.connectionCount); },
     [](const ProcessFacts& f) { return SortKey::Number(f.connectionCount); },
     "connections", "connections",
     [](const ProcessFacts& f) -> MachineValue { return uint64_t{f.connectionCount}; }},
    {"Company", 130, ColumnAlign::kLeft, false,
     [](const ProcessFacts& f) { return f.company; },
     [](const ProcessFacts& f) { return SortKey::Text(f.company); },
     "company", "company", [](const ProcessFacts& f) -> MachineValue { return f.company; },
     kReadPackage},
    {"User Name", 100, ColumnAlign::kLeft, false,
     [](const ProcessFacts& f) { return f.userName; },
     [](const ProcessFacts& f) { return SortKey::Text(f.userName); },
     "user", "user", [](const ProcessFacts& f) -> MachineValue { return f.userName; },
     kReadUserName},
    {"Description", 160, ColumnAlign::kLeft, false,
     [](const ProcessFacts& f) { return f.description; },
     [](const ProcessFacts& f) { return SortKey::Text(f.description); },
     "description", "description",
     [](const ProcessFacts& f) -> MachineValue { return f.description; }, kReadPackage},
    {"File Date", 80, ColumnAlign::kLeft, false,
     [](const ProcessFacts& f) { return DayFirstText(f.fileDate); },
     [](const ProcessFacts& f) { return DayKey(f.fileDate); },
     "fileDate", "file_date", [](const ProcessFacts& f) { return IsoDayValue(f.fileDate); },
     kReadFileDate},
    {"Process File Path", 600, ColumnAlign::kLeft, false,
     [](const ProcessFacts& f) { return f.path; },
     [](const ProcessFacts& f) { return SortKey::Text(f.path); },
     "path", "path", [](const ProcessFacts& f) -> MachineValue { return f.path; }},
    {"", 0, ColumnAlign::kLeft, false, nullptr, nullptr,
     "is32Bit", "is_32_bit", [](const ProcessFacts& f) -> MachineValue { return f.is32Bit; }},
    // After the path, where they leave every column before them in its place. The namespace
    // inode stays hidden: the Container column names it when nothing else does.
    {"Container", 120, ColumnAlign::kLeft, false,
     ShownContainer,
     [](const ProcessFacts& f) { return SortKey::Text(ShownContainer(f)); },
     "container", "container", [](const ProcessFacts& f) -> MachineValue { return f.container; }},
    {"Network Namespace", 0, ColumnAlign::kLeft, true,
     [](const ProcessFacts& f) {
       return f.netNamespace ? std::to_string(*f.netNamespace) : std::string();
     },
     [](const ProcessFacts& f) {
       return f.netNamespace ? SortKey::Number(static_cast<int64_t>(*f.netNamespace)) : SortKey();
     },
     "netns", "netns", [](const ProcessFacts& f) -> MachineValue {
       return f.netNamespace ? MachineValue(*f.netNamespace) : MachineValue();
     }},
    {"Unit", 160, ColumnAlign::kLeft, false,
     [](const ProcessFacts& f) { return f.unit.value_or(std::string()); },
     [](const ProcessFacts& f) { return SortKey::Text(f.unit.value_or(std::string())); },
     "unit", "unit", [](const ProcessFacts& f) {
       return f.unit ? MachineValue(*f.unit) : MachineValue();
     }, kReadUnit},
};
// clang-format on

namespace detail {
// The position among the list's columns of the entry with this heading; -1 for none.
constexpr int ProcessColumnAt(std::string_view heading) {
  int position = 0;
  for (const ProcessColumn& column : kProcessFacts) {
    if (column.heading.empty()) {
      continue;
    }
    if (column.heading == heading) {
      return position;
    }
    ++position;
  }
  return heading.empty() ? position : -1;
}
}  // namespace detail

// The process list's columns by what they show; each stands for its place in the list.
namespace process_column {
inline constexpr int kName = detail::ProcessColumnAt("Process Name");
inline constexpr int kPid = detail::ProcessColumnAt("PID");
inline constexpr int kSessionId = detail::ProcessColumnAt("Session ID");
inline constexpr int kTcpCount = detail::ProcessColumnAt("TCP Count");
inline constexpr int kUdpCount = detail::ProcessColumnAt("UDP Count");
inline constexpr int kConnections = detail::ProcessColumnAt("Connections");
inline constexpr int kCompany = detail::ProcessColumnAt("Company");
inline constexpr int kUserName = detail::ProcessColumnAt("User Name");
inline constexpr int kDescription = detail::ProcessColumnAt("Description");
inline constexpr int kFileDate = detail::ProcessColumnAt("File Date");
inline constexpr int kPath = detail::ProcessColumnAt("Process File Path");
inline constexpr int kContainer = detail::ProcessColumnAt("Container");
inline constexpr int kNetNamespace = detail::ProcessColumnAt("Network Namespace");
inline constexpr int kCount = detail::ProcessColumnAt("");
}  // namespace process_column

// The list's column at a position: the entries with a heading, in order.
const ProcessColumn& ProcessColumnAt(int position);

// What a fill must read for the columns at these positions and for the exports' fields.
ProcessFactMask ProcessFactsFor(std::span<const int> shownColumns, bool exportFields);

// The row's texts and sort keys, a cell per column of the list.
TextRow ProcessTexts(const ProcessFacts& facts);
std::vector<SortKey> ProcessSortKeys(const ProcessFacts& facts);

// The list's headings as a table of texts has them, and a table of process rows.
TextTable MakeProcessTable();
ProcessTable MakeProcessRowTable();
// The rows' texts, as the reports take them.
TextTable ProcessTextTable(const ProcessTable& processes);

}  // namespace kalvoran
