#pragma once

#include "app/window_state.h"

namespace kalvoran {

// Which of the window's commands can be used. A refresh and a port search rebuild the same
// lists, so while either runs every command that could start the other (or act on half a list)
// is off.
struct CommandStates {
  bool exportReport = false;
  bool refresh = false;
  bool kill = false;
  // The lookups and the other commands on the picked row's program file.
  bool scanOnline = false;
  bool portSearch = false;
  bool showNetworkOnly = false;  // the filter check box
  bool closeConnection = false;
  friend bool operator==(const CommandStates&, const CommandStates&) = default;
};

// The commands' states in a window state. After a refresh Scan Online stays off until the user
// picks a row, and Export needs rows; after a port search with rows everything is on, without
// only what starts a new list. A picked row moves Kill (any row) and Scan Online (a row with a
// file to look up); the other commands keep their states.
CommandStates CommandStatesFor(const WindowState& state);

}  // namespace kalvoran
