#include "controls/strip_painted_scroll_bars.h"

#include <QApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionComplex>

#include "controls/paint_strips.h"

namespace kalvoran {

StripPaintedScrollBars::StripPaintedScrollBars() : QProxyStyle(QApplication::style()->name()) {}

void StripPaintedScrollBars::drawComplexControl(ComplexControl control,
                                                const QStyleOptionComplex* option,
                                                QPainter* painter, const QWidget* widget) const {
  if (control != CC_ScrollBar || option == nullptr || painter == nullptr ||
      painter->device() == nullptr || option->rect.height() <= kRowsPerStrip) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // Each strip is drawn whole into a picture only as high as the strip, which bounds every
  // fill; a clip would not, as styles set clips of their own while they draw.
  const qreal ratio = painter->device()->devicePixelRatio();
  ForEachStrip(option->rect, [&](const QRect& strip) {
    QImage part(strip.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    part.setDevicePixelRatio(ratio);
    part.fill(Qt::transparent);
    QPainter partPainter(&part);
    partPainter.setRenderHints(painter->renderHints());
    partPainter.translate(-strip.topLeft());
    QProxyStyle::drawComplexControl(control, option, &partPainter, widget);
    partPainter.end();
    painter->drawImage(strip.topLeft(), part);
  });
}

}  // namespace kalvoran
