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
  const auto inPicture = [&area, ratio](const QRect& tile) {
    const QRect moved = tile.translated(-area.topLeft());
    return QRectF(QPointF(moved.topLeft()) * ratio, QSizeF(moved.size()) * ratio);
  };
  QImage picture(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPaintEngine* engine = picture.paintEngine();
  ForEachTile(area, kTileSide, kTileSide, [&](const QRect& tile) {
    engine->setSystemClip(QRegion(inPicture(tile).toAlignedRect()));
    QPainter tilePainter(&picture);
    tilePainter.setRenderHints(painter->renderHints());
    tilePainter.translate(-area.topLeft());
    QProxyStyle::drawComplexControl(control, option, &tilePainter, widget);
  });
  engine->setSystemClip(QRegion());
  ForEachTile(area, kTileSide, kTileSide, [&](const QRect& tile) {
    painter->drawImage(QRectF(tile), picture, inPicture(tile));
  });
}

}  // namespace kalvoran
