/*
 * Checks the artwork that is reached by resource id: icons come back as QIcon objects with a
 * nominal size, bitmaps as QImage objects of fixed size. The tests share no state and load what
 * they need themselves. Besides sizes they read single pixels, so they depend on exactly how the
 * sort marks are drawn. The last test also follows one mark through the recolouring that fits it
 * to a palette.
 */
#include "art/resource_art.h"

#include <QPalette>

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

TEST(ResourceArt, EveryIconLoadsAtItsOwnSize) {
  const struct {
    int id;
    int size;
  } cases[] = {{IDR_MAINFRAME, 64},        {kIconPorts, 20},      {kIconConnections, 20},
               {kIconDefaultProcess, 18},  {kIconRefresh, 18},    {kIconRefreshDisabled, 18},
               {kIconRefreshHover, 18},    {kIconKill, 18},       {kIconKillDisabled, 18},
               {kIconKillHover, 18},       {kIconExport, 18},     {kIconExportDisabled, 18},
               {kIconExportHover, 18},     {kIconScanOnline, 18}, {kIconScanOnlineDisabled, 18},
               {kIconScanOnlineHover, 18}, {kIconPortSearch, 18}, {kIconPortSearchDisabled, 18},
               {kIconPortSearchHover, 18}};
  for (const auto& c : cases) {
    const QIcon icon = LoadIconResource(c.id);
    ASSERT_FALSE(icon.isNull()) << c.id;
    EXPECT_EQ(IconResourceSize(c.id), QSize(c.size, c.size)) << c.id;
    const QImage drawn = icon.pixmap(QSize(c.size, c.size)).toImage();
    // Two spots are added up because a picture may leave its centre clear. For an 18 pixel icon
    // they are (9, 9) and (3, 9), and paint at either one is enough.
    EXPECT_GT(qAlpha(drawn.pixel(c.size / 2, c.size / 2)) + qAlpha(drawn.pixel(3, c.size / 2)), 0)
        << c.id << " draws nothing";
  }
  // An id without an icon gives a null icon and an empty size, which a caller can test for.
  EXPECT_TRUE(LoadIconResource(148).isNull());
  EXPECT_TRUE(IconResourceSize(148).isEmpty());
}

TEST(ResourceArt, BitmapsHaveTheSizesTheLayoutReliesOn) {
  const struct {
    int id;
    QSize size;
  } cases[] = {{IDB_SORT_UP, {14, 14}},
               {IDB_SORT_DOWN, {14, 14}},
               {IDB_LOGO, {72, 72}},
               {IDB_BANNER, {970, 110}},
               {IDB_BANNER_BIG, {1800, 204}}};
  for (const auto& c : cases) {
    EXPECT_EQ(LoadBitmapResource(c.id).size(), c.size) << c.id;
  }
  EXPECT_TRUE(LoadBitmapResource(135).isNull());
  // The banner loads by path alone, for code that only knows the resource.
  EXPECT_EQ(QImage(QStringLiteral(":/bitmaps/138.svg")).size(), QSize(970, 110));
  EXPECT_EQ(BitmapResourcePath(IDB_BANNER), ":/bitmaps/138.svg");
}

TEST(ResourceArt, SortMarksAreEngravedTriangles) {
  const QImage up = LoadBitmapResource(IDB_SORT_UP);
  EXPECT_EQ(up.pixel(6, 4), qRgb(128, 128, 128));   // apex, left half dark
  EXPECT_EQ(up.pixel(7, 4), qRgb(255, 255, 255));   // apex, right half white
  EXPECT_EQ(up.pixel(8, 10), qRgb(255, 255, 255));  // base
  EXPECT_EQ(up.pixel(0, 0), qRgb(192, 192, 192));
  const QImage down = LoadBitmapResource(IDB_SORT_DOWN);
  EXPECT_EQ(down.pixel(8, 4), qRgb(128, 128, 128));   // base
  EXPECT_EQ(down.pixel(7, 10), qRgb(255, 255, 255));  // tip, right half

  QPalette palette;
  palette.setColor(QPalette::Dark, QColor(1, 2, 3));
  // Mapping makes the background grey (192) transparent and turns the dark grey (128) into the
  // palette's Dark colour; the white edge still reads white.
  const QImage mapped = LoadMapped3DBitmap(IDB_SORT_DOWN, palette);
  EXPECT_EQ(qAlpha(mapped.pixel(0, 0)), 0);
  EXPECT_EQ(mapped.pixel(8, 4), qRgb(1, 2, 3));
  EXPECT_EQ(mapped.pixel(7, 10), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace kalvoran
