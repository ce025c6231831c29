/*
 * Checks how BuildMachineReport joins process rows with the TCP and UDP tables, and how the JSON,
 * CSV and OpenMetrics writers turn the result into text. FixtureReport supplies a report that
 * several tests share, some after changing a name or a socket list in it; other tests build small
 * tables for a single rule. A process in the report points to rows of the report's own tables, so
 * tests compare addresses as well as values. JSON is parsed and checked by field, CSV is compared
 * whole or by line ends, and OpenMetrics text is searched for exact lines.
 */
#include "reports/machine_report.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "reports/openmetrics_report.h"
#include "reports/report_fixtures.h"
#include "support/fake_endpoint_source.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

using testing::Tcp;
using testing::Udp;

// Numbers the inodes from 100, so that a line of output can be traced to its row: inode 104 is the
// fifth row.
TcpTable TcpRows(std::vector<TcpRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].inode = 100 + i;
  }
  return {std::move(rows), std::nullopt};
}

// Two listed processes, one in a container whose tables could not be read; sockets of the kernel,
// of an unlisted process and of a holder we may not see; one connection with byte counts.
MachineReport FixtureReport() {
  ProcessTable processes = MakeProcessRowTable();
  processes.rows = {
      testing::ProcessRow({"web *32", "77", "1", "1", "1", "1", "Ann Maker", "www-data",
                           "web server", "31-12-2025", "/usr/sbin/web", "shop (not readable)",
                           "4026532281"}),
      testing::ProcessRow({"System Idle Process", "0", "0", "0", "0", "0"}),
  };
  // Rows 0 and 1 belong to web and row 2 to pid 0. Row 3's holder, 999, is not in the process
  // list, and row 4's holder is unknown. The tests rely on these positions.
  TcpTable tcp = TcpRows({
      Tcp(kTcpListen, "0.0.0.0", 80, "0.0.0.0", 0, 77),
      Tcp(kTcpEstablished, "10.0.0.1", 80, "10.0.0.9", 51000, 77),
      Tcp(kTcpTimeWait, "10.0.0.1", 80, "10.0.0.8", 51001, 0),
      Tcp(kTcpListen, "0.0.0.0", 22, "0.0.0.0", 0, 999),
      Tcp(kTcpListen, "0.0.0.0", 25, "0.0.0.0", 0, kUnknownOwner),
  });
  tcp.rows[1].traffic = SocketTraffic{1200, 3400};
  const UdpTable udp{{Udp("127.0.0.1", 53, 77)}, std::nullopt};
  HostFacts host{"box", "Linux 6.1.0", "x86_64", "2026-12-15T19:00:00Z", true};
  return BuildMachineReport(processes, tcp, udp, host, std::chrono::milliseconds(250));
}

TEST(MachineReport, RowsBecomeValuesAndSocketsGoToTheirHolders) {
  MachineReport report = FixtureReport();
  ASSERT_EQ(report.processes.size(), 2u);
  const ReportProcess& web = report.processes[0];
  // The row's texts come back as typed values: "web *32" as the name web and a flag, "31-12-2025"
  // as a date, "shop (not readable)" as the plain container name.
  EXPECT_EQ(web.facts.name, "web");
  EXPECT_TRUE(web.facts.is32Bit);
  EXPECT_EQ(web.facts.pid, 77u);
  EXPECT_EQ(web.facts.sessionId, 1u);
  EXPECT_EQ(web.facts.fileDate, (CalendarDay{2025, 12, 31}));
  EXPECT_EQ(web.facts.path, "/usr/sbin/web");
  EXPECT_EQ(web.facts.container, "shop");
  EXPECT_EQ(web.facts.netNamespace, 4026532281u);
  // Each socket is its table row, in table order: TCP first, then UDP.
  ASSERT_EQ(web.sockets.tcp.size(), 2u);
  ASSERT_EQ(web.sockets.udp.size(), 1u);
  EXPECT_EQ(web.sockets.tcp[0], &report.tcp.rows[0]);
  EXPECT_EQ(web.sockets.tcp[1], &report.tcp.rows[1]);
  EXPECT_EQ(web.sockets.udp[0], &report.udp.rows[0]);
  EXPECT_EQ(web.sockets.tcp[1]->traffic, (SocketTraffic{1200, 3400}));

  const ReportProcess& kernel = report.processes[1];
  EXPECT_FALSE(kernel.facts.is32Bit);
  // Cells the row lacks become an empty text or an empty optional, not a made-up date or a
  // namespace 0.
  EXPECT_FALSE(kernel.facts.fileDate);
  EXPECT_EQ(kernel.facts.container, "");
  EXPECT_FALSE(kernel.facts.netNamespace);
  ASSERT_EQ(kernel.sockets.tcp.size(), 1u);
  EXPECT_EQ(kernel.sockets.tcp[0]->state, kTcpTimeWait);
  EXPECT_TRUE(kernel.sockets.udp.empty());
  // The unlisted process's socket is left out; the unseen holder's is kept apart.
  ASSERT_EQ(report.unattributedSockets.tcp.size(), 1u);
  // Row 4 alone: row 3, held by the unlisted 999, appears neither here nor under a process.
  EXPECT_EQ(report.unattributedSockets.tcp[0], &report.tcp.rows[4]);
  EXPECT_TRUE(report.unattributedSockets.udp.empty());

  // The report keeps the rows its sockets point to wherever it moves.
  const MachineReport moved = std::move(report);
  // Moving a vector hands over its buffer, so pointers to its elements stay valid. Rows stored
  // inside the report object itself would break this.
  EXPECT_EQ(moved.processes[0].sockets.tcp[1], &moved.tcp.rows[1]);
}

