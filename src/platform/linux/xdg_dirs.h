#pragma once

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
// Kalvoran's cache directory; empty when the environment names no home.
std::string KalvoranCacheDir(const Environment& env = ProcessEnvironment);
// The directories PATH names, in order.
std::vector<std::string> ExecutableSearchPath(const Environment& env = ProcessEnvironment);
// The names in XDG_CURRENT_DESKTOP, lower case, in order.
std::vector<std::string> CurrentDesktops(const Environment& env = ProcessEnvironment);

}  // namespace kalvoran
