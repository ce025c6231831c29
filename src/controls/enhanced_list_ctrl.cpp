/*
 * Joins a tree view to its own row model and header and passes the row work on to the model. Row
 * numbers hold only until the next insert, removal or sort, so a lasting reference goes through
 * RowHandle and RowOf. A header click reaches SortColumn, which sorts the model and then moves the
 * header's mark. Selection changes are counted and sent on as itemSelectionChanged, and
 * DeleteItems uses the count to supply a signal that did not come.
 */
#include "controls/enhanced_list_ctrl.h"

#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <utility>

#include "controls/header_ctrl_ex.h"
#include "controls/list_rows_model.h"
#include "controls/plain_icon_delegate.h"
#include "controls/tile_painted_scroll_bars.h"

namespace kalvoran {

CEnhancedListCtrl::CEnhancedListCtrl(QWidget* parent)
    : QTreeView(parent), m_Rows(new ListRowsModel(this)), m_Header(new CHeaderCtrlEx(this)) {
  setModel(m_Rows);
  setHeader(m_Header);
  // Installing a header resets this to the view's own sorting, which the list does not use.
  m_Header->setSectionsClickable(true);
  m_Header->setStretchLastSection(false);
  // A click on the header must not take the focus unless it sorts, so the list takes the
  // focus itself for clicks on its rows.
  setFocusPolicy(Qt::TabFocus);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Equal heights let the view work out row positions without measuring each row, which long lists
  // depend on.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new PlainIconDelegate(this));
  auto* scrollBarStyle = new TilePaintedScrollBars;
  // setStyle does not take ownership, so the list owns the one style that both scroll bars share.
  scrollBarStyle->setParent(this);
  verticalScrollBar()->setStyle(scrollBarStyle);
  horizontalScrollBar()->setStyle(scrollBarStyle);
  connect(m_Header, &QHeaderView::sectionClicked, this, &CEnhancedListCtrl::SortColumn);
  // setModel creates the selection model, so this connection has to come after it; another
  // setModel call would leave it on the old selection model.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    ++m_SelectionSignals;
    emit itemSelectionChanged();
  });
}

CEnhancedListCtrl::~CEnhancedListCtrl() = default;

int CEnhancedListCtrl::columnCount() const {
  return m_Rows->columnCount();
}

int CEnhancedListCtrl::AddColumn(const QString& heading, Qt::Alignment alignment, int width) {
  const int column = m_Rows->AddColumn(heading, alignment);
  // The header has a section to size only once the model has announced the new column.
  setColumnWidth(column, width);
  return column;
}

bool CEnhancedListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= columnCount()) {
    return false;
  }
  setColumnWidth(column, width);
  return true;
}

void CEnhancedListCtrl::SetColumnSortable(int column, bool sortable) {
  // The flags do not depend on the columns present, so one may be set before its column is added.
  // Columns from 50 on are ignored here and never count as sortable.
  if (column >= 0 && column < kSortColumnCount) {
    m_Sortable[static_cast<std::size_t>(column)] = sortable;
  }
}

bool CEnhancedListCtrl::ColumnSortable(int column) const {
  return column >= 0 && column < kSortColumnCount && m_Sortable[static_cast<std::size_t>(column)];
}

void CEnhancedListCtrl::SetSortIndicator(int column, bool ascending) {
  m_Header->SetSortMark(column, ascending);
}

void CEnhancedListCtrl::SetHeaderHeight(int height) {
  m_Header->SetHeight(height);
  // The header only reports a new size hint; the view must lay itself out again to give it that
  // height.
  updateGeometries();
}

void CEnhancedListCtrl::SetTipText(const QString& text) {
  m_TipText = text;
}

QString CEnhancedListCtrl::DisplayedTipText() const {
  return m_TipText.left(kTipTextLimit);
}

void CEnhancedListCtrl::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QTreeView::mousePressEvent(event);
}

bool CEnhancedListCtrl::viewportEvent(QEvent* event) {
  // With no tip text the event goes on to the view's usual handling.
  if (event->type() == QEvent::ToolTip && !m_TipText.isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), DisplayedTipText(), viewport());
    return true;
  }
  return QTreeView::viewportEvent(event);
}

void CEnhancedListCtrl::SetItemColors(int row, int textColor, int backColor) {
  if (textColor == -1 || backColor == -1) {
    m_Rows->SetColors(row, std::nullopt);
    return;
  }
  m_Rows->SetColors(row,
                    RowColors{static_cast<uint32_t>(textColor), static_cast<uint32_t>(backColor)});
}

