// The costs the window pays at every paint and every column click: rebuilding the shaded
// background at the full client size, drawing it, and sorting a full process list.

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>

#include "controls/enhanced_list_ctrl.h"
#include "controls/shade_image.h"
#include "inventory/sort_rules.h"

namespace kalvoran {
namespace {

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
  list.AddColorColumns();
  list.SetColumnSortType(0, SORT_TEXT);
  list.SetColumnSortType(1, SORT_INTEGER);
  list.SetColumnSortType(2, SORT_TEXT);
  TextTable table;
  table.headers.resize(5);
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "process-" + std::to_string((i * 7919) % 1000);
    table.AppendRow() = {name, std::to_string(i), "/usr/lib/kalvoran/" + name, "", ""};
  }
  list.AppendRows(table);
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    list.SortColumn(column);
  }
}
BENCHMARK(BM_SortProcessList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
