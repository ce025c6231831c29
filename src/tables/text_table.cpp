#include "tables/text_table.h"

#include <utility>

namespace kalvoran {

TextTable MakeProcessTable() {
  TextTable table;
  table.headers = {"Process Name",      "PID",       "Session ID",       "TCP Count",   "UDP Count",
                   "Connections",       "Company",   "User Name",        "Description", "File Date",
                   "Process File Path", "Container", "Network Namespace"};
  return table;
}

void ProcessRow::SetCounts(uint32_t tcp, uint32_t udp, uint32_t connections) {
  tcpCount = tcp;
  udpCount = udp;
  connectionCount = connections;
  (*this)[process_column::kTcpCount] = std::to_string(tcp);
  (*this)[process_column::kUdpCount] = std::to_string(udp);
  (*this)[process_column::kConnections] = std::to_string(connections);
}

ProcessTable MakeProcessRowTable() {
  ProcessTable table;
  table.headers = MakeProcessTable().headers;
  return table;
}

TextTable MakePortsTable() {
  TextTable table;
  table.headers = {"Port Number", "Type"};
  return table;
}

PortTable MakePortRowTable() {
  PortTable table;
  table.headers = MakePortsTable().headers;
  return table;
}

TextTable MakeConnectionsTable() {
  TextTable table;
  table.headers = {"Local Host",       "Local Port",  "Remote Host IP",
                   "Remote Host Name", "Remote Port", "State"};
  return table;
}

ConnectionTable MakeConnectionRowTable() {
  ConnectionTable table;
  table.headers = MakeConnectionsTable().headers;
  return table;
}

}  // namespace kalvoran
