/*
 * Writes reports from awkward process names, paths and host names and reads them back with
 * libxml2, so the checks rest on what a real parser sees. The XML must parse without one error;
 * the HTML may have markup errors but no encoding ones. XPath queries then compare the texts and
 * link targets with the expected values. ParserErrors has to exist before a document is parsed,
 * since it collects messages only while it lives.
 */
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reports/html_report.h"
#include "reports/report_fixtures.h"
#include "reports/xml_report.h"
#include "support/xml_query.h"

namespace kalvoran {
namespace {

using testing::TextsAt;

// The UTF-8 bytes of U+FFFD, the replacement character.
constexpr const char* kFffd = "\xEF\xBF\xBD";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Every error the parser reports while reading one document.
class ParserErrors {
 public:
  // The handler is a libxml2 setting, not tied to one document, and the destructor clears it. Two
  // of these objects must not overlap, or the end of one would silence the other.
  ParserErrors() { xmlSetStructuredErrorFunc(this, &ParserErrors::Collect); }
  ~ParserErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  // Static because libxml2 takes a plain function pointer; the object comes back as the first
  // argument. The message is copied, as the parser's error record does not outlast the call for
  // us.
  static void Collect(void* self, xmlError* error) {
    static_cast<ParserErrors*>(self)->messages_.emplace_back(error->message);
  }
  std::vector<std::string> messages_;
};

// Process names no UTF-8 reader accepts as they are: Latin-1 bytes, control characters, a
// zero byte, a cut-off sequence.
ReportSnapshot SnapshotWithBrokenNames() {
  ReportSnapshot snapshot;
  // The explicit length of 5 keeps the zero byte, at which a plain literal would end. The two
  // bytes E2 82 are the start of a three-byte character.
  snapshot.processes.rows = {
      testing::ProcessRow({"caf\xE9", "10", "0", "0", "0", "0", "M\xFCller & Co"}),
      testing::ProcessRow({"bell\x07tab\tesc\x1B", "11"}),
      testing::ProcessRow({std::string("nul\0x", 5), "12", "", "", "", "", "", "", "\xE2\x82"}),
  };
  snapshot.processes.selectedRow = 1;
  snapshot.connections.rows = {{"127.0.0.1", "1", "127.0.0.2", "h\x01<st>", "2", "ESTABLISHED"}};
  return snapshot;
}

// In row order. The tab is allowed in XML and stays; the bell and escape characters each become
// one replacement character.
const std::vector<std::string> kMendedNames = {
    std::string("caf") + kFffd,
    std::string("bell") + kFffd + "tab\tesc" + kFffd,
    std::string("nul") + kFffd + "x",
};

TEST(WellFormedReports, XmlParsesStrictlyWithBrokenNames) {
  std::ostringstream document;
  WriteXmlReport(document, SnapshotWithBrokenNames(), XmlReportContext{});
  const std::string text = document.str();

  const ParserErrors errors;
  // Without the recover option the parser returns no document for ill-formed input, so the null
  // check below is a test in itself.
  const Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.xml", nullptr,
                              XML_PARSE_NONET));
  ASSERT_NE(doc, nullptr);
  // front() is evaluated only when the check fails, that is, when there is a message.
  EXPECT_TRUE(errors.Messages().empty()) << errors.Messages().front();
  EXPECT_EQ(TextsAt(doc.get(), "/process_network_report/process_list/process/process_name"),
            kMendedNames);
  EXPECT_EQ(TextsAt(doc.get(), "//process[1]/company"),
            std::vector<std::string>{std::string("M") + kFffd + "ller & Co"});
  // Two bytes of one cut-off character give a single replacement character.
  EXPECT_EQ(TextsAt(doc.get(), "//process[3]/description"), std::vector<std::string>{kFffd});
  EXPECT_EQ(TextsAt(doc.get(), "//connection/remote_hostname"),
            std::vector<std::string>{std::string("h") + kFffd + "<st>"});
}

