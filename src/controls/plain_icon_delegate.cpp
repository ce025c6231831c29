#include "controls/plain_icon_delegate.h"

namespace kalvoran {

void PlainIconDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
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
