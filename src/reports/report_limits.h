#pragma once

#include <cstddef>
#include <string_view>

namespace kalvoran {

// Longest texts the reports take from the lists, in bytes; reports made by every version of
// the program hold the same texts.
inline constexpr std::size_t kMaxCellBytes = 999;
inline constexpr std::size_t kMaxSelectedNameBytes = 511;
inline constexpr std::size_t kMaxSearchNameBytes = 259;

// The mark that follows the name of a 32-bit process on a 64-bit system.
inline constexpr std::string_view kThirtyTwoBitMark = " *32";

}  // namespace kalvoran
