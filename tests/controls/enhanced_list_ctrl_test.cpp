/*
 * Tests the list control through a window holding a port entry and two lists. Rows enter as text
 * tables or ready-made rows, carry sort keys, colours, icons and records, and are read back
 * through the control, its model or the pixels it draws. Each list keeps one sort direction, which
 * SortColumn turns round before it sorts; the expected orders build on that, so the number of
 * sorts and clicks before a check matters. Several tests also watch the model's signals, since
 * views, row handles and the selection depend on them. Tests that need focus, events or on-screen
 * geometry call Show first.
 */
#include "controls/enhanced_list_ctrl.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "art/color_ref.h"
#include "art/resource_art.h"
#include "controls/header_ctrl_ex.h"
#include "controls/list_rows_model.h"
#include "inventory/detail_columns.h"
#include "support/list_snapshot.h"
#include "support/pooled_threads.h"

namespace kalvoran {
namespace {

// A window with a port entry and two lists shaped like the process and ports lists.
class ListTest : public ::testing::Test {
 protected:
  // The fixture builds a new window for each test, so directions, marks and rows do not carry over
  // from one test to the next. \"Comment\" is left unsortable on purpose, for the test that clicks
  // on it.
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    edit_ = new QLineEdit(window_.get());
    processes_ = new CEnhancedListCtrl(window_.get());
    ports_ = new CEnhancedListCtrl(window_.get());
    layout->addWidget(edit_);
    layout->addWidget(processes_);
    layout->addWidget(ports_);

    processes_->AddColumn("Process Name", Qt::AlignLeft, 120);
    processes_->AddColumn("PID", Qt::AlignRight, 60);
    processes_->AddColumn("Session ID", Qt::AlignRight, 80);
    processes_->AddColumn("Comment", Qt::AlignLeft, 80);
    for (const int column : {0, 1, 2}) {
      processes_->SetColumnSortable(column, true);
    }
    // The list starts as sorted ascending by name, so the first sort of a column in a test comes
    // out descending.
    processes_->SetSortIndicator(0, true);

    ports_->AddColumn("Port Number", Qt::AlignRight, 100);
    ports_->AddColumn("Type", Qt::AlignLeft, 80);
    ports_->SetColumnSortable(0, true);
    ports_->SetColumnSortable(1, true);

    window_->resize(600, 500);
  }

