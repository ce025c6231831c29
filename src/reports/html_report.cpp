/*
 * Writes the HTML report as a single pass over a snapshot: fixed markup from the constants below,
 * with the variable texts escaped in between. WriteHtmlReport sets the order, sending each process
 * through WriteProcessRow and then, if a process is selected, its ports and connections through
 * WriteSelectedProcessDetail. Table cells go through HtmlCell, which cuts and then escapes them.
 * The table headers and the row writers share no column list, so a column added, dropped or moved
 * in one must be changed in the other too.
 */
#include "reports/html_report.h"

#include <string_view>

#include "online/lookup_addresses.h"
#include "reports/markup_text.h"
#include "reports/report_limits.h"
#include "reports/report_stream.h"
#include "sysutil/file_uri.h"

namespace kalvoran {
namespace {

// Leaves the body element open; the last line WriteHtmlReport writes closes it. The class names
// firstrow and secondrow are the ones RowOpening puts on rows.
constexpr std::string_view kHead =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
    "<head> <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
    "<title>Kalvoran Report</title>"
    "<style> table { border-collapse:collapse; table-layout:auto; }"
    "th { font-family:\"Times New Roman\", Times, serif; font-size:medium;color:white;"
    "background-color:#222622; border:1px solid #666; }"
    "td { font-family:Verdana;font-weight:bold; font-size:9px; height:25px; border:1px solid  "
    "#ccc; }"
    "tr.firstrow { background-color:#f1f4f1; }"
    "tr.secondrow { \tbackground-color:#ffffff;}"
    "tr.firstrowred { background-color:#f1f4f1; color:red;}"
    "tr.secondrowred { background-color:#ffffff; color:red;}"
    "tr { color: #111;  }"
    ".footer { font-family:verdana; font-size:12px; color:black; }"
    "</style> </head>"
    "<body style=\"width:120%\">";

constexpr std::string_view kTitle =
    "<center><h1 style='color:black;text-shadow: 1px 1px 2px #C0C0C0;font-family: "
    "Arial;'>Kalvoran Report </h1> </center>"
    "<p class=\"footer\" style=\"color:#6C6CFF\"> <b> ";

// The headings stand in the order in which WriteProcessRow writes its cells. The table stays open
// until kTableEnd.
constexpr std::string_view kProcessTableHeader =
    "<br><br><table width=100% cellpaddig=5 cellspacing=5> <tr style=\"height:40px\"> <th "
    "style=\"width:10%\">Process Name</th> <th style=\"width:5%\">PID</th><th "
    "style=\"width:6%\">Session ID</th>"
    "<th style=\"width:5%\">TCP Count</th> <th style=\"width:5%\">UDP Count</th>  <th "
    "style=\"width:5%\">Connections</th>"
    "<th style=\"width:8%\">Company Name</th> <th style=\"width:8%\">User Name</th>  <th "
    "style=\"width:10%\">Description</th> "
    "<th style=\"width:80px\" nowrap=\"nowrap\">File Date</th> <th  nowrap=\"wrap\">Process "
    "File Path</th> </tr> ";

constexpr std::string_view kTableEnd = "</table> <br/>";

// Two headings, for the cells from column 0 to port_column::kType.
constexpr std::string_view kPortsTableHeader =
    "<table width=200  cellpaddig=4 cellspacing=4> <tr style=\"height:35px\"> <th "
    "style=\"width:60%\">Port Number</th> <th style=\"width:40%\">Port Type</th> </tr>";

// Six headings, for the cells from column 0 to connection_column::kState.
constexpr std::string_view kConnectionsTableHeader =
    "<table width=100%  cellpaddig=4 cellspacing=4> <tr style=\"height:35px\"> <th "
    "style=\"width:15%\">Local Host</th> <th style=\"width:10%\">Local Port</th>"
    "<th style=\"width:15%\">Remote Host IP</th> <th style=\"width:30%\">Remote Host Name</th>"
    "<th style=\"width:10%\">Remote Port</th> <th style=\"width:20%\">State</th></tr>";

constexpr std::string_view kLeftCellOpen = "<td style='text-align:left;'>";

// The HTML kind escapes both quote characters too, so the result fits element text as well as
// attributes in single or double quotes, and this file uses both. Ill-formed UTF-8 comes out as
// U+FFFD.
std::string Html(std::string_view text) {
  std::string escaped;
  AppendMarkupText(escaped, text, MarkupKind::kHtml);
  return escaped;
}

// Cuts before escaping, so the limit counts the table's own bytes and a reference such as &amp; is
// never split; the escaped cell may be longer than the limit. CutText also keeps characters whole:
// with a limit of 5, "abcdé" (6 bytes) becomes "abcd".
std::string HtmlCell(const TextTable& table, std::size_t row, int column) {
  return Html(CutText(table.Cell(row, column), kMaxCellBytes));
}

// The banner copy's file URI, so that '#', '%' or a blank in the temporary directory's path
// stay part of it; nothing when no copy of ours is there to show.
std::string BannerSource(const std::string& bannerPath) {
  return bannerPath.empty() ? std::string() : FileUriFromPath(bannerPath);
}

// Row 0 gets firstrow, row 1 secondrow, row 2 firstrow again; the shading starts afresh in each
// table because rows are counted from 0.
std::string_view RowOpening(std::size_t row) {
  return row % 2 == 0 ? "<tr class=\"firstrow\">" : "<tr class=\"secondrow\" >";
}

void WriteProcessRow(ReportStream& out, const ProcessTable& table, std::size_t row,
                     const HtmlReportContext& context) {
  // The texts are made for this row alone, in a table of one row, which is why the cells below are
  // read from row 0 and not from `row`.
  const ProcessFacts& facts = table.rows[row].facts;
  TextTable processes;
  processes.rows.push_back(ProcessTexts(facts));
  const std::string& name = processes.Cell(0, process_column::kName);
  // The search term for a process is its name, without the 32-bit mark the row shows.
  out << RowOpening(row) << "<td><a href='"
      << Html(ProcessLibraryAddress(CutText(facts.name, kMaxSearchNameBytes),
                                    context.processLibraryHost))
      << "' target='_blank'  style='text-decoration:none;'> " << Html(CutText(name, kMaxCellBytes))
      << " </a></td>";
  // Runs over the column numbers themselves, so the columns from kPid to kConnections must stay
  // consecutive and in the order of the headings.
  for (int column = process_column::kPid; column <= process_column::kConnections; ++column) {
    out << kLeftCellOpen << HtmlCell(processes, 0, column) << "</td>";
  }
  for (const int column :
       {process_column::kCompany, process_column::kUserName, process_column::kDescription}) {
    out << "<td>" << HtmlCell(processes, 0, column) << "</td>";
  }
  out << "<td nowrap=\"nowrap\">" << HtmlCell(processes, 0, process_column::kFileDate) << "</td>";
  out << "<td>" << HtmlCell(processes, 0, process_column::kPath) << "</td>";
  out << "</tr>";
}

// Writes columns 0 to columnCount - 1, so the caller passes its last column plus one.
void WriteDetailRows(ReportStream& out, const TextTable& table, int columnCount) {
  for (std::size_t row = 0; row < table.rows.size(); ++row) {
    out << RowOpening(row);
    for (int column = 0; column < columnCount; ++column) {
      out << kLeftCellOpen << HtmlCell(table, row, column) << "</td>";
    }
    out << "</tr>";
  }
}

// Needs a selected row: selectedRow is used as an index unchecked, and the cast would turn a
// negative value into a huge one. WriteHtmlReport asks HasSelectedProcess first.
void WriteSelectedProcessDetail(ReportStream& out, const ReportSnapshot& snapshot) {
  const std::string name = Html(CutText(
      ShownProcessName(
          snapshot.processes.rows[static_cast<std::size_t>(snapshot.processes.selectedRow)].facts),
      kMaxSelectedNameBytes));
  // An empty list leaves out its heading as well as its table; the two lists are tested
  // separately, so either can appear alone.
  if (!snapshot.ports.rows.empty()) {
    out << "<p> Open network ports of process <font color=red>" << name << "</font></p>"
        << kPortsTableHeader;
    WriteDetailRows(out, snapshot.ports, port_column::kType + 1);
    out << kTableEnd;
  }
  if (!snapshot.connections.rows.empty()) {
    out << "<p> Active network connections of process <font color=red>" << name << "</font></p>"
        << kConnectionsTableHeader;
    WriteDetailRows(out, snapshot.connections, connection_column::kState + 1);
    out << kTableEnd;
  }
}

}  // namespace

void WriteHtmlReport(std::ostream& stream, const ReportSnapshot& snapshot,
                     const HtmlReportContext& context) {
  ReportStream out(stream);
  out << kHead;
  // The image element is written even without a banner copy; its src is then empty.
  out << "<a style='border:0px;' href=\"" << Html(context.productPageUrl)
      << "\"  target='_blank'> <img src=\"" << Html(BannerSource(context.bannerPath))
      << "\"  style='border:0px;' width='" << Html("100%") << "' ></a><br>";
  out << kTitle << kProcessTableHeader;
  // The row number picks both the process and the shading of its line.
  for (std::size_t row = 0; row < snapshot.processes.rows.size(); ++row) {
    WriteProcessRow(out, snapshot.processes, row, context);
  }
  out << kTableEnd;
  if (snapshot.HasSelectedProcess()) {
    WriteSelectedProcessDetail(out, snapshot);
  }
  out << "<hr/><div class=\"footer\"> Produced by <b>'Kalvoran'</b> Application (version "
      << Html(context.version) << ") from ";
  out << "<a href=\"" << Html(context.productPageUrl) << "\">" << Html(context.makerHost)
      << ".</a> </div> ";
  out << " <br/> </body> </html> ";
}

}  // namespace kalvoran
