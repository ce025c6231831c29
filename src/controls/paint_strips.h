#pragma once

#include <QRect>

#include <functional>

namespace kalvoran {

// Qt's raster painter splits a fill of many scan lines into parts for its pooled threads and
// blocks the painting thread until they are all done. On a busy machine those threads wait
// for a core while the window's thread waits for them, often far longer than the fill itself
// takes. A fill of fewer lines stays on the painting thread; strips this high keep every fill
// below that mark, even where antialiased edges give a line several spans.
inline constexpr int kRowsPerStrip = 16;

// Calls `paint` for each horizontal strip of `area`, top to bottom, each at most
// kRowsPerStrip lines high; together they cover `area` exactly.
void ForEachStrip(const QRect& area, const std::function<void(const QRect& strip)>& paint);

}  // namespace kalvoran
