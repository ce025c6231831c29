#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvoran {

// The keys of an application's desktop entry that Kalvoran uses, unescaped.
struct DesktopEntry {
  std::string type;
  std::string name;
  std::string exec;
  std::string tryExec;
  std::string icon;
  bool hidden = false;     // the entry is deleted
  bool noDisplay = false;  // not shown in menus (helpers, handlers)
  bool terminal = false;   // runs in a terminal window, which the desktop has to open for it
};

// The "Desktop Entry" group of a .desktop file; nullopt when the file has none.
std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text);

// Splits an Exec value into its arguments by the quoting rules of desktop entries; nullopt when
// the quoting is broken.
std::optional<std::vector<std::string>> SplitExec(std::string_view exec);

// The command that opens one file: field codes replaced (%f %F %u %U by the file as one
// argument, %i, %c, %k, %%; the obsolete ones dropped). A command without a file field code gets
// the file appended.
std::vector<std::string> ExpandExec(const std::vector<std::string>& arguments,
                                    const DesktopEntry& entry, const std::string& entryPath,
                                    const std::string& file);

// Finds a program as execvp would: a name with '/' as it is (absolute only), else the first
// executable file of that name in the search path. Empty when there is none.
std::string ResolveProgram(const std::string& program, const std::vector<std::string>& searchPath);

}  // namespace kalvoran
