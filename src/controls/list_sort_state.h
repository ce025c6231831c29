#pragma once

namespace kalvoran {

// One sort state for every list of the program. A click on a sortable column of any list flips
// the direction, so the next click, in whichever list, sorts the other way round. Only the
// user-interface thread sorts, one sort at a time.
extern int g_SortColumn;
extern int g_SortType;
extern bool g_SortAscending;

}  // namespace kalvoran
