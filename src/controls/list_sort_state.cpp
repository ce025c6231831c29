/*
 * Defines the sort state all lists share: column 0, ascending at start.
 */
#include "controls/list_sort_state.h"

namespace kalvoran {

int g_SortColumn = 0;
int g_SortType = 0;
bool g_SortAscending = true;

}  // namespace kalvoran
