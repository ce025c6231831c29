#include "platform/linux/systemd_unit.h"

#include <cctype>
#include <vector>

namespace kalvoran {
namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool IsUnit(std::string_view part) {
  return EndsWith(part, ".service") || EndsWith(part, ".scope");
}

// The path of the hierarchy the service manager keeps: the unified one when it is in use (its
// path is more than "/"), else the manager's own named hierarchy of a hybrid system.
std::optional<std::string_view> ManagerPath(std::string_view cgroupText) {
  std::optional<std::string_view> named;
  std::optional<std::string_view> unified;
  while (!cgroupText.empty()) {
    const std::size_t end = std::min(cgroupText.find('\n'), cgroupText.size());
    const std::string_view line = cgroupText.substr(0, end);
    cgroupText.remove_prefix(std::min(end + 1, cgroupText.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty() && path != "/") {
      unified = path;
    } else if (controllers == "name=systemd") {
      named = path;
    }
  }
  return unified ? unified : named;
}

// Unit names write a '-' that belongs to a name as "\x2d" (and any other byte the same way).
std::string Unescaped(std::string_view text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[at + 2])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(text[at + 3])) != 0) {
      plain += static_cast<char>(std::stoi(std::string(text.substr(at + 2, 2)), nullptr, 16));
      at += 3;
    } else {
      plain += text[at];
    }
  }
  return plain;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(at + 1);
  }
}

// The app a unit was started for, by the names desktops give such units:
// app[-LAUNCHER]-APPID-RANDOM.scope, app[-LAUNCHER]-APPID[@RANDOM].service, and the packaged
// apps' snap.NAME.APP….scope/service.
std::optional<std::string> AppOfUnit(std::string_view unit) {
  const bool scope = EndsWith(unit, ".scope");
  unit.remove_suffix(scope ? 6 : 8);
  if (unit.starts_with("snap.")) {
    const std::vector<std::string_view> parts = Split(unit.substr(5), '.');
    return parts.front().empty() ? std::nullopt : std::optional<std::string>(parts.front());
  }
  if (!unit.starts_with("app-")) {
    return std::nullopt;
  }
  if (!scope) {
    unit = unit.substr(0, unit.find('@'));
  }
  std::vector<std::string_view> parts = Split(unit.substr(4), '-');
  if (scope) {
    if (parts.size() < 2) {
      return std::nullopt;
    }
    parts.pop_back();
  }
  if (parts.empty() || parts.size() > 2 || parts.back().empty()) {
    return std::nullopt;
  }
  return Unescaped(parts.back());
}

}  // namespace

std::optional<std::string> UnitFromCgroup(std::string_view cgroupText) {
  const std::optional<std::string_view> path = ManagerPath(cgroupText);
  if (!path) {
    return std::nullopt;
  }
  // The first unit below the slices is the system's; a user's manager (user@UID.service) runs
  // units of its own below it, and the first of those (its own init.scope aside) is what the
  // user knows.
  std::optional<std::string_view> unit;
  for (const std::string_view part : Split(*path, '/')) {
    if (!IsUnit(part)) {
      continue;
    }
    if (!unit || (unit->starts_with("user@") && part != "init.scope")) {
      unit = part;
    }
  }
  if (!unit) {
    return std::nullopt;
  }
  if (auto app = AppOfUnit(*unit)) {
    return app;
  }
  return std::string(*unit);
}

}  // namespace kalvoran
