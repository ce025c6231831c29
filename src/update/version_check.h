#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"

namespace kalvoran {

inline constexpr std::chrono::seconds kVersionConnectTimeout{30};
inline constexpr std::chrono::seconds kVersionStallTime{30};
inline constexpr long kVersionMaxRedirects = 3;

// Where the version document is published, and how long a server that does not answer may
// hold the check: the connection must be made within connectTimeout, and a transfer that stays
// below one byte per second for stallTime ends.
struct VersionServer {
  std::string host{kMakerHost};
  std::uint16_t port = 80;
  std::chrono::milliseconds connectTimeout{kVersionConnectTimeout};
  std::chrono::seconds stallTime{kVersionStallTime};
};

inline constexpr std::size_t kVersionDataMax = 200000;
inline constexpr std::string_view kVersionDocumentPath = "/product_versions.xml";
inline constexpr std::string_view kVersionCheckUserAgent = "Software Verion Checker";

// The version document: a plain HTTP GET that bypasses caches, whatever the status code,
// following at most kVersionMaxRedirects redirects (to HTTP or HTTPS). The body is kept up to
// kVersionDataMax bytes: the piece of it that would pass that size, and all after it, are
// dropped. Empty when nothing could be fetched.
std::string GetVersionDataFromServer(const VersionServer& server);

// The version the document publishes for this product, when it differs from ours: the text
// between the first "<version>" after the product's name and "</ve", if that closing tag
// begins within 12 characters. The document ends at its first zero byte.
std::optional<std::string> FindNewVersion(std::string_view document,
                                          std::string_view currentVersion = kCurrentVersion);

// Asks the server whether another version of the program is published.
std::optional<std::string> CheckForUpdates(const VersionServer& server = {});

}  // namespace kalvoran
