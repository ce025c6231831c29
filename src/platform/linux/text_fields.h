#pragma once

#include <string_view>

namespace kalvoran {

// The text without the blanks, tabs and carriage returns around it: how the line-based files
// we read (dpkg's status, desktop entries) pad their fields.
std::string_view TrimBlanks(std::string_view text);

}  // namespace kalvoran
