#pragma once

#include <QAbstractItemModel>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/enhanced_list_ctrl.h"
#include "tables/text_table.h"

namespace kalvoran {

// The table's rows as a list takes them, each with its colours and the icon `iconFor` gives for
// its index in the table (none without it); cells past the list's columns are dropped.
inline std::vector<ListRow> ListRowsOf(const CEnhancedListCtrl& list, const TextTable& table,
                                       const std::function<QIcon(std::size_t)>& iconFor = {}) {
  std::vector<ListRow> rows;
  const auto columns = static_cast<std::size_t>(list.columnCount());
  for (std::size_t index = 0; index < table.rows.size(); ++index) {
    const TextRow& cells = table.rows[index];
    rows.push_back(ListRow{std::make_shared<const std::vector<std::string>>(
                               cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(columns, cells.size()))),
                           cells.colors,
                           iconFor ? iconFor(index) : QIcon(),
                           {},
                           {}});
  }
  return rows;
}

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
