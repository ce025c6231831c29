#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tables/process_facts.h"

namespace kalvoran {

// Which icon the desktop shows for a program: built once at start from the desktop's
// application entries, then only read (from any thread).
class DesktopIconIndex {
 public:
  // Records the icon (a theme icon name or an image file's path) of a program path. The first
  // icon recorded for a path stays.
  void Add(const std::string& programPath, const std::string& icon);
  std::optional<std::string> IconFor(const std::string& programPath) const;
  std::size_t Size() const { return iconByProgram_.size(); }

 private:
  std::unordered_map<std::string, std::string> iconByProgram_;
};

// The icon of a process table row: nullopt means the default process icon. Service host rows
// and rows without a usable path always take the default; others take their program's icon
// when the desktop knows one.
std::optional<std::string> ProcessIconFor(const ProcessFacts& process,
                                          const DesktopIconIndex& index);

}  // namespace kalvoran
