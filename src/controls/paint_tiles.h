#pragma once

#include <QRect>

#include <functional>

namespace kalvoran {

// Qt's raster painter hands a fill of many spans (a run of pixels on one line; a thin line
// drawn with a cosmetic pen makes one per pixel) to its pooled threads in parts, and blocks the
// painting thread until all are done. On a busy machine those threads wait for a core while
// the window's thread waits for them, often far longer than the fill itself takes. A fill of
// fewer spans (under 96 in Qt 6.4) stays on the painting thread; drawn in tiles this big on
// each side, the fills of a scroll bar stay below that mark, where tiles twice as wide did not.
inline constexpr int kTileSide = 32;

// Calls `paint` for each tile of `area`, row by row, each at most `width` wide and `height`
// high; together they cover `area` exactly.
void ForEachTile(const QRect& area, int width, int height,
                 const std::function<void(const QRect& tile)>& paint);

}  // namespace kalvoran
