#pragma once

#include <QRect>
#include <QSize>

namespace kalvoran {

// The window's normal geometry at start, the one Restore brings back: its own size, centred on
// the screen's free area. A window larger than the area keeps its top left corner inside it, so
// its title bar stays within reach.
QRect CentredNormalGeometry(QSize size, const QRect& available);

// Whether a window that asked to be maximised really is. Its state alone does not tell: the
// toolkit records the request at once, also where no window manager ever acts on it, and the
// window then still has its normal geometry.
bool ShownMaximised(bool stateMaximised, const QRect& geometry, const QRect& normal);

}  // namespace kalvoran
