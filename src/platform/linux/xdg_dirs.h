#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kalvoran {

// Reads one environment variable; tests give a fixed environment instead of the process's own.
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> ProcessEnvironment(const char* name);

// The desktop's data directories, most important first: the user's own, then the system's.
std::vector<std::string> XdgDataDirs(const Environment& env = ProcessEnvironment);
// The desktop's configuration directories, most important first.
std::vector<std::string> XdgConfigDirs(const Environment& env = ProcessEnvironment);
// Kalvoran's cache directory for the user `euid`; empty when there is none. Root takes it from
// the environment only where no one but root can change the folders on the way (a root started
// from a user's shell may still have that user's HOME), else from root's own home; an ordinary
// user's comes from the environment alone, empty when it names no home.
std::string KalvoranCacheDir(const Environment& env = ProcessEnvironment, uid_t euid = ::geteuid());
// The directories PATH names, in order.
std::vector<std::string> ExecutableSearchPath(const Environment& env = ProcessEnvironment);
// The names in XDG_CURRENT_DESKTOP, lower case, in order.
std::vector<std::string> CurrentDesktops(const Environment& env = ProcessEnvironment);

}  // namespace kalvoran