  // A failed assertion in here leaves this helper but not the test that called it. Waiting for
  // exposure matters because focus and painting need a window that is really on the screen.
  void Show() {
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Rows whose keys are the numbers their cells spell, or their texts.
  static void Fill(CEnhancedListCtrl* list, const std::vector<std::vector<std::string>>& rows) {
    TextTable table;
    table.headers.resize(static_cast<std::size_t>(list->columnCount()));
    for (const auto& cells : rows) {
      // Short rows are filled up with empty cells to the list's column count, so a test may name
      // just the leading cells.
      table.rows.emplace_back(cells).resize(table.headers.size());
    }
    std::vector<ListRow> listRows = ListRowsOf(*list, table);
    for (ListRow& row : listRows) {
      auto keys = std::make_shared<std::vector<SortKey>>();
      for (const std::string& cell : *row.cells) {
        // An empty cell must be excluded by hand, because all_of holds for an empty range and
        // stoll would then throw on \"\". It gets a text key instead.
        const bool number = !cell.empty() && std::all_of(cell.begin(), cell.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
        keys->push_back(number ? SortKey::Number(std::stoll(cell)) : SortKey::Text(cell));
      }
      row.keys = std::move(keys);
    }
    list->AppendRows(std::move(listRows));
  }

  // Rows named by their index, each with one key in column 3.
  static void FillKeyed(CEnhancedListCtrl* list, const std::vector<SortKey>& keys) {
    // Column 0 holds the row's original index as text, so reading that column after a sort gives
    // the permutation. The three leading keys stay empty, as the sorts here go by column 3.
    std::vector<ListRow> rows;
    for (std::size_t index = 0; index < keys.size(); ++index) {
      rows.push_back(ListRow{std::make_shared<const std::vector<std::string>>(
                                 std::vector<std::string>{std::to_string(index), "", "", ""}),
                             std::nullopt,
                             {},
                             {},
                             std::make_shared<const std::vector<SortKey>>(std::vector<SortKey>{
                                 SortKey(), SortKey(), SortKey(), keys[index]})});
    }
    list->AppendRows(std::move(rows));
  }

  static std::vector<std::string> Column(const CEnhancedListCtrl* list, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list->GetItemCount(); ++row) {
      texts.push_back(list->GetItemText(row, column).toStdString());
    }
    return texts;
  }

  static void ClickHeader(CEnhancedListCtrl* list, int column) {
    QHeaderView* header = list->header();
    // The middle of the section is hit, well away from its edges, where a press would start
    // resizing the column instead of sorting.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }

  // Owns the window and, through Qt's parent and child tree, the three widgets below. They are
  // therefore plain pointers and must not be deleted on their own.
  std::unique_ptr<QWidget> window_;
  QLineEdit* edit_ = nullptr;
  CEnhancedListCtrl* processes_ = nullptr;
  CEnhancedListCtrl* ports_ = nullptr;
};

// A column orders its rows by their keys, whatever their texts: numbers and amounts by value,
// texts without letter case, addresses by their bytes, empty cells first; rows that order alike
// keep their order in both directions. A row without keys orders by its text.
TEST_F(ListTest, RowsOrderByTheirKeys) {
  // The text case folds to lower case: '_' (0x5F) comes before 'a' (0x61), whereas folding to
  // upper case would put \"_x\" after \"ALPHA\". The bytes case needs unsigned comparison, since
  // 0xFE taken as a signed char would sort before 0x20.
  const struct {
    std::vector<SortKey> keys;
    std::vector<std::string> ascending;  // the rows, by their index
    std::vector<std::string> descending;
  } cases[] = {
      {{SortKey::Number(10), SortKey::Number(9), SortKey(), SortKey::Number(-3),
        SortKey::Number(9)},
       {"2", "3", "1", "4", "0"},
       {"0", "1", "4", "3", "2"}},
      {{SortKey::Real(1580), SortKey::Real(1536), SortKey(), SortKey::Real(512)},
       {"2", "3", "1", "0"},
       {"0", "1", "3", "2"}},
      {{SortKey::Text("beta"), SortKey::Text("Alpha"), SortKey::Text("_x"), SortKey(),
        SortKey::Text("alpha")},
       {"3", "2", "1", "4", "0"},
       {"0", "1", "4", "2", "3"}},
      {{SortKey::Bytes("\x06\x20"), SortKey::Bytes("\x04\x0a"), SortKey::Bytes("\x04\x09"),
        SortKey::Bytes("\x06\xfe")},
       {"2", "1", "0", "3"},
       {"3", "0", "1", "2"}},
  };
  for (const auto& c : cases) {
    // Removing the rows does not reset the direction. Each case sorts twice and so ends ascending,
    // which the next case needs for its first sort to be descending.
    processes_->DeleteAllItems();
    processes_->SetColumnSortable(3, true);
    FillKeyed(processes_, c.keys);
    processes_->SortColumn(3);  // the list starts ascending: the first click turns it round
    EXPECT_FALSE(processes_->SortedAscending());
    // Descending is not ascending read backwards: in the first case rows 1 and 4 both have the key
    // 9, and 1 stands before 4 in both results.
    EXPECT_EQ(Column(processes_, 0), c.descending);
    processes_->SortColumn(3);
    EXPECT_TRUE(processes_->SortedAscending());
    EXPECT_EQ(Column(processes_, 0), c.ascending);
    EXPECT_EQ(processes_->HeaderCtrl()->SortMarkColumn(), 3);
    EXPECT_TRUE(processes_->HeaderCtrl()->SortMarkAscending());
  }

  processes_->DeleteAllItems();
  // The model is sorted directly here, which gives the direction outright instead of turning round
  // the one the list remembers.
  ListRowsModel* model = static_cast<ListRowsModel*>(processes_->model());
  const std::vector<std::string> names = {"b", "C", "a"};
  for (const std::string& name : names) {
    processes_->InsertItem(
        processes_->GetItemCount(),
        ListRow{
            std::make_shared<const std::vector<std::string>>(1, name), std::nullopt, {}, {}, {}});
  }
  model->sort(0, Qt::AscendingOrder);
  EXPECT_EQ(Column(processes_, 0), (std::vector<std::string>{"a", "b", "C"}));
}

// The model answers the sort role with each cell's value.
TEST_F(ListTest, TheSortRoleGivesEachCellsValue) {
  processes_->SetColumnSortable(3, true);
  FillKeyed(processes_, {SortKey::Number(7), SortKey::Real(1.5), SortKey::Text("Ab"), SortKey(),
                         SortKey::Bytes("\x04\x7f")});
  const QAbstractItemModel* model = processes_->model();
  // Column 3 is the one FillKeyed puts its keys in. An empty key must give an invalid variant, so
  // that it cannot be mistaken for the number 0 or an empty text.
  const auto value = [&](int row) {
    return model->data(model->index(row, 3), ListRowsModel::kSortRole);
  };
  EXPECT_EQ(value(0), QVariant::fromValue(qlonglong{7}));
  EXPECT_EQ(value(1), QVariant(1.5));
  EXPECT_EQ(value(2), QVariant(QStringLiteral("ab")));
  EXPECT_FALSE(value(3).isValid());
  EXPECT_EQ(value(4), QVariant(QByteArray("\x04\x7f")));
}

TEST_F(ListTest, ClickOnUnsortableColumnChangesNothing) {
  Show();
  Fill(processes_, {{"b", "2"}, {"a", "1"}, {"c", "3"}});
  // The focus is put elsewhere first, so that the test can tell whether a click on the header
  // takes it. The wait is needed because the window system hands over focus asynchronously.
  edit_->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit_->hasFocus(); }));

