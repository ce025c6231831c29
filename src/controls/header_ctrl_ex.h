#pragma once

#include <QHeaderView>

class QStyle;

namespace kalvoran {

// Whether the lists show the style's own sort mark. Qt's classic "Windows" style stands for
// the unthemed look, in which the lists mark the sorted column with an engraved triangle of
// their own instead.
bool IsThemedUI(const QStyle* style);

// The header of the enhanced lists: a fixed height, and a sort mark that only the list moves:
// the style's own mark, or in classic drawing a small engraved triangle at the right of the
// caption.
class CHeaderCtrlEx : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr int kDefaultHeight = 20;

  explicit CHeaderCtrlEx(QWidget* parent = nullptr);

  void SetHeight(int height);

  // The sort mark: one column at a time, or none for a column of -1. Only the list sets it; a
  // click on a section leaves it alone.
  void SetSortMark(int column, bool ascending);
  int SortMarkColumn() const { return m_SortMarkColumn; }
  bool SortMarkAscending() const { return m_SortMarkAscending; }

  QSize sizeHint() const override;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  int m_Height = kDefaultHeight;
  int m_SortMarkColumn = -1;
  bool m_SortMarkAscending = true;
};

}  // namespace kalvoran
