/*
 * Picks the colours for new, closed and changed rows by how light the list's own background is,
 * adjusting each text colour to the contrast wanted.
 */
#include "app/live_row_colors.h"

#include "art/color_ref.h"
#include "controls/color_contrast.h"

namespace kalvoran {
namespace {

constexpr double kMarkedTextContrast = 4.5;

RowColors Readable(const QColor& back, const QColor& text) {
  return {ToColorRef(WithContrast(text, back, kMarkedTextContrast)), ToColorRef(back)};
}

}  // namespace

LiveRowColors LiveRowColorsFor(const QColor& listBase) {
  // Lightness runs from 0 to 255: a white list, at 255, takes the pale tints with dark text.
  if (listBase.lightness() >= 128) {
    const QColor text(0x10, 0x10, 0x10);
    return {Readable(QColor(0xC6, 0xEF, 0xCE), text), Readable(QColor(0xF2, 0x8B, 0x8B), text),
            Readable(QColor(0xFF, 0xEB, 0x9C), text)};
  }
  const QColor text(0xF4, 0xF4, 0xF4);
  return {Readable(QColor(0x1E, 0x56, 0x31), text), Readable(QColor(0x7A, 0x1F, 0x24), text),
          Readable(QColor(0x6B, 0x58, 0x00), text)};
}

}  // namespace kalvoran
