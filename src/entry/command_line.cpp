/*
 * Turns the program's arguments into one action with its options, or into a one-line error.
 * ParseCommandLine works in two passes: a loop reads each argument and checks its value by itself,
 * then the code after the loop checks which options may stand together. That split lets options
 * come in any order. The helpers above it parse numbers, intervals and format names, and return an
 * empty optional for input they refuse, which the caller turns into a message. CommandLineHelp
 * holds the text that the messages point to.
 */
#include "entry/command_line.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>

namespace kalvoran {
namespace {

// Accepts plain decimal digits from 0 up to and including max. from_chars takes no leading blank
// or plus sign and reports overflow as an error; for "80x" it stops early, so the comparison of
// end with the end of the text is what refuses trailing characters.
std::optional<unsigned long> ParseNumber(std::string_view text, unsigned long max) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

// Only the text is folded to lower case, so the suffix must be passed in lower case. The folding
// covers A to Z and does not depend on the locale: "REPORT.HTML" ends with ".html".
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) {
    return false;
  }
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != suffix[i]) {
      return false;
    }
  }
  return true;
}

// Only the last extension counts, so "a.json.csv" is CSV.
std::optional<ReportFormat> FormatOfFileName(std::string_view file) {
  if (EndsWithNoCase(file, ".html") || EndsWithNoCase(file, ".htm")) {
    return ReportFormat::kHtml;
  }
  if (EndsWithNoCase(file, ".xml")) {
    return ReportFormat::kXml;
  }
  if (EndsWithNoCase(file, ".json")) {
    return ReportFormat::kJson;
  }
  if (EndsWithNoCase(file, ".csv")) {
    return ReportFormat::kCsv;
  }
  if (EndsWithNoCase(file, ".prom")) {
    return ReportFormat::kOpenMetrics;
  }
  return std::nullopt;
}

// Unlike file extensions, names must match exactly: "HTML" is refused.
std::optional<ReportFormat> FormatNamed(std::string_view name) {
  if (name == "html") {
    return ReportFormat::kHtml;
  }
  if (name == "xml") {
    return ReportFormat::kXml;
  }
  if (name == "json") {
    return ReportFormat::kJson;
  }
  if (name == "csv") {
    return ReportFormat::kCsv;
  }
  if (name == "openmetrics") {
    return ReportFormat::kOpenMetrics;
  }
  return std::nullopt;
}

