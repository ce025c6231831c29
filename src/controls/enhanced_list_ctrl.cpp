#include "controls/enhanced_list_ctrl.h"

#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>
#include <memory>

#include "controls/color_ref.h"
#include "controls/header_ctrl_ex.h"
#include "controls/list_sort_state.h"
#include "controls/plain_icon_delegate.h"
#include "inventory/sort_rules.h"

namespace kalvoran {

// One row of an enhanced list. Its colours and its order come from its own cell texts.
class ListRow : public QTreeWidgetItem {
 public:
  ListRow() : QTreeWidgetItem(UserType) {}

  QVariant data(int column, int role) const override {
    const bool listRole =
        role == Qt::TextAlignmentRole || role == Qt::ForegroundRole || role == Qt::BackgroundRole;
    const auto* list = listRole ? dynamic_cast<const CEnhancedListCtrl*>(treeWidget()) : nullptr;
    if (list == nullptr) {
      return QTreeWidgetItem::data(column, role);
    }
    if (role == Qt::TextAlignmentRole) {
      return static_cast<int>(list->ColumnAlignment(column));
    }
    // A row has colours of its own only when both of its colour cells hold one.
    if (!list->m_ColorColumns || text(list->m_TextColorColumn).isEmpty() ||
        text(list->m_BackColorColumn).isEmpty()) {
      return {};
    }
    const int cell = role == Qt::ForegroundRole ? list->m_TextColorColumn : list->m_BackColorColumn;
    return QBrush(ToQColor(static_cast<ColorRef>(ParseLeadingInteger(text(cell).toStdString()))));
  }

  // The list sorts with the shared column, type and direction, so the comparison itself
  // carries the direction and the model always sorts "ascending".
  bool operator<(const QTreeWidgetItem& other) const override {
    return CompareCells(text(g_SortColumn).toStdString(), other.text(g_SortColumn).toStdString(),
                        g_SortType, g_SortAscending) < 0;
  }
};

namespace {

constexpr int kItemDataRole = Qt::UserRole;

// Suspends drawing for one batch of row changes.
class UpdatesSuspended {
 public:
  explicit UpdatesSuspended(QWidget* widget)
      : widget_(widget), wasEnabled_(widget->updatesEnabled()) {
    widget_->setUpdatesEnabled(false);
  }
  UpdatesSuspended(const UpdatesSuspended&) = delete;
  UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;
  ~UpdatesSuspended() { widget_->setUpdatesEnabled(wasEnabled_); }

 private:
  QWidget* widget_;
  bool wasEnabled_;
};

int ColorCellValue(const QTreeWidgetItem* row, int column) {
  const QString text = row->text(column);
  return text.isEmpty() ? -1 : ParseLeadingInteger(text.toStdString());
}

}  // namespace

CEnhancedListCtrl::CEnhancedListCtrl(QWidget* parent)
    : QTreeWidget(parent), m_Header(new CHeaderCtrlEx(this)) {
  setHeader(m_Header);
  // Installing a header resets this to the view's own sorting, which the list does not use.
  m_Header->setSectionsClickable(true);
  m_Header->setStretchLastSection(false);
  // A click on the header must not take the focus unless it sorts, so the list takes the
  // focus itself for clicks on its rows.
  setFocusPolicy(Qt::TabFocus);
  setColumnCount(0);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new PlainIconDelegate(this));
  connect(m_Header, &QHeaderView::sectionClicked, this, &CEnhancedListCtrl::SortColumn);
}

CEnhancedListCtrl::~CEnhancedListCtrl() = default;

int CEnhancedListCtrl::AddColumn(const QString& heading, Qt::Alignment alignment, int width) {
  const int column = columnCount();
  setColumnCount(column + 1);
  headerItem()->setText(column, heading);
  headerItem()->setTextAlignment(column, alignment | Qt::AlignVCenter);
  m_ColumnAlignments.resize(column + 1);
  m_ColumnAlignments[column] = alignment;
  setColumnWidth(column, width);
  KeepColorColumnsHidden();
  return column;
}

