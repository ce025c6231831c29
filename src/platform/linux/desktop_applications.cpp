/*
 * Reads installed desktop entries and answers two questions from them: which icon belongs to a
 * program path, and which command opens a text document. Both start from ListApplications, which
 * settles which file stands for an id. The icon scan resolves the programs of each usable entry to
 * paths and adds them to an index. The editor search walks the default lists in order of
 * precedence, then the handler caches, and returns the first id that yields a command that can be
 * started. Nothing is kept between calls, so each one reads the files again.
 */
#include "platform/linux/desktop_applications.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "platform/linux/xdg_dirs.h"

namespace kalvoran {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kApplicationType = "Application";
constexpr std::string_view kTextMimeType = "text/plain";

std::optional<std::string> ReadTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Empty when the path cannot be resolved, for example because a link in it leads nowhere.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The program an Exec line starts, past an "env VAR=value" prefix; empty when it runs a script
// or a command text, where the program is only the interpreter.
std::string ExecProgram(const std::vector<std::string>& arguments) {
  // For "env", "LANG=C", "editor", "%f" the loop stops at index 2 and the program is "editor".
  // With nothing after the assignments there is no program.
  std::size_t first = 0;
  if (!arguments.empty() && fs::path(arguments[0]).filename() == "env") {
    first = 1;
    while (first < arguments.size() && arguments[first].find('=') != std::string::npos) {
      ++first;
    }
  }
  if (first >= arguments.size()) {
    return {};
  }
  // Only the argument right after the program decides: "sh", "-c", ... and "python3",
  // "/opt/a/main.py" give nothing when that script exists, since their icon would otherwise go to
  // every program the interpreter runs. A field code such as "%f" leaves the program standing.
  if (first + 1 < arguments.size()) {
    const std::string& next = arguments[first + 1];
    if (next == "-c" || (next.starts_with('/') && IsRegularFile(next))) {
      return {};
    }
  }
  return arguments[first];
}

bool Usable(const DesktopEntry& entry) {
  return !entry.hidden && entry.type == kApplicationType && !entry.exec.empty();
}

// The ';'-separated values of one key in one group of a key file.
std::vector<std::string> KeyFileList(std::string_view text, std::string_view group,
                                     std::string_view key) {
  // The first matching key in the group decides and later ones are not read. Empty items fall
  // away, so "text/plain=a.desktop;;b.desktop;" gives a.desktop and b.desktop.
  bool inGroup = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      // "[MIME Cache]" has 12 characters, the group's 10 and two brackets. The length test keeps a
      // longer heading with the same beginning from matching. Any other heading ends the group.
      inGroup = line.size() == group.size() + 2 && line.compare(1, group.size(), group) == 0;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inGroup || equals == std::string::npos || line.substr(0, equals) != key) {
      continue;
    }
    std::vector<std::string> values;
    std::istringstream items(line.substr(equals + 1));
    for (std::string item; std::getline(items, item, ';');) {
      if (!item.empty()) {
        values.push_back(item);
      }
    }
    return values;
  }
  return {};
}

}  // namespace

std::vector<InstalledApplication> ListApplications(const std::vector<std::string>& dataDirs) {
  std::vector<InstalledApplication> applications;
  std::set<std::string> seen;
  for (const std::string& dataDir : dataDirs) {
    const fs::path root = fs::path(dataDir) / "applications";
    std::vector<fs::path> files;
    std::error_code error;
    // The error code keeps a missing or unreadable directory from throwing: the walk of this
    // directory ends there, and the files found so far still count.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() == ".desktop" && it->is_regular_file(error)) {
        files.push_back(it->path());
      }
    }
    // Directory order is unspecified, so sorting makes the result repeatable. It also decides
    // between two files with one id: a/b.desktop and a-b.desktop both become "a-b.desktop", and
    // a/b.desktop, which sorts first, stands.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::string id = file.lexically_relative(root).string();
      std::replace(id.begin(), id.end(), '/', '-');
      // The id is taken before the file is read. An entry marked Hidden in an earlier directory
      // therefore masks the one of the same id in a later directory, which is how a user's folder
      // removes a system entry; a file that does not parse masks it too.
      if (!seen.insert(id).second) {
        continue;
      }
      const std::optional<std::string> text = ReadTextFile(file.string());
      if (std::optional<DesktopEntry> entry = text ? ParseDesktopEntry(*text) : std::nullopt) {
        applications.push_back({std::move(id), file.string(), std::move(*entry)});
      }
    }
  }
  return applications;
}

