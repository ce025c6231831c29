#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tables/port_tables.h"
#include "tables/process_facts.h"
#include "tables/traffic_figures.h"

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

// A row of the process table: the process's facts, and the colours the lists draw it in. Its
// texts are made from the facts where they are shown (see inventory/process_columns.h).
struct ProcessRow {
  ProcessFacts facts;
  std::optional<RowColors> colors;
  // What the process's connections carried, where the window measures it.
  std::optional<TrafficFigures> traffic;

  // Writes the three counts together, so that a row never shows counts of two fills.
  void SetCounts(uint32_t tcp, uint32_t udp, uint32_t connections);
  friend bool operator==(const ProcessRow&, const ProcessRow&) = default;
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
  // What the connection carried, where the window measures it.
  std::optional<TrafficFigures> traffic;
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

}  // namespace kalvoran
