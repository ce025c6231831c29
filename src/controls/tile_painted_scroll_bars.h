#pragma once

#include <QProxyStyle>

namespace kalvoran {

// The application's style, except that it draws a scroll bar tile by tile (see paint_tiles.h):
// a list refilled in steps redraws its scroll bars at every step, and each redraw of a long bar
// would otherwise wait several times for Qt's pooled threads. The pixels are the same.
class TilePaintedScrollBars : public QProxyStyle {
  Q_OBJECT

 public:
  // Follows the application's style as it is when the object is made.
  TilePaintedScrollBars();

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
};

}  // namespace kalvoran