DesktopIconIndex ScanDesktopIcons(const std::vector<std::string>& dataDirs,
                                  const std::vector<std::string>& searchPath) {
  DesktopIconIndex index;
  const std::vector<InstalledApplication> applications = ListApplications(dataDirs);
  // One pass per kind over the same list: false takes the entries shown in menus, true those
  // marked NoDisplay.
  for (const bool helpers : {false, true}) {
    for (const InstalledApplication& application : applications) {
      const DesktopEntry& entry = application.entry;
      if (!Usable(entry) || entry.icon.empty() || entry.noDisplay != helpers) {
        continue;
      }
      // Either program may be an empty string, when TryExec is not set or Exec runs a script.
      // ResolveProgram finds nothing for it and the loop below passes over it.
      std::vector<std::string> programs{entry.tryExec};
      if (const auto arguments = SplitExec(entry.exec)) {
        programs.push_back(ExecProgram(*arguments));
      }
      for (const std::string& program : programs) {
        const std::string found = ResolveProgram(program, searchPath);
        if (found.empty()) {
          continue;
        }
        index.Add(found, entry.icon);
        if (const std::string real = RealPath(found); !real.empty()) {
          index.Add(real, entry.icon);
        }
      }
    }
  }
  return index;
}

DesktopIconIndex LoadDesktopIconIndex() {
  return ScanDesktopIcons(XdgDataDirs(), ExecutableSearchPath());
}

std::optional<std::vector<std::string>> TextEditorCommand(
    const std::string& document, const std::vector<std::string>& configDirs,
    const std::vector<std::string>& dataDirs, const std::vector<std::string>& desktops,
    const std::vector<std::string>& searchPath) {
  // The map points into the applications vector, which must stay unchanged for as long as
  // commandFor is used.
  std::map<std::string, const InstalledApplication*> byId;
  const std::vector<InstalledApplication> applications = ListApplications(dataDirs);
  for (const InstalledApplication& application : applications) {
    byId.emplace(application.id, &application);
  }
  // nullopt means that this id cannot serve, and the callers below go on to the next one. An id
  // from a list may belong to an application that is no longer installed.
  const auto commandFor = [&](const std::string& id) -> std::optional<std::vector<std::string>> {
    const auto found = byId.find(id);
    // A terminal program started on its own has no window: it would write into whatever
    // terminal started us, or into nothing, and end at once.
    if (found == byId.end() || !Usable(found->second->entry) || found->second->entry.terminal) {
      return std::nullopt;
    }
    const DesktopEntry& entry = found->second->entry;
    const std::optional<std::vector<std::string>> arguments = SplitExec(entry.exec);
    if (!arguments || arguments->empty() || ResolveProgram((*arguments)[0], searchPath).empty() ||
        (!entry.tryExec.empty() && ResolveProgram(entry.tryExec, searchPath).empty())) {
      return std::nullopt;
    }
    return ExpandExec(*arguments, entry, found->second->path, document);
  };

  // The user's choices first, then the system's, desktop-specific lists before general ones.
  std::vector<std::string> lists;
  const auto addLists = [&](const std::string& dir) {
    for (const std::string& desktop : desktops) {
      lists.push_back(dir + "/" + desktop + "-mimeapps.list");
    }
    lists.push_back(dir + "/mimeapps.list");
  };
  for (const std::string& dir : configDirs) {
    addLists(dir);
  }
  for (const std::string& dir : dataDirs) {
    addLists(dir + "/applications");
  }
  for (const std::string& list : lists) {
    const std::optional<std::string> text = ReadTextFile(list);
    if (!text) {
      continue;
    }
    // A list whose ids all fail does not end the search; the next list gets its turn.
    for (const std::string& id : KeyFileList(*text, "Default Applications", kTextMimeType)) {
      if (auto command = commandFor(id)) {
        return command;
      }
    }
  }
  // Reached only when no default yields a command. These caches name the installed handlers of a
  // type; a missing cache counts as empty text and gives no ids.
  for (const std::string& dir : dataDirs) {
    const std::optional<std::string> cache = ReadTextFile(dir + "/applications/mimeinfo.cache");
    for (const std::string& id : KeyFileList(cache.value_or(""), "MIME Cache", kTextMimeType)) {
      if (auto command = commandFor(id)) {
        return command;
      }
    }
  }
  return std::nullopt;
}

}  // namespace kalvoran
