#include "reports/openmetrics_report.h"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "reports/markup_text.h"

namespace kalvoran {
namespace {

// A label value: well-formed UTF-8 with backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view bytes) {
  const std::optional<std::string> replaced = ReplaceIllFormedUtf8(bytes);
  const std::string_view text = replaced ? std::string_view(*replaced) : bytes;
  std::string value;
  value.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '"':
        value += "\\\"";
        break;
      case '\n':
        value += "\\n";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// A container adds one label value per container, so the series stay bounded. The host's
// processes carry no container label, which collectors read as the same as an empty one.
std::string ProcessLabels(const ProcessRecord& process) {
  std::string labels =
      "pid=\"" + std::to_string(process.pid) + "\",process=\"" + LabelValue(process.name) + '"';
  if (!process.container.empty()) {
    labels += ",container=\"" + LabelValue(process.container) + '"';
  }
  return labels;
}

void Describe(std::ostream& out, std::string_view name, std::string_view help,
              std::string_view unit = {}) {
  out << "# TYPE " << name << " gauge\n";
  if (!unit.empty()) {
    out << "# UNIT " << name << ' ' << unit << '\n';
  }
  out << "# HELP " << name << ' ' << help << '\n';
}

void WriteSocketCounts(std::ostream& out, const MachineReport& report) {
  Describe(out, "kalvoran_process_sockets",
           "Sockets a process holds, by protocol and TCP state (UDP sockets have no state).");
  for (const ProcessRecord& process : report.processes) {
    std::map<std::pair<std::string_view, std::string_view>, unsigned> counts;
    for (const SocketRecord& socket : process.sockets) {
      ++counts[{socket.protocol, socket.state.value_or("")}];
    }
    if (counts.empty()) {
      continue;
    }
    const std::string labels = ProcessLabels(process);
    for (const auto& [key, count] : counts) {
      const auto& [protocol, state] = key;
      out << "kalvoran_process_sockets{" << labels << ",protocol=\"" << protocol << '"';
      if (!state.empty()) {
        out << ",state=\"" << state << '"';
      }
      out << "} " << count << '\n';
    }
  }
}

void WriteOpenPorts(std::ostream& out, const MachineReport& report) {
  Describe(out, "kalvoran_listening_port_info",
           "A port a process listens on (TCP) or has bound (UDP); the value is always 1.");
  for (const ProcessRecord& process : report.processes) {
    // One series per port: a process may hold the same port in several sockets.
    std::set<std::tuple<std::string_view, std::string_view, uint16_t>> ports;
    for (const SocketRecord& socket : process.sockets) {
      if (socket.protocol == "udp" || socket.state == "listen") {
        ports.emplace(socket.protocol, socket.localAddress, socket.localPort);
      }
    }
    if (ports.empty()) {
      continue;
    }
    const std::string labels = ProcessLabels(process);
    for (const auto& [protocol, address, port] : ports) {
      out << "kalvoran_listening_port_info{" << labels << ",protocol=\"" << protocol
          << "\",address=\"" << address << "\",port=\"" << port << "\"} 1\n";
    }
  }
}

std::string SecondsText(double seconds) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

void WriteOpenMetricsReport(std::ostream& out, const MachineReport& report) {
  Describe(out, "kalvoran_processes", "Processes in the list.");
  out << "kalvoran_processes " << report.processes.size() << '\n';
  Describe(out, "kalvoran_scan_duration_seconds",
           "How long reading the process list and the socket tables took.", "seconds");
  out << "kalvoran_scan_duration_seconds " << SecondsText(report.scanDuration.count()) << '\n';
  Describe(out, "kalvoran_partial_view",
           "1 when other users' processes could not be seen in full for lack of privilege.");
  out << "kalvoran_partial_view " << (report.host.partialView ? 1 : 0) << '\n';
  WriteSocketCounts(out, report);
  WriteOpenPorts(out, report);
  out << "# EOF\n";
}

}  // namespace kalvoran