void CEnhancedListCtrl::AddColorColumns() {
  if (m_ColorColumns) {
    return;
  }
  m_ColorColumns = true;
  const int first = columnCount();
  m_BackColorColumn = first;
  m_TextColorColumn = first + 1;
  setColumnCount(first + 2);
  headerItem()->setText(m_BackColorColumn, QStringLiteral("Back Color Code"));
  headerItem()->setText(m_TextColorColumn, QStringLiteral("Text Color Code"));
  m_ColumnAlignments.resize(first + 2, Qt::AlignLeft);
  KeepColorColumnsHidden();
}

void CEnhancedListCtrl::KeepColorColumnsHidden() {
  if (!m_ColorColumns) {
    return;
  }
  // A hidden section is 0 wide and offers no divider to drag.
  for (const int column : {m_BackColorColumn, m_TextColorColumn}) {
    m_Header->setSectionResizeMode(column, QHeaderView::Fixed);
    m_Header->setSectionHidden(column, true);
  }
}

bool CEnhancedListCtrl::SetColumnWidth(int column, int width) {
  if (m_ColorColumns && (column == m_BackColorColumn || column == m_TextColorColumn)) {
    return false;
  }
  if (column < 0 || column >= columnCount()) {
    return false;
  }
  setColumnWidth(column, width);
  return true;
}

void CEnhancedListCtrl::SetColumnSortType(int column, int sortType) {
  if (column >= 0 && column < kSortColumnCount) {
    m_SortTypes[static_cast<std::size_t>(column)] = sortType;
  }
}

int CEnhancedListCtrl::ColumnSortType(int column) const {
  if (column < 0 || column >= kSortColumnCount) {
    return SORT_NONE;
  }
  return m_SortTypes[static_cast<std::size_t>(column)];
}

void CEnhancedListCtrl::SetSortIndicator(int column, bool ascending) {
  m_Header->SetSortMark(column, ascending);
}

void CEnhancedListCtrl::SetHeaderHeight(int height) {
  m_Header->SetHeight(height);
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
  QTreeWidget::mousePressEvent(event);
}

bool CEnhancedListCtrl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && !m_TipText.isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), DisplayedTipText(), viewport());
    return true;
  }
  return QTreeWidget::viewportEvent(event);
}

void CEnhancedListCtrl::SetItemColors(int row, int textColor, int backColor) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (!m_ColorColumns || item == nullptr) {
    return;
  }
  if (textColor == -1 || backColor == -1) {
    item->setText(m_TextColorColumn, QString());
    item->setText(m_BackColorColumn, QString());
    return;
  }
  item->setText(m_TextColorColumn, QString::number(textColor));
  item->setText(m_BackColorColumn, QString::number(backColor));
}

void CEnhancedListCtrl::GetItemColors(int row, int& textColor, int& backColor) const {
  textColor = -1;
  backColor = -1;
  const QTreeWidgetItem* item = topLevelItem(row);
  if (!m_ColorColumns || item == nullptr) {
    return;
  }
  textColor = ColorCellValue(item, m_TextColorColumn);
  backColor = ColorCellValue(item, m_BackColorColumn);
}

int CEnhancedListCtrl::InsertItem(int row, const QString& text, const QIcon& icon) {
  const int at = std::clamp(row, 0, topLevelItemCount());
  auto* item = new ListRow;
  item->setText(0, text);
  if (!icon.isNull()) {
    item->setIcon(0, icon);
  }
  item->setData(0, kItemDataRole, at);
  insertTopLevelItem(at, item);
  return at;
}

QString CEnhancedListCtrl::GetItemText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? QString() : item->text(column);
}

bool CEnhancedListCtrl::SetItemText(int row, int column, const QString& text) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr || column < 0 || column >= columnCount()) {
    return false;
  }
  item->setText(column, text);
  return true;
}

void CEnhancedListCtrl::SetItemIcon(int row, const QIcon& icon) {
  if (QTreeWidgetItem* item = topLevelItem(row)) {
    item->setIcon(0, icon);
  }
}

qlonglong CEnhancedListCtrl::GetItemData(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? 0 : item->data(0, kItemDataRole).toLongLong();
}