  ClickHeader(processes_, 3);  // "Comment" is not sortable
  EXPECT_EQ(Column(processes_, 0), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(processes_->SortedAscending());
  EXPECT_TRUE(edit_->hasFocus());
  EXPECT_EQ(processes_->HeaderCtrl()->SortMarkColumn(), 0);

  // The order c, b, a also proves that the ignored click left the direction alone: had it been
  // turned round, this click would sort ascending and give a, b, c.
  ClickHeader(processes_, 1);
  EXPECT_TRUE(processes_->hasFocus());
  EXPECT_EQ(Column(processes_, 0), (std::vector<std::string>{"c", "b", "a"}));
}

// After a refresh has sorted by name, each click on a list's header turns that list's direction
// round; a click on another list leaves it alone.
TEST_F(ListTest, EachListKeepsItsOwnDirection) {
  Show();
  Fill(processes_, {{"b", "20", "1"}, {"a", "10", "0"}, {"c", "30", "2"}});
  Fill(ports_, {{"80", "TCP"}, {"443", "TCP"}, {"53", "UDP"}});
  ASSERT_TRUE(processes_->SortByFirstColumn());
  EXPECT_TRUE(processes_->SortedAscending());

  // The list was ascending by name, so this first click on another column sorts descending: the
  // direction belongs to the list and not to the column.
  ClickHeader(processes_, 2);
  EXPECT_EQ(Column(processes_, 2), (std::vector<std::string>{"2", "1", "0"}));
  ClickHeader(processes_, 2);
  EXPECT_EQ(Column(processes_, 2), (std::vector<std::string>{"0", "1", "2"}));

  ClickHeader(ports_, 0);  // the ports list's first click: descending, by value
  // Numeric keys put 443 first; sorted as texts, \"80\" would lead.
  EXPECT_EQ(Column(ports_, 0), (std::vector<std::string>{"443", "80", "53"}));
  ClickHeader(processes_, 1);  // the process list goes on from its own last click
  EXPECT_EQ(Column(processes_, 1), (std::vector<std::string>{"30", "20", "10"}));
  EXPECT_FALSE(processes_->HeaderCtrl()->SortMarkAscending());
  EXPECT_EQ(processes_->SortedColumn(), 1);
}

TEST_F(ListTest, SortByFirstColumnKeepsTheMarks) {
  Fill(processes_, {{"b", "2"}, {"C", "3"}, {"a", "1"}});
  processes_->SetSortIndicator(2, false);
  processes_->SortColumn(1);
  // Leaves the mark at column 2 and the list descending, a state that SortByFirstColumn has to
  // deal with in two different ways: it resets the direction but keeps the mark.
  processes_->SetSortIndicator(2, false);
  ASSERT_FALSE(processes_->SortedAscending());

  ASSERT_TRUE(processes_->SortByFirstColumn());
  EXPECT_TRUE(processes_->SortedAscending());
  EXPECT_EQ(Column(processes_, 0), (std::vector<std::string>{"a", "b", "C"}));
  // The mark still names column 2 although the rows are now in name order. Code that reads the
  // mark must not take it for the column last sorted by this call.
  EXPECT_EQ(processes_->HeaderCtrl()->SortMarkColumn(), 2);

  EXPECT_TRUE(processes_->DeleteItem(0));
  // A row that does not exist is refused with false, and the remaining rows stay as they are.
  EXPECT_FALSE(processes_->DeleteItem(7));
  EXPECT_EQ(Column(processes_, 0), (std::vector<std::string>{"b", "C"}));

  processes_->SetColumnSortable(0, false);
  // The first column gets no exception: once it is unsortable, the sort is refused and reports
  // false.
  EXPECT_FALSE(processes_->SortByFirstColumn());
}

TEST_F(ListTest, RowsDrawInColoursOfTheirOwnOrTheListsColours) {
  Fill(processes_, {{"a"}, {"b"}});
  const struct {
    int text;
    int back;
    int readText;
    int readBack;
  } cases[] = {
      {0x0000FF, 0xE0E0FF, 0x0000FF, 0xE0E0FF},
      {-1, 0xE0E0FF, -1, -1},
      {0x000000, -1, -1, -1},
      {0, 0xFFFFFF, 0, 0xFFFFFF},
  };
  // Colours count as a pair: when either one is -1 the row has none and reads back -1 for both.
  // Black text (0) is a real colour. The cases run on the same row, so the second one also shows
  // that colours set before are cleared.
  for (const auto& c : cases) {
    processes_->SetItemColors(1, c.text, c.back);
    int text = 0;
    int back = 0;
    processes_->GetItemColors(1, text, back);
    EXPECT_EQ(text, c.readText);
    EXPECT_EQ(back, c.readBack);
    const QAbstractItemModel* rows = processes_->model();
    const QVariant foreground = rows->index(1, 0).data(Qt::ForegroundRole);
    // The background is read from the last column, whose cell Fill left empty, to show that a
    // row's colours reach across its full width.
    const QVariant background = rows->index(1, 3).data(Qt::BackgroundRole);
    if (c.readText == -1) {
      EXPECT_FALSE(foreground.isValid());
      EXPECT_FALSE(background.isValid());
    } else {
      EXPECT_EQ(ToColorRef(foreground.value<QBrush>().color()), ColorRef(c.readText));
      EXPECT_EQ(ToColorRef(background.value<QBrush>().color()), ColorRef(c.readBack));
    }
  }
  // Red is the low byte: 255 is red, 16711680 blue.
  processes_->SetItemColors(0, 255, 16711680);
  const QModelIndex first = processes_->model()->index(0, 0);
  EXPECT_EQ(first.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
  EXPECT_EQ(first.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::blue));
}

TEST_F(ListTest, ALongListDrawsItsScrollBarsOnItsOwnThreadInTheStylesPixels) {
  std::vector<std::vector<std::string>> rows(2000, {"p", "1"});
  Fill(processes_, rows);
  // Wider than the list can be, so that the horizontal bar gets a range as well as the vertical
  // one.
  processes_->setColumnWidth(0, 3000);
  processes_->resize(700, 600);
  processes_->scrollToBottom();  // lays the rows out, which sets the bars' ranges
  const std::vector<QScrollBar*> bars = {processes_->verticalScrollBar(),
                                         processes_->horizontalScrollBar()};
  std::vector<QImage> drawn;
  // Taken after the layout and just before the drawing, so that the comparison below covers the
  // painting of the bars alone.
  const unsigned long long pooledBefore = PooledThreadsRunTime();
  for (QScrollBar* bar : bars) {
    ASSERT_GT(bar->maximum(), 0);
    // Half way along, the slider has groove on both sides, so the comparison of pixels covers more
    // of the bar than it would at an end.
    bar->setValue(bar->maximum() / 2);
    drawn.push_back(bar->grab().toImage());
  }
  EXPECT_EQ(PooledThreadsRunTime(), pooledBefore);

  // A bar on its own, in the application's style, draws the same pixels.
  for (std::size_t index = 0; index < bars.size(); ++index) {
    const QScrollBar* bar = bars[index];
    // Orientation, range, page step, value and size are all copied, because together they decide
    // where the slider sits and how long it is. The pixel formats of the two pictures may differ,
    // hence the conversion before comparing.
    QScrollBar plain(bar->orientation());
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    plain.setValue(bar->value());
    plain.resize(bar->size());
    EXPECT_EQ(drawn[index], plain.grab().toImage().convertToFormat(drawn[index].format()))
        << bar->orientation();
  }
}

TEST_F(ListTest, ManyRemovedRowsAreFreedOnTheListsThreadASliceAtATime) {
  struct Frees {
    // Stays false while the records are handed over, since temporary copies of the witness die
    // then too and would be counted as freed rows.
    bool counting = false;
    std::vector<QThread*> threads;
  };
  // A row's record that tells on which thread it is freed, once the rows are all in.
  struct Witness {
    std::shared_ptr<Frees> frees;
    ~Witness() {
      // A witness that was moved from has an empty pointer and must not report, or one row would
      // be counted more than once.
      if (frees && frees->counting) {
        frees->threads.push_back(QThread::currentThread());
      }
    }
  };
  constexpr std::size_t kRows = 5000;
  auto frees = std::make_shared<Frees>();
  Fill(processes_, std::vector<std::vector<std::string>>(kRows, {"p"}));
  for (int row = 0; row < static_cast<int>(kRows); ++row) {
    processes_->SetItemRecord(row, Witness{frees});
  }
  frees->counting = true;

  processes_->DeleteAllItems();
  // Freeing 5000 rows within the call would block the window, so the call returns with work left
  // over. The rest is freed while the event loop runs, which the waiting comparison below keeps
  // going.
  EXPECT_LT(frees->threads.size(), kRows);  // none, or a slice, at once
  QTRY_COMPARE(frees->threads.size(), kRows);
  EXPECT_EQ(std::count(frees->threads.begin(), frees->threads.end(), QThread::currentThread()),
            static_cast<std::ptrdiff_t>(kRows));
}

TEST_F(ListTest, TooltipShowsTheFixedTextCutTo79Characters) {
  Show();
  Fill(processes_, {{"a"}});
  const QString longText = QString(79, 'x') + "TAIL";
  processes_->SetTipText(longText);
  EXPECT_EQ(processes_->DisplayedTipText(), QString(79, 'x'));

  const QPoint at = processes_->visualRect(processes_->model()->index(0, 0)).center();
  // Sending the event by hand shows the tooltip at once, without waiting for the mouse to rest
  // over the row.
  QHelpEvent help(QEvent::ToolTip, at, processes_->viewport()->mapToGlobal(at));
  QApplication::sendEvent(processes_->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), QString(79, 'x'));
  // The tooltip text is shared by the whole application, so it is taken down before the test goes
  // on.
  QToolTip::hideText();

