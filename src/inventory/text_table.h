#pragma once

#include <string>
#include <vector>

namespace kalvoran {

// The core's picture of one list: its column headers, its rows of cell texts (bytes, as the
// system gave them) and which row is selected. The lists, the refresh and the reports all
// exchange rows in this form.
struct TextTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  int selectedRow = -1;

  std::size_t ColumnCount() const { return headers.size(); }
  // Appends a row with every cell empty and returns it.
  std::vector<std::string>& AppendRow();
  // The cell, or an empty text when the row or column does not exist.
  const std::string& Cell(std::size_t row, std::size_t column) const;
};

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
  kBackColor = 11,
  kTextColor = 12,
  // After the colour columns, so that every report and list written before keeps its columns.
  kContainer = 13,
  kNetNamespace = 14,
  kCount = 15,
};
}  // namespace process_column

// Columns of the open-ports list.
namespace port_column {
enum : int { kPortNumber = 0, kType = 1, kBackColor = 2, kTextColor = 3, kCount = 4 };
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
  kBackColor = 6,
  kTextColor = 7,
  kCount = 8,
};
}  // namespace connection_column

// Empty tables with the headers of the three lists, colour columns included.
TextTable MakeProcessTable();
TextTable MakePortsTable();
TextTable MakeConnectionsTable();

}  // namespace kalvoran
