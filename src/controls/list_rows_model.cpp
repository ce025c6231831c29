/*
 * Stores the list's rows in a vector, where a row's position is its number, and answers the views
 * from it. Plain inserts and removals are wrapped in Qt's begin and end calls. Sorting and
 * removing several rows instead build a list of old row numbers in their new order and hand it to
 * Rearrange, which moves rows and persistent indexes in one layout change. Sorting takes a row's
 * keys where it has them and its texts otherwise. RemoveAllRows passes its rows to FreeRows, which
 * spreads the freeing of large sets over passes of the event loop.
 */
#include "controls/list_rows_model.h"

#include <QBrush>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kalvoran {
namespace {

// One lasting empty string lets Cell return a reference even where there is no cell.
const std::string& EmptyCell() {
  static const std::string empty;
  return empty;
}

QVariant KeyVariant(const SortKey& key) {
  return std::visit(
      [](const auto& value) -> QVariant {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<Value, int64_t>) {
          // int64_t is a different built-in type from platform to platform; the cast gives the
          // variant one type everywhere.
          return QVariant::fromValue(static_cast<qlonglong>(value));
        } else if constexpr (std::is_same_v<Value, double>) {
          return value;
        } else if constexpr (std::is_same_v<Value, std::string>) {
          return QString::fromStdString(value);
        } else {
          // Any other kind of key is treated as a run of bytes. QByteArray copies them, so the
          // variant may outlive the key, which data() passes as a temporary.
          return QByteArray(reinterpret_cast<const char*>(value.data()),
                            static_cast<qsizetype>(value.size()));
        }
      },
      key.Value());
}

}  // namespace

void ListRowsModel::FreeRows(std::vector<ListRow> rows) {
  // Many thousand rows take milliseconds to free, cell by cell, which the window's thread would
  // spend in one go; they go a slice per pass of the event loop instead. Not on a thread of
  // their own: each free takes the lock of the allocator's arena the rows came from, the
  // window's own, and a thread below the window's priority that holds it while it waits for a
  // core keeps the window's thread waiting far longer than the freeing takes.
  constexpr std::size_t kFewRows = 1000;
  // A small set is freed right here, as the parameter goes out of scope.
  if (rows.size() < kFewRows) {
    return;
  }
  // Must be read before the push. Rows already waiting mean that a pass is scheduled, and a second
  // timer would free two slices per turn of the event loop.
  const bool passScheduled = !unfreed_.empty();
  unfreed_.push_back(std::move(rows));
  if (!passScheduled) {
    QTimer::singleShot(0, this, &ListRowsModel::FreeSomeRows);
  }
}

void ListRowsModel::FreeSomeRows() {
  constexpr std::size_t kRowsPerPass = 2000;
  // The allowance is shared by all waiting batches: with two of 1500 rows, the first pass frees
  // the whole last batch and 500 rows of the other, and the second pass the remaining 1000.
  std::size_t room = kRowsPerPass;
  while (room > 0 && !unfreed_.empty()) {
    std::vector<ListRow>& rows = unfreed_.back();
    const std::size_t count = std::min(room, rows.size());
    // Erasing at the end moves none of the rows that stay.
    rows.erase(rows.end() - static_cast<std::ptrdiff_t>(count), rows.end());
    room -= count;
    if (rows.empty()) {
      unfreed_.pop_back();
    }
  }
  if (!unfreed_.empty()) {
    // With the model as context, a pending pass is dropped if the model is destroyed first; the
    // member then frees what is left.
    QTimer::singleShot(0, this, &ListRowsModel::FreeSomeRows);
  }
}

ListRowsModel::ListRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

int ListRowsModel::rowCount(const QModelIndex& parent) const {
  // Cells have no children. Any other answer for a valid parent would make a tree view look for
  // rows beneath it.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant ListRowsModel::data(const QModelIndex& index, int role) const {
  // This also turns down an index of another model or one past the current rows, so the lookup
  // below needs no test of its own.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
    return {};
  }
  const ListRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Text(index.row(), index.column());
    case Qt::DecorationRole:
      return index.column() == 0 && !row.icon.isNull() ? QVariant(row.icon) : QVariant();
    case Qt::TextAlignmentRole:
      return static_cast<int>(CellAlignment(index.column()));
    case kSortRole:
      return KeyVariant(Key(index.row(), index.column()));
    case Qt::ForegroundRole:
      // An invalid variant makes the view fall back on its own colours.
      return row.colors ? QVariant(QBrush(ToQColor(row.colors->text))) : QVariant();
    case Qt::BackgroundRole:
      return row.colors ? QVariant(QBrush(ToQColor(row.colors->back))) : QVariant();
    default:
      return {};
  }
}

