/*
 * Copies unreserved bytes and slashes, and writes any other byte as '%' and two hex digits.
 */
#include "sysutil/file_uri.h"

namespace kalvoran {

std::string FileUriFromPath(std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    // Unsigned, so a byte such as 0xE9 indexes kHex with 14 and 9, giving "%E9".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~' || byte == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

}  // namespace kalvoran
