#pragma once

#include <string>
#include <string_view>

namespace kalvoran {

struct FileNameFromPath {
  bool found = false;  // the path holds a separator
  std::string name;    // the text after the last separator; empty when there is none
};

// The file name of a path: the text after its last '/'. A path ending in '/' gives an empty name
// that was found; a text without any '/' gives nothing. Bytes are kept as they are.
FileNameFromPath GetFileNameFromPath(std::string_view path);

}  // namespace kalvoran
