/*
 * Works out where the window starts and whether it was really maximised.
 */
#include "app/start_geometry.h"

#include <algorithm>

namespace kalvoran {

QRect CentredNormalGeometry(QSize size, const QRect& available) {
  // With 1000 free from x 100, a width of 600 starts at 300, one of 1200 at 100.
  const int x = available.x() + std::max(0, (available.width() - size.width()) / 2);
  const int y = available.y() + std::max(0, (available.height() - size.height()) / 2);
  return QRect(QPoint(x, y), size);
}

bool ShownMaximised(bool stateMaximised, const QRect& geometry, const QRect& normal) {
  return stateMaximised && geometry != normal;
}

}  // namespace kalvoran
