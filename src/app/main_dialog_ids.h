#pragma once

namespace kalvoran {

// The numbers the main window's links report themselves by when clicked.
inline constexpr int IDC_STATIC_HELP = 1024;
inline constexpr int IDC_STATIC_ABOUT = 1025;
inline constexpr int IDC_STATIC_NEW_VERSION = 1031;

}  // namespace kalvoran
