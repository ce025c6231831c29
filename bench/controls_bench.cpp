// The costs the window pays at every paint and every column click: rebuilding the shaded
// background at the full client size, drawing it, and sorting a full process list; and what a
// live connections list of 100,000 rows pays for each change: a click on a column, one cell, a
// row inserted, a row removed.

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "art/shade_image.h"
#include "controls/enhanced_list_ctrl.h"
#include "inventory/sort_key.h"

namespace kalvoran {
namespace {

// The table's rows as the list takes them, with the keys `keysOf` makes of a row's index.
std::vector<ListRow> RowsOf(const TextTable& table,
                            const std::function<std::vector<SortKey>(int)>& keysOf) {
  std::vector<ListRow> rows;
  rows.reserve(table.rows.size());
  for (std::size_t index = 0; index < table.rows.size(); ++index) {
    rows.push_back(
        ListRow{std::make_shared<const std::vector<std::string>>(table.rows[index]),
                std::nullopt,
                {},
                {},
                std::make_shared<const std::vector<SortKey>>(keysOf(static_cast<int>(index)))});
  }
  return rows;
}

SortKey Ipv4Key(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return SortKey::Address(IpFamily::kIpv4, address, {});
}

void BM_BuildShadedBackground(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  CShadeImage image;
  for (auto _ : state) {
    BuildShadedBackground(image, width, height, QApplication::palette());
    benchmark::DoNotOptimize(image.Image().constBits());
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_BuildShadedBackground)
    ->Args({970, 697})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

void BM_PaintShadedBackground(benchmark::State& state) {
  CShadeImage image;
  BuildShadedBackground(image, 1920, 1080, QApplication::palette());
  QImage target(1920, 1080, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&target);
    image.Paint(&painter, 0, 0);
  }
}
BENCHMARK(BM_PaintShadedBackground)->Unit(benchmark::kMillisecond);

// A click on a text column of a list of 1000 processes.
void BM_SortProcessList(benchmark::State& state) {
  CEnhancedListCtrl list;
  for (const char* title : {"Process Name", "PID", "Process File Path"}) {
    list.AddColumn(title, Qt::AlignLeft, 100);
  }
  for (int column = 0; column < 3; ++column) {
    list.SetColumnSortable(column, true);
  }
  TextTable table;
  table.headers.resize(3);
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "process-" + std::to_string((i * 7919) % 1000);
    table.rows.push_back({name, std::to_string(i), "/usr/lib/kalvoran/" + name});
  }
  list.AppendRows(RowsOf(table, [&](int i) {
    const TextRow& row = table.rows[static_cast<std::size_t>(i)];
    return std::vector<SortKey>{SortKey::Text(row[0]), SortKey::Number(i), SortKey::Text(row[2])};
  }));
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    list.SortColumn(column);
  }
}
BENCHMARK(BM_SortProcessList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A connections list shaped like the window's, with `rows` rows (addresses and ports vary).
void FillConnections(CEnhancedListCtrl& list, int rows) {
  for (const char* title :
       {"Local Host", "Local Port", "Remote Host IP", "Remote Host Name", "Remote Port", "State"}) {
    list.AddColumn(title, Qt::AlignLeft, 100);
  }
  for (const int column : {0, 1, 2, 4, 5}) {
    list.SetColumnSortable(column, true);
  }
  TextTable table;
  table.headers.resize(6);
  for (int i = 0; i < rows; ++i) {
    const int spread = (i * 7919) % rows;
    table.rows.push_back({"127.0.0.1", std::to_string(32768 + spread % 28000),
                          "127.0." + std::to_string(spread % 250) + ".1", "",
                          std::to_string(1024 + spread % 5000),
                          i % 3 == 0 ? "ESTABLISHED" : "TIME_WAIT"});
  }
  list.AppendRows(RowsOf(table, [&](int i) {
    const int spread = (i * 7919) % rows;
    return std::vector<SortKey>{Ipv4Key(127, 0, 0, 1),
                                SortKey::Number(32768 + spread % 28000),
                                Ipv4Key(127, 0, static_cast<uint8_t>(spread % 250), 1),
                                SortKey(),
                                SortKey::Number(1024 + spread % 5000),
                                SortKey::Text(i % 3 == 0 ? "ESTABLISHED" : "TIME_WAIT")};
  }));
}

constexpr int kManyRows = 100000;

void BM_SortManyRows(benchmark::State& state) {
  CEnhancedListCtrl list;
  FillConnections(list, kManyRows);
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    list.SortColumn(column);
  }
}
BENCHMARK(BM_SortManyRows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A live look changes a connection's state: the row takes its new texts, one cell differing.
void BM_SetOneCellOfManyRows(benchmark::State& state) {
  CEnhancedListCtrl list;
  FillConnections(list, kManyRows);
  struct Change {
    int row;
    RowCells cells;
  };
  std::vector<Change> changes;
  for (int visit = 0; visit < 1024; ++visit) {
    const int row = (visit * 7919) % kManyRows;
    auto cells = std::make_shared<std::vector<std::string>>();
    for (int column = 0; column < list.columnCount(); ++column) {
      cells->push_back(list.GetItemText(row, column).toStdString());
    }
    for (const char* stateText : {"CLOSE_WAIT", "FIN_WAIT1"}) {
      (*cells)[5] = stateText;
      changes.push_back({row, std::make_shared<const std::vector<std::string>>(*cells)});
    }
  }
  // Every row in turn, each pass in the other state than the last, so every call changes a cell.
  const std::size_t rows = changes.size() / 2;
  std::size_t visit = 0;
  for (auto _ : state) {
    const Change& change = changes[2 * (visit % rows) + (visit / rows) % 2];
    ++visit;
    list.SetItemCells(change.row, change.cells);
  }
}
BENCHMARK(BM_SetOneCellOfManyRows)->Unit(benchmark::kMicrosecond);

// One row removed and one inserted, so the list keeps its size.
void BM_InsertAndDeleteARowOfManyRows(benchmark::State& state) {
  CEnhancedListCtrl list;
  FillConnections(list, kManyRows);
  const ListRow inserted{
      std::make_shared<const std::vector<std::string>>(1, "127.0.0.1"), std::nullopt, {}, {}, {}};
  int row = 0;
  for (auto _ : state) {
    row = (row + 7919) % (kManyRows - 1);
    list.DeleteItem(row);
    list.InsertItem(row, inserted);
  }
}
BENCHMARK(BM_InsertAndDeleteARowOfManyRows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kalvoran

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
