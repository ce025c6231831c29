#pragma once

#include <string>
#include <string_view>

namespace kalvoran {

// The file: URI of an absolute path. Every byte outside the URI's unreserved characters is
// percent-encoded, so any path (spaces, newlines, bytes that are no UTF-8) survives the trip
// through a URI exactly.
std::string FileUriFromPath(std::string_view path);

}  // namespace kalvoran
