#include "reports/csv_report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "inventory/process_columns.h"
#include "reports/address_texts.h"
#include "reports/markup_text.h"
#include "reports/text_blocks.h"

namespace kalvoran {
namespace {

// One field as RFC 4180 has it: well-formed UTF-8, quoted where it holds a comma, a quote or a
// line end, with its quotes doubled.
void AppendField(std::string& out, std::string_view bytes) {
  const std::optional<std::string> replaced = ReplaceIllFormedUtf8(bytes);
  const std::string_view text = replaced ? std::string_view(*replaced) : bytes;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
}

class CsvLine {
 public:
  explicit CsvLine(TextBlocks& out) : out_(out) {}
  ~CsvLine() {
    out_ << "\r\n";
    out_.WriteFullBlock();
  }
  CsvLine(const CsvLine&) = delete;
  CsvLine& operator=(const CsvLine&) = delete;

  CsvLine& Text(std::string_view bytes) {
    Separate();
    AppendField(out_.Text(), bytes);
    return *this;
  }

  CsvLine& Value(uint64_t value) {
    Separate();
    out_.Number(value);
    return *this;
  }

  CsvLine& Empty() {
    Separate();
    return *this;
  }

 private:
  void Separate() {
    if (!first_) {
      out_ << ',';
    }
    first_ = false;
  }

  TextBlocks& out_;
  bool first_ = true;
};

// A line per process, a field per fact the process table names for the exports, in its order.
void WriteProcessLines(TextBlocks& out, const MachineReport& report) {
  bool first = true;
  for (const ProcessColumn& field : kProcessFacts) {
    if (!field.csvName.empty()) {
      out << (first ? "" : ",") << field.csvName;
      first = false;
    }
  }
  out << "\r\n";
  for (const ReportProcess& process : report.processes) {
    CsvLine line(out);
    for (const ProcessColumn& field : kProcessFacts) {
      if (field.csvName.empty()) {
        continue;
      }
      const MachineValue value = field.value(process.facts);
      if (const auto* bytes = std::get_if<std::string>(&value)) {
        line.Text(*bytes);
      } else if (const auto* number = std::get_if<uint64_t>(&value)) {
        line.Value(*number);
      } else if (const auto* truth = std::get_if<bool>(&value)) {
        line.Text(*truth ? "true" : "false");
      } else {
        line.Empty();
      }
    }
  }
}

// Writes the lines of one holder's sockets. The holder's own fields are the same on each of
// its lines, so they are spelt once: `holder` is the line's first two fields, `container` its
// container field, both as written.
class SocketLines {
 public:
  explicit SocketLines(TextBlocks& out) : out_(out) {}

  void Write(const HeldSockets& sockets, std::string_view holder, std::string_view container) {
    for (const TcpRow* row : sockets.tcp) {
      Start(holder, "tcp", row->family);
      Address(addresses_.Local(*row));
      Port(row->localPort);
      Address(addresses_.Remote(*row));
      Port(row->remotePort);
      out_ << ',' << MachineStateName(row->state) << ',';
      out_.Number(row->inode) << ',' << container;
      if (row->traffic) {
        out_ << ',';
        out_.Number(row->traffic->bytesSent) << ',';
        out_.Number(row->traffic->bytesReceived);
      } else {
        out_ << ",,";
      }
      Ipv6Only(row->ipv6Only);
      Namespace(row->netns);
      End();
    }
    for (const UdpRow* row : sockets.udp) {
      Start(holder, "udp", row->family);
      Address(addresses_.Local(*row));
      Port(row->localPort);
      out_ << ",,,,";
      out_.Number(row->inode) << ',' << container << ",,";
      Ipv6Only(row->ipv6Only);
      Namespace(row->netns);
      End();
    }
  }

 private:
  void Start(std::string_view holder, std::string_view protocol, IpFamily family) {
    out_ << holder << ',' << protocol << ',' << MachineFamilyName(family);
  }
  // An address is almost always digits, dots and colons, its own field as it stands; only an
  // interface name after it may need more.
  void Address(std::string_view address) {
    out_ << ',';
    const bool plain = std::all_of(address.begin(), address.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != ',' && c != '"';
    });
    if (plain) {
      out_ << address;
    } else {
      AppendField(out_.Text(), address);
    }
  }
  // Empty for the namespace we run in.
  void Namespace(uint64_t netns) {
    out_ << ',';
    if (netns != 0) {
      out_.Number(netns);
    }
  }
  // Empty where the kernel did not tell, as for IPv4 sockets.
  void Ipv6Only(const std::optional<bool>& ipv6Only) {
    out_ << (!ipv6Only ? "," : (*ipv6Only ? ",true" : ",false"));
  }
  void Port(uint32_t portField) {
    out_ << ',';
    out_.Number(PortNumber(portField));
  }
  void End() {
    out_ << "\r\n";
    out_.WriteFullBlock();
  }

  TextBlocks& out_;
  AddressTexts addresses_;
};

void WriteSocketLines(TextBlocks& out, const MachineReport& report) {
  out << "pid,process,protocol,family,local_address,local_port,remote_address,remote_port,state,"
         "inode,container,bytes_sent,bytes_received,ipv6_only,"
         "netns\r\n";
  SocketLines lines(out);
  std::string holder;
  std::string container;
  for (const ReportProcess& process : report.processes) {
    holder = std::to_string(process.facts.pid) + ',';
    AppendField(holder, process.facts.name);
    container.clear();
    AppendField(container, process.facts.container);
    lines.Write(process.sockets, holder, container);
  }
  lines.Write(report.unattributedSockets, ",", {});
}

}  // namespace

void WriteCsvReport(std::ostream& out, const MachineReport& report, bool socketLines) {
  TextBlocks text(out);
  if (socketLines) {
    WriteSocketLines(text, report);
  } else {
    WriteProcessLines(text, report);
  }
  text.WriteAll();
}

}  // namespace kalvoran
