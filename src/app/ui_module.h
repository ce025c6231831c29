#pragma once

#include <string>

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

}  // namespace kalvoran
