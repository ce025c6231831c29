#include "reports/openmetrics_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/address_texts.h"
#include "reports/markup_text.h"
#include "reports/text_blocks.h"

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
std::string ProcessLabels(const ReportProcess& process) {
  std::string labels = "pid=\"" + std::to_string(process.facts.pid) + "\",process=\"" +
                       LabelValue(process.facts.name) + '"';
  if (!process.facts.container.empty()) {
    labels += ",container=\"" + LabelValue(process.facts.container) + '"';
  }
  return labels;
}

void Describe(TextBlocks& out, std::string_view name, std::string_view help,
              std::string_view unit = {}) {
  out << "# TYPE " << name << " gauge\n";
  if (!unit.empty()) {
    out << "# UNIT " << name << ' ' << unit << '\n';
  }
  out << "# HELP " << name << ' ' << help << '\n';
}

// The TCP states in the order of their names, as the series of a process are listed; every
// state without a name of its own counts as "unknown".
class StatesByName {
 public:
  static constexpr uint32_t kUnknown = 0;
  static constexpr uint32_t kCount = kTcpDeleteTcb + 1;

  StatesByName() {
    for (uint32_t state = 0; state < kCount; ++state) {
      order_[state] = state;
    }
    std::sort(order_.begin(), order_.end(),
              [](uint32_t a, uint32_t b) { return MachineStateName(a) < MachineStateName(b); });
  }
  static uint32_t Slot(uint32_t state) { return state < kCount ? state : kUnknown; }
  const std::array<uint32_t, kCount>& Order() const { return order_; }

 private:
  std::array<uint32_t, kCount> order_{};
};

void WriteSocketCounts(TextBlocks& out, const MachineReport& report) {
  Describe(out, "kalvoran_process_sockets",
           "Sockets a process holds, by protocol and TCP state (UDP sockets have no state).");
  const StatesByName states;
  for (const ReportProcess& process : report.processes) {
    if (process.sockets.empty()) {
      continue;
    }
    std::array<unsigned, StatesByName::kCount> tcp{};
    for (const TcpRow* row : process.sockets.tcp) {
      ++tcp[StatesByName::Slot(row->state)];
    }
    const std::string labels = ProcessLabels(process);
    for (const uint32_t state : states.Order()) {
      if (tcp[state] != 0) {
        out << "kalvoran_process_sockets{" << labels << ",protocol=\"tcp\",state=\""
            << MachineStateName(state) << "\"} ";
        out.Number(tcp[state]) << '\n';
      }
    }
    if (!process.sockets.udp.empty()) {
      out << "kalvoran_process_sockets{" << labels << ",protocol=\"udp\"} ";
      out.Number(process.sockets.udp.size()) << '\n';
    }
    out.WriteFullBlock();
  }
}

// A port a process listens on or has bound, ordered as its series are listed.
struct OpenPort {
  std::string_view protocol;
  std::string address;  // as a label value: an interface name may hold quotes and backslashes
  uint16_t port = 0;
  friend auto operator<=>(const OpenPort&, const OpenPort&) = default;
};

void WriteOpenPorts(TextBlocks& out, const MachineReport& report) {
  Describe(out, "kalvoran_listening_port_info",
           "A port a process listens on (TCP) or has bound (UDP); the value is always 1.");
  AddressTexts addresses;
  std::vector<OpenPort> ports;
  for (const ReportProcess& process : report.processes) {
    ports.clear();
    for (const TcpRow* row : process.sockets.tcp) {
      if (row->state == kTcpListen) {
        ports.push_back({"tcp", LabelValue(addresses.Local(*row)), PortNumber(row->localPort)});
      }
    }
    for (const UdpRow* row : process.sockets.udp) {
      ports.push_back({"udp", LabelValue(addresses.Local(*row)), PortNumber(row->localPort)});
    }
    if (ports.empty()) {
      continue;
    }
    // One series per port: a process may hold the same port in several sockets.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    const std::string labels = ProcessLabels(process);
    for (const OpenPort& port : ports) {
      out << "kalvoran_listening_port_info{" << labels << ",protocol=\"" << port.protocol
          << "\",address=\"" << port.address << "\",port=\"";
      out.Number(port.port) << "\"} 1\n";
    }
    out.WriteFullBlock();
  }
}

std::string SecondsText(double seconds) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

void WriteOpenMetricsReport(std::ostream& stream, const MachineReport& report) {
  TextBlocks out(stream);
  Describe(out, "kalvoran_processes", "Processes in the list.");
  out << "kalvoran_processes ";
  out.Number(report.processes.size()) << '\n';
  Describe(out, "kalvoran_scan_duration_seconds",
           "How long reading the process list and the socket tables took.", "seconds");
  out << "kalvoran_scan_duration_seconds " << SecondsText(report.scanDuration.count()) << '\n';
  Describe(out, "kalvoran_partial_view",
           "1 when other users' processes could not be seen in full for lack of privilege, or "
           "when network namespaces were not read.");
  out << "kalvoran_partial_view " << (report.host.partialView ? '1' : '0') << '\n';
  WriteSocketCounts(out, report);
  WriteOpenPorts(out, report);
  out << "# EOF\n";
  out.WriteAll();
}

}  // namespace kalvoran
