#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/process_columns.h"
#include "inventory/sort_key.h"
#include "tables/text_table.h"

namespace kalvoran {

// A column of a list whose rows hold their texts beside the values they were made from: how it
// shows a row's value (none where the row's text is written apart, as a looked-up host name is)
// and how it orders it.
template <typename Row>
struct DetailColumn {
  std::string_view heading;
  int width = 0;
  ColumnAlign align = ColumnAlign::kLeft;
  std::string (*text)(const Row&) = nullptr;
  SortKey (*key)(const Row&) = nullptr;
};

// "Type" of a ports-list row.
inline constexpr const char* kTcpType = "TCP";
inline constexpr const char* kTcp6Type = "TCPv6";
inline constexpr const char* kUdpType = "UDP";
inline constexpr const char* kUdp6Type = "UDPv6";

std::string PortTypeText(const PortRow& row);

// The open-ports list.
inline constexpr DetailColumn<PortRow> kPortColumns[] = {
    {"Port Number", 180, ColumnAlign::kRight,
     [](const PortRow& row) { return std::to_string(row.port); },
     [](const PortRow& row) { return SortKey::Number(row.port); }},
    {"Type", 115, ColumnAlign::kLeft, PortTypeText,
     [](const PortRow& row) { return SortKey::Text(PortTypeText(row)); }},
};

namespace port_column {
enum : int { kPortNumber = 0, kType = 1, kCount = 2 };
}  // namespace port_column

// The active-connections list.
inline constexpr DetailColumn<ConnectionRow> kConnectionColumns[] = {
    {"Local Host", 120, ColumnAlign::kLeft,
     [](const ConnectionRow& row) { return LocalAddressText(row.ends); },
     [](const ConnectionRow& row) {
       return SortKey::Address(row.ends.family, row.ends.localAddr, row.ends.localAddr6);
     }},
    {"Local Port", 100, ColumnAlign::kRight,
     [](const ConnectionRow& row) { return PortText(row.ends.localPort); },
     [](const ConnectionRow& row) { return SortKey::Number(PortNumber(row.ends.localPort)); }},
    {"Remote Host IP", 120, ColumnAlign::kLeft,
     [](const ConnectionRow& row) { return RemoteAddressText(row.ends); },
     [](const ConnectionRow& row) {
       return SortKey::Address(row.ends.family, row.ends.remoteAddr, row.ends.remoteAddr6);
     }},
    // Written by the fill or a lookup: the row's text is the name's only form.
    {"Remote Host Name", 170, ColumnAlign::kLeft, nullptr,
     [](const ConnectionRow& row) {
       return SortKey::Text(row.size() > 3 ? std::string_view(row[3]) : "");
     }},
    {"Remote Port", 100, ColumnAlign::kRight,
     [](const ConnectionRow& row) { return PortText(row.ends.remotePort); },
     [](const ConnectionRow& row) { return SortKey::Number(PortNumber(row.ends.remotePort)); }},
    {"State", 100, ColumnAlign::kLeft,
     [](const ConnectionRow& row) { return std::string(TcpStateName(row.ends.state)); },
     [](const ConnectionRow& row) { return SortKey::Text(TcpStateName(row.ends.state)); }},
};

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

// Writes every cell the columns make from the row's values.
template <typename Row, std::size_t N>
void WriteTexts(Row& row, const DetailColumn<Row> (&columns)[N]) {
  row.resize(std::max(row.size(), N));
  for (std::size_t column = 0; column < N; ++column) {
    if (columns[column].text != nullptr) {
      row[column] = columns[column].text(row);
    }
  }
}

// The row's sort keys, a key per column.
template <typename Row, std::size_t N>
std::vector<SortKey> SortKeysOf(const Row& row, const DetailColumn<Row> (&columns)[N]) {
  std::vector<SortKey> keys;
  keys.reserve(N);
  for (const DetailColumn<Row>& column : columns) {
    keys.push_back(column.key(row));
  }
  return keys;
}

// Empty tables with the lists' headings.
TextTable MakePortsTable();
PortTable MakePortRowTable();
TextTable MakeConnectionsTable();
ConnectionTable MakeConnectionRowTable();

}  // namespace kalvoran
