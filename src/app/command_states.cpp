#include "app/command_states.h"

namespace kalvoran {

CommandStates BusyCommandStates() {
  return {};
}

CommandStates CommandStatesAfterRefresh(int processRows) {
  CommandStates states;
  states.refresh = true;
  states.kill = true;
  states.portSearch = true;
  states.showNetworkOnly = true;
  states.scanOnline = false;
  states.exportReport = processRows > 0;
  return states;
}

CommandStates CommandStatesAfterPortSearch(int processRows) {
  CommandStates states;
  states.refresh = true;
  states.portSearch = true;
  states.showNetworkOnly = true;
  const bool found = processRows > 0;
  states.exportReport = found;
  states.kill = found;
  states.scanOnline = found;
  return states;
}

CommandStates CommandStatesAfterSelection(CommandStates current, bool rowSelected,
                                          std::string_view selectedPath) {
  current.kill = rowSelected;
  current.scanOnline = rowSelected && !selectedPath.empty();
  return current;
}

}  // namespace kalvoran
