/*
 * Merges newer records into a list already on screen, matching rows by live key. Merge first walks
 * the rows shown: those with a fresh record are updated, the others are marked closed and later
 * removed. Fresh records that matched no row are then inserted as new. The marks are kept in
 * states_ by live key, not by row number, so they follow a row when others join or leave; each
 * merge builds that map anew, and IsClosed reads it between merges.
 */
#include "app/live_list_updater.h"

#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <utility>

#include "controls/header_ctrl_ex.h"

namespace kalvoran {
namespace {

// Rows stay marked this many looks: green after they came, red after they went.
constexpr int kMarkedLooks = 2;

}  // namespace

// The list is held by reference and must outlive the updater.
LiveListUpdater::LiveListUpdater(CEnhancedListCtrl& list, Columns columns)
    : list_(list), columns_(std::move(columns)) {}

void LiveListUpdater::Forget() {
  states_.clear();
}

std::string_view LiveListUpdater::KeyOfRow(int row) const {
  const ListRecord* record = RecordOf(list_, row);
  return record != nullptr ? std::string_view(record->liveKey) : std::string_view();
}

// Only marked rows have an entry, so a key that is not found means the row is not closed.
bool LiveListUpdater::IsClosed(int row) const {
  if (states_.empty() || row < 0 || row >= list_.GetItemCount()) {
    return false;
  }
  const auto state = states_.find(KeyOfRow(row));
  return state != states_.end() && state->second.closedLooks > 0;
}

// Copies the fresh record only when there is a text to keep; otherwise the fresh one is returned
// as it is. A host name looked up earlier thus survives a look whose own cell is empty, while a
// fresh text that is not empty wins.
RecordPtr LiveListUpdater::Updated(const ListRecord& shown, const RecordPtr& fresh) const {
  std::shared_ptr<ListRecord> kept;
  for (const int column : columns_.keepWhenEmpty) {
    if (fresh->Cell(column).empty() && !shown.Cell(column).empty()) {
      if (!kept) {
        kept = fresh->Copy();
      }
      kept->cells.resize(std::max(kept->cells.size(), static_cast<std::size_t>(column) + 1));
      kept->cells[static_cast<std::size_t>(column)] = shown.Cell(column);
      // The key moves with its text, so the column sorts by what it shows.
      if (static_cast<std::size_t>(column) < shown.keys.size()) {
        kept->keys.resize(std::max(kept->keys.size(), static_cast<std::size_t>(column) + 1));
        kept->keys[static_cast<std::size_t>(column)] = shown.keys[static_cast<std::size_t>(column)];
      }
    }
  }
  return kept ? RecordPtr(std::move(kept)) : fresh;
}

// One mark wins, in this order: closed, added, changed. A new row whose watched cell also changes
// is therefore painted as new.
void LiveListUpdater::Paint(int row, const RowState& state, const ListRecord* record,
                            const LiveRowColors& colors) {
  const RowColors* mark = nullptr;
  if (state.closedLooks > 0) {
    mark = &colors.closed;
  } else if (state.addedLooks > 0) {
    mark = &colors.added;
  } else if (state.changed) {
    mark = &colors.changed;
  }
  if (mark != nullptr) {
    list_.SetItemColors(row, *mark);
  } else if (record != nullptr) {
    // Takes off a mark that has run out; ShowRecord would not, as the record's own colours may be
    // the same as before.
    list_.SetItemColors(row, record->colors);
  }
}

// Without a usable sort column the record goes to the end.
int LiveListUpdater::SortedPlace(const ListRecord& record) const {
  const int count = list_.GetItemCount();
  const int column = list_.HeaderCtrl()->SortMarkColumn();
  if (column < 0 || !list_.ColumnSortable(column) ||
      static_cast<std::size_t>(column) >= record.keys.size()) {
    return count;
  }
  const bool ascending = list_.HeaderCtrl()->SortMarkAscending();
  const SortKey& key = record.keys[static_cast<std::size_t>(column)];
  // After every row that orders before it or equal to it: the first row that orders after.
  int low = 0;
  // A binary search, right only while the rows stand in the header's order. With ascending keys
  // 10, 20, 20, 30 and a new 20, it tries row 2, then row 3, and returns 3, after both equals.
  int high = count;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    const ListRecord* shown = RecordOf(list_, middle);
    static const SortKey kNoKey;
    const SortKey& shownKey =
        shown != nullptr && static_cast<std::size_t>(column) < shown->keys.size()
            ? shown->keys[static_cast<std::size_t>(column)]
            : kNoKey;
    if (ascending ? !(key < shownKey) : !(shownKey < key)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::vector<std::size_t> LiveListUpdater::Merge(const std::vector<RecordPtr>& fresh,
                                                const CEnhancedListCtrl::RowIcon& iconFor,
                                                const LiveRowColors& colors) {
  // Views of the fresh records' keys, which outlive the merge.
  std::unordered_map<std::string_view, std::size_t> freshRows;
  freshRows.reserve(fresh.size());
  for (std::size_t index = 0; index < fresh.size(); ++index) {
    // Of two records with one key the first is kept. The later one is never inserted, because the
    // key has left the map by the time the second loop reaches it.
    freshRows.emplace(fresh[index]->liveKey, index);
  }
  // The row at the top of the view stays there, whatever joins or leaves above it.
  const QPersistentModelIndex top = list_.RowHandle(list_.indexAt(QPoint(0, 0)).row());
  const int scrolled = list_.verticalScrollBar()->value();
  const int scrolledAcross = list_.horizontalScrollBar()->value();
  // The view gathers the merge's changes into one redraw of the rows they touch; a look that
  // changes nothing redraws nothing.

  States states;
  const auto keep = [&states](std::string_view key, const RowState& state) {
    if (state.addedLooks > 0 || state.closedLooks > 0 || state.changed) {
      // The key is copied, since the view points into a record that may go before the next merge.
      states.insert_or_assign(std::string(key), state);
    }
  };
  std::vector<int> gone;
  const int count = list_.GetItemCount();
  for (int row = 0; row < count; ++row) {
    const std::string_view key = KeyOfRow(row);
    const auto before = states_.find(key);
    RowState state = before != states_.end() ? before->second : RowState{};
    const auto found = freshRows.find(key);
    if (found == freshRows.end()) {
      // A row missing for the first time gets closedLooks 1, the next time 2, and at the third
      // look it is removed. Its state is not kept, so the key starts clean if it comes back.
      if (state.closedLooks >= kMarkedLooks) {
        gone.push_back(row);
        continue;
      }
      state = RowState{0, state.closedLooks + 1, false};
      Paint(row, state, nullptr, colors);
      keep(key, state);
      continue;
    }
    const RecordPtr& record = fresh[found->second];
    // What is still in the map after this loop is new. `record` refers into `fresh`, not into the
    // map, so it outlives the erase.
    freshRows.erase(found);
    const ListRecord* shown = RecordOf(list_, row);
    const int watched = columns_.watched;
    // Worked out anew at each look, so the mark lasts one look, and before ShowRecord, which
    // replaces the text compared with.
    state.changed = watched >= 0 && shown != nullptr &&
                    static_cast<std::size_t>(watched) < record->cells.size() &&
                    shown->Cell(watched) != record->Cell(watched);
    if (state.closedLooks > 0) {
      // Back again under the same name: shown as new.
      state.closedLooks = 0;
      state.addedLooks = 1;
    } else if (state.addedLooks > 0 && ++state.addedLooks > kMarkedLooks) {
      // Inserted with 1, a row has 2 at the next look, still marked, and 3 at the one after, which
      // clears the mark.
      state.addedLooks = 0;
    }
    // The row's record, and with it the key viewed, may go with the update: the fresh one's
    // key is the same.
    ShowRecord(list_, row, shown != nullptr ? Updated(*shown, record) : record);
    Paint(row, state, record.get(), colors);
    keep(record->liveKey, state);
  }
  // Deleted after the loop, because removing a row inside it would shift the numbers of those
  // still to visit.
  list_.DeleteItems(std::move(gone));

  std::vector<std::size_t> added;
  for (std::size_t index = 0; index < fresh.size(); ++index) {
    const RecordPtr& record = fresh[index];
    if (freshRows.erase(record->liveKey) == 0) {
      continue;
    }
    // Searched again for each record, with the earlier ones already in place, so new rows with
    // equal keys keep the order of `fresh`.
    const int row = SortedPlace(*record);
    InsertRecord(list_, row, record, iconFor ? iconFor(index) : QIcon());
    const RowState state{1, 0, false};
    Paint(row, state, record.get(), colors);
    keep(record->liveKey, state);
    added.push_back(index);
  }
  // Replaced only now, as the first loop reads the old marks throughout.
  states_ = std::move(states);

  // The handle has no row left if the top row was removed or the list was empty; the old scroll
  // position then has to do.
  if (const int topRow = CEnhancedListCtrl::RowOf(top); topRow >= 0) {
    list_.scrollTo(list_.model()->index(topRow, 0), QAbstractItemView::PositionAtTop);
  } else {
    list_.verticalScrollBar()->setValue(scrolled);
  }
  // scrollTo on column 0 can also move the view sideways, so the position across is put back.
  list_.horizontalScrollBar()->setValue(scrolledAcross);
  return added;
}

}  // namespace kalvoran
