#include "controls/tile_painted_scroll_bars.h"

#include <QApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QStyleOptionComplex>

#include "controls/paint_tiles.h"

namespace kalvoran {

TilePaintedScrollBars::TilePaintedScrollBars() : QProxyStyle(QApplication::style()->name()) {}

void TilePaintedScrollBars::drawComplexControl(ComplexControl control,
                                               const QStyleOptionComplex* option, QPainter* painter,
                                               const QWidget* widget) const {
  if (control != CC_ScrollBar || option == nullptr || painter == nullptr ||
      painter->device() == nullptr || option->rect.isEmpty()) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // The bar is drawn whole once per tile into a picture of its own, each time through a system
  // clip of that tile: unlike a painter's clip, which styles replace with their own while they
  // draw, a system clip bounds every fill. The picture then goes on screen tile by tile too.
  const QRect area = option->rect;
  const qreal ratio = painter->device()->devicePixelRatio();
  // A tile's pixels in the picture. Both edges round the same way, so that at a fractional
  // scale neighbouring tiles meet without drawing a line of pixels twice.
  const auto inPicture = [&area, ratio](const QRect& tile) {
    const QRect moved = tile.translated(-area.topLeft());
    const QPoint first(qRound(moved.left() * ratio), qRound(moved.top() * ratio));
    const QPoint end(qRound((moved.right() + 1) * ratio), qRound((moved.bottom() + 1) * ratio));
    return QRect(first, end - QPoint(1, 1));
  };
  QImage picture(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPaintEngine* engine = picture.paintEngine();
  ForEachTile(area, kTileSide, kTileSide, [&](const QRect& tile) {
    engine->setSystemClip(QRegion(inPicture(tile)));
    QPainter tilePainter(&picture);
    tilePainter.setRenderHints(painter->renderHints());
    tilePainter.translate(-area.topLeft());
    QProxyStyle::drawComplexControl(control, option, &tilePainter, widget);
  });
  engine->setSystemClip(QRegion());
  ForEachTile(area, kTileSide, kTileSide, [&](const QRect& tile) {
    painter->drawImage(QRectF(tile), picture, QRectF(inPicture(tile)));
  });
}

}  // namespace kalvoran
