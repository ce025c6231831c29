#include "app/live_list_updater.h"

#include <QAnyStringView>
#include <QScrollBar>
#include <QUtf8StringView>

#include <algorithm>
#include <functional>
#include <utility>

#include "controls/header_ctrl_ex.h"
#include "inventory/sort_rules.h"

namespace kalvoran {
namespace {

// Rows stay marked this many looks: green after they came, red after they went.
constexpr int kMarkedLooks = 2;
constexpr char kKeySeparator = '\x1f';

int ColorCell(const std::vector<std::string>& cells, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= cells.size() ||
      cells[static_cast<std::size_t>(column)].empty()) {
    return -1;
  }
  return ParseLeadingInteger(cells[static_cast<std::size_t>(column)]);
}

bool SameText(const QString& shown, const std::string& text) {
  return QAnyStringView::equal(shown, QUtf8StringView(text));
}

}  // namespace

LiveListUpdater::LiveListUpdater(CEnhancedListCtrl& list, Columns columns)
    : list_(list), columns_(std::move(columns)) {}

void LiveListUpdater::Forget() {
  states_.clear();
}

std::string LiveListUpdater::KeyOfRow(int row) const {
  std::string key;
  for (const int column : columns_.key) {
    key += list_.GetItemText(row, column).toStdString();
    key += kKeySeparator;
  }
  return key;
}

std::string LiveListUpdater::KeyOfCells(const std::vector<std::string>& cells) const {
  std::string key;
  for (const int column : columns_.key) {
    if (static_cast<std::size_t>(column) < cells.size()) {
      key += cells[static_cast<std::size_t>(column)];
    }
    key += kKeySeparator;
  }
  return key;
}

bool LiveListUpdater::IsClosed(int row) const {
  if (states_.empty() || row < 0 || row >= list_.GetItemCount()) {
    return false;
  }
  const auto state = states_.find(KeyOfRow(row));
  return state != states_.end() && state->second.closedLooks > 0;
}

void LiveListUpdater::UpdateCells(int row, const std::vector<std::string>& cells) {
  const int columns = std::min(list_.columnCount(), static_cast<int>(cells.size()));
  for (int column = 0; column < columns; ++column) {
    if (column == list_.BackColorColumn() || column == list_.TextColorColumn()) {
      continue;
    }
    const std::string& cell = cells[static_cast<std::size_t>(column)];
    if (cell.empty() && std::find(columns_.keepWhenEmpty.begin(), columns_.keepWhenEmpty.end(),
                                  column) != columns_.keepWhenEmpty.end()) {
      continue;
    }
    // Compared as they are, without turning either text into the other's encoding: most cells
    // of most rows stay the same from one look to the next.
    if (!SameText(list_.GetItemText(row, column), cell)) {
      list_.SetItemText(row, column, QString::fromStdString(cell));
    }
  }
}

void LiveListUpdater::Paint(int row, const RowState& state, const std::vector<std::string>* cells,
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
    list_.SetItemColors(row, static_cast<int>(mark->text), static_cast<int>(mark->back));
  } else if (cells != nullptr) {
    list_.SetItemColors(row, ColorCell(*cells, list_.TextColorColumn()),
                        ColorCell(*cells, list_.BackColorColumn()));
  }
}

