#pragma once

#include "reports/headless_export.h"

namespace kalvoran {

// Writes the report of this machine as the command line asked for it; the process exit code.
int RunHeadlessExportOnThisMachine(const HeadlessExportOptions& options);

}  // namespace kalvoran
