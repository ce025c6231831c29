#pragma once

#include "inventory/live_watch.h"
#include "reports/headless_export.h"

namespace kalvoran {

// Writes the report of this machine as the command line asked for it; the process exit code.
int RunHeadlessExportOnThisMachine(const HeadlessExportOptions& options);
// Prints this machine's socket changes as the command line asked, until done or interrupted.
int RunWatchOnThisMachine(const WatchOptions& options);

}  // namespace kalvoran
