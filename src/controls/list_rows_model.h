#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

#include <any>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "art/color_ref.h"
#include "inventory/sort_key.h"
#include "tables/text_table.h"

namespace kalvoran {

// A row's cell texts as bytes, as the system gave them (UTF-8 as a rule). They are shared with
// whoever made them: an owner that keeps the texts in its own record of the row hands the list
// a pointer into that record, so each text is held once and the list turns only the cells a
// view asks for into QStrings.
using RowCells = std::shared_ptr<const std::vector<std::string>>;

// A row's values as its columns order them, a key per column, shared like its texts.
using RowKeys = std::shared_ptr<const std::vector<SortKey>>;

// One row of a list: its texts, the colours it may have of its own, the icon in its first
// column, its owner's record (see ListRowsModel::SetRecord) and its sort keys; a row without a
// key for a column orders by its text there, letter case ignored.
struct ListRow {
  RowCells cells;
  std::optional<RowColors> colors;
  QIcon icon;
  std::any record;
  RowKeys keys;
};

// The rows of one enhanced list: cell texts, an icon in the first column and the colours a row
// may have of its own. Views draw from it; every change is
// told to them in as few signals as it takes: one cell one dataChanged, one row one insert or
// removal, a set of rows or a sort one layout change, a new set of rows one reset.
class ListRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The role of a cell's value as its column orders it: a number, a real amount, a text with
  // its letter case folded, raw bytes (an address), or nothing for an empty cell.
  static constexpr int kSortRole = Qt::UserRole;

  explicit ListRowsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Appends a column with its heading; the alignment applies to the heading and every cell.
  int AddColumn(const QString& heading, Qt::Alignment alignment);
  Qt::Alignment CellAlignment(int column) const;

  // Inserts the row at the position (clamped to the row count) and returns its index.
  int InsertRow(int row, ListRow inserted);
  // The cell's bytes; empty for a cell that does not exist.
  const std::string& Cell(int row, int column) const;
  QString Text(int row, int column) const;
  // The row shows these texts from now on and orders by these keys; the views hear of the cells
  // that changed.
  void SetCells(int row, RowCells cells, RowKeys keys = {});
  // The key the row orders by in the column.
  SortKey Key(int row, int column) const;
  void SetIcon(int row, const QIcon& icon);
  // The colours the row draws in; none for the list's own.
  const std::optional<RowColors>& Colors(int row) const;
  void SetColors(int row, const std::optional<RowColors>& colors);

  // What the row stands for, as its owner keeps it: the facts the texts were made from. Moves
  // with the row through sorts and removals; changing it tells the views nothing.
  void SetRecord(int row, std::any record);
  const std::any* Record(int row) const;

  bool RemoveRow(int row);
  void RemoveAllRows();
  // Removes every listed row that exists (in any order, repeats allowed) in one pass; the rows
  // left keep their order and their persistent indexes follow them. Returns how many went.
  int RemoveRows(std::vector<int> rows);
  void AppendRows(std::vector<ListRow> rows);

  // A stable sort by the column's keys; persistent indexes follow their rows. Rows that order
  // alike keep their order in both directions.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  // Frees rows that have left the model: few at once, many a slice per pass of the event loop.
  void FreeRows(std::vector<ListRow> rows);
  void FreeSomeRows();
  // Puts the rows in the given order of their present indexes, leaving out those not named, in
  // one layout change that takes the persistent indexes along.
  void Rearrange(const std::vector<int>& order);

  QList<QString> headings_;
  std::vector<Qt::Alignment> alignments_;
  std::vector<ListRow> rows_;
  // Rows that have left the model and wait to be freed.
  std::vector<std::vector<ListRow>> unfreed_;
};

}  // namespace kalvoran
