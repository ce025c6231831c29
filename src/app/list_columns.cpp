#include "app/list_columns.h"

#include <QHeaderView>

#include <cstddef>

#include "app/live_columns.h"
#include "inventory/sort_rules.h"
#include "tables/process_namespaces.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

struct ColumnSpec {
  const char* title;
  Qt::Alignment alignment;
  int width;
  SortType sortType;
};

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

const ColumnSpec kProcessColumns[] = {
    {"Process Name", kLeft, 170, SORT_TEXT},      {"PID", kRight, 60, SORT_INTEGER},
    {"Session ID", kRight, 90, SORT_INTEGER},     {"TCP Count", kRight, 90, SORT_INTEGER},
    {"UDP Count", kRight, 90, SORT_INTEGER},      {"Connections", kRight, 110, SORT_INTEGER},
    {"Company", kLeft, 130, SORT_TEXT},           {"User Name", kLeft, 100, SORT_TEXT},
    {"Description", kLeft, 160, SORT_TEXT},       {"File Date", kLeft, 80, SORT_DATE},
    {"Process File Path", kLeft, 600, SORT_TEXT},
};

// After the path, where they leave every column before them in its place. The namespace inode
// stays hidden: the Container column names it when nothing else does.
const ColumnSpec kProcessNamespaceColumns[] = {
    {"Container", kLeft, 120, SORT_TEXT},
    {"Network Namespace", kLeft, 0, SORT_TEXT},
};

// After the core's columns, where no report reads them.
const ColumnSpec kProcessLiveColumns[] = {
    {"Sent", kRight, 80, SORT_BYTES},
    {"Received", kRight, 80, SORT_BYTES},
    {"Sent/s", kRight, 80, SORT_BYTES},
    {"Received/s", kRight, 80, SORT_BYTES},
};

const ColumnSpec kConnectionLiveColumns[] = {
    {"Sent", kRight, 80, SORT_BYTES},
    {"Received", kRight, 80, SORT_BYTES},
    {"Sent/s", kRight, 80, SORT_BYTES},
    {"Received/s", kRight, 80, SORT_BYTES},
};

const ColumnSpec kPortColumns[] = {
    {"Port Number", kRight, 180, SORT_INTEGER},
    {"Type", kLeft, 115, SORT_TEXT},
};

const ColumnSpec kConnectionColumns[] = {
    {"Local Host", kLeft, 120, SORT_TEXT},      {"Local Port", kRight, 100, SORT_INTEGER},
    {"Remote Host IP", kLeft, 120, SORT_TEXT},  {"Remote Host Name", kLeft, 170, SORT_TEXT},
    {"Remote Port", kRight, 100, SORT_INTEGER}, {"State", kLeft, 100, SORT_TEXT},
};

template <std::size_t N>
void AddColumnsAfter(CEnhancedListCtrl& list, const ColumnSpec (&columns)[N]) {
  for (const ColumnSpec& column : columns) {
    const int index =
        list.AddColumn(QString::fromLatin1(column.title), column.alignment, column.width);
    list.SetColumnSortType(index, static_cast<int>(column.sortType));
  }
}

template <std::size_t N>
void AddColumns(CEnhancedListCtrl& list, const ColumnSpec (&columns)[N]) {
  for (const ColumnSpec& column : columns) {
    list.AddColumn(QString::fromLatin1(column.title), column.alignment, column.width);
  }
}

template <std::size_t N>
void SetSortTypes(CEnhancedListCtrl& list, const ColumnSpec (&columns)[N]) {
  for (std::size_t index = 0; index < N; ++index) {
    list.SetColumnSortType(static_cast<int>(index), static_cast<int>(columns[index].sortType));
  }
}

void PrepareList(CEnhancedListCtrl& list, int iconSize) {
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.header()->setSectionsMovable(true);
  list.setIconSize(QSize(iconSize, iconSize));
  // Every row of a list is as high as its icons, so the view never measures rows one by one;
  // with many thousand rows that measuring would hold up every layout pass.
  list.setUniformRowHeights(true);
}

}  // namespace

void PrepareProcessList(CEnhancedListCtrl& list, const QFont& headerFont) {
  PrepareList(list, 18);
  AddColumns(list, kProcessColumns);
  SetSortTypes(list, kProcessColumns);
  AddColumns(list, kProcessNamespaceColumns);
  list.SetColumnSortType(process_column::kContainer, SORT_TEXT);
  list.header()->setSectionHidden(process_column::kNetNamespace, true);
  AddColumnsAfter(list, kProcessLiveColumns);
  // Shown beside the counts they belong with; only their place on screen moves.
  for (int offset = 0; offset < 4; ++offset) {
    QHeaderView& header = *list.header();
    header.moveSection(header.visualIndex(process_live_column::kSent + offset),
                       process_column::kConnections + 1 + offset);
  }
  list.SetSortIndicator(0, true);
  list.SetTipText(QStringLiteral("Right click here for more options"));
  list.SetHeaderHeight(28);
  list.header()->setFont(headerFont);
}

void PreparePortsList(CEnhancedListCtrl& list, const QFont& headerFont) {
  PrepareList(list, 20);
  AddColumns(list, kPortColumns);
  SetSortTypes(list, kPortColumns);
  list.SetSortIndicator(0, true);
  list.SetHeaderHeight(24);
  list.header()->setFont(headerFont);
}

void PrepareConnectionsList(CEnhancedListCtrl& list, const QFont& headerFont) {
  PrepareList(list, 20);
  AddColumns(list, kConnectionColumns);
  SetSortTypes(list, kConnectionColumns);
  list.SetSortIndicator(0, true);
  AddColumnsAfter(list, kConnectionLiveColumns);
  list.SetHeaderHeight(24);
  list.header()->setFont(headerFont);
}

}  // namespace kalvoran
