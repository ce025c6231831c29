/*
 * Builds the empty tables for the three lists and gives access to their rows and cells.
 */
#include "inventory/text_table.h"

namespace kalvoran {

TextRow& TextTable::AppendRow() {
  // The row gets one empty string per header, so headers must be filled in first. The returned
  // reference may dangle once another row is appended.
  rows.emplace_back(headers.size());
  return rows.back();
}

const std::string& TextTable::Cell(std::size_t row, std::size_t column) const {
  // Static, so the reference returned for a missing cell stays valid after the call.
  static const std::string kEmpty;
  if (row >= rows.size() || column >= rows[row].size()) {
    return kEmpty;
  }
  return rows[row][column];
}

TextTable MakeProcessTable() {
  TextTable table;
  table.headers = {"Process Name",      "PID",       "Session ID",       "TCP Count",   "UDP Count",
                   "Connections",       "Company",   "User Name",        "Description", "File Date",
                   "Process File Path", "Container", "Network Namespace"};
  return table;
}

TextTable MakePortsTable() {
  TextTable table;
  table.headers = {"Port Number", "Type"};
  return table;
}

TextTable MakeConnectionsTable() {
  TextTable table;
  table.headers = {"Local Host",       "Local Port",  "Remote Host IP",
                   "Remote Host Name", "Remote Port", "State"};
  return table;
}

}  // namespace kalvoran
