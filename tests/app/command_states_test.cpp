#include "app/command_states.h"

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

TEST(CommandStatesTest, EverythingIsOffWhileAListIsRebuilt) {
  EXPECT_EQ(BusyCommandStates(), CommandStates{});
}

TEST(CommandStatesTest, AfterARefreshScanOnlineWaitsForASelectionAndExportForRows) {
  const CommandStates withRows = CommandStatesAfterRefresh(3);
  EXPECT_TRUE(withRows.refresh && withRows.kill && withRows.portSearch && withRows.showNetworkOnly);
  EXPECT_FALSE(withRows.scanOnline);
  EXPECT_TRUE(withRows.exportReport);
  EXPECT_FALSE(CommandStatesAfterRefresh(0).exportReport);
  EXPECT_TRUE(CommandStatesAfterRefresh(0).kill);
}

TEST(CommandStatesTest, APortSearchWithoutResultLeavesOnlyWhatStartsANewList) {
  CommandStates none;
  none.refresh = true;
  none.portSearch = true;
  none.showNetworkOnly = true;
  EXPECT_EQ(CommandStatesAfterPortSearch(0), none);
  const CommandStates found = CommandStatesAfterPortSearch(1);
  EXPECT_TRUE(found.exportReport && found.kill && found.scanOnline && found.refresh &&
              found.portSearch && found.showNetworkOnly);
}

TEST(CommandStatesTest, SelectionDrivesKillAndScanOnlineOnly) {
  const CommandStates after = CommandStatesAfterRefresh(2);
  const CommandStates withPath = CommandStatesAfterSelection(after, true, "/usr/bin/ssh");
  EXPECT_TRUE(withPath.kill);
  EXPECT_TRUE(withPath.scanOnline);
  EXPECT_EQ(withPath.exportReport, after.exportReport);
  EXPECT_FALSE(CommandStatesAfterSelection(after, true, "").scanOnline);
  const CommandStates lost = CommandStatesAfterSelection(withPath, false, "/usr/bin/ssh");
  EXPECT_FALSE(lost.kill);
  EXPECT_FALSE(lost.scanOnline);
  EXPECT_TRUE(lost.refresh);
}

}  // namespace
}  // namespace kalvoran
