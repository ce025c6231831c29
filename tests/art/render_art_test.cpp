// Renders the artwork to PNG files under the build tree, so that a reviewer can see every
// picture together: each icon at its own size and enlarged on a light and a dark tile, the sort
// marks, the logo and the banners. The window and its controls are pictured from the real
// window by the window tests.

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include "art/resource_art.h"

namespace kalvoran {
namespace {

QString ShotPath(const QString& name) {
  const QString dir = QStringLiteral(KALVORAN_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  return dir + "/" + name;
}

void SaveShot(const QImage& image, const QString& name) {
  ASSERT_FALSE(image.isNull()) << name.toStdString();
  ASSERT_TRUE(image.save(ShotPath(name))) << name.toStdString();
}

QImage ArtSheet() {
  const int ids[] = {IDR_MAINFRAME,           kIconPorts,      kIconConnections,
                     kIconDefaultProcess,     kIconRefresh,    kIconRefreshHover,
                     kIconRefreshDisabled,    kIconPortSearch, kIconPortSearchHover,
                     kIconPortSearchDisabled, kIconKill,       kIconKillHover,
                     kIconKillDisabled,       kIconScanOnline, kIconScanOnlineHover,
                     kIconScanOnlineDisabled, kIconExport,     kIconExportHover,
                     kIconExportDisabled};
  const QColor tiles[] = {QColor(240, 240, 240), QColor(45, 48, 53)};
  constexpr int kTileHeight = 200;
  QImage sheet(1620, 2 * kTileHeight + 200, QImage::Format_RGB32);
  sheet.fill(QColor(255, 255, 255));
  QPainter painter(&sheet);
  for (int tile = 0; tile < 2; ++tile) {
    const int top = tile * kTileHeight;
    painter.fillRect(0, top, sheet.width(), kTileHeight, tiles[tile]);
    int x = 10;
    for (const int id : ids) {
      // Each picture at its own size, twice and four times that size.
      const QSize own = id == IDR_MAINFRAME ? QSize(20, 20) : IconResourceSize(id);
      const QIcon icon = LoadIconResource(id);
      icon.paint(&painter, QRect(QPoint(x, top + 10), own));
      icon.paint(&painter, QRect(QPoint(x, top + 40), own * 2));
      icon.paint(&painter, QRect(QPoint(x, top + 90), own * 4));
      x += own.width() * 4 + 4;
    }
    QPalette palette;
    palette.setColor(QPalette::Dark, tile == 0 ? QColor(160, 160, 160) : QColor(20, 20, 22));
    painter.drawImage(x, top + 10, LoadMapped3DBitmap(IDB_SORT_DOWN, palette));
    painter.drawImage(x + 20, top + 10, LoadMapped3DBitmap(IDB_SORT_UP, palette));
    painter.drawImage(QRect(x, top + 40, 56, 56), LoadMapped3DBitmap(IDB_SORT_DOWN, palette));
  }
  const int logoTop = 2 * kTileHeight + 10;
  // The pixels each icon really has at its own size, enlarged without smoothing.
  QImage ownSize(sheet.width() / 4, 24, QImage::Format_ARGB32_Premultiplied);
  ownSize.fill(tiles[0]);
  QPainter own(&ownSize);
  int ownX = 2;
  for (const int id : ids) {
    const QSize size = id == IDR_MAINFRAME ? QSize(20, 20) : IconResourceSize(id);
    LoadIconResource(id).paint(&own, QRect(QPoint(ownX, 2), size));
    ownX += size.width() + 2;
  }
  own.end();
  painter.drawImage(
      0, logoTop + 85,
      ownSize.scaled(ownSize.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  painter.drawImage(10, logoTop, LoadBitmapResource(IDB_LOGO));
  int x = 100;
  for (const int size : {16, 24, 32, 48, 64}) {
    LoadIconResource(IDR_MAINFRAME).paint(&painter, QRect(x, logoTop, size, size));
    x += size + 10;
  }
  return sheet;
}

TEST(RenderArt, WritesPicturesOfTheArtwork) {
  SaveShot(ArtSheet(), "art_sheet.png");
  SaveShot(LoadBitmapResource(IDB_BANNER), "banner.png");
  SaveShot(LoadBitmapResource(IDB_BANNER_BIG), "banner_big.png");
}

}  // namespace
}  // namespace kalvoran
