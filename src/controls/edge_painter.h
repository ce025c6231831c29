#pragma once

#include <QRect>

class QPainter;
class QPalette;

namespace kalvoran {

// The 3-D edges of classic push buttons, two pixels wide, in the palette's 3-D colours:
// raised (light above and left, dark below and right) and sunken (the reverse).
void DrawRaisedEdge(QPainter& painter, const QRect& rect, const QPalette& palette);
void DrawSunkenEdge(QPainter& painter, const QRect& rect, const QPalette& palette);

}  // namespace kalvoran
