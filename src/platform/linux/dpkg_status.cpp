#include "platform/linux/dpkg_status.h"

#include "platform/linux/text_fields.h"

namespace kalvoran {
namespace {

bool FieldNameIs(std::string_view name, std::string_view wanted) {
  if (name.size() != wanted.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(name[i]) != lower(wanted[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string MaintainerName(std::string_view maintainer) {
  std::string_view name = maintainer;
  const std::size_t address = name.find('<');
  if (address != std::string_view::npos) {
    name = name.substr(0, address);
  }
  name = TrimBlanks(name);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = TrimBlanks(name.substr(1, name.size() - 2));
  }
  return std::string(name);
}

std::vector<DpkgPackage> ParseDpkgStatus(std::string_view text) {
  std::vector<DpkgPackage> packages;
  DpkgPackage current;
  bool inRecord = false;
  const auto finish = [&] {
    if (inRecord && !current.name.empty()) {
      packages.push_back(std::move(current));
    }
    current = DpkgPackage();
    inRecord = false;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (TrimBlanks(line).empty()) {
      finish();
      continue;
    }
    inRecord = true;
    // Continuation lines (long descriptions) start with white space.
    if (line.front() == ' ' || line.front() == '\t') {
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    const std::string_view field = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (FieldNameIs(field, "Package")) {
      current.name = std::string(value);
    } else if (FieldNameIs(field, "Architecture")) {
      current.architecture = std::string(value);
    } else if (FieldNameIs(field, "Maintainer")) {
      current.maintainerName = MaintainerName(value);
    } else if (FieldNameIs(field, "Description")) {
      current.summary = std::string(value);
    }
  }
  finish();
  return packages;
}

std::vector<DpkgDiversion> ParseDpkgDiversions(std::string_view text) {
  std::vector<DpkgDiversion> diversions;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  for (std::size_t i = 0; i + 3 <= lines.size(); i += 3) {
    if (lines[i].starts_with('/') && lines[i + 1].starts_with('/') && !lines[i + 2].empty()) {
      diversions.push_back(
          {std::string(lines[i]), std::string(lines[i + 1]), std::string(lines[i + 2])});
    }
  }
  return diversions;
}

}  // namespace kalvoran
