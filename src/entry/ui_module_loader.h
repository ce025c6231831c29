#pragma once

#include <string>

namespace kalvoran {

// Runs the window from the user-interface module next to the program; when the module cannot
// be loaded, says why on standard error and returns 1.
int RunWindowFromUiModule(int argc, char** argv);

// The report banner drawn by the user-interface module; empty when it cannot be drawn.
std::string DrawBannerFromUiModule();

}  // namespace kalvoran
