/*
 * Parses the arguments and then prints the help, runs an export without a window, or prints the
 * TCP and UDP endpoint tables with their owners' process ids. Tables and help go to standard
 * output and errors to standard error, so piped output stays free of messages.
 */
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/headless_main.h"
#include "inventory/port_tables.h"
#include "inventory/startup_check.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/startup_probe.h"

namespace {

// Until the window exists the program prints the owner-annotated endpoint tables.
int PrintEndpointTables() {
  using namespace kalvoran;
  const LinuxEndpointOptions options;
  // The probe runs before a source is built, so a failure is reported without any table being
  // fetched.
  if (const auto failure = ProbeEndpointSources(options)) {
    std::fprintf(stderr, "Kalvoran: %s\n", StartupFailureMessage(*failure).c_str());
    return 0;
  }
  LinuxEndpointSource source(options);
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  const TcpTable tcp = fetch->FetchTcpTable();
  const UdpTable udp = fetch->FetchUdpTable();
  // A dotted IPv4 address with a numeric port needs at most 15 + 1 + 5 = 21 characters. The widths
  // are minimums: longer text is not cut but pushes the later columns right.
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

}  // namespace

int main(int argc, char** argv) {
  using namespace kalvoran;
  const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
    std::fprintf(stderr, "kalvoran: %s\n", error->message.c_str());
    return kExitBadArguments;
  }
  // std::get throws if the variant holds the error instead, so the branch above has to return
  // first.
  const CommandLine& line = std::get<CommandLine>(parsed);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(CommandLineHelp().c_str(), stdout);
      return kExitSuccess;
    case CommandLine::Action::kExport:
      return RunHeadlessExportOnThisMachine(line.exportOptions);
    case CommandLine::Action::kWindow:
      break;
  }
  return PrintEndpointTables();
}
