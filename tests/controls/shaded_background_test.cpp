/*
 * Checks which pixels ShadedBackground paints, when it builds its image again and on which thread
 * it paints. The expected pixels come from BuildShadedBackground, called directly with a second
 * generator of the same seed, so a match covers shading and grain alike. Targets start out black,
 * which shows where nothing was painted.
 */
#include "controls/shaded_background.h"

#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/pooled_threads.h"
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
  // A generator moves on as it is used, so the reference needs its own fresh one; sharing noise
  // would give a different grain.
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
      // Outside the asked region the black fill must survive, also between its two rectangles.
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
  // The size stays at 40 x 25, so only the new colours can cause this rebuild.
  surface.setPalette(darker);
  paint(surface.rect());
  EXPECT_EQ(background.Image().PaletteEntry(0), MakeColorRef(0, 3, 12));
}

TEST(ShadedBackground, ATallSurfacePaintsOnItsOwnThread) {
  QWidget surface;
  surface.setPalette(ThreeColours());
  surface.resize(60, 500);
  NoiseGenerator noise(5);
  ShadedBackground background(noise);
  QImage target(surface.size(), QImage::Format_RGB32);
  {
    QPainter first(&target);
    background.Paint(first, surface, surface.rect());  // builds the image
  }

  // Controls cut holes in a window's background, so it is painted through a clip of many parts.
  const QRegion region = QRegion(surface.rect()) - QRegion(10, 10, 20, 470);
  target.fill(Qt::black);
  QPainter painter(&target);
  painter.setClipRegion(region);
  // Read after the image has been built, so that only the second paint is measured and work done
  // while building does not count.
  const unsigned long long pooledBefore = PooledThreadsRunTime();
  background.Paint(painter, surface, region);
  EXPECT_EQ(PooledThreadsRunTime(), pooledBefore);
  painter.end();

  CShadeImage expected;
  NoiseGenerator sameNoise(5);
  BuildShadedBackground(expected, 60, 500, ThreeColours(), sameNoise);
  const QImage expectedPixels = expected.Image().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 60; ++x) {
      const QRgb want = region.contains(QPoint(x, y)) ? expectedPixels.pixel(x, y) : qRgb(0, 0, 0);
      ASSERT_EQ(target.pixel(x, y), want) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace kalvoran
