#pragma once

#include <QStyledItemDelegate>

namespace kalvoran {

// Draws a selected row's icon as it is, not blended with the selection colour, so process
// icons stay recognisable on the highlighted row.
class PlainIconDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace kalvoran
