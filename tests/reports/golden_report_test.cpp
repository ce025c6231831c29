/*
 * Compares whole HTML and XML reports with stored golden files. A case pairs a golden file name
 * with a function that builds a snapshot; the parameterised test writes that snapshot into a
 * string stream and compares the text with the file from KALVORAN_GOLDEN_DIR. Two further tests
 * need no golden file: they drop the selection from a filled snapshot and search the output for
 * what must be gone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "reports/html_report.h"
#include "reports/report_fixtures.h"
#include "reports/xml_report.h"

namespace kalvoran {
namespace {

// A file that cannot be opened fails the test with its name, but the function goes on and returns
// an empty string: ASSERT_TRUE returns without a value and would not compile here.
std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(KALVORAN_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct GoldenCase {
  const char* golden;
  // Called when the test runs, not when the case is registered. A std::function lets a lambda
  // stand beside the plain functions.
  std::function<ReportSnapshot()> snapshot;
};

// GoogleTest allows only letters, digits and underscores in these names, so mixed.html becomes
// mixed_html.
std::string GoldenName(const ::testing::TestParamInfo<GoldenCase>& info) {
  std::string name = info.param.golden;
  for (char& c : name) {
    if (c == '.') {
      c = '_';
    }
  }
  return name;
}

class GoldenHtml : public ::testing::TestWithParam<GoldenCase> {};
class GoldenXml : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenHtml, PageIsByteForByteTheFormat) {
  std::ostringstream page;
  WriteHtmlReport(page, GetParam().snapshot(), testing::GoldenHtmlContext());
  EXPECT_EQ(page.str(), ReadGolden(GetParam().golden));
}

TEST_P(GoldenXml, DocumentIsByteForByteTheFormat) {
  XmlReportContext context;
  context.productPageUrl = "http://www.kalvoran.example/";
  std::ostringstream document;
  WriteXmlReport(document, GetParam().snapshot(), context);
  EXPECT_EQ(document.str(), ReadGolden(GetParam().golden));
}

INSTANTIATE_TEST_SUITE_P(Reports, GoldenHtml,
                         ::testing::Values(GoldenCase{"empty.html", testing::EmptySnapshot},
                                           GoldenCase{"one_selected_ports_only.html",
                                                      testing::OneProcessWithPortsSnapshot},
                                           GoldenCase{"mixed.html", testing::MixedSnapshot},
                                           GoldenCase{"ipv6.html", testing::Ipv6Snapshot}),
                         GoldenName);

INSTANTIATE_TEST_SUITE_P(Reports, GoldenXml,
                         ::testing::Values(GoldenCase{"empty.xml", testing::EmptySnapshot},
                                           GoldenCase{"one_selected_no_details.xml",
                                                      [] {
                                                        ReportSnapshot snapshot =
                                                            testing::OneProcessWithPortsSnapshot();
                                                        // The process stays selected but has no ports left
                                                        // to list.
                                                        snapshot.ports.rows.clear();
                                                        return snapshot;
                                                      }},
                                           GoldenCase{"mixed.xml", testing::MixedSnapshot},
                                           GoldenCase{"ipv6.xml", testing::Ipv6Snapshot}),
                         GoldenName);

TEST(XmlReport, NoSelectionWritesNoDetailWhateverTheDetailListsHold) {
  ReportSnapshot snapshot = testing::MixedSnapshot();
  // -1 means that no row is selected. The detail rows stay in the snapshot, so only the missing
  // selection can keep them out.
  snapshot.processes.selectedRow = -1;
  std::ostringstream document;
  WriteXmlReport(document, snapshot, XmlReportContext{});
  EXPECT_EQ(document.str().find("selected_process"), std::string::npos);
  EXPECT_EQ(document.str().find("<port>"), std::string::npos);
  EXPECT_EQ(document.str().find("<connection>"), std::string::npos);
  // The user name is never part of the document.
  EXPECT_EQ(document.str().find("ann"), std::string::npos);
}

TEST(HtmlReport, NoSelectionWritesNoDetail) {
  ReportSnapshot snapshot = testing::MixedSnapshot();
  snapshot.processes.selectedRow = -1;
  std::ostringstream page;
  WriteHtmlReport(page, snapshot, testing::GoldenHtmlContext());
  EXPECT_EQ(page.str().find("Open network ports"), std::string::npos);
  EXPECT_EQ(page.str().find("Active network connections"), std::string::npos);
  // The searches above would also pass on an empty page; this one shows that the table was written
  // and closed.
  EXPECT_NE(page.str().find("</table> <br/><hr/>"), std::string::npos);
}

}  // namespace
}  // namespace kalvoran
