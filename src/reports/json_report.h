#pragma once

#include <ostream>

#include "reports/machine_report.h"

namespace kalvoran {

// The machine report as one JSON document (data/kalvoran-report.schema.json describes it).
// Texts that are not well-formed UTF-8 are written with U+FFFD in place of the ill-formed bytes,
// and their exact bytes beside them in base64 under the same key with "Base64" appended.
void WriteJsonReport(std::ostream& out, const MachineReport& report);

}  // namespace kalvoran
