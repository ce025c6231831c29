#pragma once

#include "controls/enhanced_list_ctrl.h"

namespace kalvoran {

// Gives each of the window's lists the columns its table describes, every column sortable: the
// process list its facts, then the traffic columns (on screen beside the counts they go with);
// the ports list; the connections list, then its traffic columns.
void AddProcessListColumns(CEnhancedListCtrl& list);
void AddPortsListColumns(CEnhancedListCtrl& list);
void AddConnectionsListColumns(CEnhancedListCtrl& list);

}  // namespace kalvoran
