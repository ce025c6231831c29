#include "app/command_states.h"

#include <gtest/gtest.h>

#include <string>

#include "expected_command_states.h"

namespace kalvoran::testing {
namespace {

TEST(CommandStatesTest, EachStepLeavesTheCommandsInTheirWrittenOutStates) {
  struct Case {
    std::string step;
    CommandStates got;
    CommandStates expected;
  };
  const Case cases[] = {
      {"busy", BusyCommandStates(), kBusyStates},
      {"refreshed, 3 rows", CommandStatesAfterRefresh(3), kRefreshedStates},
      {"refreshed, no rows", CommandStatesAfterRefresh(0), kRefreshedEmptyStates},
      {"searched, 1 row", CommandStatesAfterPortSearch(1), kSearchFoundStates},
      {"searched, no rows", CommandStatesAfterPortSearch(0), kSearchFoundNothingStates},
      {"picked a row with a file",
       CommandStatesAfterSelection(kRefreshedStates, true, "/usr/bin/ssh"), kRowWithFileStates},
      {"picked a row without a file", CommandStatesAfterSelection(kRefreshedStates, true, ""),
       kRowWithoutFileStates},
      {"lost the row", CommandStatesAfterSelection(kRowWithFileStates, false, "/usr/bin/ssh"),
       kNoRowStates},
      // A selection moves only Kill and Scan Online: Export stays off on an empty list.
      {"picked a row, nothing to export",
       CommandStatesAfterSelection(kRefreshedEmptyStates, true, "/usr/bin/ssh"),
       {false, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.step;
  }
}

}  // namespace
}  // namespace kalvoran::testing