  processes_->SetTipText("Right click here for more options");
  EXPECT_EQ(processes_->DisplayedTipText(), "Right click here for more options");
}

TEST_F(ListTest, HeaderHasTheHeightItIsGiven) {
  processes_->SetHeaderHeight(28);
  ports_->SetHeaderHeight(24);
  Show();
  EXPECT_EQ(processes_->header()->height(), 28);
  // The rows have to start exactly where the header ends; a header that grew without moving the
  // viewport would cover the first row.
  EXPECT_EQ(processes_->viewport()->geometry().top() - processes_->header()->geometry().top(), 28);
  EXPECT_EQ(ports_->header()->height(), 24);
}

TEST_F(ListTest, SelectedRowIconIsNotTinted) {
  Show();
  QPixmap square(16, 16);
  square.fill(QColor(30, 160, 60));
  // A snapshot of the still empty list supplies a table with the right headers, to which the two
  // rows are added.
  TextTable table = ListSnapshot(*processes_);
  table.AppendRow()[0] = "first";
  table.AppendRow()[0] = "second";
  processes_->setIconSize(QSize(16, 16));
  processes_->AppendRows(
      ListRowsOf(*processes_, table, [&](std::size_t) { return QIcon(square); }));
  processes_->SelectRow(0);
  ASSERT_EQ(processes_->GetSelectedRow(), 0);

  const QImage shot = processes_->viewport()->grab().toImage();
  for (int row = 0; row < 2; ++row) {
    const QRect cell = processes_->visualRect(processes_->model()->index(row, 0));
    // The icon sits at the left of the first cell, vertically centred.
    const QPoint inIcon(cell.left() + 10, cell.center().y());
    // Row 0 is selected and row 1 is not, yet both must show the exact colour of the pixmap; a
    // selection tint would change the first.
    EXPECT_EQ(shot.pixel(inIcon), qRgb(30, 160, 60)) << "row " << row;
  }
}

