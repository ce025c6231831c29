#pragma once

#include <QIcon>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/list_records.h"
#include "app/live_row_colors.h"
#include "controls/enhanced_list_ctrl.h"
#include "tables/text_table.h"

namespace kalvoran {

// Brings a list up to date with a newer table in place: rows that stay are updated cell by cell,
// new rows join where the list's sort order puts them, and rows that went are removed. Nothing
// is rebuilt, so the selection, the sort order, the column widths and the row at the top of the
// view stay. What changed is marked: new rows for two looks, closed rows for two looks before
// they go, a change of the watched cell for one look.
class LiveListUpdater {
 public:
  // Rows are told apart by their records' live keys.
  struct Columns {
    int watched = -1;                // a change of this cell is marked; -1 for none
    std::vector<int> keepWhenEmpty;  // cells the window fills itself (looked-up names)
  };

  LiveListUpdater(CEnhancedListCtrl& list, Columns columns);

  // The list was filled afresh: none of its rows is new, closed or changed.
  void Forget();

  // Merges the records into the list; returns the indexes of those that were added.
  std::vector<std::size_t> Merge(const std::vector<RecordPtr>& fresh,
                                 const CEnhancedListCtrl::RowIcon& iconFor,
                                 const LiveRowColors& colors);

  // Whether a row shows something that has gone.
  bool IsClosed(int row) const;

 private:
  struct RowState {
    int addedLooks = 0;   // looks since the row joined, while it is still marked
    int closedLooks = 0;  // looks since the row went
    bool changed = false;
  };

  // A view of the key of the row's record: valid while the row shows that record.
  std::string_view KeyOfRow(int row) const;
  // The fresh record, with the cells the window filled itself kept where it has none.
  RecordPtr Updated(const ListRecord& shown, const RecordPtr& fresh) const;
  void Paint(int row, const RowState& state, const ListRecord* record, const LiveRowColors& colors);
  int SortedPlace(const ListRecord& record) const;

  CEnhancedListCtrl& list_;
  Columns columns_;
  // Looked up by views of the records' keys, without a copy of each.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };
  using States = std::unordered_map<std::string, RowState, KeyHash, std::equal_to<>>;
  // The rows still marked (new, closed or changed); a row that is none of these has no entry.
  States states_;
};

}  // namespace kalvoran
