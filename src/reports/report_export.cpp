/*
 * Both exports run the same steps: open the path, give up with a fixed message if that fails, let
 * a report writer fill a stream over the open file, and close it through Finish, which turns the
 * error number into the result. The HTML export also saves the banner before writing, because the
 * page is given its path.
 */
#include "reports/report_export.h"

#include "reports/banner_bitmap.h"
#include "reports/html_report.h"
#include "reports/xml_report.h"
#include "sysutil/whole_file_stream.h"
#include "sysutil/whole_file_writer.h"

namespace kalvoran {
namespace {

constexpr std::string_view kHtmlCreateFailed =
    "Failed to create file for exporting the Process List.\nMake sure you have specified valid "
    "file path.";
constexpr std::string_view kXmlCreateFailed =
    "Failed to create file for saving the Process Network List.\nMake sure you have specified "
    "valid file path.";

// Puts the whole report in place; the message names what went wrong, if anything.
ExportResult Finish(WholeFileStream& report) {
  // The report writers return nothing, so a write that failed part way is noticed only through
  // this error number.
  const int error = report.Close();
  if (error == 0) {
    return {true, {}};
  }
  return {false, "Failed to write the report file.\n" + WholeFileWriter::ErrorText(error) + "."};
}

}  // namespace

ExportResult ExportResultToFile(const std::string& path, const ReportSnapshot& snapshot,
                                const PrivateTempDir& tempDir, const BannerDibSource& loadBanner) {
  WholeFileWriter file = WholeFileWriter::Open(path);
  if (file.OpenError() != 0) {
    return {false, std::string(kHtmlCreateFailed)};
  }
  HtmlReportContext context;
  // Stays below the open check, or a path that cannot be created would still leave a banner.
  context.bannerPath = SaveReportBanner(tempDir, loadBanner);
  WholeFileStream report(file);
  WriteHtmlReport(report, snapshot, context);
  return Finish(report);
}

ExportResult ExportResultToXMLFile(const std::string& path, const ReportSnapshot& snapshot) {
  WholeFileWriter file = WholeFileWriter::Open(path);
  if (file.OpenError() != 0) {
    return {false, std::string(kXmlCreateFailed)};
  }
  WholeFileStream report(file);
  WriteXmlReport(report, snapshot, XmlReportContext{});
  return Finish(report);
}

}  // namespace kalvoran
