/*
 * Takes a desktop entry from its text to a command that can be started. ParseDesktopEntry undoes
 * the escapes of string values, SplitExec then applies the quoting of the Exec value, and
 * ExpandExec puts the file and the entry's own values in place of the field codes. The order
 * matters: splitting before expansion keeps a file name with blanks in one argument.
 * ResolveProgram stands apart and tells whether a program can be found.
 */
#include "platform/linux/desktop_entry.h"

#include "platform/linux/text_fields.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kalvoran {
namespace {

// The escapes of string values: \s \n \t \r \\.
std::string Unescape(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        // An unknown escape keeps both characters, because SplitExec has escapes of its own: \" in
        // the file arrives there unchanged. A dollar sign written as \\$ becomes \$ here and,
        // inside quotes, $ there.
        text += '\\';
        text += value[i];
        break;
    }
  }
  return text;
}

}  // namespace

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text) {
  DesktopEntry entry;
  bool found = false;
  bool inGroup = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimBlanks(text.substr(0, end));
    // A last line without a newline is still read whole; the text is then empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      // Another heading, such as "[Desktop Action New]", closes the group, so that its Name and
      // Exec do not overwrite those of the application.
      inGroup = line == "[Desktop Entry]";
      found = found || inGroup;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) {
      continue;
    }
    // Localised keys (Name[de]) do not match and are skipped.
    const std::string_view key = TrimBlanks(line.substr(0, equals));
    const std::string value = Unescape(TrimBlanks(line.substr(equals + 1)));
    // When a key is repeated, the last value stands.
    if (key == "Type") {
      entry.type = value;
    } else if (key == "Name") {
      entry.name = value;
    } else if (key == "Exec") {
      entry.exec = value;
    } else if (key == "TryExec") {
      entry.tryExec = value;
    } else if (key == "Icon") {
      entry.icon = value;
    } else if (key == "Hidden") {
      // Only the exact text "true" sets a flag; "True" and "1" leave it false.
      entry.hidden = value == "true";
    } else if (key == "NoDisplay") {
      entry.noDisplay = value == "true";
    } else if (key == "Terminal") {
      entry.terminal = value == "true";
    }
  }
  if (!found) {
    return std::nullopt;
  }
  return entry;
}

std::optional<std::vector<std::string>> SplitExec(std::string_view exec) {
  std::vector<std::string> arguments;
  std::string current;
  // Kept apart from current, since an argument may be empty: app "a b"c "" gives "app", "a bc" and
  // an empty third argument. Quotes join onto the text beside them and do not end an argument.
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // Within quotes blanks are plain text, and a backslash escapes only a double quote, a
    // backtick, a dollar sign or another backslash. Before anything else it stays, as it does
    // outside quotes.
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        current += exec[++i];
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inArgument) {
        arguments.push_back(std::move(current));
        current.clear();
        inArgument = false;
      }
    } else if (c == '"') {
      quoted = true;
      inArgument = true;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (quoted) {
    return std::nullopt;
  }
  if (inArgument) {
    arguments.push_back(std::move(current));
  }
  return arguments;
}

std::vector<std::string> ExpandExec(const std::vector<std::string>& arguments,
                                    const DesktopEntry& entry, const std::string& entryPath,
                                    const std::string& file) {
  std::vector<std::string> command;
  bool fileGiven = false;
  for (const std::string& argument : arguments) {
    if (argument == "%f" || argument == "%F" || argument == "%u" || argument == "%U") {
      // The file is passed once: a second code of this kind adds nothing.
      if (!fileGiven) {
        command.push_back(file);
        fileGiven = true;
      }
      continue;
    }
    if (argument == "%i") {
      if (!entry.icon.empty()) {
        command.push_back("--icon");
        command.push_back(entry.icon);
      }
      continue;
    }
    std::string expanded;
    bool dropped = false;
    for (std::size_t i = 0; i < argument.size(); ++i) {
      // A lone '%' at the end of an argument is kept as it is.
      if (argument[i] != '%' || i + 1 == argument.size()) {
        expanded += argument[i];
        continue;
      }
      // Codes inside a longer argument: "--open=%f" with /tmp/a.txt becomes "--open=/tmp/a.txt".
      // %F, %U and %i count only as whole arguments and are dropped here like unknown codes.
      switch (argument[++i]) {
        case '%':
          expanded += '%';
          break;
        case 'c':
          expanded += entry.name;
          break;
        case 'k':
          expanded += entryPath;
          break;
        case 'f':
        case 'u':
          expanded += file;
          fileGiven = true;
          break;
        default:
          // Obsolete or unknown codes stand for nothing.
          dropped = true;
          break;
      }
    }
    // An argument that was nothing but a dropped code disappears, so "%d" leaves no empty argument
    // behind, while "--x=%d" stays as "--x=". An argument that was empty from the start is kept.
    if (!expanded.empty() || !dropped) {
      command.push_back(std::move(expanded));
    }
  }
  if (!fileGiven) {
    command.push_back(file);
  }
  return command;
}

std::string ResolveProgram(const std::string& program, const std::vector<std::string>& searchPath) {
  const auto isExecutableFile = [](const std::string& path) {
    struct stat info {};
    // The file type is tested as well because directories usually carry the execute permission
    // too.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    // A relative path such as "bin/editor" gives an empty result, as its meaning would depend on
    // the working directory.
    return program.front() == '/' && isExecutableFile(program) ? program : std::string();
  }
  if (program.empty()) {
    return {};
  }
  for (const std::string& dir : searchPath) {
    std::string candidate = dir + "/" + program;
    if (isExecutableFile(candidate)) {
      return candidate;
    }
  }
  return {};
}

}  // namespace kalvoran
