/*
 * Pins the main window's layout to exact pixels, calling the layout functions directly with sizes
 * and measures instead of opening a window. Most cases take their button sizes from the dialog
 * template through one helper and then vary the window's width or a single measure. Banner height
 * drives the vertical positions, so several expectations start from it. The widths tested lie on
 * both sides of the points where a rule changes.
 */
#include "app/main_layout.h"

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

// Sets only these two button sizes; the other measures keep their defaults, and tests that need
// them assign them.
LayoutMeasures TemplateMeasures() {
  LayoutMeasures measures;
  measures.refreshButton = {MainTemplateRect(MainControl::kRefreshButton).width,
                            MainTemplateRect(MainControl::kRefreshButton).height};
  measures.scanOnlineButton = {MainTemplateRect(MainControl::kScanOnlineButton).width,
                               MainTemplateRect(MainControl::kScanOnlineButton).height};
  return measures;
}

TEST(MainLayoutTest, DialogUnitsScaleByOneAndAHalfAcrossAndOneSixFiveEighthsDown) {
  EXPECT_EQ(DialogUnitsToPixels(0, 0, 60, 18), (PixelRect{0, 0, 90, 29}));
  EXPECT_EQ(DialogUnitsToPixels(9, 99, 629, 185), (PixelRect{14, 161, 944, 301}));
  EXPECT_EQ(MainTemplateClientSize(), (PixelSize{971, 697}));
}

TEST(MainLayoutTest, BannerChoiceFollowsTheNearerBitmapWidth) {
  struct Case {
    int width;
    bool big;
  };
  // 1285 is the last width with the small banner and 1286 the first with the big one; 1285 lies
  // midway between 970 and 1600, so a tie stays small.
  for (const Case c : {Case{600, false}, Case{970, false}, Case{971, false}, Case{1285, false},
                       Case{1286, true}, Case{1599, true}, Case{1600, true}, Case{2560, true}}) {
    EXPECT_EQ(UseBigBanner(c.width), c.big) << c.width;
    const MainLayout layout = ComputeMainLayout(c.width, 1000, TemplateMeasures());
    EXPECT_EQ(layout.bigBanner, c.big) << c.width;
    const MainControl shown = c.big ? MainControl::kBigBanner : MainControl::kSmallBanner;
    const MainControl hidden = c.big ? MainControl::kSmallBanner : MainControl::kBigBanner;
    // Exactly one of the two banners may be placed, and it fills the banner area.
    EXPECT_TRUE(layout.At(shown).placed);
    EXPECT_FALSE(layout.At(hidden).placed);
    EXPECT_EQ(layout.At(shown).size, layout.bannerSize);
  }
}

// The figures fit a 970 by 110 bitmap: 1920 * 110 / 970 = 217.7 is cut to 217, and 1285 gives
// 145.7, cut to 145.
TEST(MainLayoutTest, BannerHeightKeepsTheSmallBitmapsProportionsWithTheFractionDropped) {
  EXPECT_EQ(BannerHeight(1920, kSmallBannerBitmapSize), 217);
  EXPECT_EQ(BannerHeight(970, kSmallBannerBitmapSize), 110);
  EXPECT_EQ(BannerHeight(1285, kSmallBannerBitmapSize), 145);
  // An empty bitmap size gives height 0 rather than a division by its zero width.
  EXPECT_EQ(BannerHeight(1920, PixelSize{0, 0}), 0);
}

// Above the floor the column is the window's width less 723: 1124 gives 401 and 1920 gives 1197,
// while 971 would give 248 and is raised to 400.
TEST(MainLayoutTest, PathColumnTakesTheRestButNeverLessThan400) {
  EXPECT_EQ(ProcessPathColumnWidth(971), 400);
  EXPECT_EQ(ProcessPathColumnWidth(1123), 400);
  EXPECT_EQ(ProcessPathColumnWidth(1124), 401);
  EXPECT_EQ(ComputeMainLayout(1920, 1080, TemplateMeasures()).processPathColumnWidth, 1197);
}

