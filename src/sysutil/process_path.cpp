/*
 * Cuts after the last slash: "/usr/bin/" is found with an empty name.
 */
#include "sysutil/process_path.h"

namespace kalvoran {

FileNameFromPath GetFileNameFromPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {};
  }
  return {true, std::string(path.substr(slash + 1))};
}

}  // namespace kalvoran
