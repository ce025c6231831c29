/*
 * Builds the window's commands as actions, hangs them in the two context menus and ties buttons to
 * them. Since a command's button and menu item refer to one action, enabling or checking that
 * action in one place changes them together. Apply carries the computed states to the actions, and
 * the connections made by BindButton pass each change on to the buttons.
 */
#include "app/window_actions.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

namespace kalvoran {
namespace {

QAction* MakeAction(QWidget& window, const char* name, const QString& text) {
  // The window is the action's parent and deletes it, so the pointers in WindowActions are not
  // owning and stay valid as long as the window does.
  auto* action = new QAction(text, &window);
  action->setObjectName(QString::fromLatin1(name));
  // Added to the window, so that its key works wherever the focus is.
  window.addAction(action);
  return action;
}

}  // namespace

WindowActions::WindowActions(QWidget& window)
    : refresh(MakeAction(window, "Refresh", QStringLiteral("&Refresh"))),
      portSearch(MakeAction(window, "PortSearch", QStringLiteral("Port Search"))),
      showNetworkOnly(
          MakeAction(window, "ShowNetworkOnly", QStringLiteral("Show Only Network Processes"))),
      kill(MakeAction(window, "Kill", QStringLiteral("Kill Process"))),
      virusTotal(MakeAction(window, "VirusTotal", QStringLiteral("VirusTotal"))),
      processLibrary(MakeAction(window, "ProcessLibrary", QStringLiteral("ProcessLibrary"))),
      googleSearch(MakeAction(window, "GoogleSearch", QStringLiteral("Google Search"))),
      openFolder(MakeAction(window, "OpenFolder", QStringLiteral("Open Folder"))),
      fileProperties(MakeAction(window, "FileProperties", QStringLiteral("File Properties..."))),
      exportReport(MakeAction(window, "Export", QStringLiteral("&Export..."))),
      closeConnection(MakeAction(window, "CloseConnection", QStringLiteral("Close Connection"))),
      live(MakeAction(window, "Live", QStringLiteral("&Live"))),
      about(MakeAction(window, "About", QStringLiteral("About"))),
      runAsAdministrator(
          MakeAction(window, "RunAsAdministrator", QStringLiteral("Run as administrator"))),
      processMenu(QStringLiteral("Menu"), &window),
      connectionMenu(QStringLiteral("Connection"), &window) {
  showNetworkOnly->setCheckable(true);
  // Starts checked, so the first refresh request leaves showAllProcesses false unless the user has
  // switched this off.
  showNetworkOnly->setChecked(true);
  live->setCheckable(true);
  live->setShortcut(QKeySequence(Qt::Key_Pause));
  live->setToolTip(
      QStringLiteral("Refresh the lists by themselves at the interval beside (Pause key)"));

  processMenu.setObjectName(QStringLiteral("IDR_POPUP_MENU"));
  processMenu.addAction(kill);
  processMenu.addSeparator();
  QMenu* scanOnline = processMenu.addMenu(QStringLiteral("Scan Online"));
  scanOnline->addAction(virusTotal);
  scanOnline->addSeparator();
  scanOnline->addAction(processLibrary);
  scanOnline->addSeparator();
  scanOnline->addAction(googleSearch);
  processMenu.addSeparator();
  processMenu.addAction(openFolder);
  processMenu.addSeparator();
  processMenu.addAction(fileProperties);

  connectionMenu.setObjectName(QStringLiteral("IDR_CONNECTION_MENU"));
  connectionMenu.addAction(closeConnection);
  // A disabled item says why it is.
  connectionMenu.setToolTipsVisible(true);
}

// The five commands that work on the program file share the one scanOnline flag. Live, About and
// Run as administrator are not touched here and keep the enabled state they have.
void WindowActions::Apply(const CommandStates& states) {
  exportReport->setEnabled(states.exportReport);
  refresh->setEnabled(states.refresh);
  kill->setEnabled(states.kill);
  for (QAction* onFile : {virusTotal, processLibrary, googleSearch, openFolder, fileProperties}) {
    onFile->setEnabled(states.scanOnline);
  }
  portSearch->setEnabled(states.portSearch);
  showNetworkOnly->setEnabled(states.showNetworkOnly);
  closeConnection->setEnabled(states.closeConnection);
}

void BindButton(QAbstractButton& button, QAction& action) {
  // Listening to clicked rather than toggled avoids a loop: setChecked on the button emits toggled
  // but not clicked, so an action that changes its button does not trigger itself again.
  QObject::connect(&button, &QAbstractButton::clicked, &action, &QAction::trigger);
  QObject::connect(&action, &QAction::enabledChanged, &button, &QWidget::setEnabled);
  // The signals report only later changes, so the present state is copied once by hand.
  button.setEnabled(action.isEnabled());
  if (action.isCheckable()) {
    // Qt ignores setChecked on a button that is not checkable, so the button of a checkable action
    // must be made checkable before it is bound.
    QObject::connect(&action, &QAction::toggled, &button, &QAbstractButton::setChecked);
    button.setChecked(action.isChecked());
  }
}

}  // namespace kalvoran
