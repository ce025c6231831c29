#pragma once

#include <string_view>

namespace kalvoran {

// Which of the window's commands can be used. A refresh and a port search rebuild the same
// lists, so while either runs every command that could start the other (or act on half a list)
// is off.
struct CommandStates {
  bool exportReport = false;
  bool refresh = false;
  bool kill = false;
  bool scanOnline = false;
  bool portSearch = false;
  bool showNetworkOnly = false;  // the filter check box
  friend bool operator==(const CommandStates&, const CommandStates&) = default;
};

// While a refresh or a port search runs.
CommandStates BusyCommandStates();

// After a refresh: Scan Online stays off until the user picks a row; Export needs rows.
CommandStates CommandStatesAfterRefresh(int processRows);

// After a port search: with rows, everything is on; without, only what starts a new list.
CommandStates CommandStatesAfterPortSearch(int processRows);

// A row was selected (or lost its selection): Kill follows the selection, Scan Online also needs
// a file to look up. The other commands keep their states.
CommandStates CommandStatesAfterSelection(CommandStates current, bool rowSelected,
                                          std::string_view selectedPath);

}  // namespace kalvoran
