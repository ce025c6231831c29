#include "reports/report_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#include "reports/banner_bitmap.h"
#include "reports/html_report.h"
#include "reports/xml_report.h"

namespace kalvoran {
namespace {

constexpr std::string_view kHtmlCreateFailed =
    "Failed to create file for exporting the Process List.\nMake sure you have specified valid "
    "file path.";
constexpr std::string_view kXmlCreateFailed =
    "Failed to create file for saving the Process Network List.\nMake sure you have specified "
    "valid file path.";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr CreateReportFile(const std::string& path) {
  return FilePtr(std::fopen(path.c_str(), "wbe"));
}

// Writes the whole report and closes the file; the message names what went wrong, if anything.
ExportResult Finish(FilePtr file, const std::string& report) {
  std::optional<int> error;
  const auto noteFailure = [&error] {
    if (!error) {
      error = errno != 0 ? errno : EIO;
    }
  };
  errno = 0;
  if (std::fwrite(report.data(), 1, report.size(), file.get()) != report.size()) {
    noteFailure();
  }
  if (std::fflush(file.get()) != 0) {
    noteFailure();
  }
  if (std::fclose(file.release()) != 0) {
    noteFailure();
  }
  if (!error) {
    return {true, {}};
  }
  return {false, "Failed to write the report file, it is incomplete.\n" +
                     std::string(std::strerror(*error)) + "."};
}

}  // namespace

ExportResult ExportResultToFile(const std::string& path, const ReportSnapshot& snapshot,
                                const PrivateTempDir& tempDir, const BannerDibSource& loadBanner) {
  FilePtr file = CreateReportFile(path);
  if (!file) {
    return {false, std::string(kHtmlCreateFailed)};
  }
  HtmlReportContext context;
  context.bannerPath = SaveReportBanner(tempDir, loadBanner);
  std::ostringstream report;
  WriteHtmlReport(report, snapshot, context);
  return Finish(std::move(file), std::move(report).str());
}

ExportResult ExportResultToXMLFile(const std::string& path, const ReportSnapshot& snapshot) {
  FilePtr file = CreateReportFile(path);
  if (!file) {
    return {false, std::string(kXmlCreateFailed)};
  }
  std::ostringstream report;
  WriteXmlReport(report, snapshot, XmlReportContext{});
  return Finish(std::move(file), std::move(report).str());
}

}  // namespace kalvoran
