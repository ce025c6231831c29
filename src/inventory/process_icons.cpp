/*
 * Picks the icon for a process row from an index keyed by program path. ProcessIconFor checks the
 * shown name first, then the length of the path, and asks the index last, so a service host gets
 * nullopt even when an icon is recorded for its path. Names are compared without regard to ASCII
 * case, paths exactly.
 */
#include "inventory/process_icons.h"

#include <algorithm>
#include <string_view>

#include "inventory/process_columns.h"

namespace kalvoran {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Generic host processes: their program's icon would say nothing about what they run.
bool IsServiceHost(std::string_view name) {
  return EqualsIgnoringCase(name, "svchost.exe") || EqualsIgnoringCase(name, "dllhost.exe");
}

}  // namespace

void DesktopIconIndex::Add(const std::string& programPath, const std::string& icon) {
  iconByProgram_.try_emplace(programPath, icon);
}

std::optional<std::string> DesktopIconIndex::IconFor(const std::string& programPath) const {
  const auto found = iconByProgram_.find(programPath);
  if (found == iconByProgram_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::string> ProcessIconFor(const ProcessFacts& process,
                                          const DesktopIconIndex& index) {
  if (IsServiceHost(ShownProcessName(process))) {
    return std::nullopt;
  }
  const std::string& path = process.path;
  // Turns away an empty path and a single character such as "/".
  if (path.size() < 2) {
    return std::nullopt;
  }
  return index.IconFor(path);
}

}  // namespace kalvoran
