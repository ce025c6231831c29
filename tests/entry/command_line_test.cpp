/*
 * Checks how ParseCommandLine turns a list of arguments, without the program name, into either a
 * CommandLine or a CommandLineError. Lists that should be accepted go through Parsed, and the
 * tests then compare the action and the option fields. Lists that should be refused run through
 * one parameterised test that asks only for a non-empty message on a single line, so the wording
 * may change freely.
 */
#include "entry/command_line.h"

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

// A refusal counts as a non-fatal failure and the caller carries on with a default CommandLine.
// The error text is streamed only when the expectation fails, which matters because std::get on
// the alternative not held throws.
CommandLine Parsed(const std::vector<std::string>& arguments) {
  auto result = ParseCommandLine(arguments);
  EXPECT_TRUE(std::holds_alternative<CommandLine>(result))
      << std::get<CommandLineError>(result).message;
  return std::holds_alternative<CommandLine>(result) ? std::get<CommandLine>(result)
                                                     : CommandLine{};
}

TEST(CommandLine, NoArgumentsStartTheWindow) {
  EXPECT_EQ(Parsed({}).action, CommandLine::Action::kWindow);
  EXPECT_EQ(Parsed({"--help"}).action, CommandLine::Action::kHelp);
  // Help wins even when a complete export request comes before it.
  EXPECT_EQ(Parsed({"--export", "x.xml", "-h"}).action, CommandLine::Action::kHelp);
}

TEST(CommandLine, ExportOptions) {
  // The upper-case ending still selects XML, and every option not given keeps its default.
  const CommandLine plain = Parsed({"--export", "/tmp/r.XML"});
  EXPECT_EQ(plain.action, CommandLine::Action::kExport);
  EXPECT_EQ(plain.exportOptions.output, "/tmp/r.XML");
  EXPECT_EQ(plain.exportOptions.format, ReportFormat::kXml);
  EXPECT_FALSE(plain.exportOptions.showAllProcesses);
  EXPECT_FALSE(plain.exportOptions.port);
  EXPECT_FALSE(plain.exportOptions.selectPid);
  EXPECT_FALSE(plain.exportOptions.numeric);
  EXPECT_FALSE(plain.exportOptions.privileged);

  // Mixes the "--name value" and "--name=value" spellings. The explicit format decides, whatever
  // the .txt ending, and 4294967295 is the largest 32-bit unsigned value, so the process id must
  // not pass through a signed 32-bit type.
  const CommandLine full =
      Parsed({"-n", "--select=4294967295", "--export=report.txt", "--format", "html", "--all"});
  EXPECT_EQ(full.exportOptions.output, "report.txt");
  EXPECT_EQ(full.exportOptions.format, ReportFormat::kHtml);
  EXPECT_TRUE(full.exportOptions.showAllProcesses);
  EXPECT_EQ(full.exportOptions.selectPid, 4294967295u);
  EXPECT_TRUE(full.exportOptions.numeric);
  EXPECT_TRUE(Parsed({"--export", "r.xml", "--privileged"}).exportOptions.privileged);

  // "-" has no file ending to take a format from, so the format must be given. 65535 is the
  // highest port accepted; 65536 is among the refused lists below.
  const CommandLine search =
      Parsed({"--export", "-", "--format=xml", "--port", "65535", "--numeric"});
  EXPECT_EQ(search.exportOptions.output, "-");
  EXPECT_EQ(search.exportOptions.port, 65535);
  EXPECT_EQ(Parsed({"--export", "r.htm"}).exportOptions.format, ReportFormat::kHtml);
}

TEST(CommandLine, MachineReadableFormats) {
  struct Case {
    std::vector<std::string> arguments;
    ReportFormat format;
  };
  // The file ending decides unless --format is present: r.prom alone would be OpenMetrics, but
  // with --format=json it becomes JSON.
  const Case cases[] = {
      {{"--export", "/var/lib/x/kalvoran.prom"}, ReportFormat::kOpenMetrics},
      {{"--export", "r.JSON"}, ReportFormat::kJson},
      {{"--export", "r.csv"}, ReportFormat::kCsv},
      {{"--export", "-", "--format", "openmetrics"}, ReportFormat::kOpenMetrics},
      {{"--export", "r.prom", "--format=json"}, ReportFormat::kJson},
      {{"--export", "r.txt", "--format", "csv", "--sockets"}, ReportFormat::kCsv},
  };
  for (const Case& c : cases) {
    // Element 1 is the file name in each row, which identifies the failing case.
    EXPECT_EQ(Parsed(c.arguments).exportOptions.format, c.format) << c.arguments[1];
  }
  EXPECT_TRUE(Parsed({"--export", "r.csv", "--sockets"}).exportOptions.socketLines);
  EXPECT_FALSE(Parsed({"--export", "r.csv"}).exportOptions.socketLines);
}

TEST(CommandLine, FamilyOptionsAddUp) {
  // Naming no family keeps both, naming one drops the other, and naming both keeps both in either
  // role, so the last option does not override the first.
  const struct {
    std::vector<std::string> families;
    bool ipv4;
    bool ipv6;
  } cases[] = {
      {{}, true, true}, {{"-4"}, true, false}, {{"-6"}, false, true}, {{"-6", "-4"}, true, true}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--export", "r.xml"};
    arguments.insert(arguments.end(), c.families.begin(), c.families.end());
    const FamilyChoice families = Parsed(arguments).exportOptions.families;
    EXPECT_EQ(families.ipv4, c.ipv4) << ::testing::PrintToString(c.families);
    EXPECT_EQ(families.ipv6, c.ipv6) << ::testing::PrintToString(c.families);
  }
}

