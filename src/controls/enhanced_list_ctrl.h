#pragma once

#include <QIcon>
#include <QPersistentModelIndex>
#include <QString>
#include <QTreeView>

#include <any>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "controls/list_rows_model.h"
#include "tables/text_table.h"

namespace kalvoran {

class CHeaderCtrlEx;

// The report-style list the main window is made of. On top of a plain list of text rows it
// sorts by a click on a sortable column's header (each click turns the list's direction round),
// draws a row in colours of its own when it has them, shows one fixed tooltip text, and has a
// header of settable height.
//
// Sorting reads each row's keys, the values its texts were made from, never the texts, which
// the list holds as bytes and turns into QStrings only for the cells a view asks for; each row
// may also carry its owner's record of what it shows, so commands never read facts back from
// the texts. Rows live in the list's own model, so lists of 100,000 rows change by a signal per
// cell or row, never by a widget per cell.
class CEnhancedListCtrl : public QTreeView {
  Q_OBJECT

 public:
  static constexpr int kSortColumnCount = 50;
  // The list's tooltip shows at most this many characters of its text.
  static constexpr int kTipTextLimit = 79;

  explicit CEnhancedListCtrl(QWidget* parent = nullptr);
  ~CEnhancedListCtrl() override;

  // Appends a visible column; its alignment applies to the heading and every cell.
  int AddColumn(const QString& heading, Qt::Alignment alignment, int width);
  // Sets a column's width; false for a column the list does not have.
  bool SetColumnWidth(int column, int width);

  // Whether a click on the column's heading sorts the list by it; no column does until told.
  void SetColumnSortable(int column, bool sortable);
  bool ColumnSortable(int column) const;
  // Shows the direction mark on one column and clears it on all others.
  void SetSortIndicator(int column, bool ascending);
  void SetHeaderHeight(int height);
  CHeaderCtrlEx* HeaderCtrl() const { return m_Header; }

  void SetTipText(const QString& text);
  // The text the list's tooltip shows: its first 79 characters.
  QString DisplayedTipText() const;

  // Gives a row colours of its own (0x00BBGGRR); -1 in either value clears both, and the row
  // then draws in the list's own colours.
  void SetItemColors(int row, int textColor, int backColor);
  void SetItemColors(int row, const std::optional<RowColors>& colors);
  // A row's colours; -1 and -1 when it has none.
  void GetItemColors(int row, int& textColor, int& backColor) const;

  int columnCount() const;

  int GetItemCount() const;
  // Inserts a row at the position (clamped to the row count) and returns its index.
  int InsertItem(int row, ListRow inserted);
  QString GetItemText(int row, int column) const;
  // The row shows these texts from now on (see RowCells) and orders by these keys; only the
  // cells that differ redraw.
  void SetItemCells(int row, RowCells cells, RowKeys keys = {});
  // The row's record: what its owner made its texts from (see ListRowsModel::SetRecord).
  void SetItemRecord(int row, std::any record);
  // The record, or nullptr for a row that does not exist or holds none of that type.
  template <typename Record>
  const Record* ItemRecord(int row) const {
    const std::any* record = RecordAt(row);
    return record != nullptr ? std::any_cast<Record>(record) : nullptr;
  }
  void DeleteAllItems();
  bool DeleteItem(int row);
  // Removes every listed row that exists (any order, repeats allowed) in one change; handles on
  // the rows left keep following them. Returns how many went.
  int DeleteItems(std::vector<int> rows);

  // A handle on a row that follows it wherever sorting or the removal of other rows moves it,
  // and turns invalid once the row itself is removed.
  QPersistentModelIndex RowHandle(int row) const;
  // The row's index now; -1 once it is gone.
  static int RowOf(const QPersistentModelIndex& handle);

  int GetSelectedRow() const;
  void SelectRow(int row);

  // Sorts ascending by column 0 without touching the header marks; false when column 0 is
  // not sortable.
  bool SortByFirstColumn();
  // A click on a column header: flips the list's direction and sorts, unless the column is not
  // sortable.
  void SortColumn(int column);
  // The column the list was last sorted by and its direction.
  int SortedColumn() const { return m_SortColumn; }
  bool SortedAscending() const { return m_SortAscending; }

  // The icon for the row at an index of the rows its owner makes; none when it is empty.
  using RowIcon = std::function<QIcon(std::size_t tableRow)>;
  // Appends the rows in one batch, their texts shared with whoever made them. Icons set before
  // the rows join the list cost no redraw each, which matters for lists of many thousand rows.
  void AppendRows(std::vector<ListRow> rows);

 signals:
  // The selection changed, by the user, by a call, or because the selected row went.
  void itemSelectionChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  const std::any* RecordAt(int row) const;

  ListRowsModel* m_Rows;
  CHeaderCtrlEx* m_Header;
  // Counts selection signals, so a batch change can tell whether one went out for it.
  unsigned m_SelectionSignals = 0;
  std::array<bool, kSortColumnCount> m_Sortable{};
  int m_SortColumn = 0;
  bool m_SortAscending = true;
  QString m_TipText;
};

}  // namespace kalvoran