QVariant ListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return headings_[section];
  }
  if (role == Qt::TextAlignmentRole) {
    return static_cast<int>(CellAlignment(section));
  }
  return {};
}

Qt::ItemFlags ListRowsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Existing rows stay untouched: one with fewer cells than there are columns reads as empty text in
// the new column.
int ListRowsModel::AddColumn(const QString& heading, Qt::Alignment alignment) {
  const int column = static_cast<int>(headings_.size());
  beginInsertColumns({}, column, column);
  headings_.push_back(heading);
  alignments_.push_back(alignment);
  endInsertColumns();
  return column;
}

Qt::Alignment ListRowsModel::CellAlignment(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= alignments_.size()) {
    return Qt::AlignLeft | Qt::AlignVCenter;
  }
  // Vertical centring is added here, so callers need to give only the horizontal part.
  return alignments_[static_cast<std::size_t>(column)] | Qt::AlignVCenter;
}

const std::optional<RowColors>& ListRowsModel::Colors(int row) const {
  // Static, because the function returns a reference that must outlive the call when the row does
  // not exist.
  static const std::optional<RowColors> kNone;
  return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].colors : kNone;
}

void ListRowsModel::SetColors(int row, const std::optional<RowColors>& colors) {
  if (row < 0 || row >= rowCount()) {
    return;
  }
  ListRow& target = rows_[static_cast<std::size_t>(row)];
  // Setting the same colours again stops here and costs no redraw.
  if (target.colors == colors) {
    return;
  }
  target.colors = colors;
  // The colours are the whole row's look.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1),
                   {Qt::ForegroundRole, Qt::BackgroundRole});
}

int ListRowsModel::InsertRow(int row, ListRow inserted) {
  // With three rows, -1 becomes 0 and 99 becomes 3, which appends.
  const int at = std::clamp(row, 0, rowCount());
  beginInsertRows({}, at, at);
  rows_.insert(rows_.begin() + at, std::move(inserted));
  endInsertRows();
  return at;
}

const std::string& ListRowsModel::Cell(int row, int column) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || column < 0) {
    return EmptyCell();
  }
  const RowCells& cells = rows_[static_cast<std::size_t>(row)].cells;
  return cells && static_cast<std::size_t>(column) < cells->size()
             ? (*cells)[static_cast<std::size_t>(column)]
             : EmptyCell();
}

QString ListRowsModel::Text(int row, int column) const {
  return QString::fromStdString(Cell(row, column));
}

SortKey ListRowsModel::Key(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0) {
    return {};
  }
  const RowKeys& keys = rows_[static_cast<std::size_t>(row)].keys;
  // Keys may cover fewer columns than the list has; a column past their end is ordered by its
  // text.
  if (keys && static_cast<std::size_t>(column) < keys->size()) {
    return (*keys)[static_cast<std::size_t>(column)];
  }
  return SortKey::Text(Cell(row, column));
}

void ListRowsModel::SetCells(int row, RowCells cells, RowKeys keys) {
  if (row < 0 || row >= rowCount()) {
    return;
  }
  // Starts as an empty span. If columns 1 and 3 differ, it grows to 1 through 3, and the one
  // signal also covers the unchanged column 2.
  int first = columnCount();
  int last = -1;
  const std::vector<std::string> none;
  const std::vector<std::string>& after = cells ? *cells : none;
  for (int column = 0; column < columnCount(); ++column) {
    const std::size_t at = static_cast<std::size_t>(column);
    if (Cell(row, column) != (at < after.size() ? after[at] : EmptyCell())) {
      first = std::min(first, column);
      last = column;
    }
  }
  // The old cells may go only now, since the loop above reads them through Cell.
  rows_[static_cast<std::size_t>(row)].cells = std::move(cells);
  rows_[static_cast<std::size_t>(row)].keys = std::move(keys);
  // New keys alone send no signal, because nothing visible changed; the row also keeps its place
  // until the next sort.
  if (last >= 0) {
    emit dataChanged(index(row, first), index(row, last));
  }
}

