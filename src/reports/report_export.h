#pragma once

#include <string>

#include "reports/banner_bitmap.h"
#include "reports/report_snapshot.h"
#include "seams/private_temp_dir.h"

namespace kalvoran {

struct ExportResult {
  bool written = false;
  // For the user when the report could not be written (two lines).
  std::string errorMessage;
};

// Writes the HTML report to `path`, replacing what was there, and keeps the banner copy it
// shows in the private temporary directory. The report takes the path whole or not at all: a
// file that cannot be created is left alone and no banner is written; a write that fails part
// way is reported, not taken for success, and leaves the earlier file at the path as it was.
ExportResult ExportResultToFile(const std::string& path, const ReportSnapshot& snapshot,
                                const PrivateTempDir& tempDir, const BannerDibSource& loadBanner);

// Writes the XML report to `path`, replacing what was there, with the same failure rules.
ExportResult ExportResultToXMLFile(const std::string& path, const ReportSnapshot& snapshot);

}  // namespace kalvoran
