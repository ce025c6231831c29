#pragma once

#include <QAbstractItemModel>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "controls/enhanced_list_ctrl.h"
#include "tables/text_table.h"

namespace kalvoran {

// What a list shows, as a table: every heading, every row's texts and colours, the selection.
inline TextTable ListSnapshot(const CEnhancedListCtrl& list) {
  TextTable table;
  const int columns = list.columnCount();
  for (int column = 0; column < columns; ++column) {
    table.headers.push_back(
        list.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  }
  for (int row = 0; row < list.GetItemCount(); ++row) {
    TextRow& cells = table.AppendRow();
    for (int column = 0; column < columns; ++column) {
      cells[static_cast<std::size_t>(column)] = list.GetItemText(row, column).toStdString();
    }
    int text = -1;
    int back = -1;
    list.GetItemColors(row, text, back);
    if (text != -1 || back != -1) {
      cells.colors = RowColors{static_cast<uint32_t>(text), static_cast<uint32_t>(back)};
    }
  }
  table.selectedRow = list.GetSelectedRow();
  return table;
}

}  // namespace kalvoran
