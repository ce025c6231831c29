/*
 * Runs one export from a set of options: takes a view of the processes and sockets, writes it to a
 * file or to standard output, and returns an exit code, with messages going to the error stream.
 * JSON, CSV and OpenMetrics branch off early and are built from the socket tables themselves. HTML
 * and XML go on through selection, host name lookups and a snapshot of texts. The public helpers
 * tell from the options alone what the chosen format shows, so they have to be kept in step with
 * the writers.
 */
#include "reports/headless_export.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "hostnames/resolver_pool.h"
#include "reports/banner_bitmap.h"
#include "reports/csv_report.h"
#include "reports/html_report.h"
#include "reports/json_report.h"
#include "reports/openmetrics_report.h"
#include "reports/report_export.h"
#include "reports/xml_report.h"
#include "sysutil/whole_file_stream.h"
#include "sysutil/whole_file_writer.h"
#include "tables/process_namespaces.h"

namespace kalvoran {
namespace {

// Joins a message of several lines with spaces, so that it takes up a single line of the error
// stream.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Namespaces the view could not read leave their processes without sockets: the report says so,
// as it does for other users' processes it may not see.
void NoteUnreadNamespaces(const InventoryView& view, std::ostream& errors) {
  if (const std::optional<std::string> notice = UnreadNamespacesNotice(view.unreadNamespaces)) {
    errors << "kalvoran: " << *notice << '\n';
  }
}

// Selects the row of `pid` as a click on it would: the detail lists are filled afresh and the
// row takes the counts of that fill. False when no row shows the process.
bool SelectProcess(InventoryView& view, uint32_t pid, const HeadlessInventory& inventory) {
  auto& rows = view.processes.rows;
  const auto row = std::find_if(rows.begin(), rows.end(), [pid](const ProcessRow& candidate) {
    return candidate.facts.pid == pid;
  });
  if (row == rows.end()) {
    return false;
  }
  const int index = static_cast<int>(row - rows.begin());
  // A row that is already selected keeps the detail lists the view came with.
  if (index != view.processes.selectedRow) {
    view.detail = inventory.fillDetail(pid);
    // A fill that did not complete leaves the row's counts as they were, though the row still
    // becomes the selected one.
    if (view.detail.completed) {
      ApplyNetActivityCounts(view.detail, *row);
    }
    view.processes.selectedRow = index;
  }
  return true;
}

// Names of the remote addresses that arrive within the time limit.
std::map<std::string, std::string> LookUpNames(const std::vector<HostLookup>& addresses,
                                               const HeadlessInventory& inventory,
                                               std::chrono::milliseconds timeLimit) {
  struct Results {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::string, std::string> names;
  };
  if (addresses.empty()) {
    return {};
  }
  // Each callback holds a share of the results, so the mutex and the map outlive this function if
  // a callback still needs them.
  const auto results = std::make_shared<Results>();
  ResolverPool pool(inventory.lookupHostName);
  for (const HostLookup& address : addresses) {
    pool.Request(address.text, [results](const std::string& looked, const std::string& name) {
      const std::lock_guard lock(results->mutex);
      results->names[looked] = name;
      results->arrived.notify_all();
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  std::unique_lock lock(results->mutex);
  // The condition is tested under the lock before waiting, so answers that are already in count
  // too. At the deadline the names that have arrived are used and the rest are given up.
  results->arrived.wait_until(lock, deadline,
                              [&] { return results->names.size() >= addresses.size(); });
  // Copied while the lock is held, since a late callback may still write to the shared map.
  std::map<std::string, std::string> names = results->names;
  // A callback that is still running needs this mutex to finish, so it is released before the pool
  // shuts down.
  lock.unlock();
  pool.Shutdown();
  return names;
}

ExportResult WriteToStream(std::ostream& out, const HeadlessExportOptions& options,
                           const ReportSnapshot& snapshot, const HeadlessBanner& banner) {
  if (options.format == ReportFormat::kHtml) {
    HtmlReportContext context;
    // The page refers to the banner by path, so the image goes to a file even though the page
    // itself goes to a stream.
    context.bannerPath = SaveReportBanner(banner.tempDir, banner.loadDib);
    WriteHtmlReport(out, snapshot, context);
  } else {
    WriteXmlReport(out, snapshot, XmlReportContext{});
  }
  // Buffered text can hide a full disk or a closed pipe, so the stream is flushed before its state
  // is tested.
  out.flush();
  if (!out) {
    return {false, "Failed to write the report to standard output."};
  }
  return {true, {}};
}

bool IsMachineFormat(ReportFormat format) {
  return format == ReportFormat::kJson || format == ReportFormat::kCsv ||
         format == ReportFormat::kOpenMetrics;
}

// The last branch takes whatever is neither JSON nor CSV, so this is to be called only for formats
// IsMachineFormat accepts.
void WriteMachineReport(std::ostream& out, const HeadlessExportOptions& options,
                        const MachineReport& report) {
  if (options.format == ReportFormat::kJson) {
    WriteJsonReport(out, report);
  } else if (options.format == ReportFormat::kCsv) {
    WriteCsvReport(out, report, options.socketLines);
  } else {
    WriteOpenMetricsReport(out, report);
  }
}

// The formats for scripts list every socket of every listed process and name no remote hosts,
// so neither a selection nor lookups come into it. A missing socket table would make every
// process look idle, so it fails the export instead of being written.
int RunMachineExport(const HeadlessExportOptions& options, const HeadlessInventory& inventory,
                     std::ostream& standardOutput, std::ostream& errors) {
  const auto scanStart = std::chrono::steady_clock::now();
  InventoryView view = options.port ? inventory.portSearch(*options.port)
                                    : inventory.refresh(options.showAllProcesses);
  // Covers the scan alone, not the building or writing of the report.
  const std::chrono::duration<double> scanDuration = std::chrono::steady_clock::now() - scanStart;
  // Here a failure message ends the run with nothing written, while RunHeadlessExport prints it
  // and goes on to write its report.
  if (view.failureMessage) {
    errors << "kalvoran: " << OneLine(*view.failureMessage) << '\n';
    return kExitWriteFailed;
  }
  if (!view.tcp.Ok() || !view.udp.Ok()) {
    errors << "kalvoran: failed to read the kernel's socket tables\n";
    return kExitWriteFailed;
  }
  NoteUnreadNamespaces(view, errors);
  HostFacts facts = inventory.hostFacts();
  // The report counts as partial if the host facts already say so or if even one namespace went
  // unread.
  facts.partialView = facts.partialView || view.unreadNamespaces > 0;
  // The tables are moved out of the view, so whatever is still needed from it has to be read
  // before this.
  const MachineReport report =
      BuildMachineReport(std::move(view.processes), std::move(view.tcp), std::move(view.udp),
                         std::move(facts), scanDuration);
  if (options.output == "-") {
    WriteMachineReport(standardOutput, options, report);
    standardOutput.flush();
    if (!standardOutput) {
      errors << "kalvoran: failed to write the report to standard output\n";
      return kExitWriteFailed;
    }
    return kExitSuccess;
  }
  // A collector reading the file on its own schedule sees the earlier file or the whole new one.
  WholeFileWriter file = WholeFileWriter::Open(options.output);
  int error = file.OpenError();
  // A failed open skips the writing, and Close hands back the error of the stream, so the one test
  // below covers both cases.
  if (error == 0) {
    WholeFileStream text(file);
    WriteMachineReport(text, options, report);
    error = text.Close();
  }
  if (error != 0) {
    errors << "kalvoran: " << options.output << ": " << WholeFileWriter::ErrorText(error) << '\n';
    return kExitWriteFailed;
  }
  return kExitSuccess;
}

}  // namespace

// In CSV the bytes_sent and bytes_received columns belong to the socket lines, so the format alone
// does not settle the answer.
bool ShowsByteCounts(const HeadlessExportOptions& options) {
  return options.format == ReportFormat::kJson ||
         (options.format == ReportFormat::kCsv && options.socketLines);
}

bool ShowsDetailLists(const HeadlessExportOptions& options) {
  return !IsMachineFormat(options.format);
}

// The column lists mirror what the HTML and XML reports show: a column added to one of those
// writers has to be added here as well. They differ, as HTML asks for the user name and XML does
// not. JSON and CSV leave the switch and share the request at the end, which names no columns and
// passes true instead.
ProcessFactMask ProcessFactsWritten(const HeadlessExportOptions& options) {
  using namespace process_column;
  switch (options.format) {
    case ReportFormat::kHtml: {
      const int columns[] = {kName,    kPid,      kSessionId,   kTcpCount, kUdpCount, kConnections,
                             kCompany, kUserName, kDescription, kFileDate, kPath};
      return ProcessFactsFor(columns, false);
    }
    case ReportFormat::kXml: {
      const int columns[] = {kName,     kPid,      kSessionId,   kCompany,  kDescription,
                             kTcpCount, kUdpCount, kConnections, kFileDate, kPath};
      return ProcessFactsFor(columns, false);
    }
    case ReportFormat::kOpenMetrics:
      // Its series name a process by id, name and container alone.
      return 0;
    case ReportFormat::kJson:
    case ReportFormat::kCsv:
      break;
  }
  return ProcessFactsFor({}, true);
}

int RunHeadlessExport(const HeadlessExportOptions& options, const HeadlessInventory& inventory,
                      const HeadlessBanner& banner, std::ostream& standardOutput,
                      std::ostream& errors) {
  if (IsMachineFormat(options.format)) {
    return RunMachineExport(options, inventory, standardOutput, errors);
  }
  InventoryView view = options.port ? inventory.portSearch(*options.port)
                                    : inventory.refresh(options.showAllProcesses);
  if (view.failureMessage) {
    errors << "kalvoran: " << OneLine(*view.failureMessage) << '\n';
  }
  NoteUnreadNamespaces(view, errors);
  // The selection works on the view, so it has to be done before the processes move into the
  // snapshot. An unknown process ends the run before any output is opened, leaving an earlier
  // report untouched.
  if (options.selectPid && !SelectProcess(view, *options.selectPid, inventory)) {
    errors << "kalvoran: process " << *options.selectPid << " is not listed\n";
    return kExitBadArguments;
  }
  for (const std::string& message : view.detail.messages) {
    errors << "kalvoran: " << OneLine(message) << '\n';
  }

  ReportSnapshot snapshot;
  snapshot.processes = std::move(view.processes);
  // Only a selected process has connections whose remote names matter, so without one no lookup is
  // started.
  if (!options.numeric && snapshot.HasSelectedProcess()) {
    const auto names = LookUpNames(view.detail.lookupAddresses, inventory, options.lookupTimeLimit);
    for (const HostLookup& lookup : view.detail.lookupAddresses) {
      // An address without an answer in time is passed over, and its connection stays as it was.
      if (const auto name = names.find(lookup.text); name != names.end()) {
        ApplyRemoteHostName(view.detail.connections, lookup.address, name->second);
      }
    }
  }
  snapshot.ports = TextsOf(std::move(view.detail.ports));
  // Names have to be applied before this, because the connections are moved from here and only
  // their texts remain.
  snapshot.connections = TextsOf(std::move(view.detail.connections));

  ExportResult result;
  if (options.output == "-") {
    result = WriteToStream(standardOutput, options, snapshot, banner);
  } else if (options.format == ReportFormat::kHtml) {
    result = ExportResultToFile(options.output, snapshot, banner.tempDir, banner.loadDib);
  } else {
    result = ExportResultToXMLFile(options.output, snapshot);
  }
  if (!result.written) {
    // For standard output the name shown is the dash itself, as in "kalvoran: -: Failed to write
    // the report to standard output."
    errors << "kalvoran: " << options.output << ": " << OneLine(result.errorMessage) << '\n';
    return kExitWriteFailed;
  }
  return kExitSuccess;
}

}  // namespace kalvoran
