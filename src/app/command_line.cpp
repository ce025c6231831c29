/*
 * Turns the program's arguments into a CommandLine to act on or a CommandLineError with a text for
 * the user, and holds the help text. ParseCommandLine walks the arguments once and only collects
 * what it finds. How the options combine is checked after the loop, so their order does not matter
 * there. Help is the exception: it ends the walk where it is met.
 */
#include "app/command_line.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

namespace kalvoran {
namespace {

// The whole text must be one decimal number: "80" gives 80, while "80x", "+80" and " 80" give
// nothing. Overflow is caught through the error code, and a number that fits the type but exceeds
// the limit, such as 70000 for 65535, by the last test.
std::optional<unsigned long> ParseNumber(std::string_view text, unsigned long max) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

// Only the text is folded, so the suffix must be passed in lower case. "Report.HTML" against
// ".html" drops six characters, then compares ".HTML" letter by letter as lower case.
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

std::optional<ReportFormat> FormatOfFileName(std::string_view file) {
  if (EndsWithNoCase(file, ".html") || EndsWithNoCase(file, ".htm")) {
    return ReportFormat::kHtml;
  }
  if (EndsWithNoCase(file, ".xml")) {
    return ReportFormat::kXml;
  }
  return std::nullopt;
}

}  // namespace

std::variant<CommandLine, CommandLineError> ParseCommandLine(
    const std::vector<std::string>& arguments) {
  CommandLine line;
  HeadlessExportOptions& options = line.exportOptions;
  std::optional<std::string> output;
  std::optional<ReportFormat> format;
  bool exportOnlyOptionSeen = false;
  // -4 and -6 add up: each names a family to keep, and naming both keeps both.
  std::optional<FamilyChoice> families;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    std::optional<std::string_view> attached;
    if (argument.starts_with("--")) {
      // The split is at the first equals sign: "--export=a=b.html" becomes "--export" with the
      // value "a=b.html". Short options are not split, so "-n=1" ends as an unknown argument.
      if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
        attached = argument.substr(equals + 1);
        argument = argument.substr(0, equals);
      }
    }
    const auto takesValue = [&]() -> std::optional<std::string_view> {
      if (attached) {
        return attached;
      }
      // Taking the next argument advances the loop's index, so an option may call this only once.
      // The argument is taken whatever it begins with, which lets "--export -" name standard
      // output. An attached empty value, as in "--port=", counts as a value and is left to the
      // option to judge.
      if (i + 1 < arguments.size()) {
        return arguments[++i];
      }
      return std::nullopt;
    };
    const auto missing = [&] {
      return CommandLineError{"option " + std::string(argument) + " needs a value"};
    };

    if (argument == "--help" || argument == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (argument == "--export") {
      const auto value = takesValue();
      if (!value || value->empty()) {
        return missing();
      }
      // Only --export refuses to be repeated; a later --format, --port or --select replaces the
      // earlier one.
      if (output) {
        return CommandLineError{"--export is given more than once"};
      }
      output = std::string(*value);
    } else if (argument == "--format") {
      const auto value = takesValue();
      if (!value) {
        return missing();
      }
      if (*value == "html") {
        format = ReportFormat::kHtml;
      } else if (*value == "xml") {
        format = ReportFormat::kXml;
      } else {
        return CommandLineError{"unknown report format '" + std::string(*value) +
                                "' (use html or xml)"};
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
      // The limit keeps the cast below from cutting the number where unsigned long has 64 bits:
      // 4294967296 would turn into 0. Process id 0 itself is accepted, unlike port 0.
      const auto pid = ParseNumber(*value, std::numeric_limits<uint32_t>::max());
      if (!pid) {
        return CommandLineError{"--select needs a process id, not '" + std::string(*value) + "'"};
      }
      options.selectPid = static_cast<uint32_t>(*pid);
      exportOnlyOptionSeen = true;
    } else if (argument == "--all" && !attached) {
      options.showAllProcesses = true;
      exportOnlyOptionSeen = true;
    } else if ((argument == "-n" || argument == "--numeric") && !attached) {
      options.numeric = true;
      exportOnlyOptionSeen = true;
    } else if (argument == "--privileged" && !attached) {
      options.privileged = true;
      exportOnlyOptionSeen = true;
    } else if (argument == "-4" || argument == "-6") {
      // Both families start off only at the first of the two options, so the second adds to it
      // instead of undoing it.
      if (!families) {
        families = FamilyChoice{false, false};
      }
      (argument == "-4" ? families->ipv4 : families->ipv6) = true;
      exportOnlyOptionSeen = true;
    } else {
      // The message quotes the argument as given, because the shortened name has lost its value:
      // "--all=yes" arrives here since --all takes none, and is shown in full.
      return CommandLineError{"unknown argument '" + arguments[i] + "' (see --help)"};
    }
  }

  if (!output) {
    // A call without arguments passes this test and returns the line untouched. An option that
    // would have no effect without a report is refused rather than ignored.
    if (format || exportOnlyOptionSeen) {
      return CommandLineError{"the report options need --export FILE (see --help)"};
    }
    return line;
  }
  if (options.showAllProcesses && options.port) {
    return CommandLineError{"--all and --port cannot be used together"};
  }
  // An explicit format wins over the file name, so "--export a.xml --format html" writes HTML. The
  // name is consulted only when no format was given.
  if (!format) {
    if (*output == "-") {
      return CommandLineError{"writing to standard output needs --format html or --format xml"};
    }
    format = FormatOfFileName(*output);
    if (!format) {
      return CommandLineError{"cannot tell the report format from '" + *output +
                              "' (name it .html or .xml, or add --format)"};
    }
  }
  // The options are a reference into the line, so filling them in here completes the result.
  line.action = CommandLine::Action::kExport;
  // Without -4 or -6 the type's own defaults apply; "-6" alone has set IPv4 off and IPv6 on.
  options.families = families.value_or(FamilyChoice{});
  options.output = *output;
  options.format = *format;
  return line;
}

std::string CommandLineHelp() {
  return R"(Usage: kalvoran                 show which processes use the network, in a window
       kalvoran --export FILE [--format html|xml] [--all | --port N] [--select PID] [-n]
                [-4] [-6] [--privileged]

Without a window, look at this machine once and write the report to FILE
("-" writes it to standard output and needs --format).

  --export FILE      write the report to FILE
  --format html|xml  the report format; otherwise FILE's extension (.html, .htm, .xml) decides
  --all              list every process, not only those that use the network
  --port N           list the processes that use port N instead
  --select PID       write the ports and connections of process PID (by default those of the
                     process the list selects first: the kernel, or the first row)
  -n, --numeric      do not look up the names of remote hosts (otherwise wait for them, at
                     most 10 seconds)
  -4                 look at IPv4 sockets only
  -6                 look at IPv6 sockets only (with -4: both, as without either)
  --privileged       see every user's processes through the privileged helper, which pkexec
                     starts after asking for the administrator's password
  -h, --help         show this help

Exit status: 0 when the report was written, 1 when it could not be written, 2 for bad
arguments or a process that is not listed.
)";
}

}  // namespace kalvoran
