/*
 * Checks which commands are enabled for a given window state. Each case pairs a WindowState, built
 * by a helper or adjusted by hand, with a set of states written out as constants, and one loop
 * compares them with what CommandStatesFor returns. No window is needed, since the function takes
 * the state as a plain value.
 */
#include "app/command_states.h"

#include <gtest/gtest.h>

#include <string>

#include "expected_command_states.h"

namespace kalvoran::testing {
namespace {

using Activity = WindowState::Activity;
using RowPick = WindowState::RowPick;
using ConnectionPick = WindowState::ConnectionPick;

// Builds an idle window; the connection pick keeps its default, so cases about connections set it
// afterwards.
WindowState Listed(ListRequest::Kind kind, int rows, RowPick pick = RowPick::kAsListed) {
  WindowState state;
  state.activity = Activity::kIdle;
  state.list.kind = kind;
  state.listedRows = rows;
  state.rowPick = pick;
  return state;
}

TEST(CommandStatesTest, EachStateGivesTheCommandsTheirWrittenOutStates) {
  constexpr auto kRefresh = ListRequest::Kind::kRefresh;
  constexpr auto kSearch = ListRequest::Kind::kPortSearch;
  // Rows, a picked file and an open connection would each speak for enabling something, so the
  // all-off result shows that listing overrides them.
  WindowState listing = Listed(kSearch, 3, RowPick::kWithFile);
  listing.activity = Activity::kListing;
  listing.connectionPick = ConnectionPick::kOpen;
  WindowState connectionOpen = Listed(kRefresh, 3);
  connectionOpen.connectionPick = ConnectionPick::kOpen;
  WindowState connectionGone = Listed(kRefresh, 3);
  connectionGone.connectionPick = ConnectionPick::kUnavailable;
  // Only Close Connection differs from the refreshed states, so the case also shows that an open
  // connection changes no other command.
  CommandStates refreshedWithClose = kRefreshedStates;
  refreshedWithClose.closeConnection = true;

  struct Case {
    std::string step;
    WindowState state;
    CommandStates expected;
  };
  // With the default pick, Scan Online is on after a search that found a row but off after a
  // refresh with rows.
  const Case cases[] = {
      {"busy, whatever was picked", listing, kBusyStates},
      {"refreshed, 3 rows", Listed(kRefresh, 3), kRefreshedStates},
      {"refreshed, no rows", Listed(kRefresh, 0), kRefreshedEmptyStates},
      {"searched, 1 row", Listed(kSearch, 1), kSearchFoundStates},
      {"searched, no rows", Listed(kSearch, 0), kSearchFoundNothingStates},
      {"picked a row with a file", Listed(kRefresh, 3, RowPick::kWithFile), kRowWithFileStates},
      {"picked a row without a file", Listed(kRefresh, 3, RowPick::kWithoutFile),
       kRowWithoutFileStates},
      {"lost the row", Listed(kSearch, 3, RowPick::kNone), kNoRowStates},
      // A picked row moves only Kill and Scan Online: Export stays off on an empty list.
      {"picked a row, nothing to export",
       Listed(kRefresh, 0, RowPick::kWithFile),
       {false, true, true, true, true, true}},
      {"an open connection picked", connectionOpen, refreshedWithClose},
      {"a closed connection picked", connectionGone, kRefreshedStates},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the step's text tells which one
  // failed.
  for (const Case& c : cases) {
    EXPECT_EQ(CommandStatesFor(c.state), c.expected) << c.step;
  }
}

}  // namespace
}  // namespace kalvoran::testing