void CEnhancedListCtrl::SetItemColors(int row, const std::optional<RowColors>& colors) {
  m_Rows->SetColors(row, colors);
}

void CEnhancedListCtrl::GetItemColors(int row, int& textColor, int& backColor) const {
  // A row out of range also ends in -1 and -1, because the model answers it with an empty
  // optional.
  const std::optional<RowColors>& colors = m_Rows->Colors(row);
  textColor = colors ? static_cast<int>(colors->text) : -1;
  backColor = colors ? static_cast<int>(colors->back) : -1;
}

int CEnhancedListCtrl::GetItemCount() const {
  return m_Rows->rowCount();
}

int CEnhancedListCtrl::InsertItem(int row, ListRow inserted) {
  return m_Rows->InsertRow(row, std::move(inserted));
}

QString CEnhancedListCtrl::GetItemText(int row, int column) const {
  return m_Rows->Text(row, column);
}

void CEnhancedListCtrl::SetItemCells(int row, RowCells cells, RowKeys keys) {
  // Keys left out replace the old ones too, and the row then sorts by its texts.
  m_Rows->SetCells(row, std::move(cells), std::move(keys));
}

void CEnhancedListCtrl::SetItemRecord(int row, std::any record) {
  m_Rows->SetRecord(row, std::move(record));
}

const std::any* CEnhancedListCtrl::RecordAt(int row) const {
  // Points into the model's own row, so the result must not be kept across an insert, a removal or
  // a sort.
  return m_Rows->Record(row);
}

void CEnhancedListCtrl::DeleteAllItems() {
  m_Rows->RemoveAllRows();
}

bool CEnhancedListCtrl::DeleteItem(int row) {
  return m_Rows->RemoveRow(row);
}

int CEnhancedListCtrl::DeleteItems(std::vector<int> rows) {
  // Both values must be read before the removal. If the count goes from 7 to 8 during it, the
  // selection model has already reported the change and the test below sends no second signal.
  const int selected = GetSelectedRow();
  const unsigned signalsBefore = m_SelectionSignals;
  const int removed = m_Rows->RemoveRows(std::move(rows));
  // A selected row that goes in a layout change takes its selection along silently; the list
  // says so as it does when one row goes.
  if (selected >= 0 && GetSelectedRow() < 0 && m_SelectionSignals == signalsBefore) {
    emit itemSelectionChanged();
  }
  return removed;
}

QPersistentModelIndex CEnhancedListCtrl::RowHandle(int row) const {
  // A row out of range yields an invalid handle, which RowOf turns into -1.
  return QPersistentModelIndex(m_Rows->index(row, 0));
}

int CEnhancedListCtrl::RowOf(const QPersistentModelIndex& handle) {
  return handle.isValid() ? handle.row() : -1;
}

int CEnhancedListCtrl::GetSelectedRow() const {
  // Single selection allows one selected row, so the top of the first valid range is the answer.
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    if (range.isValid()) {
      return range.top();
    }
  }
  return -1;
}

void CEnhancedListCtrl::SelectRow(int row) {
  if (row < 0 || row >= GetItemCount()) {
    clearSelection();
    return;
  }
  const QModelIndex index = m_Rows->index(row, 0);
  // In single-selection mode, making an index current also selects its row.
  setCurrentIndex(index);
  scrollTo(index);
}

bool CEnhancedListCtrl::SortByFirstColumn() {
  m_SortColumn = 0;
  m_SortAscending = true;
  if (!ColumnSortable(0)) {
    return false;
  }
  m_Rows->sort(0, Qt::AscendingOrder);
  return true;
}

void CEnhancedListCtrl::SortColumn(int column) {
  if (!ColumnSortable(column)) {
    return;
  }
  setFocus(Qt::MouseFocusReason);
  m_SortColumn = column;
  // The direction belongs to the list, not to a column. From the initial ascending state, a first
  // click on column 2 sorts descending, and a click on column 0 after it sorts ascending.
  m_SortAscending = !m_SortAscending;
  m_Rows->sort(column, m_SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  SetSortIndicator(column, m_SortAscending);
}

void CEnhancedListCtrl::AppendRows(std::vector<ListRow> rows) {
  m_Rows->AppendRows(std::move(rows));
}

}  // namespace kalvoran
