#pragma once

#include <ostream>

#include "app/command_states.h"

namespace kalvoran {

// Failures name the commands that are on.
inline void PrintTo(const CommandStates& states, std::ostream* out) {
  *out << "{" << (states.exportReport ? " export" : "") << (states.refresh ? " refresh" : "")
       << (states.kill ? " kill" : "") << (states.scanOnline ? " scan" : "")
       << (states.portSearch ? " search" : "") << (states.showNetworkOnly ? " filter" : "")
       << (states.closeConnection ? " close" : "") << " }";
}

}  // namespace kalvoran

namespace kalvoran::testing {

// The states the window's commands should be in, written out by hand so that a test compares
// the window with these values, never with what the code under test computes.
//
// Close Connection stays off in each: it follows the connection row the user right-clicked.
//                                             export refresh kill   scan   search filter
inline constexpr CommandStates kBusyStates{false, false, false, false, false, false};
// After a refresh with rows: Scan Online waits for the user to pick a row.
inline constexpr CommandStates kRefreshedStates{true, true, true, false, true, true};
// After a refresh that found nothing: nothing to export.
inline constexpr CommandStates kRefreshedEmptyStates{false, true, true, false, true, true};
inline constexpr CommandStates kSearchFoundStates{true, true, true, true, true, true};
// A port search without a result leaves only what starts a new list.
inline constexpr CommandStates kSearchFoundNothingStates{false, true, false, false, true, true};
// A refreshed list with a row picked that has a file to look up.
inline constexpr CommandStates kRowWithFileStates{true, true, true, true, true, true};
// The same list with a picked row that has no file, or with no row picked.
inline constexpr CommandStates kRowWithoutFileStates{true, true, true, false, true, true};
inline constexpr CommandStates kNoRowStates{true, true, false, false, true, true};

}  // namespace kalvoran::testing
