#include "app/main_window.h"
#include "inventory/port_search.h"

namespace kalvoran {

ListRequest MainWindow::RefreshRequest() const {
  ListRequest request;
  request.showAllProcesses = !actions_.showNetworkOnly->isChecked();
  return request;
}

void MainWindow::SearchPort() {
  const int port = ParsePortEntry(commandBar_.PortEntry());
  if (port == 0) {
    lists_.StartList(RefreshRequest());
    return;
  }
  ListRequest request;
  request.kind = ListRequest::Kind::kPortSearch;
  request.port = port;
  lists_.StartList(request);
}

void MainWindow::ToggleLive(bool on) {
  state_.live = on;
  schedule_.RememberOn(on);
  // The traffic cells are filled while the view is live; a snapshot spares the kernel the work.
  platform_.endpoints->WantByteCounts(on);
  RunLiveSchedule();
}

void MainWindow::RunLiveSchedule() {
  schedule_.Run(state_.live && !isMinimized());
}

}  // namespace kalvoran
