/*
 * Draws a widget's shaded background from a pixmap kept between paints. Paint rebuilds it when
 * needed, then copies just the region asked for, in strips.
 */
#include "controls/shaded_background.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

#include "controls/paint_tiles.h"

namespace kalvoran {
namespace {

// These three colours stand for the whole palette when Paint checks whether its picture is stale.
std::array<QColor, 3> ShadeColors(const QPalette& palette) {
  return {palette.color(QPalette::Dark), palette.color(QPalette::Button),
          palette.color(QPalette::Light)};
}

}  // namespace

void ShadedBackground::Paint(QPainter& painter, const QWidget& surface, const QRegion& region) {
  const std::array<QColor, 3> colors = ShadeColors(surface.palette());
  // A new size or shade forces a rebuild; other repaints reuse the pixmap.
  if (m_Image.Width() != surface.width() || m_Image.Height() != surface.height() ||
      colors != m_Colors) {
    BuildShadedBackground(m_Image, surface.width(), surface.height(), surface.palette(), m_Noise);
    m_Pixels = QPixmap::fromImage(m_Image.Image());
    m_Colors = colors;
  }
  for (const QRect& area : region) {
    // A copy makes one span per line, so only the height needs bounding.
    ForEachTile(area, area.width(), kTileSide,
                [&](const QRect& strip) { painter.drawPixmap(strip, m_Pixels, strip); });
  }
}

}  // namespace kalvoran
