#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hostnames/local_host.h"
#include "hostnames/resolver_pool.h"
#include "inventory/process_icons.h"
#include "privileged/helper_backed_sources.h"
#include "seams/connection_closer.h"
#include "seams/endpoint_source.h"
#include "seams/process_source.h"
#include "seams/process_terminator.h"
#include "seams/shell_handoff.h"

namespace kalvoran {

class PrivateTempDir;

// Everything the main window asks of the system, in one place, so that tests can run the
// window on a fake machine. Threads share the sources, so each is held by shared ownership and
// outlives any worker still using it after the window closed.
struct WindowPlatform {
  // The message to show when the socket tables or the process information cannot be read at
  // all; nothing when the program can run.
  std::function<std::optional<std::string>()> startupFailure;
  std::shared_ptr<EndpointSource> endpoints;
  std::shared_ptr<ProcessSource> processes;
  // Which icon the desktop shows for each program; built once at start.
  std::function<DesktopIconIndex()> buildIconIndex;
  std::shared_ptr<ProcessTerminator> terminator;
  // Closes one TCP connection; none (or one whose probe says so) leaves the command disabled.
  std::shared_ptr<ConnectionCloser> closer;
  std::shared_ptr<ShellHandoff> shell;
  std::shared_ptr<const PrivateTempDir> tempDir;
  LocalHostLookups localHost;
  // The reverse name of an address; blocking, run on the resolver pool.
  ResolverPool::Lookup reverseLookup;
  // Without the administrator's rights other users' processes show only in part, and the user
  // is told so.
  bool seesEveryUsersProcesses = true;
  // The sources above when they can read through the privileged helper; the window attaches the
  // helper it starts here.
  std::shared_ptr<HelperBackedSources> helperSources;
  // Starts the privileged helper with administrator rights (pkexec asks for the password);
  // nothing when it could not be started. A refusal shows as a helper that has ended.
  std::function<std::shared_ptr<HelperConnection>()> startPrivilegedHelper;
  // The newer version the maker publishes, if any; blocking, run on a thread of its own.
  std::function<std::optional<std::string>()> checkForUpdates;
  // Whether a window manager runs that maximises the window and keeps its normal geometry for
  // Restore; without one (or unset) the window covers the screen by itself.
  std::function<bool()> windowManagerAnnounced;
};

}  // namespace kalvoran