void CEnhancedListCtrl::DeleteAllItems() {
  // Taking the rows out in one go and deleting them as plain items costs half of what clear()
  // does on lists of many thousand rows.
  qDeleteAll(invisibleRootItem()->takeChildren());
}

int CEnhancedListCtrl::RenumberItems() {
  const int count = topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    topLevelItem(i)->setData(0, kItemDataRole, i);
  }
  return count;
}

bool CEnhancedListCtrl::DeleteItemAndRenumber(int row) {
  std::unique_ptr<QTreeWidgetItem> item(takeTopLevelItem(row));
  RenumberItems();
  return item != nullptr;
}

QPersistentModelIndex CEnhancedListCtrl::RowHandle(int row) const {
  return QPersistentModelIndex(model()->index(row, 0));
}

int CEnhancedListCtrl::RowOf(const QPersistentModelIndex& handle) {
  return handle.isValid() ? handle.row() : -1;
}

int CEnhancedListCtrl::GetSelectedRow() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

void CEnhancedListCtrl::SelectRow(int row) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) {
    clearSelection();
    return;
  }
  setCurrentItem(item);
  scrollToItem(item);
}

bool CEnhancedListCtrl::SortByFirstColumn() {
  g_SortColumn = 0;
  g_SortAscending = true;
  g_SortType = ColumnSortType(0);
  if (g_SortType == SORT_NONE) {
    return false;
  }
  model()->sort(g_SortColumn, Qt::AscendingOrder);
  RenumberItems();
  return true;
}

void CEnhancedListCtrl::SortColumn(int column) {
  g_SortColumn = column;
  g_SortType = ColumnSortType(column);
  if (g_SortType == SORT_NONE) {
    return;
  }
  setFocus(Qt::MouseFocusReason);
  g_SortAscending = !g_SortAscending;
  model()->sort(g_SortColumn, Qt::AscendingOrder);
  SetSortIndicator(g_SortColumn, g_SortAscending);
  RenumberItems();
}

Qt::Alignment CEnhancedListCtrl::ColumnAlignment(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= m_ColumnAlignments.size()) {
    return Qt::AlignLeft | Qt::AlignVCenter;
  }
  return m_ColumnAlignments[static_cast<std::size_t>(column)] | Qt::AlignVCenter;
}

TextTable CEnhancedListCtrl::ToTextTable() const {
  TextTable table;
  const int columns = columnCount();
  for (int column = 0; column < columns; ++column) {
    table.headers.push_back(headerItem()->text(column).toStdString());
  }
  const int rows = topLevelItemCount();
  table.rows.reserve(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    const QTreeWidgetItem* item = topLevelItem(row);
    std::vector<std::string>& cells = table.AppendRow();
    for (int column = 0; column < columns; ++column) {
      cells[static_cast<std::size_t>(column)] = item->text(column).toStdString();
    }
  }
  table.selectedRow = GetSelectedRow();
  return table;
}

void CEnhancedListCtrl::AppendRows(const TextTable& table) {
  AppendRows(table, 0, table.rows.size(), {});
}

void CEnhancedListCtrl::AppendRows(const TextTable& table, std::size_t begin, std::size_t end,
                                   const RowIcon& iconFor) {
  end = std::min(end, table.rows.size());
  if (begin >= end) {
    return;
  }
  const UpdatesSuspended suspended(this);
  const int columns = columnCount();
  const int first = topLevelItemCount();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(end - begin));
  for (std::size_t row = begin; row < end; ++row) {
    const std::vector<std::string>& cells = table.rows[row];
    auto* item = new ListRow;
    const int filled = std::min(columns, static_cast<int>(cells.size()));
    for (int column = 0; column < filled; ++column) {
      item->setText(column, QString::fromStdString(cells[static_cast<std::size_t>(column)]));
    }
    item->setData(0, kItemDataRole, first + static_cast<int>(items.size()));
    if (iconFor) {
      item->setIcon(0, iconFor(row));
    }
    items.push_back(item);
  }
  addTopLevelItems(items);
}

}  // namespace kalvoran
