#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvoran {

// One package record of the dpkg status database, reduced to what the process table shows.
struct DpkgPackage {
  std::string name;
  std::string architecture;
  std::string maintainerName;  // the Maintainer field without its e-mail address
  std::string summary;         // the first line of the Description field
  friend bool operator==(const DpkgPackage&, const DpkgPackage&) = default;
};

// Parses the records of a status file (or of a pending update of it) in their order; nullopt
// when it holds more than maxPackages, found without keeping the excess.
std::optional<std::vector<DpkgPackage>> ParseDpkgStatus(std::string_view text,
                                                        std::size_t maxPackages);

// One entry of dpkg's diversions file: the file a package ships as `from` is installed as `to`,
// and `from` is left to the diverting package (":" for a diversion the administrator made).
struct DpkgDiversion {
  std::string from;
  std::string to;
  std::string package;
  friend bool operator==(const DpkgDiversion&, const DpkgDiversion&) = default;
};

// Parses the diversions file: three lines per diversion. Entries whose paths are not absolute,
// and an incomplete last entry, are left out.
std::vector<DpkgDiversion> ParseDpkgDiversions(std::string_view text);

// "Jane Doe <jane@example.org>" -> "Jane Doe"; quotes around the name go as well.
std::string MaintainerName(std::string_view maintainer);

}  // namespace kalvoran