// A reader gets back the whitespace a name has: XML readers keep tab and line feed in element
// text but would read a carriage return as it stands as a line feed.
TEST(WellFormedReports, XmlKeepsEveryWhitespaceOfAName) {
  const std::string name = "cr\rcrlf\r\nlf\ntab\t";
  ReportSnapshot snapshot;
  snapshot.processes.rows = {testing::ProcessRow({name, "10"})};
  snapshot.processes.selectedRow = 0;
  std::ostringstream document;
  WriteXmlReport(document, snapshot, XmlReportContext{});
  const std::string text = document.str();

  const Doc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.xml", nullptr,
                              XML_PARSE_NONET));
  ASSERT_NE(doc, nullptr);
  // The selected process's name stands in the document twice, although there is one row, and both
  // places must keep the whitespace.
  EXPECT_EQ(TextsAt(doc.get(), "//process_name"), (std::vector<std::string>{name, name}));
}

TEST(WellFormedReports, HtmlParsesWithBrokenNames) {
  std::ostringstream page;
  WriteHtmlReport(page, SnapshotWithBrokenNames(), testing::GoldenHtmlContext());
  const std::string text = page.str();

  const ParserErrors errors;
  const Doc doc(htmlReadMemory(text.data(), static_cast<int>(text.size()), "report.html", nullptr,
                               HTML_PARSE_NONET));
  ASSERT_NE(doc, nullptr);
  // The page's own markup has always had unclosed elements the HTML parser mends quietly; what
  // must not happen is an encoding error or text the parser drops.
  for (const std::string& message : errors.Messages()) {
    EXPECT_EQ(message.find("UTF-8"), std::string::npos) << message;
    EXPECT_EQ(message.find("Char"), std::string::npos) << message;
  }
  std::vector<std::string> names;
  // Takes the linked name in the first column of the page's first table, one per process.
  for (const std::string& cell : TextsAt(doc.get(), "(//table)[1]//tr/td[1]/a")) {
    // Expects at least the two blanks; an empty text would make substr throw.
    names.push_back(cell.substr(1, cell.size() - 2));  // the link text has a blank each side
  }
  EXPECT_EQ(names, kMendedNames);
  EXPECT_EQ(TextsAt(doc.get(), "(//table)[2]//tr/td[4]"),
            std::vector<std::string>{std::string("h") + kFffd + "<st>"});
}

// Keeps quiet about markup errors, for tests that look only at the content. The result may be
// null, so callers check it first.
Doc ParseHtml(const std::string& text) {
  return Doc(htmlReadMemory(text.data(), static_cast<int>(text.size()), "report.html", nullptr,
                            HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
}

TEST(WellFormedReports, HtmlLibraryLinksSearchForTheWholeName) {
  ReportSnapshot snapshot;
  snapshot.processes.rows = {
      testing::ProcessRow({"my app#1&x=y", "10"}),
      testing::ProcessRow({"a&b 100% *32", "11"}),
  };
  std::ostringstream page;
  WriteHtmlReport(page, snapshot, testing::GoldenHtmlContext());

  const Doc doc = ParseHtml(page.str());
  ASSERT_NE(doc, nullptr);
  // An unescaped # would start a fragment and an & a second parameter, cutting the search short.
  // The 32-bit mark is no part of the name, so it is missing from the second link.
  EXPECT_EQ(TextsAt(doc.get(), "(//table)[1]//tr/td[1]/a/@href"),
            (std::vector<std::string>{
                "http://www.processlibrary.example/search/?q=my%20app%231%26x%3Dy",
                "http://www.processlibrary.example/search/?q=a%26b%20100%25",
            }));
}

TEST(WellFormedReports, HtmlBannerIsAFileUri) {
  const struct {
    std::string bannerPath;
    std::string source;
  } cases[] = {
      {"/tmp/kalvoran-0/Kalvoran_banner7.0.bmp", "file:///tmp/kalvoran-0/Kalvoran_banner7.0.bmp"},
      {"/tmp/a#b/100%/my dir/K.bmp", "file:///tmp/a%23b/100%25/my%20dir/K.bmp"},
      {"/tmp/x\"'<&>/K.bmp", "file:///tmp/x%22%27%3C%26%3E/K.bmp"},
      {"", ""},
  };
  for (const auto& c : cases) {
    HtmlReportContext context = testing::GoldenHtmlContext();
    context.bannerPath = c.bannerPath;
    std::ostringstream page;
    WriteHtmlReport(page, ReportSnapshot{}, context);
    const Doc doc = ParseHtml(page.str());
    ASSERT_NE(doc, nullptr);
    // The comparison with a list of one also proves that the page has a single image.
    EXPECT_EQ(TextsAt(doc.get(), "//img/@src"), std::vector<std::string>{c.source});
  }
}

}  // namespace
}  // namespace kalvoran
