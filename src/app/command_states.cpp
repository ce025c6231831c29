/*
 * Derives the usable commands from the window's state alone. Everything starts off and stays so
 * during a listing; otherwise the kind of list, its rows and the picks switch commands on.
 */
#include "app/command_states.h"

namespace kalvoran {

CommandStates CommandStatesFor(const WindowState& state) {
  CommandStates states;
  if (state.activity == WindowState::Activity::kListing) {
    return states;
  }
  const bool search = state.list.kind == ListRequest::Kind::kPortSearch;
  const bool rows = state.listedRows > 0;
  states.refresh = true;
  states.portSearch = true;
  states.showNetworkOnly = true;
  states.exportReport = rows;
  switch (state.rowPick) {
    case WindowState::RowPick::kAsListed:
      // After a refresh Kill is on even without rows; after a port search 0 rows leave it off and
      // 3 turn it on.
      states.kill = !search || rows;
      states.scanOnline = search && rows;
      break;
    case WindowState::RowPick::kNone:
      break;
    case WindowState::RowPick::kWithFile:
      states.kill = true;
      states.scanOnline = true;
      break;
    case WindowState::RowPick::kWithoutFile:
      states.kill = true;
      break;
  }
  states.closeConnection = state.connectionPick == WindowState::ConnectionPick::kOpen;
  return states;
}

}  // namespace kalvoran
