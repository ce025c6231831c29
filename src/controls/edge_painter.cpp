/*
 * Draws two-pixel button edges as two nested one-pixel frames, the inner one inset by a pixel on
 * each side; raised and sunken differ only in the colours passed.
 */
#include "controls/edge_painter.h"

#include <QColor>
#include <QPainter>
#include <QPalette>

namespace kalvoran {
namespace {

// A one-pixel frame: topLeft on the top and left sides, bottomRight on the others.
void Draw3dFrame(QPainter& painter, const QRect& rect, const QColor& topLeft,
                 const QColor& bottomRight) {
  if (rect.width() < 2 || rect.height() < 2) {
    return;
  }
  const int left = rect.left();
  const int top = rect.top();
  const int right = rect.right();
  const int bottom = rect.bottom();
  // The first two strips stop a pixel short of the far corners, which the other two cover: in a 10
  // by 10 rectangle the top strip fills columns 0 to 8 and the right strip column 9.
  painter.fillRect(left, top, rect.width() - 1, 1, topLeft);
  painter.fillRect(left, top, 1, rect.height() - 1, topLeft);
  painter.fillRect(left, bottom, rect.width(), 1, bottomRight);
  painter.fillRect(right, top, 1, rect.height(), bottomRight);
}

}  // namespace

void DrawRaisedEdge(QPainter& painter, const QRect& rect, const QPalette& palette) {
  Draw3dFrame(painter, rect, palette.color(QPalette::Midlight), palette.color(QPalette::Shadow));
  // A rectangle less than four pixels wide or high gets no inner frame, as the inset leaves under
  // two.
  Draw3dFrame(painter, rect.adjusted(1, 1, -1, -1), palette.color(QPalette::Light),
              palette.color(QPalette::Dark));
}

void DrawSunkenEdge(QPainter& painter, const QRect& rect, const QPalette& palette) {
  Draw3dFrame(painter, rect, palette.color(QPalette::Dark), palette.color(QPalette::Light));
  Draw3dFrame(painter, rect.adjusted(1, 1, -1, -1), palette.color(QPalette::Shadow),
              palette.color(QPalette::Midlight));
}

}  // namespace kalvoran
