#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The window and the artwork live in a module that the program loads only when it needs them,
// so that a headless report pays neither the time nor the memory of the graphical libraries.
namespace kalvoran {

inline constexpr const char* kUiModuleFile = "libkalvoran_ui.so";
inline constexpr const char* kRunWindowSymbol = "KalvoranRunWindow";
inline constexpr const char* kDrawBannerSymbol = "KalvoranDrawBanner";

// Runs the window; returns the program's exit code.
using RunWindowEntry = int (*)(int argc, char** argv);
// Draws the report banner as a 32-bit bitmap; false when the artwork cannot be drawn.
using DrawBannerEntry = bool (*)(std::string* dib);

// The module file the program loads. An installed program keeps its module in a private folder
// under the libraries (installedFolder, relative to the program's folder); in the build tree the
// module lies beside the program. isFile says whether a path names an existing file. When the
// program's folder is unknown, the bare file name leaves the search to the dynamic loader.
inline std::string UiModulePath(const std::string& programFolder, std::string_view installedFolder,
                                const std::function<bool(const std::string&)>& isFile) {
  if (programFolder.empty()) {
    return kUiModuleFile;
  }
  const std::string installed =
      (std::filesystem::path(programFolder) / installedFolder / kUiModuleFile)
          .lexically_normal()
          .string();
  return isFile(installed) ? installed : programFolder + kUiModuleFile;
}

}  // namespace kalvoran
