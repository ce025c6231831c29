/*
 * Names the type of a port row and builds the empty tables of both lists, text and typed alike,
 * from the shared column arrays, so that headings keep the arrays' order.
 */
#include "inventory/detail_columns.h"

namespace kalvoran {
namespace {

// The caller names only Table; the row type and count are deduced from the array.
template <typename Table, typename Row, std::size_t N>
Table WithHeadings(const DetailColumn<Row> (&columns)[N]) {
  Table table;
  for (const DetailColumn<Row>& column : columns) {
    table.headers.emplace_back(column.heading);
  }
  return table;
}

}  // namespace

std::string PortTypeText(const PortRow& row) {
  const bool ipv6 = row.family == IpFamily::kIpv6;
  if (row.transport == Transport::kTcp) {
    return ipv6 ? kTcp6Type : kTcpType;
  }
  return ipv6 ? kUdp6Type : kUdpType;
}

TextTable MakePortsTable() {
  return WithHeadings<TextTable>(kPortColumns);
}

PortTable MakePortRowTable() {
  return WithHeadings<PortTable>(kPortColumns);
}

TextTable MakeConnectionsTable() {
  return WithHeadings<TextTable>(kConnectionColumns);
}

ConnectionTable MakeConnectionRowTable() {
  return WithHeadings<ConnectionTable>(kConnectionColumns);
}

}  // namespace kalvoran
