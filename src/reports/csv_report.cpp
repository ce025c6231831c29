#include "reports/csv_report.h"

#include <string>
#include <string_view>

#include "reports/markup_text.h"

namespace kalvoran {
namespace {

class CsvLine {
 public:
  explicit CsvLine(std::ostream& out) : out_(out) {}
  ~CsvLine() { out_ << "\r\n"; }
  CsvLine(const CsvLine&) = delete;
  CsvLine& operator=(const CsvLine&) = delete;

  CsvLine& Text(std::string_view bytes) {
    const std::optional<std::string> replaced = ReplaceIllFormedUtf8(bytes);
    const std::string_view text = replaced ? std::string_view(*replaced) : bytes;
    Separate();
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
      out_ << text;
      return *this;
    }
    out_ << '"';
    for (const char c : text) {
      if (c == '"') {
        out_ << '"';
      }
      out_ << c;
    }
    out_ << '"';
    return *this;
  }

  template <typename Number>
  CsvLine& Value(Number value) {
    Separate();
    out_ << +value;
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

  std::ostream& out_;
  bool first_ = true;
};

void WriteProcessLines(std::ostream& out, const MachineReport& report) {
  out << "name,pid,session_id,tcp_ports,udp_ports,connections,company,user,description,"
         "file_date,path,is_32_bit,container,netns\r\n";
  for (const ProcessRecord& process : report.processes) {
    CsvLine line(out);
    line.Text(process.name)
        .Value(process.pid)
        .Value(process.sessionId)
        .Value(process.tcpPorts)
        .Value(process.udpPorts)
        .Value(process.connections)
        .Text(process.company)
        .Text(process.userName)
        .Text(process.description)
        .Text(process.fileDate.value_or(""))
        .Text(process.path)
        .Text(process.is32Bit ? "true" : "false")
        .Text(process.container);
    if (process.netns) {
      line.Value(*process.netns);
    } else {
      line.Empty();
    }
  }
}

void WriteSocketLine(std::ostream& out, const ProcessRecord* process, const SocketRecord& socket) {
  CsvLine line(out);
  if (process != nullptr) {
    line.Value(process->pid).Text(process->name);
  } else {
    line.Empty().Empty();
  }
  line.Text(socket.protocol).Text(socket.family).Text(socket.localAddress).Value(socket.localPort);
  if (socket.remoteAddress) {
    line.Text(*socket.remoteAddress);
  } else {
    line.Empty();
  }
  if (socket.remotePort) {
    line.Value(*socket.remotePort);
  } else {
    line.Empty();
  }
  line.Text(socket.state.value_or("")).Value(socket.inode);
  line.Text(process != nullptr ? std::string_view(process->container) : std::string_view());
  if (socket.traffic) {
    line.Value(socket.traffic->bytesSent).Value(socket.traffic->bytesReceived);
  } else {
    line.Empty().Empty();
  }
}

void WriteSocketLines(std::ostream& out, const MachineReport& report) {
  out << "pid,process,protocol,family,local_address,local_port,remote_address,remote_port,state,"
         "inode,container,bytes_sent,bytes_received\r\n";
  for (const ProcessRecord& process : report.processes) {
    for (const SocketRecord& socket : process.sockets) {
      WriteSocketLine(out, &process, socket);
    }
  }
  for (const SocketRecord& socket : report.unattributedSockets) {
    WriteSocketLine(out, nullptr, socket);
  }
}

}  // namespace

void WriteCsvReport(std::ostream& out, const MachineReport& report, bool socketLines) {
  if (socketLines) {
    WriteSocketLines(out, report);
  } else {
    WriteProcessLines(out, report);
  }
}

}  // namespace kalvoran
