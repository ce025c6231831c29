#pragma once

#include <QFont>

#include <optional>

#include "app/main_layout.h"

class QWidget;

namespace kalvoran {

// A control of the main window: the name tests and style sheets find it by, and the place the
// layout gives it (none for those placed with their group or shown on demand).
struct WindowControl {
  QWidget* widget;
  const char* objectName;
  std::optional<MainControl> place;
};

// The font the window was drawn with, at a pixel height.
QFont DialogFont(int pixelHeight, QFont::Weight weight);

}  // namespace kalvoran
