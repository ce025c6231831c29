#pragma once

#include <QMenu>

#include "app/command_states.h"

class QAbstractButton;
class QAction;
class QWidget;

namespace kalvoran {

// Every command of the main window once: the button, the menu item and the key that run it
// share its action, and the action's enabled state comes from the command states alone. Tests
// find an action by its object name, as the names below give.
struct WindowActions {
  explicit WindowActions(QWidget& window);

  void Apply(const CommandStates& states);

  QAction* refresh;             // "Refresh"
  QAction* portSearch;          // "PortSearch"
  QAction* showNetworkOnly;     // "ShowNetworkOnly", checked: only processes with sockets
  QAction* kill;                // "Kill"
  QAction* virusTotal;          // "VirusTotal", also the Scan Online button
  QAction* processLibrary;      // "ProcessLibrary"
  QAction* googleSearch;        // "GoogleSearch"
  QAction* openFolder;          // "OpenFolder"
  QAction* fileProperties;      // "FileProperties", also a double click on a row
  QAction* exportReport;        // "Export"
  QAction* closeConnection;     // "CloseConnection"
  QAction* live;                // "Live", checked while the lists refresh themselves; Pause
  QAction* about;               // "About"
  QAction* runAsAdministrator;  // "RunAsAdministrator", from the privilege notice

  // The process list's and the connection list's context menus, made of the actions above.
  QMenu processMenu;
  QMenu connectionMenu;
};

// The button runs the action and is enabled (and checked) as it is; its own text, icon and tip
// stay.
void BindButton(QAbstractButton& button, QAction& action);

}  // namespace kalvoran
