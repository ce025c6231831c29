#pragma once

#include <QFont>

#include "controls/enhanced_list_ctrl.h"

namespace kalvoran {

// Each list as the window shows it, with the columns its table describes, every column sortable:
// the process list its facts, then the traffic columns (on screen beside the counts they go
// with); the ports list; the connections list, then its traffic columns.
void PrepareProcessList(CEnhancedListCtrl& list, const QFont& headerFont);
void PreparePortsList(CEnhancedListCtrl& list, const QFont& headerFont);
void PrepareConnectionsList(CEnhancedListCtrl& list, const QFont& headerFont);

}  // namespace kalvoran