// Seconds with an optional fraction ("2", "0.25"), within the shortest and longest interval a
// watch takes.
std::optional<std::chrono::nanoseconds> ParseInterval(std::string_view text) {
  constexpr auto kShortest = std::chrono::nanoseconds(62'500'000);
  constexpr auto kLongest = std::chrono::hours(24);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Nine digits reach down to one nanosecond; a longer fraction is refused, not rounded. This also
  // refuses an empty text and a lone point.
  if (fraction.size() > 9 || (whole.empty() && fraction.empty())) {
    return std::nullopt;
  }
  // An empty whole part means zero, so ".5" is half a second.
  const auto seconds = whole.empty() ? std::optional<unsigned long>(0) : ParseNumber(whole, 86400);
  std::string nanos(fraction);
  // Padding on the right turns the fraction into nanoseconds: "25" from "0.25" becomes
  // "250000000", a quarter of a second. With no fraction it becomes nine zeros, which parse as 0.
  nanos.resize(9, '0');
  const auto part = ParseNumber(nanos, 999'999'999);
  // The last condition refuses a point with no digits after it, such as "2.".
  if (!seconds || !part || (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  const auto interval = std::chrono::seconds(*seconds) + std::chrono::nanoseconds(*part);
  // The sum needs its own check, since each part can pass alone: "86400.5" has a valid whole part
  // but exceeds a day, and "0.05" is 50,000,000 ns, below the shortest.
  if (interval < kShortest || interval > kLongest) {
    return std::nullopt;
  }
  return interval;
}

}  // namespace

std::variant<CommandLine, CommandLineError> ParseCommandLine(
    const std::vector<std::string>& arguments) {
  CommandLine line;
  HeadlessExportOptions& options = line.exportOptions;
  std::optional<std::string> output;
  std::optional<ReportFormat> format;
  // Set by the options that make sense only for a report, so that the checks after the loop can
  // refuse them without --export. A given --format is noticed through its own optional instead.
  bool exportOnlyOptionSeen = false;
  // -4 and -6 add up: each names a family to keep, and naming both keeps both.
  std::optional<FamilyChoice> families;
  std::optional<std::chrono::nanoseconds> watchInterval;
  std::optional<uint64_t> watchTicks;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    std::optional<std::string_view> attached;
    if (argument.starts_with("--")) {
      // Splits at the first equals sign, so a value may itself contain one. Short options are not
      // split: "-4=x" ends as an unknown argument.
      if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
        attached = argument.substr(equals + 1);
        argument = argument.substr(0, equals);
      }
    }
    // Prefers the value after the equals sign, otherwise uses up the next argument; advancing i
    // keeps the loop from reading it again as an option. The next argument is taken whatever it
    // looks like, which is how "-" can follow --export.
    const auto takesValue = [&]() -> std::optional<std::string_view> {
      if (attached) {
        return attached;
      }
      if (i + 1 < arguments.size()) {
        return arguments[++i];
      }
      return std::nullopt;
    };
    const auto missing = [&] {
      return CommandLineError{"option " + std::string(argument) + " needs a value"};
    };

    // Returns at once, so later arguments are not looked at, but an error in an earlier one is
    // reported first.
    if (argument == "--help" || argument == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (argument == "--export") {
      const auto value = takesValue();
      if (!value || value->empty()) {
        return missing();
      }
      // Only --export refuses to be repeated; for the other options with a value, the last one
      // given wins.
      if (output) {
        return CommandLineError{"--export is given more than once"};
      }
      output = std::string(*value);
    } else if (argument == "--watch") {
      const auto value = takesValue();
      if (!value) {
        return missing();
      }
      watchInterval = ParseInterval(*value);
      if (!watchInterval) {
        return CommandLineError{"--watch needs seconds from 0.0625 to 86400, not '" +
                                std::string(*value) + "'"};
      }
    } else if (argument == "--count") {
      const auto value = takesValue();
      if (!value) {
        return missing();
      }
      const auto ticks = ParseNumber(*value, std::numeric_limits<uint32_t>::max());
      // ParseNumber has no lower bound, so zero is refused here.
      if (!ticks || *ticks == 0) {
        return CommandLineError{"--count needs a number of ticks from 1, not '" +
                                std::string(*value) + "'"};
      }
      watchTicks = *ticks;
    } else if (argument == "--format") {
      const auto value = takesValue();
      if (!value) {
        return missing();
      }
      format = FormatNamed(*value);
      if (!format) {
        return CommandLineError{"unknown report format '" + std::string(*value) +
                                "' (use html, xml, json, csv or openmetrics)"};
      }
    } else if (argument == "--port") {
      const auto value = takesValue();
      if (!value) {
        return missing();
      }
      const auto port = ParseNumber(*value, 65535);
      if (!port || *port == 0) {
        return CommandLineError{"--port needs a port number from 1 to 65535, not '" +
                                std::string(*value) + "'"};
      }
      options.port = static_cast<int>(*port);
      exportOnlyOptionSeen = true;
    } else if (argument == "--select") {
      const auto value = takesValue();
      if (!value) {
        return missing();
      }
      const auto pid = ParseNumber(*value, std::numeric_limits<uint32_t>::max());
      // Zero is accepted here, unlike for --port and --count.
      if (!pid) {
        return CommandLineError{"--select needs a process id, not '" + std::string(*value) + "'"};
      }
      options.selectPid = static_cast<uint32_t>(*pid);
      exportOnlyOptionSeen = true;
    } else if (argument == "--all" && !attached) {
      // A flag with a value attached, such as "--all=yes", matches no branch and is reported as an
      // unknown argument.
      options.showAllProcesses = true;
      exportOnlyOptionSeen = true;
    } else if (argument == "--sockets" && !attached) {
      options.socketLines = true;
      exportOnlyOptionSeen = true;
    } else if ((argument == "-n" || argument == "--numeric") && !attached) {
      options.numeric = true;
      exportOnlyOptionSeen = true;
    } else if (argument == "--privileged" && !attached) {
      options.privileged = true;
      exportOnlyOptionSeen = true;
    } else if (argument == "-4" || argument == "-6") {
      // The first of the two starts from neither family and switches on its own, so -4 alone drops
      // IPv6 and a later -6 adds it back.
      if (!families) {
        families = FamilyChoice{false, false};
      }
      (argument == "-4" ? families->ipv4 : families->ipv6) = true;
      exportOnlyOptionSeen = true;
    } else if (argument == "--netns") {
      const auto value = takesValue();
      if (!value || value->empty()) {
        return missing();
      }
      options.namespaces = NamespaceChoice::Parse(std::string(*value));
      exportOnlyOptionSeen = true;
    } else {
      // Quotes the whole argument, since the shortened one has lost any "=value" part.
      return CommandLineError{"unknown argument '" + arguments[i] + "' (see --help)"};
    }
  }

  // Checked after the loop, so "--count 5 --watch 1" works as well as the other order.
  if (watchInterval) {
    if (output || format || exportOnlyOptionSeen) {
      return CommandLineError{"--watch takes no report options (only --count)"};
    }
    line.action = CommandLine::Action::kWatch;
    line.watchOptions = {*watchInterval, watchTicks};
    return line;
  }
  if (watchTicks) {
    return CommandLineError{"--count needs --watch SECONDS (see --help)"};
  }
  // With no arguments at all, the line goes back with its default action, the window.
  if (!output) {
    if (format || exportOnlyOptionSeen) {
      return CommandLineError{"the report options need --export FILE (see --help)"};
    }
    return line;
  }
  if (options.showAllProcesses && options.port) {
    return CommandLineError{"--all and --port cannot be used together"};
  }
  // A given --format wins over the extension: "--export a.csv --format json" writes JSON.
  if (!format) {
    if (*output == "-") {
      return CommandLineError{
          "writing to standard output needs --format (html, xml, json, csv or "
          "openmetrics)"};
    }
    format = FormatOfFileName(*output);
    if (!format) {
      return CommandLineError{"cannot tell the report format from '" + *output +
                              "' (name it .html, .xml, .json, .csv or .prom, or add --format)"};
    }
  }
  // The format is set on every path that gets here, given or derived from the file name, so it can
  // be read without a test.
  if (options.socketLines && *format != ReportFormat::kCsv) {
    return CommandLineError{"--sockets goes with the csv format only"};
  }
  if (options.selectPid && *format != ReportFormat::kHtml && *format != ReportFormat::kXml) {
    return CommandLineError{"--select goes with the html and xml reports only"};
  }
  line.action = CommandLine::Action::kExport;
  // The options refer to the line's own exportOptions, so filling them fills the result. Without
  // -4 or -6 the default family choice applies.
  options.families = families.value_or(FamilyChoice{});
  options.output = *output;
  options.format = *format;
  return line;
}

