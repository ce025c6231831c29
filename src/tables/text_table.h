#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tables/port_tables.h"

namespace kalvoran {

// How a list draws a row: its text on its background, each 0x00BBGGRR.
struct RowColors {
  uint32_t text = 0;
  uint32_t back = 0;
  friend bool operator==(const RowColors&, const RowColors&) = default;
};

// One row of a table: its cell texts and, apart from them, the colours the lists draw it in
// (none: the list's own). The colours go wherever the row goes, through sorts and filters;
// rows compare by their texts. Plain texts become a row only where the code says so
// (`TextRow(texts)`): assigning them to a row, or a plain row to a typed one, would drop what
// the row holds beside its texts without a word, so neither compiles.
struct TextRow : std::vector<std::string> {
  using std::vector<std::string>::vector;
  explicit TextRow(std::vector<std::string> cells) : std::vector<std::string>(std::move(cells)) {}
  TextRow(const TextRow&) = default;
  TextRow(TextRow&&) = default;
  TextRow& operator=(const TextRow&) = default;
  TextRow& operator=(TextRow&&) = default;
  TextRow& operator=(std::initializer_list<std::string>) = delete;
  ~TextRow() = default;
  std::optional<RowColors> colors;
};

// The core's picture of one list: its column headers, its rows (cell texts as bytes, as the
// system gave them, and whatever the rows know beside their texts) and which row is selected.
// The lists, the refresh and the reports all exchange rows in this form.
template <typename Row>
struct RowTable {
  std::vector<std::string> headers;
  std::vector<Row> rows;
  int selectedRow = -1;

  std::size_t ColumnCount() const { return headers.size(); }
  // Appends a row with every cell empty and returns it.
  Row& AppendRow() { return rows.emplace_back(headers.size()); }
  // The cell, or an empty text when the row or column does not exist.
  const std::string& Cell(std::size_t row, std::size_t column) const {
    static const std::string kEmpty;
    if (row >= rows.size() || column >= rows[row].size()) {
      return kEmpty;
    }
    return rows[row][column];
  }
};
using TextTable = RowTable<TextRow>;

// A row of the process table, with the process it shows: code that acts on the process reads
// these, never the texts made from them.
struct ProcessRow : TextRow {
  using TextRow::TextRow;
  ProcessRow& operator=(std::initializer_list<std::string>) = delete;
  uint32_t pid = 0;
  // With the id, tells the process from a later one with its id; none where the row was made
  // without looking at the process (the kernel's row, a process that could not be read).
  std::optional<uint64_t> startTime;
  uint32_t sessionId = 0;
  uint32_t tcpCount = 0;
  uint32_t udpCount = 0;
  uint32_t connectionCount = 0;
  bool is32Bit = false;  // a 32-bit program on a 64-bit system: its name carries the mark
  // The network namespace's inode; none when the process's namespace could not be told.
  std::optional<uint64_t> netNamespace;

  // Writes the counts and their cells together, so that the two never differ; the row has the
  // cells of the process table.
  void SetCounts(uint32_t tcp, uint32_t udp, uint32_t connections);
};
using ProcessTable = RowTable<ProcessRow>;

enum class Transport : uint8_t { kTcp, kUdp };

// A row of the open-ports list, with the port it shows.
struct PortRow : TextRow {
  using TextRow::TextRow;
  PortRow& operator=(std::initializer_list<std::string>) = delete;
  uint16_t port = 0;
  Transport transport = Transport::kTcp;
  IpFamily family = IpFamily::kIpv4;
};
using PortTable = RowTable<PortRow>;

// A row of the active-connections list, with the connection it shows as the kernel listed it:
// the traffic meter, the close command and host-name lookups read these, never the texts.
struct ConnectionRow : TextRow {
  using TextRow::TextRow;
  ConnectionRow& operator=(std::initializer_list<std::string>) = delete;
  TcpRow ends;
};
using ConnectionTable = RowTable<ConnectionRow>;

// A table's texts alone, as the reports take them.
template <typename Row>
TextTable TextsOf(RowTable<Row> table) {
  TextTable texts;
  texts.headers = std::move(table.headers);
  texts.selectedRow = table.selectedRow;
  texts.rows.reserve(table.rows.size());
  for (Row& row : table.rows) {
    texts.rows.emplace_back(std::move(static_cast<TextRow&>(row)));
  }
  return texts;
}

// Columns of the process list.
namespace process_column {
enum : int {
  kName = 0,
  kPid = 1,
  kSessionId = 2,
  kTcpCount = 3,
  kUdpCount = 4,
  kConnections = 5,
  kCompany = 6,
  kUserName = 7,
  kDescription = 8,
  kFileDate = 9,
  kPath = 10,
  kContainer = 11,
  kNetNamespace = 12,
  kCount = 13,
};
}  // namespace process_column

// Columns of the open-ports list.
namespace port_column {
enum : int { kPortNumber = 0, kType = 1, kCount = 2 };
}  // namespace port_column

// Columns of the active-connections list.
namespace connection_column {
enum : int {
  kLocalHost = 0,
  kLocalPort = 1,
  kRemoteHostIp = 2,
  kRemoteHostName = 3,
  kRemotePort = 4,
  kState = 5,
  kCount = 6,
};
}  // namespace connection_column

// Empty tables with the headers of the three lists.
TextTable MakeProcessTable();
ProcessTable MakeProcessRowTable();
TextTable MakePortsTable();
PortTable MakePortRowTable();
TextTable MakeConnectionsTable();
ConnectionTable MakeConnectionRowTable();

}  // namespace kalvoran
