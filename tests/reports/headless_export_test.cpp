/*
 * Runs the headless export from options to exit code without reading the system's real processes
 * or sockets. The fixture fills a HeadlessInventory with canned hooks, and Run passes it to
 * RunHeadlessExport with a banner and two string streams for output and messages. Tests replace a
 * hook when they need another answer, then check the exit code, the messages and the report. Where
 * a whole XML document is expected, WriteXmlReport makes it from a hand-built snapshot, so those
 * tests check which data reaches the writer, not the XML format.
 */
#include "reports/headless_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

#include "platform/linux/linux_private_temp_dir.h"
#include "reports/banner_bitmap.h"
#include "reports/report_fixtures.h"
#include "reports/xml_report.h"
#include "support/fake_endpoint_source.h"
#include "support/temp_dir.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two processes; the refresh selects the kernel, whose one connection needs a name.
InventoryView RefreshView(bool showAll) {
  InventoryView view;
  view.processes.rows = {
      testing::ProcessRow({"kernel", "0", "0", "0", "0", "1"}),
      testing::ProcessRow({"web", "77", "1", "5", "0", "0"}),
  };
  // Appended last, so rows 0 and 1 are the same with or without it.
  if (showAll) {
    view.processes.rows.push_back(testing::ProcessRow({"zsh", "90", "1", "0", "0", "0"}));
  }
  view.processes.selectedRow = 0;
  // The fourth text, the remote host name, starts out empty; a lookup has to fill it in.
  ConnectionRow& connection = view.detail.connections.rows.emplace_back(
      std::vector<std::string>{"127.0.0.1", "5000", "127.0.0.9", "", "80", "ESTABLISHED"});
  connection.ends = testing::Tcp(kTcpEstablished, "127.0.0.1", 5000, "127.0.0.9", 80, 0);
  view.detail.lookupAddresses = {{RemoteAddressOf(connection.ends), "127.0.0.9"}};
  return view;
}

// The detail of process 77. Its TCP count of 2 appears nowhere in the row RefreshView gives web,
// so a test can tell which of the two reached the report.
NetActivity WebDetail() {
  NetActivity activity;
  activity.ports.rows = {{"80", "TCP"}, {"443", "TCP"}};
  activity.tcpCount = 2;
  return activity;
}

class HeadlessExport : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration: runtime_ must exist before tempDir_
  // takes its path, and tempDir_ before banner_ is given it.
  HeadlessExport()
      : tempDir_(TempDirEnvironment{runtime_.Str(), {}, ::geteuid()}),
        banner_{tempDir_, testing::BannerDib} {
    inventory_.refresh = [this](bool showAll) {
      refreshedWithAll_ = showAll;
      return RefreshView(showAll);
    };
    inventory_.portSearch = [this](int port) {
      searchedPort_ = port;
      InventoryView view = RefreshView(false);
      // With the kernel's row gone, web moves up to row 0, which selectedRow already names, so the
      // search comes back with web selected.
      view.processes.rows.erase(view.processes.rows.begin());
      view.detail = WebDetail();
      return view;
    };
    inventory_.fillDetail = [](uint32_t pid) {
      EXPECT_EQ(pid, 77u);
      return WebDetail();
    };
    inventory_.lookupHostName = [](const std::string& address) { return "host-" + address; };
  }

  int Run(const HeadlessExportOptions& options) {
    return RunHeadlessExport(options, inventory_, banner_, out_, errors_);
  }

  // The XML the driver wrote to standard output.
  std::string XmlOf(const ReportSnapshot& snapshot) {
    std::ostringstream expected;
    // The comparison holds only while the driver writes with a default context too.
    WriteXmlReport(expected, snapshot, XmlReportContext{});
    return expected.str();
  }

  testing::TempDir runtime_;
  testing::TempDir files_;
  LinuxPrivateTempDir tempDir_;
  HeadlessBanner banner_;
  HeadlessInventory inventory_;
  std::ostringstream out_;
  std::ostringstream errors_;
  // This and searchedPort_ stay empty until their hook runs, so a test can tell "not called" from
  // "called with false".
  std::optional<bool> refreshedWithAll_;
  std::optional<int> searchedPort_;
};

