#pragma once

#include <QColor>

#include "tables/text_table.h"

namespace kalvoran {

// How a live list marks what changed since the last look: new rows green, closed rows red, a
// connection whose state moved yellow. Light tints with dark text on a light list, deep tints
// with light text on a dark one, so the text of a marked row always reads. The red is stronger
// than the pale red of system services' rows, so the two are not confused.
struct LiveRowColors {
  RowColors added;
  RowColors closed;
  RowColors changed;
};

// The markings for a list whose own background is `listBase`; every text reaches a contrast of
// 4.5 against its background.
LiveRowColors LiveRowColorsFor(const QColor& listBase);

}  // namespace kalvoran