// The limits, format names and extensions in this text are written out by hand, so a change to the
// parser's must be made here too.
std::string CommandLineHelp() {
  return R"(Usage: kalvoran                 show which processes use the network, in a window
       kalvoran --export FILE [--format FORMAT] [--all | --port N] [--select PID] [-n]
                [-4] [-6] [--netns all|host|NAME] [--sockets]
                [--privileged]
       kalvoran --watch SECONDS [--count N]

Without a window, look at this machine once and write the report to FILE
("-" writes it to standard output and needs --format).

  --export FILE      write the report to FILE, replacing it in one step, so a reader never
                     sees half a file
  --format FORMAT    html or xml (reports for people), json, csv or openmetrics (for scripts
                     and collectors); otherwise FILE's extension decides (.html, .htm, .xml,
                     .json, .csv, .prom)
  --all              list every process, not only those that use the network
  --port N           list the processes that use port N instead
  --select PID       write the ports and connections of process PID (by default those of the
                     process the list selects first: the kernel, or the first row)
  -n, --numeric      do not look up the names of remote hosts (otherwise wait for them, at
                     most 10 seconds)
  -4                 look at IPv4 sockets only
  -6                 look at IPv6 sockets only (with -4: both, as without either)
  --netns all|host|NAME
                     whose sockets to look at: every network namespace (the default), the
                     host's only, or one container's or namespace's, by container name or short
                     id, `ip netns` name or namespace inode
  --sockets          csv: one line per socket instead of one per process
  --privileged       see every user's processes through the privileged helper, which pkexec
                     starts after asking for the administrator's password
  -h, --help         show this help

Without a window, watch this machine: every SECONDS (from 0.0625, fractions allowed), print one
line per socket that appeared ("new"), went ("closed") or whose TCP state changed ("state"),
with the time, process id, process name, protocol and both ends, until interrupted (Ctrl+C).
A look that takes longer than SECONDS makes the ticks it overran be skipped, not run late.

  --watch SECONDS    watch instead of writing a report
  --count N          stop after N ticks (the first look, which prints nothing, not counted)

Exit status: 0 when the report was written or the watch ended, 1 when the report could not
be written or the socket tables could not be read, 2 for bad arguments or a process that is
not listed.
)";
}

}  // namespace kalvoran
