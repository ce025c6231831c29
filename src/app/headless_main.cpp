#include "app/headless_main.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/ui_module_loader.h"
#include "hostnames/local_host.h"
#include "hostnames/remote_host_name.h"
#include "inventory/family_filter.h"
#include "inventory/process_rows.h"
#include "inventory/refresh.h"
#include "inventory/startup_check.h"
#include "platform/linux/administrator_start.h"
#include "platform/linux/helper_process.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_private_temp_dir.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/pidfd_terminator.h"
#include "platform/linux/startup_probe.h"
#include "privileged/helper_backed_sources.h"
#include "sysutil/privilege_notice.h"

namespace kalvoran {
namespace {

// Qt looks into the session's runtime directory when it starts; without one (root started
// through pkexec or sudo, a cron job) it warns on standard error and makes a folder of its own
// in the temporary directory. Qt only draws the HTML report's banner here, so it is given our
// private directory, which is there for that report anyway. Set before any thread starts.
void LendRuntimeDirectoryForTheBanner(const HeadlessExportOptions& options,
                                      const LinuxPrivateTempDir& tempDir) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (options.format != ReportFormat::kHtml || (runtimeDir != nullptr && *runtimeDir != '\0') ||
      !tempDir.Prepare()) {
    return;
  }
  ::setenv("XDG_RUNTIME_DIR", tempDir.Path().c_str(), 1);
}

}  // namespace

int RunHeadlessExportOnThisMachine(const HeadlessExportOptions& options) {
  const LinuxPrivateTempDir tempDir(TempDirEnvironment::FromProcess());
  LendRuntimeDirectoryForTheBanner(options, tempDir);
  const LinuxEndpointOptions endpointOptions;
  if (const auto failure = ProbeEndpointSources(endpointOptions)) {
    std::cerr << "kalvoran: " << StartupFailureMessage(*failure) << '\n';
    return kExitWriteFailed;
  }
  HelperBackedSources sources(std::make_shared<LinuxEndpointSource>(endpointOptions),
                              std::make_shared<LinuxProcessSource>(),
                              std::make_shared<PidfdTerminator>());
  const bool seesAll = SeesEveryUsersProcesses();
  if (options.privileged && !seesAll) {
    sources.Attach(StartHelperProcess(PrivilegedHelperCommand()));
  }
  // The helper answers its first request only once pkexec has let it run.
  const bool helperRuns = options.privileged && !seesAll && sources.EnumProcesses() &&
                          sources.State() == HelperState::kRunning;
  if (options.privileged && !seesAll && !helperRuns) {
    std::cerr << "kalvoran: " << kHelperUnavailableNotice << '\n';
  }
  if (const std::optional<std::string> notice = PrivilegeNotice(seesAll || helperRuns)) {
    std::cerr << "kalvoran: " << *notice
              << (options.privileged ? "" : " (for example with --privileged)") << '\n';
  }
  FamilyFilterSource someEndpoints(sources, options.families);
  EndpointSource& endpoints =
      options.families.KeepsAll() ? static_cast<EndpointSource&>(sources) : someEndpoints;
  ProcessSource& processes = sources;
  ProcessRowBuilder rows(processes);
  const LocalHostIdentity local = GetLocalHostName();
  Inventory inventory(endpoints, processes, rows, local);

  HeadlessInventory headless;
  headless.refresh = [&](bool showAll) { return inventory.RefreshProcessList(showAll); };
  headless.portSearch = [&](int port) { return inventory.ShowPortSearchResult(port); };
  headless.fillDetail = [&](uint32_t pid) { return FillNetActivity(endpoints, pid, local); };
  headless.lookupHostName = GetRemoteHostName;

  return RunHeadlessExport(options, headless, HeadlessBanner{tempDir, DrawBannerFromUiModule},
                           std::cout, std::cerr);
}

}  // namespace kalvoran
