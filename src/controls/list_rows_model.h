#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

#include <any>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "art/color_ref.h"
#include "tables/text_table.h"

namespace kalvoran {

// The rows of one enhanced list: cell texts, an icon in the first column and the colours a row
// may have of its own. Views draw from it; every change is
// told to them in as few signals as it takes: one cell one dataChanged, one row one insert or
// removal, a set of rows or a sort one layout change, a new set of rows one reset.
class ListRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using RowIcon = std::function<QIcon(std::size_t tableRow)>;

  explicit ListRowsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Appends a column with its heading; the alignment applies to the heading and every cell.
  int AddColumn(const QString& heading, Qt::Alignment alignment);
  Qt::Alignment CellAlignment(int column) const;

  int InsertRow(int row, const QString& text, const QIcon& icon);
  const QString& Text(int row, int column) const;
  bool SetText(int row, int column, const QString& text);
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
  // Appends rows [begin, end) of the table, with their colours.
  void AppendRows(const TextTable& table, std::size_t begin, std::size_t end,
                  const RowIcon& iconFor);
  // The table's rows replace every row, in one reset.
  void ReplaceRows(const TextTable& table, const RowIcon& iconFor);

  // A stable sort by one column, the comparison given by the sort type and direction;
  // persistent indexes follow their rows.
  void SortRows(int column, int sortType, bool ascending);

 private:
  struct Row {
    QList<QString> cells;
    QIcon icon;
    std::optional<RowColors> colors;
    std::any record;
  };

  // Frees rows that have left the model: few at once, many a slice per pass of the event loop.
  void FreeRows(std::vector<Row> rows);
  void FreeSomeRows();
  Row RowFromTable(const TextRow& cells) const;
  // Puts the rows in the given order of their present indexes, leaving out those not named, in
  // one layout change that takes the persistent indexes along.
  void Rearrange(const std::vector<int>& order);

  QList<QString> headings_;
  std::vector<Qt::Alignment> alignments_;
  std::vector<Row> rows_;
  // Rows that have left the model and wait to be freed.
  std::vector<std::vector<Row>> unfreed_;
};

}  // namespace kalvoran