int LiveListUpdater::SortedPlace(const std::vector<std::string>& cells) const {
  const int count = list_.GetItemCount();
  const int column = list_.HeaderCtrl()->SortMarkColumn();
  const int sortType = list_.ColumnSortType(column);
  if (column < 0 || sortType == SORT_NONE || static_cast<std::size_t>(column) >= cells.size()) {
    return count;
  }
  const bool ascending = list_.HeaderCtrl()->SortMarkAscending();
  const std::string& cell = cells[static_cast<std::size_t>(column)];
  // After every row that orders before it or equal to it: the first row that orders after.
  int low = 0;
  int high = count;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CompareCells(list_.GetItemText(middle, column).toStdString(), cell, sortType, ascending) <=
        0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::vector<std::size_t> LiveListUpdater::Merge(const TextTable& fresh,
                                                const CEnhancedListCtrl::RowIcon& iconFor,
                                                const LiveRowColors& colors) {
  std::unordered_map<std::string, std::size_t> freshRows;
  freshRows.reserve(fresh.rows.size());
  for (std::size_t index = 0; index < fresh.rows.size(); ++index) {
    freshRows.emplace(KeyOfCells(fresh.rows[index]), index);
  }
  // The row at the top of the view stays there, whatever joins or leaves above it.
  const QPersistentModelIndex top = list_.RowHandle(list_.indexAt(QPoint(0, 0)).row());
  const int scrolled = list_.verticalScrollBar()->value();
  const int scrolledAcross = list_.horizontalScrollBar()->value();
  // One redraw for the whole merge.
  const bool drawing = list_.updatesEnabled();
  list_.setUpdatesEnabled(false);

  std::unordered_map<std::string, RowState> states;
  std::vector<int> gone;
  const int count = list_.GetItemCount();
  for (int row = 0; row < count; ++row) {
    std::string key = KeyOfRow(row);
    RowState state = states_.count(key) != 0 ? states_.at(key) : RowState{};
    const auto found = freshRows.find(key);
    if (found == freshRows.end()) {
      if (state.closedLooks >= kMarkedLooks) {
        gone.push_back(row);
        continue;
      }
      state = RowState{0, state.closedLooks + 1, false};
      Paint(row, state, nullptr, colors);
      states.insert_or_assign(std::move(key), state);
      continue;
    }
    const std::vector<std::string>& cells = fresh.rows[found->second];
    freshRows.erase(found);
    const int watched = columns_.watched;
    state.changed =
        watched >= 0 && static_cast<std::size_t>(watched) < cells.size() &&
        !SameText(list_.GetItemText(row, watched), cells[static_cast<std::size_t>(watched)]);
    if (state.closedLooks > 0) {
      // Back again under the same name: shown as new.
      state.closedLooks = 0;
      state.addedLooks = 1;
    } else if (state.addedLooks > 0 && ++state.addedLooks > kMarkedLooks) {
      state.addedLooks = 0;
    }
    UpdateCells(row, cells);
    Paint(row, state, &cells, colors);
    states.insert_or_assign(std::move(key), state);
  }
  const bool removed = !gone.empty();
  list_.DeleteItemsAndRenumber(std::move(gone));

  std::vector<std::size_t> added;
  for (std::size_t index = 0; index < fresh.rows.size(); ++index) {
    const std::vector<std::string>& cells = fresh.rows[index];
    std::string key = KeyOfCells(cells);
    if (freshRows.count(key) == 0) {
      continue;
    }
    freshRows.erase(key);
    const int row = SortedPlace(cells);
    InsertListRow(list_, row, cells, iconFor ? iconFor(index) : QIcon());
    const RowState state{1, 0, false};
    Paint(row, state, &cells, colors);
    states.insert_or_assign(std::move(key), state);
    added.push_back(index);
  }
  states_ = std::move(states);
  if (!added.empty() || removed) {
    list_.RenumberItems();
  }

  if (const int topRow = CEnhancedListCtrl::RowOf(top); topRow >= 0) {
    list_.scrollTo(list_.model()->index(topRow, 0), QAbstractItemView::PositionAtTop);
  } else {
    list_.verticalScrollBar()->setValue(scrolled);
  }
  list_.horizontalScrollBar()->setValue(scrolledAcross);
  list_.setUpdatesEnabled(drawing);
  return added;
}

void InsertListRow(CEnhancedListCtrl& list, int at, const std::vector<std::string>& cells,
                   const QIcon& icon) {
  const int row =
      list.InsertItem(at, cells.empty() ? QString() : QString::fromStdString(cells[0]), icon);
  const int columns = std::min(list.columnCount(), static_cast<int>(cells.size()));
  for (int column = 1; column < columns; ++column) {
    list.SetItemText(row, column, QString::fromStdString(cells[static_cast<std::size_t>(column)]));
  }
}

}  // namespace kalvoran
