#include "controls/shaded_background.h"

#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/three_colour_palette.h"

namespace kalvoran {
namespace {

TEST(ShadedBackground, PaintsTheAskedPartAndRebuildsOnlyForANewSizeOrNewColours) {
  QWidget surface;
  surface.setPalette(ThreeColours());
  surface.resize(30, 20);
  NoiseGenerator noise(3);
  ShadedBackground background(noise);
  CShadeImage expected;
  NoiseGenerator sameNoise(3);
  BuildShadedBackground(expected, 30, 20, ThreeColours(), sameNoise);

  const auto paint = [&](const QRegion& region) {
    QImage target(surface.size(), QImage::Format_RGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    background.Paint(painter, surface, region);
    painter.end();
    return target;
  };
  const QRegion asked = QRegion(2, 3, 10, 4) + QRegion(20, 10, 5, 5);
  const QImage first = paint(asked);
  const QImage expectedPixels = expected.Image().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      const QRgb want = asked.contains(QPoint(x, y)) ? expectedPixels.pixel(x, y) : qRgb(0, 0, 0);
      ASSERT_EQ(first.pixel(x, y), want) << x << "," << y;
    }
  }

  // The same surface again: the same grain, though the generator has moved on.
  EXPECT_EQ(paint(surface.rect()).copy(asked.boundingRect()),
            expectedPixels.copy(asked.boundingRect()));

  surface.resize(40, 25);
  paint(surface.rect());
  EXPECT_EQ(background.Image().Width(), 40);
  EXPECT_EQ(background.Image().Height(), 25);

  QPalette darker = ThreeColours();
  darker.setColor(QPalette::Dark, QColor(0, 0, 0));
  surface.setPalette(darker);
  paint(surface.rect());
  EXPECT_EQ(background.Image().PaletteEntry(0), MakeColorRef(0, 3, 12));
}

}  // namespace
}  // namespace kalvoran