TEST_F(ListTest, RowsKeepTheirTextsAndColours) {
  TextTable table = MakePortsTable();
  // The second row has one cell more than the ports list has columns. The extra cell is expected
  // to be gone when the rows are read back.
  table.rows = {{"80", "TCP"}, {"53", "UDP", "dropped"}};
  // With red in the low byte, 14745599 is 0xE0FFFF: red 255, green 255, blue 224, a pale yellow.
  table.rows[0].colors = RowColors{0, 14745599};
  ports_->AppendRows(ListRowsOf(*ports_, table));
  // Adding rows in bulk must leave updates switched on, or the list would stop repainting.
  EXPECT_TRUE(ports_->updatesEnabled());
  ports_->SelectRow(1);

  const TextTable back = ListSnapshot(*ports_);
  EXPECT_EQ(back.headers, table.headers);
  ASSERT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.rows[0], table.rows[0]);
  EXPECT_EQ(back.rows[0].colors, table.rows[0].colors);
  EXPECT_EQ(back.rows[1], (std::vector<std::string>{"53", "UDP"}));
  EXPECT_FALSE(back.rows[1].colors.has_value());
  EXPECT_EQ(back.selectedRow, 1);
  int text = 0;
  int back0 = 0;
  ports_->GetItemColors(0, text, back0);
  EXPECT_EQ(text, 0);
  EXPECT_EQ(back0, 14745599);
}

