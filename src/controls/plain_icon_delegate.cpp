/*
 * Adjusts what the standard delegate works out: sizeHint replaces the row height and
 * initStyleOption swaps a selected row's icon before the style draws it.
 */
#include "controls/plain_icon_delegate.h"

#include <QAbstractItemView>

#include <algorithm>

namespace kalvoran {

QSize PlainIconDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  if (view != nullptr && view->iconSize().isValid()) {
    // The width stays the base class's; 16-pixel icons beside text 19 pixels high give rows of 19.
    size.setHeight(std::max(view->iconSize().height(), option.fontMetrics.height()));
  }
  return size;
}

void PlainIconDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Rows that are not selected, or have no icon, need no substitute picture.
  if (!(option->state & QStyle::State_Selected) || option->icon.isNull()) {
    return;
  }
  // The style asks for the icon's Selected mode; giving that mode the normal picture keeps it
  // untinted.
  QIcon plain;
  plain.addPixmap(option->icon.pixmap(option->decorationSize, QIcon::Normal), QIcon::Selected);
  option->icon = plain;
}

}  // namespace kalvoran
