#pragma once

#include <QColor>
#include <QPalette>

namespace kalvoran {

// A palette whose dark, button and light colours are far apart and easy to tell in pixels.
inline QPalette ThreeColours() {
  QPalette palette;
  palette.setColor(QPalette::Dark, QColor(10, 20, 30));
  palette.setColor(QPalette::Button, QColor(100, 110, 120));
  palette.setColor(QPalette::Light, QColor(250, 240, 230));
  return palette;
}

}  // namespace kalvoran