// Lists of many rows change through the model: the rows, the handles on them and the
// selection must come through sorts and batch removals as they would through single changes.
TEST_F(ListTest, HandlesAndRecordsFollowTheirRowsThroughSortsAndBatchRemovals) {
  // Checks the model's signals and indexes during each change below and aborts on the first
  // inconsistency, so errors show up where they arise and not in a later expectation.
  const QAbstractItemModelTester checker(processes_->model(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 300; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    // 7 and 300 have no common factor, so each pid from 0 to 299 occurs exactly once, in a
    // scrambled order: p1 has 7, p150 has 150 and p299 has 2093 % 300 = 293.
    rows.push_back({std::move(name), std::to_string((i * 7) % 300), "0"});
  }
  Fill(processes_, rows);
  for (int row = 0; row < 300; ++row) {
    processes_->SetItemRecord(row, row);
  }
  // Each row's record names the row it was given to, wherever that row went.
  const auto recordsFollowTheirRows = [&] {
    for (int row = 0; row < processes_->GetItemCount(); ++row) {
      const int* record = processes_->ItemRecord<int>(row);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(processes_->GetItemText(row, 0), QStringLiteral("p%1").arg(*record));
    }
  };
  // A record is handed out just for the type it was stored as; another type, or a row outside the
  // list, gives null.
  EXPECT_EQ(processes_->ItemRecord<std::string>(0), nullptr);
  EXPECT_EQ(processes_->ItemRecord<int>(300), nullptr);
  EXPECT_EQ(processes_->ItemRecord<int>(-1), nullptr);
  std::vector<QPersistentModelIndex> handles;
  for (const int row : {0, 1, 150, 298, 299}) {
    // Taken before the sort, at both ends and in the middle, so that the handles have to survive
    // both the reordering and the removals.
    handles.push_back(processes_->RowHandle(row));
  }
  const auto nameOf = [&](const QPersistentModelIndex& handle) {
    return processes_->GetItemText(CEnhancedListCtrl::RowOf(handle), 0).toStdString();
  };

  processes_->SortColumn(1);  // descending by pid
  EXPECT_EQ(processes_->GetItemText(0, 1), "299");
  EXPECT_EQ(nameOf(handles[0]), "p0");
  EXPECT_EQ(nameOf(handles[2]), "p150");
  EXPECT_EQ(nameOf(handles[4]), "p299");
  recordsFollowTheirRows();

  // Every row of an odd pid, the row of p150 (pid 150 is even: kept), repeats and rows that
  // do not exist.
  std::vector<int> doomed = {-1, 300, 5000};
  for (int row = 0; row < processes_->GetItemCount(); ++row) {
    if (processes_->GetItemText(row, 1).toInt() % 2 == 1) {
      doomed.push_back(row);
      doomed.push_back(row);
    }
  }
  // Reversed, the rows arrive highest first with the impossible ones at the end, so DeleteItems
  // cannot rely on sorted input.
  std::reverse(doomed.begin(), doomed.end());
  // Counts the rows really removed: the 150 odd pids once each, without the repeats and the three
  // rows that do not exist.
  EXPECT_EQ(processes_->DeleteItems(doomed), 150);
  ASSERT_EQ(processes_->GetItemCount(), 150);
  for (int row = 0; row < 150; ++row) {
    // The even pids remain, still descending: row 0 has 298 and row 149 has 0.
    EXPECT_EQ(processes_->GetItemText(row, 1).toInt(), 298 - 2 * row);
  }
  // p0 (pid 0), p150 (pid 150) stay; p1 (pid 7), p299 (pid 293), p298 (pid 286) ...
  EXPECT_EQ(nameOf(handles[0]), "p0");
  // The handle of a removed row gives -1 and does not slide on to a neighbour.
  EXPECT_EQ(CEnhancedListCtrl::RowOf(handles[1]), -1);
  EXPECT_EQ(nameOf(handles[2]), "p150");
  EXPECT_EQ(nameOf(handles[3]), "p298");
  EXPECT_EQ(CEnhancedListCtrl::RowOf(handles[4]), -1);
  recordsFollowTheirRows();

  EXPECT_EQ(processes_->DeleteItems({}), 0);
  EXPECT_TRUE(processes_->DeleteItem(CEnhancedListCtrl::RowOf(handles[0])));
  EXPECT_EQ(CEnhancedListCtrl::RowOf(handles[0]), -1);
  EXPECT_EQ(nameOf(handles[2]), "p150");
}

TEST_F(ListTest, TheSelectionStaysOnItsRowAcrossBatchChanges) {
  Show();
  Fill(processes_, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
  processes_->SelectRow(3);
  // Attached after the first selection, so that the count starts at 0 with \"d\" already selected.
  QSignalSpy changes(processes_, &CEnhancedListCtrl::itemSelectionChanged);

  // Without rows a and c the list is b, d, e, so the selected d moves from row 3 to row 1. A moved
  // row is still the same selection and sends no signal.
  processes_->DeleteItems({0, 2});
  EXPECT_EQ(processes_->GetSelectedRow(), 1);
  EXPECT_EQ(processes_->GetItemText(1, 0), "d");
  // Descending gives e, d, b, with d in the middle again.
  processes_->SortColumn(1);
  EXPECT_EQ(processes_->GetSelectedRow(), 1);
  EXPECT_EQ(processes_->GetItemText(1, 0), "d");
  EXPECT_EQ(changes.count(), 0);

  // The selected row goes: the list says so once, as it does when one row is deleted.
  processes_->DeleteItems({0, 1});
  EXPECT_EQ(processes_->GetSelectedRow(), -1);
  EXPECT_EQ(changes.count(), 1);
  processes_->SelectRow(0);
  processes_->DeleteItem(0);
  EXPECT_EQ(processes_->GetSelectedRow(), -1);
  // One signal each for the batch removal, the new selection and the single removal.
  EXPECT_EQ(changes.count(), 3);
}

// A live list changes a cell or a row at a time; each costs the views one signal, and a cell
// that keeps its text none.
TEST_F(ListTest, EachChangeReachesTheViewsAsOneSignal) {
  Fill(processes_, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  const QAbstractItemModel* rows = processes_->model();
  QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
  QSignalSpy rearranged(rows, &QAbstractItemModel::layoutChanged);

  const RowCells edited =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"b", "2", "7"});
  // Only the third cell differs, so the signal names just that cell. The new cells stop one short
  // of the column count, and the missing last one counts as unchanged.
  processes_->SetItemCells(1, edited);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), rows->index(1, 2));
  EXPECT_EQ(changed[0][1].toModelIndex(), rows->index(1, 2));
  processes_->SetItemCells(1, edited);
  EXPECT_EQ(changed.count(), 1);
  // A colour changes the whole row's look; the same colours again change nothing.
  processes_->SetItemColors(1, 255, 0);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[1][0].toModelIndex(), rows->index(1, 0));
  EXPECT_EQ(changed[1][1].toModelIndex(), rows->index(1, processes_->columnCount() - 1));
  processes_->SetItemColors(1, RowColors{255, 0});
  EXPECT_EQ(changed.count(), 2);

  const RowCells fresh = std::make_shared<const std::vector<std::string>>(1, "new");
  EXPECT_EQ(processes_->InsertItem(1, ListRow{fresh, std::nullopt, {}, {}, {}}), 1);
  EXPECT_EQ(inserted.count(), 1);

  // The rows are now a, new, b, c, and just \"new\" is left. Several scattered rows go as one
  // layout change instead of a removal signal for each, which keeps large batches cheap for the
  // views.
  EXPECT_EQ(processes_->DeleteItems({0, 2, 3}), 3);
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(rearranged.count(), 1);
  EXPECT_EQ(processes_->GetItemText(0, 0), "new");
}