// Root sees every user's processes, yet a table even root may not read leaves sockets without
// holder: the view is partial then, and only then.
TEST(MachineReport, ASocketWithoutSeenHolderMakesTheViewPartial) {
  for (const uint32_t owner : {77u, kUnknownOwner}) {
    TcpTable tcp = TcpRows({Tcp(kTcpListen, "0.0.0.0", 25, "0.0.0.0", 0, owner)});
    ProcessTable processes = MakeProcessRowTable();
    processes.rows = {testing::ProcessRow({"web", "77", "1", "1", "0", "0"})};
    const MachineReport report =
        BuildMachineReport(processes, tcp, UdpTable{}, HostFacts{}, std::chrono::milliseconds(1));
    // HostFacts{} claims a full view, so with owner 77 the flag stays false; with kUnknownOwner
    // the report has to raise it by itself.
    EXPECT_EQ(report.host.partialView, owner == kUnknownOwner) << owner;
  }
}

TEST(MachineReport, ANameEndingLikeTheMarkKeepsItsBytes) {
  ProcessTable processes = MakeProcessRowTable();
  processes.rows = {testing::ProcessRow({"tool", "5", "0", "0", "0", "0"})};
  // The row's text says tool, but the facts hold a name that really ends in " *32". The report
  // takes the facts as they are: nothing is cut off and the flag stays false.
  processes.rows[0].facts.name = "tool *32";
  const MachineReport report =
      BuildMachineReport(processes, {}, {}, HostFacts{}, std::chrono::milliseconds(1));
  ASSERT_EQ(report.processes.size(), 1u);
  EXPECT_EQ(report.processes[0].facts.name, "tool *32");
  EXPECT_FALSE(report.processes[0].facts.is32Bit);
}