TEST_F(HeadlessExport, RefreshSelectionWithLookedUpNames) {
  HeadlessExportOptions options;
  options.output = "-";
  options.format = ReportFormat::kXml;
  EXPECT_EQ(Run(options), kExitSuccess);
  EXPECT_EQ(refreshedWithAll_, false);

  ReportSnapshot expected;
  const InventoryView view = RefreshView(false);
  expected.processes = view.processes;
  expected.connections = TextsOf(view.detail.connections);
  expected.connections.rows[0][connection_column::kRemoteHostName] = "host-127.0.0.9";
  EXPECT_EQ(out_.str(), XmlOf(expected));
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(HeadlessExport, NumericSkipsLookupsAndAllListsEveryProcess) {
  inventory_.lookupHostName = [](const std::string&) -> std::string {
    ADD_FAILURE() << "looked up";
    return {};
  };
  HeadlessExportOptions options;
  options.output = "-";
  options.format = ReportFormat::kXml;
  options.numeric = true;
  options.showAllProcesses = true;
  EXPECT_EQ(Run(options), kExitSuccess);
  EXPECT_EQ(refreshedWithAll_, true);
  EXPECT_NE(out_.str().find("<process_name>zsh</process_name>"), std::string::npos);
  EXPECT_NE(out_.str().find("<remote_hostname></remote_hostname>"), std::string::npos);
}

TEST_F(HeadlessExport, SelectedProcessGetsItsOwnDetailAndCounts) {
  HeadlessExportOptions options;
  options.output = (files_.Path() / "report.xml").string();
  options.format = ReportFormat::kXml;
  // The refresh selects row 0, the kernel. Asking for pid 77 has to move the selection to row 1
  // and fetch that process's detail through fillDetail.
  options.selectPid = 77;
  EXPECT_EQ(Run(options), kExitSuccess);

  ReportSnapshot expected;
  expected.processes = RefreshView(false).processes;
  expected.processes.selectedRow = 1;
  // The counts in the list row are updated from the detail as well; the 2 searched for below comes
  // from here.
  ApplyNetActivityCounts(WebDetail(), expected.processes.rows[1]);
  expected.ports = TextsOf(WebDetail().ports);
  EXPECT_EQ(ReadFile(options.output), XmlOf(expected));
  EXPECT_NE(ReadFile(options.output).find("<TCP_Count>2</TCP_Count>"), std::string::npos);
}

TEST_F(HeadlessExport, PortSearchInsteadOfRefresh) {
  HeadlessExportOptions options;
  options.output = (files_.Path() / "report.html").string();
  options.format = ReportFormat::kHtml;
  options.port = 443;
  EXPECT_EQ(Run(options), kExitSuccess);
  EXPECT_EQ(searchedPort_, 443);
  // Tests that the optional is empty, not that it holds false: refresh must not run beside the
  // search.
  EXPECT_FALSE(refreshedWithAll_);
  const std::string page = ReadFile(options.output);
  EXPECT_NE(page.find("Open network ports of process <font color=red>web</font>"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(tempDir_.Path()) / BannerFileName()));
}

TEST_F(HeadlessExport, ProcessThatIsNotListedIsAnError) {
  HeadlessExportOptions options;
  options.output = (files_.Path() / "report.xml").string();
  options.format = ReportFormat::kXml;
  options.selectPid = 12345;
  EXPECT_EQ(Run(options), kExitBadArguments);
  EXPECT_EQ(errors_.str(), "kalvoran: process 12345 is not listed\n");
  // A wrong pid leaves no file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(options.output));
}

TEST_F(HeadlessExport, FailedWriteIsExitCodeOne) {
  HeadlessExportOptions options;
  options.output = (files_.Path() / "missing" / "report.xml").string();
  options.format = ReportFormat::kXml;
  options.numeric = true;
  EXPECT_EQ(Run(options), kExitWriteFailed);
  EXPECT_EQ(errors_.str(), "kalvoran: " + options.output +
                               ": Failed to create file for saving the Process Network List. "
                               "Make sure you have specified valid file path.\n");
}

TEST_F(HeadlessExport, MachineFormatsListTheViewsSocketsWithoutLookups) {
  inventory_.refresh = [](bool) {
    InventoryView view = RefreshView(false);
    // The three sockets belong to pid 77, which the list names web. They cover IPv4, IPv6 and a
    // remote address with a scope.
    view.tcp.rows = {testing::Tcp(kTcpListen, "0.0.0.0", 8080, "0.0.0.0", 0, 77),
                     testing::Tcp(kTcpEstablished, "::1", 8443, "fe80::1%lo", 50000, 77)};
    view.udp.rows = {testing::Udp("::", 5353, 77)};
    return view;
  };
  // The numeric option is not set, yet no lookup may run: this format writes addresses and has no
  // host name column.
  inventory_.lookupHostName = [](const std::string&) -> std::string {
    ADD_FAILURE() << "looked up";
    return {};
  };
  inventory_.hostFacts = [] { return HostFacts{"box", "Linux 6.1", "x86_64", "t", true}; };
  HeadlessExportOptions options;
  options.output = (files_.Path() / "sockets.csv").string();
  options.format = ReportFormat::kCsv;
  options.socketLines = true;
  EXPECT_EQ(Run(options), kExitSuccess) << errors_.str();
  // The UDP line leaves remote address, remote port and state empty. Unset byte counts are empty
  // too, not 0, while an unset inode is written as 0.
  EXPECT_EQ(ReadFile(options.output),
            "pid,process,protocol,family,local_address,local_port,remote_address,remote_port,"
            "state,inode,container,bytes_sent,bytes_received,ipv6_only,netns\r\n"
            "77,web,tcp,ipv4,0.0.0.0,8080,0.0.0.0,0,listen,0,,,,,\r\n"
            "77,web,tcp,ipv6,::1,8443,fe80::1%lo,50000,established,0,,,,,\r\n"
            "77,web,udp,ipv6,::,5353,,,,0,,,,,\r\n");
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(HeadlessExport, MachineFormatsWriteNothingWithoutTheSocketTables) {
  // An earlier report stands at the target to show that a failed export neither truncates nor
  // replaces it.
  const fs::path target = files_.Write("kalvoran.prom", "previous\n");
  inventory_.refresh = [](bool) {
    InventoryView view = RefreshView(false);
    view.udp.failure = FetchFailure::kRetrieval;
    return view;
  };
  HeadlessExportOptions options;
  options.output = target.string();
  options.format = ReportFormat::kOpenMetrics;
  EXPECT_EQ(Run(options), kExitWriteFailed);
  EXPECT_EQ(errors_.str(), "kalvoran: failed to read the kernel's socket tables\n");
  EXPECT_EQ(ReadFile(target), "previous\n");
}

TEST_F(HeadlessExport, NamespacesNotReadAreToldAndMakeTheViewPartial) {
  inventory_.refresh = [](bool) {
    InventoryView view = RefreshView(false);
    view.unreadNamespaces = 3;
    return view;
  };
  // The host's own partial flag is false here, so the mark in the output can only come from the
  // unread namespaces.
  inventory_.hostFacts = [] { return HostFacts{"box", "Linux 6.1", "x86_64", "t", false}; };
  struct Case {
    ReportFormat format;
    std::string partialMark;  // empty: the format has no partial flag
  };
  for (const Case& test : {Case{ReportFormat::kJson, R"("partial":true})"},
                           Case{ReportFormat::kOpenMetrics, "kalvoran_partial_view 1\n"},
                           Case{ReportFormat::kXml, ""}}) {
    // The cases share the fixture's streams; without clearing them, a later case would still see
    // the text of the earlier ones.
    out_.str({});
    errors_.str({});
    HeadlessExportOptions options;
    options.output = "-";
    options.format = test.format;
    options.numeric = true;
    EXPECT_EQ(Run(options), kExitSuccess) << errors_.str();
    EXPECT_EQ(errors_.str(),
              "kalvoran: 3 network namespaces not read \u2014 their processes' sockets are not "
              "shown\n");
    if (!test.partialMark.empty()) {
      EXPECT_NE(out_.str().find(test.partialMark), std::string::npos) << out_.str();
    }
  }
}

TEST_F(HeadlessExport, SlowLookupsAreNotWaitedForBeyondTheLimit) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Captures the shared future by value: the lookup may still be running after the export has
  // returned, and its copy keeps the awaited state alive.
  inventory_.lookupHostName = [released](const std::string&) {
    released.wait();
    return std::string("late");
  };
  HeadlessExportOptions options;
  options.output = "-";
  options.format = ReportFormat::kXml;
  options.lookupTimeLimit = std::chrono::milliseconds(100);
  EXPECT_EQ(Run(options), kExitSuccess);
  // Released only once Run is back, so Run cannot have waited for the lookup to finish. If it did,
  // the test would hang rather than fail.
  release.set_value();
  EXPECT_NE(out_.str().find("<remote_hostname></remote_hostname>"), std::string::npos);
}

// A one-time export reads only the costly facts its format writes.
TEST(HeadlessExportFacts, EachFormatReadsWhatItWrites) {
  // XML leaves out the user name and so does not ask for it. OpenMetrics needs none of these
  // facts, while JSON and CSV take them all.
  const struct {
    ReportFormat format;
    ProcessFactMask reads;
  } cases[] = {
      {ReportFormat::kHtml, kReadUserName | kReadPackage | kReadFileDate},
      {ReportFormat::kXml, kReadPackage | kReadFileDate},
      {ReportFormat::kJson, kReadAllProcessFacts},
      {ReportFormat::kCsv, kReadAllProcessFacts},
      {ReportFormat::kOpenMetrics, 0},
  };
  for (const auto& c : cases) {
    HeadlessExportOptions options;
    options.format = c.format;
    EXPECT_EQ(ProcessFactsWritten(options), c.reads) << static_cast<int>(c.format);
  }
}

}  // namespace
}  // namespace kalvoran