// Sorting many rows orders them as their keys compare, stably, in both directions.
TEST_F(ListTest, ManyRowsSortAsTheirKeysCompare) {
  std::vector<SortKey> keys;
  for (int i = 0; i < 1200; ++i) {
    // Gives 97 different values, from -40 to 56 after the shift, spread over 1200 rows. Each value
    // repeats about twelve times, so an unstable sort would be noticed.
    const int spread = (i * 7919) % 97;
    keys.push_back(i % 13 == 0 ? SortKey() : SortKey::Number(spread - 40));
  }
  processes_->SetColumnSortable(3, true);
  for (const bool ascending : {false, true}) {
    processes_->DeleteAllItems();
    FillKeyed(processes_, keys);
    processes_->SortColumn(3);
    // A sort turns the remembered direction round, so the first one may come out the wrong way; a
    // second one then corrects it.
    if (processes_->SortedAscending() != ascending) {
      processes_->SortColumn(3);
    }
    ASSERT_EQ(processes_->SortedAscending(), ascending);

    std::vector<std::size_t> expected(keys.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
      // Descending swaps the operands instead of reversing the result, because reversing would
      // also reverse rows with equal keys.
      return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
    });
    std::vector<std::string> want;
    for (const std::size_t row : expected) {
      want.push_back(std::to_string(row));
    }
    EXPECT_EQ(Column(processes_, 0), want) << "ascending " << ascending;
  }
}

