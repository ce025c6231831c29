#include "controls/header_ctrl_ex.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

#include "art/resource_art.h"

namespace kalvoran {
namespace {

constexpr int kMarkMargin = 4;

}  // namespace

bool IsThemedUI(const QStyle* style) {
  return style != nullptr &&
         style->name().compare(QStringLiteral("windows"), Qt::CaseInsensitive) != 0;
}

CHeaderCtrlEx::CHeaderCtrlEx(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void CHeaderCtrlEx::SetHeight(int height) {
  m_Height = height;
  updateGeometry();
}

void CHeaderCtrlEx::SetSortMark(int column, bool ascending) {
  m_SortMarkColumn = column;
  m_SortMarkAscending = ascending;
  viewport()->update();
}

QSize CHeaderCtrlEx::sizeHint() const {
  return {QHeaderView::sizeHint().width(), m_Height};
}

void CHeaderCtrlEx::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  option->sortIndicator = QStyleOptionHeader::None;
  if (IsThemedUI(style()) && logicalIndex == m_SortMarkColumn) {
    // Qt's own headers mark an ascending column with SortDown.
    option->sortIndicator =
        m_SortMarkAscending ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
  }
}

void CHeaderCtrlEx::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The style may leave a clip behind; the mark goes on top of what it drew.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (IsThemedUI(style()) || logicalIndex != m_SortMarkColumn) {
    return;
  }
  // An ascending column shows the downward triangle, as classic headers always have.
  const int id = m_SortMarkAscending ? IDB_SORT_DOWN : IDB_SORT_UP;
  const QImage mark = LoadMapped3DBitmap(id, palette());
  const QPoint at(rect.right() - kMarkMargin - mark.width(),
                  rect.top() + (rect.height() - mark.height()) / 2);
  if (at.x() > rect.left()) {
    painter->drawImage(at, mark);
  }
}

}  // namespace kalvoran