TEST(MachineReport, JsonKeepsTypesAndTheExactBytesOfInvalidText) {
  MachineReport report = FixtureReport();
  // Holds a quote, a comma, a line feed, a control byte and two bytes, 0xff and 0xfe, that cannot
  // occur in UTF-8.
  const std::string hostile = "we\"b,\n\x01\xff\xfe end";
  report.processes[0].facts.name = hostile;
  report.processes[0].facts.path = "/opt/\xc3\xa9t\xc3\xa9/" + hostile;
  std::ostringstream out;
  WriteJsonReport(out, report);

  const nlohmann::json document = nlohmann::json::parse(out.str());
  EXPECT_EQ(document["host"]["partial"], true);
  EXPECT_EQ(document["scanDurationSeconds"], 0.25);
  const auto& web = document["processes"][0];
  EXPECT_EQ(web["pid"], 77);
  EXPECT_EQ(web["is32Bit"], true);
  // Each invalid byte is shown as U+FFFD (ef bf bd in UTF-8), so the two can no longer be told
  // apart; nameBase64 carries the 13 original bytes. The user name is valid text and gets no such
  // twin.
  EXPECT_EQ(web["name"], "we\"b,\n\x01\xef\xbf\xbd\xef\xbf\xbd end");
  EXPECT_EQ(web["nameBase64"], "d2UiYiwKAf/+IGVuZA==");
  EXPECT_TRUE(web["pathBase64"].is_string());
  EXPECT_FALSE(web.contains("userBase64"));
  // Index 2 is the UDP socket, after web's two TCP ones. What does not exist or is not known is
  // null: a byte count of 0 would read as a measurement.
  EXPECT_EQ(web["sockets"][2]["remotePort"], nullptr);
  EXPECT_EQ(web["sockets"][0]["localPort"], 80);
  EXPECT_EQ(web["container"], "shop");
  EXPECT_EQ(web["netns"], 4026532281u);
  EXPECT_EQ(web["sockets"][0]["bytesSent"], nullptr);
  EXPECT_EQ(web["sockets"][1]["bytesSent"], 1200);
  EXPECT_EQ(web["sockets"][1]["bytesReceived"], 3400);
  EXPECT_EQ(web["sockets"][2]["bytesReceived"], nullptr);
  EXPECT_EQ(document["processes"][1]["fileDate"], nullptr);
  EXPECT_EQ(document["processes"][1]["container"], "");
  EXPECT_EQ(document["processes"][1]["netns"], nullptr);
  EXPECT_EQ(document["unattributedSockets"].size(), 1u);
}

