/*
 * Builds the snapshots, banner and page context that the report tests feed to the writers. Most
 * process rows are given as display texts and turned back into typed facts by ProcessRow(). The
 * IPv6 snapshot instead sends fake endpoint rows through the real refresh, naming and counting
 * functions, so its lists have the form those functions produce. Everything is fixed input, which
 * keeps the reports the same from run to run.
 */
#include "reports/report_fixtures.h"

#include <cstdint>

#include "inventory/net_activity.h"
#include "inventory/process_rows.h"
#include "support/fake_endpoint_source.h"
#include "tables/process_namespaces.h"

namespace kalvoran::testing {

kalvoran::ProcessRow ProcessRow(std::vector<std::string> cells) {
  // Pads a short list with empty cells so that each column can be read by its index; cells beyond
  // the last column are dropped.
  cells.resize(process_column::kCount);
  // Returns a reference because cutMark below shortens the cell in place.
  const auto cell = [&cells](int column) -> std::string& {
    return cells[static_cast<std::size_t>(column)];
  };
  // An empty cell counts as 0; a text that does not start with a number makes stoul throw and
  // fails the test.
  const auto number = [&cell](int column) -> uint32_t {
    return cell(column).empty() ? 0 : static_cast<uint32_t>(std::stoul(cell(column)));
  };
  // Removes the mark from the end of the text if it is there and tells whether it was.
  const auto cutMark = [](std::string& text, std::string_view mark) {
    const bool marked = text.ends_with(mark);
    if (marked) {
      text.resize(text.size() - mark.size());
    }
    return marked;
  };
  kalvoran::ProcessRow row;
  ProcessFacts& facts = row.facts;
  // Has to come before the name is copied: it cuts the 32-bit mark off the cell, so the name holds
  // only the process name.
  facts.is32Bit = cutMark(cell(process_column::kName), kThirtyTwoBitMark);
  facts.name = cell(process_column::kName);
  facts.pid = number(process_column::kPid);
  facts.sessionId = number(process_column::kSessionId);
  facts.tcpCount = number(process_column::kTcpCount);
  facts.udpCount = number(process_column::kUdpCount);
  facts.connectionCount = number(process_column::kConnections);
  facts.company = cell(process_column::kCompany);
  facts.userName = cell(process_column::kUserName);
  facts.description = cell(process_column::kDescription);
  facts.fileDate = DayFromDayFirstText(cell(process_column::kFileDate));
  facts.path = cell(process_column::kPath);
  // The same order as for the name: the mark goes first, then the rest is the container.
  facts.containerUnread = cutMark(cell(process_column::kContainer), kUnreadableNamespaceMark);
  facts.container = cell(process_column::kContainer);
  // An empty cell leaves the field at its default instead of storing a 0.
  if (const std::string& netns = cell(process_column::kNetNamespace); !netns.empty()) {
    facts.netNamespace = std::stoull(netns);
  }
  return row;
}

std::string BannerDib() {
  constexpr std::uint32_t kWidth = 970;
  constexpr std::uint32_t kHeight = 110;
  // Ten 32-bit fields make the 40-byte header. The fourth joins two 16-bit ones, 1 plane and 32
  // bits a pixel: 0x00200001 is stored as 01 00 20 00, which puts the bit count at byte 14.
  const std::uint32_t header[] = {40, kWidth, kHeight, 1 | (32 << 16), 0, 4 * kWidth * kHeight, 0,
                                  0,  0,      0};
  std::string dib;
  for (const std::uint32_t field : header) {
    // Writes the lowest byte first whatever the host's byte order, as the bitmap format wants.
    for (int byte = 0; byte < 4; ++byte) {
      dib += static_cast<char>((field >> (8 * byte)) & 0xFF);
    }
  }
  // Neighbouring bytes differ and the pattern repeats only after 251 bytes, which does not divide
  // the 3880-byte row, so shifted or swapped data shows. Byte 9, for example, is 279 % 251 = 28.
  for (std::uint32_t i = 0; i < 4 * kWidth * kHeight; ++i) {
    dib += static_cast<char>(i * 31 % 251);
  }
  return dib;
}

ReportSnapshot EmptySnapshot() {
  return ReportSnapshot{};
}

ReportSnapshot OneProcessWithPortsSnapshot() {
  ReportSnapshot snapshot;
  snapshot.processes.rows = {ProcessRow({"sshd", "800", "0", "1", "0", "0", "OpenSSH team", "root",
                                         "secure shell server", "03-03-2023", "/usr/sbin/sshd"})};
  snapshot.processes.selectedRow = 0;
  snapshot.ports.rows = {{"22", "TCP"}, {"68", "UDP"}};
  return snapshot;
}

ReportSnapshot MixedSnapshot() {
  ReportSnapshot snapshot;
  snapshot.processes.rows = {
      ProcessRow({"init", "1", "0", "0", "0", "0", "", "root", "", "01-02-2024", "/sbin/init"}),
      ProcessRow({"app.exe *32", "1234", "2", "1", "2", "3", "A&B", "ann",
                  "<b>bold</b> & \"quoted\"", "15-06-2023", "/opt/it's/app.exe"}),
      ProcessRow({"sshd", "800", "0", "1", "0", "1", "Debian", "root", "x > y", "03-03-2023",
                  "/usr/sbin/sshd"}),
      ProcessRow({"a", "2", "0", "0", "0", "0", "", "", "", "", ""}),
      ProcessRow({"b", "3", "0", "0", "0", "0", "", "", "", "", ""}),
      ProcessRow({"c", "4", "0", "0", "0", "0", "", "", "", "", ""}),
  };
  // Counted from 0, so this is app.exe, the row whose texts need escaping.
  snapshot.processes.selectedRow = 1;
  snapshot.ports.rows = {{"8080", "TCP"}, {"53", "UDP"}, {"5353", "UDP"}};
  // One remote host name needs escaping and the other is empty, so both ways of filling that cell
  // occur.
  snapshot.connections.rows = {
      {"127.0.0.1", "8080", "127.0.0.2", "host<1>&co", "40000", "ESTABLISHED"},
      {"127.0.0.1", "8081", "127.0.0.3", "", "40001", "TIME_WAIT"},
  };
  return snapshot;
}

HtmlReportContext GoldenHtmlContext() {
  HtmlReportContext context;
  // A fixed path, not a real temporary folder, because it is written into the page.
  context.bannerPath = "/tmp/kalvoran-golden/Kalvoran_banner7.0.bmp";
  context.productPageUrl = "http://www.kalvoran.example/";
  context.makerHost = "www.kalvoran.example";
  context.processLibraryHost = "www.processlibrary.example";
  context.version = "7.0";
  return context;
}

ReportSnapshot Ipv6Snapshot() {
  constexpr uint32_t kServer = 800;
  FakeEndpointSource source;
  source.tcpRows = {
      Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, kServer),
      Tcp(kTcpEstablished, "127.0.0.1", 22, "127.0.0.1", 40000, kServer),
      Tcp(kTcpListen, "::", 22, "::", 0, kServer),
      Tcp(kTcpListen, "::", 8443, "::", 0, kServer),
      Tcp(kTcpEstablished, "::1", 22, "::1", 40001, kServer),
      Tcp(kTcpEstablished, "2001:db8::10", 22, "2001:db8:0:0:1:0:0:1", 40002, kServer),
      Tcp(kTcpTimeWait, "fe80::1%lo", 22, "fe80::2%lo", 40003, kServer),
  };
  source.udpRows = {Udp("::1", 323, kServer)};
  const LocalHostIdentity local{"box", "192.168.0.5", "2001:db8::10"};
  NetActivity activity =
      RefreshNetActivity(*source.Begin(OwnerScope::OnlyProcess(kServer)), kServer, local);
  // The same address as the peer 2001:db8:0:0:1:0:0:1 above in its short spelling, so the name is
  // matched by address and not by text. It has to be set before the connections are turned into
  // texts.
  ApplyRemoteHostName(activity.connections,
                      IpAddress{IpFamily::kIpv6, 0, Address6("2001:db8::1:0:0:1")}, "peer.example");

  ReportSnapshot snapshot;
  snapshot.processes.rows = {
      ProcessRow({"sshd", "800", "0", "3", "1", "4", "Debian", "root", "secure shell server",
                  "03-03-2023", "/usr/sbin/sshd"}),
  };
  // Needs the lists still in place, so it comes before they are moved out below.
  ApplyNetActivityCounts(activity, snapshot.processes.rows[0]);
  snapshot.processes.selectedRow = 0;
  snapshot.ports = TextsOf(std::move(activity.ports));
  snapshot.connections = TextsOf(std::move(activity.connections));
  return snapshot;
}

}  // namespace kalvoran::testing