// In the classic look the header shows an engraved triangle at the right of the caption:
// pointing down for an ascending column.
TEST_F(ListTest, ClassicHeaderDrawsItsOwnMark) {
  std::unique_ptr<QStyle> classic(QStyleFactory::create("Windows"));
  ASSERT_NE(classic, nullptr);
  // setStyle does not take ownership, so the style has to outlive its use by the header.
  processes_->header()->setStyle(classic.get());
  EXPECT_FALSE(IsThemedUI(classic.get()));
  EXPECT_TRUE(IsThemedUI(QApplication::style()));
  Show();

  const auto markRow = [&](bool ascending, int markRowIndex) {
    processes_->SetSortIndicator(1, ascending);
    const QImage shot = processes_->header()->grab().toImage();
    QHeaderView* header = processes_->header();
    const int right = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    // The mark is 14 pixels square and ends 4 pixels short of the section's right edge. With that
    // edge at x = 179 it covers 161 to 174.
    const int markLeft = right - 4 - 14;
    const int markTop = (header->height() - 14) / 2;
    std::vector<QRgb> pixels;
    // These columns lie well inside the triangle's base, away from its slanted edges, where the
    // colour would change. The base is in row 4 when the mark points down and in row 10 when it
    // points up.
    for (int x = 4; x <= 9; ++x) {
      pixels.push_back(shot.pixel(markLeft + x, markTop + markRowIndex));
    }
    return pixels;
  };
  const QRgb shadow = processes_->header()->palette().color(QPalette::Dark).rgb();
  for (const QRgb pixel : markRow(true, 4)) {  // the down triangle's base is dark
    EXPECT_EQ(pixel, shadow);
  }
  for (const QRgb pixel : markRow(false, 10)) {  // the up triangle's base is white
    EXPECT_EQ(pixel, qRgb(255, 255, 255));
  }
  // The local style is destroyed at the end of this test, before the fixture's window, so the
  // header must let go of it first.
  processes_->header()->setStyle(nullptr);
}

}  // namespace
}  // namespace kalvoran
