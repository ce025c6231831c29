#pragma once

#include <QFont>

#include "controls/enhanced_list_ctrl.h"

namespace kalvoran {

// Each list's columns as the window shows them: headings, widths, alignment and sort types, the
// core's columns first (what reports hold), then the window's own.
void PrepareProcessList(CEnhancedListCtrl& list, const QFont& headerFont);
void PreparePortsList(CEnhancedListCtrl& list, const QFont& headerFont);
void PrepareConnectionsList(CEnhancedListCtrl& list, const QFont& headerFont);

}  // namespace kalvoran
