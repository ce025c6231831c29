/*
 * Builds the columns and headers of the process, ports and connections lists from tables defined
 * elsewhere. Each list first gets its common behaviour from PrepareList, then its columns in table
 * order, then its sort mark and header look. The process list also moves its traffic columns,
 * which is possible only once all columns exist.
 */
#include "app/list_columns.h"

#include <QHeaderView>

#include "app/live_columns.h"
#include "inventory/detail_columns.h"
#include "inventory/process_columns.h"
#include "inventory/traffic_columns.h"

namespace kalvoran {
namespace {

Qt::Alignment AlignmentOf(ColumnAlign align) {
  return (align == ColumnAlign::kRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// The length is passed along because a string_view need not end in a null character.
void AddColumn(CEnhancedListCtrl& list, std::string_view heading, ColumnAlign align, int width) {
  const int column =
      list.AddColumn(QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size())),
                     AlignmentOf(align), width);
  list.SetColumnSortable(column, true);
}

// N is deduced from the table, so a column added there needs no change here.
template <typename Row, std::size_t N>
void AddColumns(CEnhancedListCtrl& list, const DetailColumn<Row> (&columns)[N]) {
  for (const DetailColumn<Row>& column : columns) {
    AddColumn(list, column.heading, column.align, column.width);
  }
}

void PrepareList(CEnhancedListCtrl& list, int iconSize) {
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.header()->setSectionsMovable(true);
  list.setIconSize(QSize(iconSize, iconSize));
  // Every row of a list is as high as its icons, so the view never measures rows one by one;
  // with many thousand rows that measuring would hold up every layout pass.
  list.setUniformRowHeights(true);
}

}  // namespace

void PrepareProcessList(CEnhancedListCtrl& list, const QFont& headerFont) {
  PrepareList(list, 18);
  for (const ProcessColumn& column : kProcessFacts) {
    // An entry without a heading gets no column, so list positions count only the entries that
    // have one.
    if (column.heading.empty()) {
      continue;
    }
    AddColumn(list, column.heading, column.align, column.width);
    if (column.hidden) {
      // The column just added is the last one, hence columnCount() - 1.
      list.header()->setSectionHidden(list.columnCount() - 1, true);
    }
  }
  AddColumns(list, kTrafficColumns);
  // Shown beside the counts they belong with; only their place on screen moves.
  QHeaderView& header = *list.header();
  // Each pass looks up the current place afresh, since earlier moves shift sections. Offset 0 goes
  // to kConnections + 1 and offset 3 to kConnections + 4, which keeps the four in order.
  for (int offset = 0; offset < 4; ++offset) {
    header.moveSection(header.visualIndex(process_live_column::kSent + offset),
                       process_column::kConnections + 1 + offset);
  }
  list.SetSortIndicator(0, true);
  list.SetTipText(QStringLiteral("Right click here for more options"));
  list.SetHeaderHeight(28);
  list.header()->setFont(headerFont);
}

void PreparePortsList(CEnhancedListCtrl& list, const QFont& headerFont) {
  PrepareList(list, 20);
  AddColumns(list, kPortColumns);
  list.SetSortIndicator(0, true);
  list.SetHeaderHeight(24);
  list.header()->setFont(headerFont);
}

void PrepareConnectionsList(CEnhancedListCtrl& list, const QFont& headerFont) {
  PrepareList(list, 20);
  AddColumns(list, kConnectionColumns);
  AddColumns(list, kTrafficColumns);
  list.SetSortIndicator(0, true);
  list.SetHeaderHeight(24);
  list.header()->setFont(headerFont);
}

}  // namespace kalvoran
