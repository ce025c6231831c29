#pragma once

#include <QRect>

#include <functional>

namespace kalvoran {

// Qt's raster painter hands a fill of many spans (a run of pixels on one line; a thin line
// drawn with a cosmetic pen makes one per pixel) to its pooled threads in parts, and blocks the
// painting thread until all are done. On a busy machine those threads wait for a core while
// the window's thread waits for them, often far longer than the fill itself takes. A fill of
// fewer spans stays on the painting thread; a tile this big on each side keeps every fill a
// style makes below that mark.
inline constexpr int kTileSide = 32;

// Calls `paint` for each tile of `area`, row by row, each at most `width` wide and `height`
// high; together they cover `area` exactly.
void ForEachTile(const QRect& area, int width, int height,
                 const std::function<void(const QRect& tile)>& paint);

}  // namespace kalvoran
