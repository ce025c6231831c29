/*
 * Cuts an area into strips: 40 lines give heights of 16, 16 and 8, no lines give no call.
 */
#include "controls/paint_strips.h"

#include <algorithm>

namespace kalvoran {

void ForEachStrip(const QRect& area, const std::function<void(const QRect& strip)>& paint) {
  for (int top = area.top(); top <= area.bottom(); top += kRowsPerStrip) {
    const int rows = std::min(kRowsPerStrip, area.bottom() - top + 1);
    paint(QRect(area.left(), top, area.width(), rows));
  }
}

}  // namespace kalvoran