TEST(CommandLine, NamespaceChoice) {
  using Kind = NamespaceChoice::Kind;
  // "all" and "host" are keywords and leave the name empty. Other text is kept as a name, digits
  // included: "4026532451" stays a string and is not converted here.
  const struct {
    std::vector<std::string> arguments;
    Kind kind;
    std::string name;
  } cases[] = {{{}, Kind::kAll, ""},
               {{"--netns", "all"}, Kind::kAll, ""},
               {{"--netns=host"}, Kind::kHost, ""},
               {{"--netns", "web-1"}, Kind::kNamed, "web-1"},
               {{"--netns", "4026532451"}, Kind::kNamed, "4026532451"}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--export", "r.xml"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const NamespaceChoice choice = Parsed(arguments).exportOptions.namespaces;
    EXPECT_EQ(choice.kind, c.kind) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(choice.name, c.name) << ::testing::PrintToString(c.arguments);
  }
}

TEST(CommandLine, WatchOptions) {
  // The interval is given in seconds and may be a fraction: 0.25 becomes 250 ms. The .0625 case
  // becomes 62500 microseconds, so the stored interval needs a finer unit than milliseconds.
  const CommandLine watch = Parsed({"--watch", "0.25", "--count=3"});
  EXPECT_EQ(watch.action, CommandLine::Action::kWatch);
  EXPECT_EQ(watch.watchOptions.interval, std::chrono::milliseconds(250));
  EXPECT_EQ(watch.watchOptions.ticks, 3u);
  const CommandLine endless = Parsed({"--watch=2"});
  EXPECT_EQ(endless.watchOptions.interval, std::chrono::seconds(2));
  // Without --count the number of ticks stays unset, which is distinct from zero; "--count 0" is
  // refused.
  EXPECT_FALSE(endless.watchOptions.ticks);
  EXPECT_EQ(Parsed({"--watch", ".0625"}).watchOptions.interval, std::chrono::microseconds(62500));
}

class BadCommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadCommandLine, IsRefusedWithOneLine) {
  const auto result = ParseCommandLine(GetParam());
  ASSERT_TRUE(std::holds_alternative<CommandLineError>(result));
  const std::string& message = std::get<CommandLineError>(result).message;
  EXPECT_FALSE(message.empty());
  // The program's own test expects exactly one newline on standard error for a bad command line,
  // so the message must not contain one itself.
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

// Several rows sit just outside an accepted range: port 0 and 65536, process id 4294967296, and an
// interval of 0.05 where .0625 is accepted. Others give an option without the action it belongs
// to, repeat --export, leave out a value, add one to a plain switch, or combine options that
// exclude each other, such as --all with --port. "-46" shows that short options cannot be joined.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadCommandLine,
    ::testing::Values(
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--watch"},
        std::vector<std::string>{"--watch", "0.05"}, std::vector<std::string>{"--watch", "1."},
        std::vector<std::string>{"--watch", "-1"},
        std::vector<std::string>{"--watch", "1", "--count", "0"},
        std::vector<std::string>{"--count", "3"},
        std::vector<std::string>{"--watch", "1", "--export", "a.xml"},
        std::vector<std::string>{"file.xml"}, std::vector<std::string>{"--export"},
        std::vector<std::string>{"--export", "a.xml", "--export", "b.xml"},
        std::vector<std::string>{"--export", "report"}, std::vector<std::string>{"--export", "-"},
        std::vector<std::string>{"--export", "a.xml", "--format", "pdf"},
        std::vector<std::string>{"--export", "a.xml", "--format"},
        std::vector<std::string>{"--export", "a.xml", "--port", "0"},
        std::vector<std::string>{"--export", "a.xml", "--port", "65536"},
        std::vector<std::string>{"--export", "a.xml", "--port", "8o"},
        std::vector<std::string>{"--export", "a.xml", "--select", "-1"},
        std::vector<std::string>{"--export", "a.xml", "--select", "4294967296"},
        std::vector<std::string>{"--export", "a.xml", "--all", "--port", "80"},
        std::vector<std::string>{"--export", "a.xml", "--all=yes"},
        std::vector<std::string>{"--all"}, std::vector<std::string>{"-n"},
        std::vector<std::string>{"--export", "a.xml", "--netns"},
        std::vector<std::string>{"--export", "a.xml", "--netns="},
        std::vector<std::string>{"--netns", "host"},
        std::vector<std::string>{"--watch", "1", "--netns", "host"}, std::vector<std::string>{"-6"},
        std::vector<std::string>{"--export", "a.xml", "-46"},
        std::vector<std::string>{"--export", "a.json", "--sockets"},
        std::vector<std::string>{"--export", "a.csv", "--sockets=yes"},
        std::vector<std::string>{"--export", "a.prom", "--select", "1"},
        std::vector<std::string>{"--sockets"},
        std::vector<std::string>{"--watch", "1", "--sockets"},
        std::vector<std::string>{"--format", "xml"}));

}  // namespace
}  // namespace kalvoran
