#include <cstdio>

#include "inventory/port_tables.h"
#include "inventory/startup_check.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/startup_probe.h"

// Until the window exists the program prints the owner-annotated endpoint tables.
int main() {
  using namespace kalvoran;
  const LinuxEndpointOptions options;
  if (const auto failure = ProbeEndpointSources(options)) {
    std::fprintf(stderr, "Kalvoran: %s\n", StartupFailureMessage(*failure).c_str());
    return 0;
  }
  LinuxEndpointSource source(options);
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  const TcpTable tcp = fetch->FetchTcpTable();
  const UdpTable udp = fetch->FetchUdpTable();
  std::printf("%-5s %-21s %-21s %-12s %s\n", "Proto", "Local", "Remote", "State", "PID");
  for (const TcpRow& row : tcp.rows) {
    const std::string local = AddressText(row.localAddr) + ":" + PortText(row.localPort);
    const std::string remote = AddressText(row.remoteAddr) + ":" + PortText(row.remotePort);
    const char* state = IsListening(row) ? "Listening" : TcpStateName(row.state);
    std::printf("%-5s %-21s %-21s %-12s %u\n", "TCP", local.c_str(), remote.c_str(), state,
                row.owningPid);
  }
  for (const UdpRow& row : udp.rows) {
    const std::string local = AddressText(row.localAddr) + ":" + PortText(row.localPort);
    std::printf("%-5s %-21s %-21s %-12s %u\n", "UDP", local.c_str(), "*:*", "", row.owningPid);
  }
  return 0;
}
