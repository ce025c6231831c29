/*
 * Builds a font sized in pixels from a list of families, where Qt tries the next when one is not
 * installed.
 */
#include "app/window_control.h"

#include <QStringList>

namespace kalvoran {

QFont DialogFont(int pixelHeight, QFont::Weight weight) {
  QFont font;
  font.setFamilies(
      {QStringLiteral("MS Shell Dlg"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(pixelHeight);
  font.setWeight(weight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace kalvoran
