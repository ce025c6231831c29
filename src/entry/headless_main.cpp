#include "entry/headless_main.h"

#include <malloc.h>
#include <signal.h>
#include <sys/utsname.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "entry/ui_module_loader.h"
#include "hostnames/local_host.h"
#include "hostnames/remote_host_name.h"
#include "inventory/family_filter.h"
#include "inventory/process_rows.h"
#include "inventory/refresh.h"
#include "inventory/startup_check.h"
#include "platform/linux/administrator_start.h"
#include "platform/linux/heap_reuse.h"
#include "platform/linux/helper_process.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_private_temp_dir.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/namespace_view.h"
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

// One export reads, sorts and frees socket tables of several megabytes in turn. Memory handed
// back to the system between them comes back as fresh pages, each one a page fault; a run this
// short keeps what it freed for the next table instead.
void KeepFreedMemoryForReuse() {
  constexpr int kLargeBlock = 64 * 1024 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  ::mallopt(M_TRIM_THRESHOLD, 2 * kLargeBlock);
}

volatile sig_atomic_t interrupted = 0;

void NoteInterruption(int) {
  interrupted = 1;
}

// The monotonic clock (steady_clock's own on Linux), woken early by Ctrl+C or a termination
// request, which end the watch normally.
class InterruptibleClock final : public WatchClock {
 public:
  InterruptibleClock() {
    struct sigaction action {};
    action.sa_handler = NoteInterruption;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  }

  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

  bool SleepUntil(std::chrono::steady_clock::time_point when) override {
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
    while (interrupted == 0) {
      const int error = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
      if (error != EINTR) {
        break;
      }
    }
    return interrupted == 0;
  }

  std::string TimeOfDay() override {
    const time_t now = ::time(nullptr);
    tm local{};
    char text[16] = "--:--:--";
    if (::localtime_r(&now, &local) != nullptr) {
      std::strftime(text, sizeof text, "%H:%M:%S", &local);
    }
    return text;
  }
};

HostFacts FactsOfThisMachine(const LocalHostIdentity& local, bool seesEveryUsersProcesses) {
  HostFacts facts;
  facts.hostName = local.name;
  utsname names{};
  if (::uname(&names) == 0) {
    facts.kernel = std::string(names.sysname) + ' ' + names.release;
    facts.machine = names.machine;
  }
  facts.time = Rfc3339Utc(std::chrono::system_clock::now());
  facts.partialView = !seesEveryUsersProcesses;
  return facts;
}

}  // namespace

int RunWatchOnThisMachine(const WatchOptions& options) {
  // The lines name ends and states, never byte counts.
  LinuxEndpointOptions endpointOptions;
  endpointOptions.byteCounts = false;
  if (const auto failure = ProbeEndpointSources(endpointOptions)) {
    std::cerr << "kalvoran: " << StartupFailureMessage(*failure) << '\n';
    return kExitWriteFailed;
  }
  if (const std::optional<std::string> notice = PrivilegeNotice(SeesEveryUsersProcesses())) {
    std::cerr << "kalvoran: " << *notice << " (for example with sudo)\n";
  }
  KeepFreedMemoryForTheNextLook();
  LinuxEndpointSource endpoints(endpointOptions);
  LinuxProcessSource processes;
  InterruptibleClock clock;
  return RunWatch(options, endpoints, processes, clock, std::cout, std::cerr);
}

int RunHeadlessExportOnThisMachine(const HeadlessExportOptions& options) {
  KeepFreedMemoryForReuse();
  const LinuxPrivateTempDir tempDir(TempDirEnvironment::FromProcess());
  LendRuntimeDirectoryForTheBanner(options, tempDir);
  LinuxEndpointOptions endpointOptions;
  endpointOptions.byteCounts = ShowsByteCounts(options);
  endpointOptions.laterFetches = false;
  if (const auto failure = ProbeEndpointSources(endpointOptions)) {
    std::cerr << "kalvoran: " << StartupFailureMessage(*failure) << '\n';
    return kExitWriteFailed;
  }
  const bool seesAll = SeesEveryUsersProcesses();
  // A name that matches nothing would give an empty report that looks like a quiet namespace.
  // Through the helper, the check is left to its fuller view.
  if ((seesAll || !options.privileged) && !NamespaceChoiceFound(options.namespaces)) {
    std::cerr << "kalvoran: no container or network namespace here is named \""
              << options.namespaces.name << '"'
              << (seesAll ? "" : " (other users' containers show only with --privileged)") << '\n';
    return kExitBadArguments;
  }
  HelperBackedSources sources(std::make_shared<LinuxEndpointSource>(
                                  endpointOptions, LinuxNamespaceOptions{options.namespaces}),
                              std::make_shared<LinuxProcessSource>(),
                              std::make_shared<PidfdTerminator>(), nullptr, options.namespaces);
  if (options.privileged && !seesAll) {
    sources.Attach(StartHelperProcess(PrivilegedHelperCommand()));
  }
  // The helper answers its first request only once pkexec has let it run.
  const bool helperRuns = options.privileged && !seesAll && sources.RunningProcessIds() &&
                          sources.State() == HelperState::kRunning;
  if (options.privileged && !seesAll && !helperRuns) {
    std::cerr << "kalvoran: "
              << (sources.State() == HelperState::kStoppedAnswering ? kHelperStoppedAnsweringNotice
                                                                    : kHelperUnavailableNotice)
              << '\n';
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
  rows.SetFactsToRead(ProcessFactsWritten(options));
  const LocalHostIdentity local = GetLocalHostName();
  Inventory inventory(endpoints, processes, rows, local);

  HeadlessInventory headless;
  const DetailLists lists =
      ShowsDetailLists(options) ? DetailLists::kRows : DetailLists::kCountsOnly;
  headless.refresh = [&](bool showAll) { return inventory.RefreshProcessList(showAll, lists); };
  headless.portSearch = [&](int port) { return inventory.ProcessesUsingPort(port, lists); };
  headless.fillDetail = [&](uint32_t pid) { return FillNetActivity(endpoints, pid, local); };
  headless.lookupHostName = GetRemoteHostName;
  headless.hostFacts = [&] { return FactsOfThisMachine(local, seesAll || helperRuns); };

  return RunHeadlessExport(options, headless, HeadlessBanner{tempDir, DrawBannerFromUiModule},
                           std::cout, std::cerr);
}

}  // namespace kalvoran
