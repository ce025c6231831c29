#pragma once

#include <QIcon>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/live_row_colors.h"
#include "controls/enhanced_list_ctrl.h"
#include "inventory/text_table.h"

namespace kalvoran {

// Brings a list up to date with a newer table in place: rows that stay are updated cell by cell,
// new rows join where the list's sort order puts them, and rows that went are removed. Nothing
// is rebuilt, so the selection, the sort order, the column widths and the row at the top of the
// view stay. What changed is marked: new rows for two looks, closed rows for two looks before
// they go, a change of the watched cell for one look.
class LiveListUpdater {
 public:
  struct Columns {
    std::vector<int> key;            // the cells that tell one row from another
    int watched = -1;                // a change of this cell is marked; -1 for none
    std::vector<int> keepWhenEmpty;  // cells the window fills itself (looked-up names)
  };

  LiveListUpdater(CEnhancedListCtrl& list, Columns columns);

  // The list was filled afresh: none of its rows is new, closed or changed.
  void Forget();

  // Merges the table into the list; returns the table rows that were added.
  std::vector<std::size_t> Merge(const TextTable& fresh, const CEnhancedListCtrl::RowIcon& iconFor,
                                 const LiveRowColors& colors);

  // Whether a row shows something that has gone.
  bool IsClosed(int row) const;

 private:
  struct RowState {
    int addedLooks = 0;   // looks since the row joined, while it is still marked
    int closedLooks = 0;  // looks since the row went
    bool changed = false;
  };

  std::string KeyOfRow(int row) const;
  std::string KeyOfCells(const std::vector<std::string>& cells) const;
  void UpdateCells(int row, const std::vector<std::string>& cells);
  void Paint(int row, const RowState& state, const std::vector<std::string>* cells,
             const LiveRowColors& colors);
  int SortedPlace(const std::vector<std::string>& cells) const;

  CEnhancedListCtrl& list_;
  Columns columns_;
  std::unordered_map<std::string, RowState> states_;
};

// Inserts one row with all its cells. It does not number the rows' item data afresh; the merge
// does that once at its end.
void InsertListRow(CEnhancedListCtrl& list, int at, const std::vector<std::string>& cells,
                   const QIcon& icon);

}  // namespace kalvoran