TEST(MachineReport, OpenMetricsEscapesLabelsAndNamesNoRemoteAddress) {
  MachineReport report = FixtureReport();
  report.processes[0].facts.name = "a\\b\"c\nd\xff";
  // The same port twice in one process is one series.
  report.processes[0].sockets.tcp.push_back(report.processes[0].sockets.tcp[0]);
  std::ostringstream out;
  WriteOpenMetricsReport(out, report);
  const std::string text = out.str();

  // As written to the output, the backslash is doubled, the quote gets a backslash before it, the
  // line feed becomes a backslash and an n, and the invalid byte becomes U+FFFD.
  const std::string labels =
      "pid=\"77\",process=\"a\\\\b\\\"c\\nd\xef\xbf\xbd\",container=\"shop\"";
  EXPECT_NE(
      text.find("kalvoran_process_sockets{" + labels + ",protocol=\"tcp\",state=\"listen\"} 2\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("kalvoran_process_sockets{" + labels + ",protocol=\"udp\"} 1\n"),
            std::string::npos);
  const std::string port = "kalvoran_listening_port_info{" + labels +
                           ",protocol=\"tcp\",address=\"0.0.0.0\",port=\"80\"} 1\n";
  ASSERT_NE(text.find(port), std::string::npos);
  // Searches on from one character past the first hit; a second hit would be a duplicate series.
  EXPECT_EQ(text.find(port, text.find(port) + 1), std::string::npos);
  // This is the peer of web's established connection, so the report did hold it.
  EXPECT_EQ(text.find("10.0.0.9"), std::string::npos);
  // The host's processes carry no container label.
  EXPECT_NE(text.find("kalvoran_process_sockets{pid=\"0\",process=\"System Idle Process\","
                      "protocol=\"tcp\",state=\"time_wait\"} 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("kalvoran_processes 2\n"), std::string::npos);
  EXPECT_NE(text.find("kalvoran_partial_view 1\n"), std::string::npos);
  // OpenMetrics requires this as the last line, so that a reader can tell a complete text from one
  // cut short.
  EXPECT_TRUE(text.ends_with("\n# EOF\n"));
}

// A process's series come in the order of their state names, and states without a name of
// their own are counted together as "unknown".
TEST(MachineReport, OpenMetricsCountsEachStateOnceInTheOrderOfItsName) {
  ProcessTable processes = MakeProcessRowTable();
  processes.rows = {testing::ProcessRow({"p", "5", "0", "0", "0", "0"})};
  TcpTable tcp;
  // The states are not in name order, and established comes twice. 0 and kTcpDeleteTcb + 1 lie
  // outside the named states, so both fall under unknown and give 2.
  const std::vector<uint32_t> states = {kTcpEstablished, kTcpClosed, kTcpCloseWait,    0,
                                        kTcpEstablished, kTcpListen, kTcpDeleteTcb + 1};
  for (const uint32_t state : states) {
    tcp.rows.push_back(Tcp(state, "10.0.0.1", 80, "10.0.0.2", 5000, 5));
  }
  const UdpTable udp{{Udp("0.0.0.0", 53, 5)}, std::nullopt};
  std::ostringstream out;
  WriteOpenMetricsReport(
      out, BuildMachineReport(processes, tcp, udp, HostFacts{}, std::chrono::milliseconds(1)));

  std::string expected;
  // close_wait precedes closed because '_' sorts before 'd' in ASCII. UDP has no state label and
  // comes after TCP.
  for (const char* rest : {R"("tcp",state="close_wait"} 1)", R"("tcp",state="closed"} 1)",
                           R"("tcp",state="established"} 2)", R"("tcp",state="listen"} 1)",
                           R"("tcp",state="unknown"} 2)", R"("udp"} 1)"}) {
    expected += R"(kalvoran_process_sockets{pid="5",process="p",protocol=)";
    expected += rest;
    expected += '\n';
  }
  // The next family's header must follow directly, which rules out further socket series in
  // between.
  expected += "# TYPE kalvoran_listening_port_info gauge\n";
  EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
}

// The address of a link-local socket names its interface, and Linux lets an interface be called
// almost anything: the name is renamed here in a network namespace of the test's own.
TEST(MachineReport, OpenMetricsEscapesTheInterfaceNameOfALinkLocalAddress) {
  std::string text;
  // GTEST_SKIP only returns from the function it stands in, so the thread notes its reason here
  // and the test body skips after the join. From then on both strings can be read without a lock.
  std::string refused;
  std::thread([&text, &refused] {
    // Only this thread enters the new namespace; it ends with the thread.
    if (::unshare(CLONE_NEWNET) != 0) {
      refused = "unshare(CLONE_NEWNET) refused";
      return;
    }
    const UniqueFd socketFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq rename{};
    // A new network namespace has its own loopback interface, so the host's lo keeps its name.
    std::strcpy(rename.ifr_name, "lo");
    std::strcpy(rename.ifr_newname, "l\"o\\");
    if (!socketFd.Valid() || ::ioctl(socketFd.Get(), SIOCSIFNAME, &rename) != 0) {
      refused = "renaming the namespace's loopback interface refused";
      return;
    }
    ProcessTable processes = MakeProcessRowTable();
    processes.rows = {testing::ProcessRow({"p", "5", "0", "0", "0", "0"})};
    UdpRow row = Udp("0.0.0.0", 5353, 5);
    // Udp filled in an IPv4 address; with the family switched, the fe80::1 set below is the one
    // that counts.
    row.family = IpFamily::kIpv6;
    row.localAddr6.bytes = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The index belongs to this namespace and could mean another interface, or none, outside it.
    // That is why the report is written on this thread too.
    row.localAddr6.scopeId = ::if_nametoindex("l\"o\\");
    std::ostringstream out;
    WriteOpenMetricsReport(out, BuildMachineReport(processes, {}, {{row}, std::nullopt},
                                                   HostFacts{}, std::chrono::milliseconds(1)));
    text = out.str();
  }).join();
  if (!refused.empty()) {
    GTEST_SKIP() << refused;
  }
  EXPECT_NE(text.find(R"(protocol="udp",address="fe80::1%l\"o\\",port="5353"} 1)"),
            std::string::npos)
      << text;
}

TEST(MachineReport, CsvEndsLinesWithContainerNamespaceAndByteCounts) {
  const MachineReport report = FixtureReport();
  std::ostringstream processes;
  WriteCsvReport(processes, report, false);
  // Empty fields keep their commas, so both rows have the header's 15 columns. The last one, unit,
  // is empty in each.
  EXPECT_EQ(processes.str(),
            "name,pid,session_id,tcp_ports,udp_ports,connections,company,user,description,"
            "file_date,path,is_32_bit,container,netns,unit\r\n"
            "web,77,1,1,1,1,Ann Maker,www-data,web server,2025-12-31,/usr/sbin/web,true,shop,"
            "4026532281,\r\n"
            "System Idle Process,0,0,0,0,0,,,,,,false,,,\r\n");

  std::ostringstream sockets;
  WriteCsvReport(sockets, report, true);
  // Lines follow the process list, TCP before UDP within a process; the socket of the unknown
  // holder comes last, with pid and name empty. Inode 103, the socket of 999, is absent. The UDP
  // line shows inode 0 because TcpRows numbers only TCP rows.
  EXPECT_EQ(sockets.str(),
            "pid,process,protocol,family,local_address,local_port,remote_address,remote_port,"
            "state,inode,container,bytes_sent,bytes_received,ipv6_only,netns\r\n"
            "77,web,tcp,ipv4,0.0.0.0,80,0.0.0.0,0,listen,100,shop,,,,\r\n"
            "77,web,tcp,ipv4,10.0.0.1,80,10.0.0.9,51000,established,101,shop,1200,3400,,\r\n"
            "77,web,udp,ipv4,127.0.0.1,53,,,,0,shop,,,,\r\n"
            "0,System Idle Process,tcp,ipv4,10.0.0.1,80,10.0.0.8,51001,time_wait,102,,,,,\r\n"
            ",,tcp,ipv4,0.0.0.0,25,0.0.0.0,0,listen,104,,,,,\r\n");
}

// [::]:17002 takes IPv4 as well, [::]:17003 IPv6 alone; the kernel says nothing of IPv4 sockets.
// The IPv4 listener lives in another namespace than its holder: it says which.
TEST(MachineReport, JsonAndCsvTellEachSocketsStackAndNamespace) {
  ProcessTable processes = MakeProcessRowTable();
  processes.rows = {testing::ProcessRow({"p", "5", "0", "0", "0", "0"})};
  TcpTable tcp{{Tcp(kTcpListen, "::", 17002, "::", 0, 5), Tcp(kTcpListen, "::", 17003, "::", 0, 5),
                Tcp(kTcpListen, "0.0.0.0", 17004, "0.0.0.0", 0, 5)},
               std::nullopt};
  // Row 2 keeps ipv6Only unset, which has to come out as null in JSON and blank in CSV, not as
  // false.
  tcp.rows[0].ipv6Only = false;
  tcp.rows[1].ipv6Only = true;
  tcp.rows[2].netns = 4026532999;
  UdpTable udp{{Udp("::", 5353, 5)}, std::nullopt};
  udp.rows[0].ipv6Only = true;
  const MachineReport report =
      BuildMachineReport(processes, tcp, udp, HostFacts{}, std::chrono::milliseconds(1));

  std::ostringstream json;
  WriteJsonReport(json, report);
  const nlohmann::json sockets = nlohmann::json::parse(json.str())["processes"][0]["sockets"];
  ASSERT_EQ(sockets.size(), 4u);
  // Keyed by local port, so the checks below do not depend on the order of the sockets.
  std::map<int, nlohmann::json> byPort;
  for (const nlohmann::json& socket : sockets) {
    byPort[socket["localPort"].get<int>()] = socket;
  }
  EXPECT_EQ(byPort[17002]["ipv6Only"], false);
  EXPECT_EQ(byPort[17003]["ipv6Only"], true);
  EXPECT_TRUE(byPort[17004]["ipv6Only"].is_null());
  EXPECT_EQ(byPort[5353]["ipv6Only"], true);
  EXPECT_EQ(byPort[17004]["netns"], 4026532999u);
  EXPECT_TRUE(byPort[17002]["netns"].is_null());

  std::ostringstream csv;
  WriteCsvReport(csv, report, true);
  // Each tail starts at the local port. After the inode, 0, come container, bytes_sent,
  // bytes_received, ipv6_only and netns, hence the three empty fields before false or true.
  for (const char* line :
       {",17002,::,0,listen,0,,,,false,\r\n", ",17003,::,0,listen,0,,,,true,\r\n",
        ",17004,0.0.0.0,0,listen,0,,,,,4026532999\r\n", ",5353,,,,0,,,,true,\r\n"}) {
    EXPECT_NE(csv.str().find(line), std::string::npos) << line << "\n" << csv.str();
  }
}

TEST(MachineReport, Rfc3339TimeInUtc) {
  using namespace std::chrono;
  // Month, day, hour, minute and second include single digits, which must be padded to two: 7:4:9
  // becomes 07:04:09.
  EXPECT_EQ(Rfc3339Utc(sys_days{year{2026} / 12 / 5} + hours{7} + minutes{4} + seconds{9}),
            "2026-12-05T07:04:09Z");
}

}  // namespace
}  // namespace kalvoran
