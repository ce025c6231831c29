#pragma once

#include <QProxyStyle>

namespace kalvoran {

// The application's style, except that it paints a scroll bar in strips (see paint_strips.h):
// a list refilled in steps redraws its scroll bar at every step, and each redraw of a tall bar
// would otherwise wait several times for Qt's pooled threads. The pixels are the same.
class StripPaintedScrollBars : public QProxyStyle {
  Q_OBJECT

 public:
  // Follows the application's style as it is when the object is made.
  StripPaintedScrollBars();

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
};

}  // namespace kalvoran
