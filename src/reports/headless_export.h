#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "inventory/family_filter.h"
#include "inventory/process_columns.h"
#include "inventory/refresh.h"
#include "reports/banner_bitmap.h"
#include "reports/export_path.h"
#include "reports/machine_report.h"
#include "seams/private_temp_dir.h"
#include "tables/process_namespaces.h"

namespace kalvoran {

// A report written without a window, for scripts and servers.
struct HeadlessExportOptions {
  std::string output;  // a file, or "-" for standard output
  ReportFormat format = ReportFormat::kHtml;
  bool showAllProcesses = false;
  std::optional<int> port;            // a port search instead of the refresh
  std::optional<uint32_t> selectPid;  // the process whose detail is written
  bool numeric = false;               // no reverse lookups
  bool socketLines = false;           // CSV: one line per socket instead of per process
  FamilyChoice families;              // the address families whose sockets are looked at
  NamespaceChoice namespaces;         // the network namespaces whose sockets are looked at
  // Everything is read through the privileged helper, started with the administrator's consent.
  bool privileged = false;
  std::chrono::milliseconds lookupTimeLimit{10000};
};

// Whether the report shows TCP byte counts; the socket tables are read with them only then.
bool ShowsByteCounts(const HeadlessExportOptions& options);

// Whether the report shows the selected process's ports and connections; the formats for
// scripts list every socket in their own way and need only the counts of the selected rows.
bool ShowsDetailLists(const HeadlessExportOptions& options);

// The costly process facts the report writes, which the process rows need to read.
ProcessFactMask ProcessFactsWritten(const HeadlessExportOptions& options);

// How the window fills its lists, as the headless front end drives it.
struct HeadlessInventory {
  std::function<InventoryView(bool showAllProcesses)> refresh;
  std::function<InventoryView(int port)> portSearch;
  // The detail lists a new selection of that process shows.
  std::function<NetActivity(uint32_t pid)> fillDetail;
  // The registered name of a remote address (blocking; run on the lookup threads).
  std::function<std::string(const std::string& address)> lookupHostName;
  // The machine the report describes.
  std::function<HostFacts()> hostFacts;
};

// Where the HTML report keeps its banner.
struct HeadlessBanner {
  const PrivateTempDir& tempDir;
  BannerDibSource loadDib;
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitWriteFailed = 1;
inline constexpr int kExitBadArguments = 2;

// Fills the lists as the window would, selects the asked-for process, waits for its names
// (within the time limit) and writes the report. Diagnostics go to `errors`, one line each;
// the result is the process exit code.
int RunHeadlessExport(const HeadlessExportOptions& options, const HeadlessInventory& inventory,
                      const HeadlessBanner& banner, std::ostream& standardOutput,
                      std::ostream& errors);

}  // namespace kalvoran
