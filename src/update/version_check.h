#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"

namespace kalvoran {

// Where the version document is published.
struct VersionServer {
  std::string host{kMakerHost};
  std::uint16_t port = 80;
};

inline constexpr std::size_t kVersionDataMax = 200000;
inline constexpr std::string_view kVersionDocumentPath = "/product_versions.xml";
inline constexpr std::string_view kVersionCheckUserAgent = "Software Verion Checker";

// The version document: a plain HTTP GET that bypasses caches, whatever the status code. The
// body is kept up to kVersionDataMax bytes: the piece of it that would pass that size, and all
// after it, are dropped. Empty when nothing could be fetched.
std::string GetVersionDataFromServer(const VersionServer& server);

// The version the document publishes for this product, when it differs from ours: the text
// between the first "<version>" after the product's name and "</ve", if that closing tag
// begins within 12 characters. The document ends at its first zero byte.
std::optional<std::string> FindNewVersion(std::string_view document,
                                          std::string_view currentVersion = kCurrentVersion);

// Asks the server whether another version of the program is published.
std::optional<std::string> CheckForUpdates(const VersionServer& server = {});

}  // namespace kalvoran
