#pragma once

#include <QStyledItemDelegate>

namespace kalvoran {

// Draws a selected row's icon as it is, not blended with the selection colour, so process
// icons stay recognisable on the highlighted row. Rows are as high as the list's icons (or its
// text, where that is taller), without the style's extra margin.
class PlainIconDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace kalvoran
