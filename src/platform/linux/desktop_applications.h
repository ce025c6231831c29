#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inventory/process_icons.h"
#include "platform/linux/desktop_entry.h"

namespace kalvoran {

struct InstalledApplication {
  std::string id;    // the desktop file id: applications/a/b.desktop is "a-b.desktop"
  std::string path;  // the file it was read from
  DesktopEntry entry;
};

// The application entries under the applications/ folder of each data directory. Where several
// directories hold the same id, the first directory's entry stands; the rest keep their order.
std::vector<InstalledApplication> ListApplications(const std::vector<std::string>& dataDirs);

// Program path -> icon of every application entry whose program can be found: its Exec and
// TryExec programs, both as found and with links resolved (a running program shows the final
// path). Entries shown in menus come before hidden helpers; an entry whose Exec runs a script
// or a command text names the interpreter, not itself, and is left out for it.
DesktopIconIndex ScanDesktopIcons(const std::vector<std::string>& dataDirs,
                                  const std::vector<std::string>& searchPath);
// The index for this desktop, from the environment's data directories and PATH.
DesktopIconIndex LoadDesktopIconIndex();

// The command that opens a document in the desktop's default application for text/plain
// (mimeapps.list, then the installed handlers), or nullopt when there is none. Programs that
// need a terminal are passed over.
std::optional<std::vector<std::string>> TextEditorCommand(
    const std::string& document, const std::vector<std::string>& configDirs,
    const std::vector<std::string>& dataDirs, const std::vector<std::string>& desktops,
    const std::vector<std::string>& searchPath);

}  // namespace kalvoran
