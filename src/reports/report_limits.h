#pragma once

#include <cstddef>

namespace kalvoran {

// Longest texts the reports take from the lists, in bytes; reports made by every version of
// the program hold the same texts.
inline constexpr std::size_t kMaxCellBytes = 999;
inline constexpr std::size_t kMaxSelectedNameBytes = 511;
inline constexpr std::size_t kMaxSearchNameBytes = 259;

}  // namespace kalvoran