TEST(MainLayoutTest, EveryControlFollowsTheBannerAndTheWindowEdges) {
  const LayoutMeasures measures = TemplateMeasures();
  const MainLayout layout = ComputeMainLayout(1920, 1040, measures);
  // The banner's height at width 1920. From it, top = 217 + 20 + 29 = 266 and listHeight = 1040 -
  // 58 - 266 - 175 = 541, so the process list ends at 807, the labels stand at 819 and the lower
  // lists at 837.
  const int d = 217;
  const int top = d + 20 + 29;
  const int listHeight = 1040 - 2 * 29 - top - 175;
  struct Expected {
    MainControl control;
    int x, y;
  };
  for (const Expected e : {
           Expected{MainControl::kAboutLink, 1870, d - 16},
           Expected{MainControl::kHelpLink, 1785, d - 16},
           Expected{MainControl::kNewVersionLink, 10, d - 16},
           Expected{MainControl::kRefreshButton, 10, d + 11},
           Expected{MainControl::kSeparatorLine, 115, d + 13},
           Expected{MainControl::kPortEdit, 130, d + 14},
           Expected{MainControl::kPortSearchButton, 230, d + 11},
           Expected{MainControl::kShowNetProcessLabel, 1766, d + 25},
           Expected{MainControl::kShowNetProcessCheck, 1746, d + 23},
           Expected{MainControl::kProcessList, 10, top},
           Expected{MainControl::kPortsLabel, 10, top + listHeight + 12},
           Expected{MainControl::kPortsList, 10, top + listHeight + 30},
           Expected{MainControl::kConnectionsLabel, 330, top + listHeight + 12},
           Expected{MainControl::kConnectionsList, 330, top + listHeight + 30},
           Expected{MainControl::kExportButton, 1820, 1000},
           Expected{MainControl::kScanOnlineButton, 1705, 1000},
           Expected{MainControl::kKillButton, 1595, 1000},
       }) {
    const ControlPlacement& placement = layout.At(e.control);
    // The control's number is printed to tell which entry of the table failed.
    EXPECT_TRUE(placement.placed) << static_cast<int>(e.control);
    EXPECT_EQ(placement.x, e.x) << static_cast<int>(e.control);
    EXPECT_EQ(placement.y, e.y) << static_cast<int>(e.control);
  }
  // Both widths leave 10 pixels at the right edge: 10 + 1900 and 330 + 1580 are each 1910.
  EXPECT_EQ(layout.At(MainControl::kProcessList).size, (PixelSize{1900, listHeight}));
  EXPECT_EQ(layout.At(MainControl::kConnectionsList).size, (PixelSize{1580, 150}));
  // The ports list and the buttons keep their own sizes.
  EXPECT_FALSE(layout.At(MainControl::kPortsList).resized);
  EXPECT_FALSE(layout.At(MainControl::kExportButton).resized);
}

TEST(MainLayoutTest, AWideFilterCaptionMovesLeftWithItsBox) {
  LayoutMeasures measures = TemplateMeasures();
  // At 148 the caption ends at 1766 + 148 = 1914, 6 pixels from the edge, and need not move. At
  // 180 it has to start at 1734 to keep that gap, and the box stays 20 pixels to its left.
  measures.showNetProcessLabelWidth = 148;
  EXPECT_EQ(ComputeMainLayout(1920, 1040, measures).At(MainControl::kShowNetProcessLabel).x, 1766);
  measures.showNetProcessLabelWidth = 180;
  const MainLayout layout = ComputeMainLayout(1920, 1040, measures);
  EXPECT_EQ(layout.At(MainControl::kShowNetProcessLabel).x, 1920 - 186);
  EXPECT_EQ(layout.At(MainControl::kShowNetProcessCheck).x, 1920 - 206);
}

TEST(MainLayoutTest, ThePrivilegeNoticeEndsBesideTheFilterAndGivesWayToThePortSearch) {
  LayoutMeasures measures = TemplateMeasures();
  measures.portSearchButton = {90, 29};
  // The notice has no size yet, so it is not placed.
  EXPECT_FALSE(ComputeMainLayout(1920, 1040, measures).At(MainControl::kPrivilegeNotice).placed);

  measures.privilegeNotice = {480, 15};
  // The search button's left edge, its width and a gap of 12: the notice never starts left of 332.
  const int leftmost = 230 + 90 + 12;
  struct Case {
    int width;
    int x;
    int noticeWidth;
  };
  // The filter check box sits 174 pixels left of the window's edge.
  for (const Case c : {Case{1920, 1920 - 174 - 12 - 480, 480},
                       Case{971, leftmost, 971 - 174 - 12 - leftmost}, Case{400, leftmost, 0}}) {
    // At 1920 the notice fits whole, from 1254 to 1734. At 971 it would start at 305, so it is
    // held at 332 and cut to 453 pixels. At 400 no room is left: its width is 0, yet it still
    // counts as placed.
    const MainLayout layout = ComputeMainLayout(c.width, 1040, measures);
    const ControlPlacement& notice = layout.At(MainControl::kPrivilegeNotice);
    EXPECT_TRUE(notice.placed) << c.width;
    EXPECT_EQ(notice.x, c.x) << c.width;
    // The small bitmap's proportions set the height even at 1920, where the big banner is shown.
    EXPECT_EQ(notice.y, BannerHeight(c.width, kSmallBannerBitmapSize) + 25) << c.width;
    EXPECT_EQ(notice.size, (PixelSize{c.noticeWidth, 15})) << c.width;
  }
}

TEST(MainLayoutTest, TheTemplateSizeLeavesTheProcessListRoomAndALowWideWindowNone) {
  const PixelSize minimum = MainTemplateClientSize();
  const MainLayout atMinimum = ComputeMainLayout(minimum.width, minimum.height, TemplateMeasures());
  EXPECT_GT(atMinimum.At(MainControl::kProcessList).size.height, 200);
  // A wider window has a taller banner: at 4000 it takes 453 pixels, which by the sums of the
  // control test above leaves 697 - 58 - 502 - 175 = -38 for the list. The height must stop at 0
  // instead of going negative.
  const MainLayout lowWide = ComputeMainLayout(4000, minimum.height, TemplateMeasures());
  EXPECT_EQ(lowWide.At(MainControl::kProcessList).size.height, 0);
}

}  // namespace
}  // namespace kalvoran
