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

void AddColumn(CEnhancedListCtrl& list, std::string_view heading, ColumnAlign align, int width) {
  const int column =
      list.AddColumn(QString::fromUtf8(heading.data(), static_cast<qsizetype>(heading.size())),
                     AlignmentOf(align), width);
  list.SetColumnSortable(column, true);
}

template <typename Row, std::size_t N>
void AddColumns(CEnhancedListCtrl& list, const DetailColumn<Row> (&columns)[N]) {
  for (const DetailColumn<Row>& column : columns) {
    AddColumn(list, column.heading, column.align, column.width);
  }
}

}  // namespace

void AddProcessListColumns(CEnhancedListCtrl& list) {
  for (const ProcessColumn& column : kProcessFacts) {
    if (column.heading.empty()) {
      continue;
    }
    AddColumn(list, column.heading, column.align, column.width);
    if (column.hidden) {
      list.header()->setSectionHidden(list.columnCount() - 1, true);
    }
  }
  AddColumns(list, kTrafficColumns);
  QHeaderView& header = *list.header();
  for (int offset = 0; offset < 4; ++offset) {
    header.moveSection(header.visualIndex(process_live_column::kSent + offset),
                       process_column::kConnections + 1 + offset);
  }
}

void AddPortsListColumns(CEnhancedListCtrl& list) {
  AddColumns(list, kPortColumns);
}

void AddConnectionsListColumns(CEnhancedListCtrl& list) {
  AddColumns(list, kConnectionColumns);
  AddColumns(list, kTrafficColumns);
}

}  // namespace kalvoran
