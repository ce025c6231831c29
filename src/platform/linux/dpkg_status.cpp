/*
 * Turns the text of dpkg's status and diversions files, already in memory, into records. Both
 * parsers take lines off the front of their view with NextLine until it is empty. Lines and
 * entries that don't fit are skipped without a report; only too many packages makes a parse fail.
 */
#include "platform/linux/dpkg_status.h"

#include "platform/linux/text_fields.h"

namespace kalvoran {
namespace {

bool FieldNameIs(std::string_view name, std::string_view wanted) {
  if (name.size() != wanted.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Folds ASCII letters only, so the program's locale has no influence on the match.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(name[i]) != lower(wanted[i])) {
      return false;
    }
  }
  return true;
}

// The text up to the next line break, which is taken off the text with it.
std::string_view NextLine(std::string_view& text) {
  // Without a line break the whole rest is the line and the text becomes empty, which ends the
  // callers' loops. The result points into the caller's buffer and copies nothing.
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

}  // namespace

std::string MaintainerName(std::string_view maintainer) {
  std::string_view name = maintainer;
  const std::size_t address = name.find('<');
  if (address != std::string_view::npos) {
    name = name.substr(0, address);
  }
  name = TrimBlanks(name);
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = TrimBlanks(name.substr(1, name.size() - 2));
  }
  return std::string(name);
}

std::optional<std::vector<DpkgPackage>> ParseDpkgStatus(std::string_view text,
                                                        std::size_t maxPackages) {
  std::vector<DpkgPackage> packages;
  DpkgPackage current;
  bool inRecord = false;
  // Drops a record without a name and starts afresh, so several blank lines in a row do no harm.
  const auto finish = [&] {
    if (inRecord && !current.name.empty()) {
      packages.push_back(std::move(current));
    }
    current = DpkgPackage();
    inRecord = false;
  };
  while (!text.empty()) {
    const std::string_view line = NextLine(text);
    if (TrimBlanks(line).empty()) {
      finish();
      // Checked as each record closes, so at most maxPackages + 1 records are ever held.
      if (packages.size() > maxPackages) {
        return std::nullopt;
      }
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
  // The last record need not be followed by a blank line.
  finish();
  if (packages.size() > maxPackages) {
    return std::nullopt;
  }
  return packages;
}

std::vector<DpkgDiversion> ParseDpkgDiversions(std::string_view text) {
  std::vector<DpkgDiversion> diversions;
  while (!text.empty()) {
    const std::string_view from = NextLine(text);
    if (text.empty()) {
      break;
    }
    const std::string_view to = NextLine(text);
    if (text.empty()) {
      break;
    }
    const std::string_view package = NextLine(text);
    // All three lines are consumed by now, so a rejected entry leaves the next one aligned.
    if (from.starts_with('/') && to.starts_with('/') && !package.empty()) {
      diversions.push_back({std::string(from), std::string(to), std::string(package)});
    }
  }
  return diversions;
}

}  // namespace kalvoran