void ListRowsModel::SetIcon(int row, const QIcon& icon) {
  if (row < 0 || row >= rowCount()) {
    return;
  }
  rows_[static_cast<std::size_t>(row)].icon = icon;
  // QIcon has no equality test, so this signals on each call, even for the same icon.
  emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

void ListRowsModel::SetRecord(int row, std::any record) {
  if (row >= 0 && row < rowCount()) {
    // No signal goes out, as data() shows nothing of the record.
    rows_[static_cast<std::size_t>(row)].record = std::move(record);
  }
}

const std::any* ListRowsModel::Record(int row) const {
  if (row < 0 || row >= rowCount()) {
    return nullptr;
  }
  // A row without a record gives a pointer to an empty std::any; null means there is no such row.
  return &rows_[static_cast<std::size_t>(row)].record;
}

bool ListRowsModel::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) {
    return false;
  }
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  return true;
}

void ListRowsModel::RemoveAllRows() {
  if (rows_.empty()) {
    return;
  }
  beginRemoveRows({}, 0, rowCount() - 1);
  std::vector<ListRow> removed;
  // The swap empties the model at once, so the views learn that the rows are gone before the slow
  // freeing begins.
  removed.swap(rows_);
  endRemoveRows();
  FreeRows(std::move(removed));
}

int ListRowsModel::RemoveRows(std::vector<int> rows) {
  const int count = rowCount();
  // Leaves the numbers in range, sorted and without repeats. With five rows, {4, 1, 1, 9} becomes
  // {1, 4}, the rows kept are {0, 2, 3}, and the result is 2.
  std::erase_if(rows, [count](int row) { return row < 0 || row >= count; });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) {
    return 0;
  }
  // A single row goes as an ordinary removal, to which a selection model responds with its own
  // signal.
  if (rows.size() == 1) {
    RemoveRow(rows.front());
    return 1;
  }
  std::vector<int> kept;
  kept.reserve(static_cast<std::size_t>(count) - rows.size());
  auto removed = rows.begin();
  for (int row = 0; row < count; ++row) {
    // One pass is enough because both sequences ascend.
    if (removed != rows.end() && *removed == row) {
      ++removed;
    } else {
      kept.push_back(row);
    }
  }
  Rearrange(kept);
  return static_cast<int>(rows.size());
}

void ListRowsModel::AppendRows(std::vector<ListRow> rows) {
  if (rows.empty()) {
    return;
  }
  const int first = rowCount();
  // The last row is inclusive: two rows added to three are announced as 3 to 4. An empty batch
  // would give an end before its start, hence the early return.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  endInsertRows();
}

void ListRowsModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) {
    return;
  }
  // Each key is taken once, side by side, so a sort of 100,000 rows costs its comparisons.
  std::vector<std::pair<SortKey, int>> keyed;
  keyed.reserve(rows_.size());
  for (int row = 0; row < rowCount(); ++row) {
    keyed.emplace_back(Key(row, column), row);
  }
  const bool ascending = order == Qt::AscendingOrder;
  std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
    // Descending swaps the operands rather than negating the result, which would break the strict
    // ordering stable_sort needs. Equal keys keep their current order both ways: keys 5, 3, 5 sort
    // descending to rows 0, 2, 1.
    return ascending ? a.first < b.first : b.first < a.first;
  });
  std::vector<int> arranged;
  arranged.reserve(keyed.size());
  for (const auto& entry : keyed) {
    arranged.push_back(entry.second);
  }
  Rearrange(arranged);
}

// Takes old row numbers in their new order, each in range and at most once, because its row is
// moved out. A row left out is dropped: with three rows, {2, 0} gives placeOf {1, -1, 0}, so a
// persistent index on row 1 turns invalid.
void ListRowsModel::Rearrange(const std::vector<int>& order) {
  // A vertical hint: the columns stay as they are, so the header keeps its sections.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> placeOf(rows_.size(), -1);
  std::vector<ListRow> arranged;
  arranged.reserve(order.size());
  for (const int from : order) {
    placeOf[static_cast<std::size_t>(from)] = static_cast<int>(arranged.size());
    arranged.push_back(std::move(rows_[static_cast<std::size_t>(from)]));
  }
  rows_ = std::move(arranged);
  // Read only after layoutAboutToBeChanged, since views and selection models may create persistent
  // indexes in answer to it, and those have to move too.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& handle : before) {
    const int place = placeOf[static_cast<std::size_t>(handle.row())];
    // index() checks against the current row count, so rows_ must already hold the new
    // arrangement.
    after.push_back(place < 0 ? QModelIndex() : index(place, handle.column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace kalvoran
