/*
 * Walks an area in tiles, trimming the last ones to its right and bottom edges.
 */
#include "controls/paint_tiles.h"

#include <algorithm>

namespace kalvoran {

void ForEachTile(const QRect& area, int width, int height,
                 const std::function<void(const QRect& tile)>& paint) {
  // A step of zero would never reach the far edge.
  width = std::max(width, 1);
  height = std::max(height, 1);
  for (int top = area.top(); top <= area.bottom(); top += height) {
    for (int left = area.left(); left <= area.right(); left += width) {
      paint(QRect(left, top, std::min(width, area.right() - left + 1),
                  std::min(height, area.bottom() - top + 1)));
    }
  }
}

}  // namespace kalvoran
