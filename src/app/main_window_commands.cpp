#include <QCursor>

#include <utility>

#include "app/dialog_seams.h"
#include "app/main_window.h"

namespace kalvoran {

void MainWindow::OpenProcessMenu() {
  const int row = processes_.SelectedRow();
  const WindowState::RowPick pick = lists_.PickOf(row);
  // A process that has ended, kept on screen a moment in red, has nothing left to act on.
  if (pick == WindowState::RowPick::kNone) {
    return;
  }
  const ProcessTarget* target = processes_.TargetOf(row);
  menuRow_ = MenuRow{processes_.Identify(row, processes_.RecordOf(row)->facts.pid),
                     target != nullptr ? std::optional(*target) : std::nullopt};
  lists_.PickRow(pick);
  // The chosen item's command has run when the menu closes; no live look lands meanwhile.
  state_.menuOpen = true;
  PopupMenus::Exec(actions_.processMenu, QCursor::pos());
  state_.menuOpen = false;
  menuRow_.reset();
}

void MainWindow::OpenConnectionMenu(const QPoint& position) {
  CEnhancedListCtrl& list = detail_.Connections();
  const std::optional<DetailPane::ConnectionChoice> choice =
      detail_.PickConnection(list.indexAt(position).row(), platform_.closer.get());
  if (!choice) {
    return;
  }
  state_.connectionPick =
      choice->open ? WindowState::ConnectionPick::kOpen : WindowState::ConnectionPick::kUnavailable;
  ApplyState();
  actions_.closeConnection->setToolTip(choice->open ? QStringLiteral("Close this connection only")
                                                    : choice->why);
  state_.menuOpen = true;
  PopupMenus::Exec(actions_.connectionMenu, list.viewport()->mapToGlobal(position));
  state_.menuOpen = false;
  state_.connectionPick = WindowState::ConnectionPick::kNone;
  ApplyState();
}

void MainWindow::ShowPropertiesOfSelectedRow() {
  // A double click picks the row as a click does; the command then acts on its file.
  lists_.PickRow(lists_.PickOf(processes_.SelectedRow()));
  actions_.fileProperties->trigger();
}

const ProcessTarget* MainWindow::ChosenTarget() const {
  if (menuRow_) {
    return menuRow_->target ? &*menuRow_->target : nullptr;
  }
  return processes_.TargetOf(processes_.SelectedRow());
}

void MainWindow::KillChosenProcess() {
  int row = processes_.SelectedRow();
  if (menuRow_) {
    // The list may have been rebuilt while the menu was open: the row must still show the
    // process the user right-clicked.
    row = processes_.CurrentRowOf(menuRow_->identity);
  }
  const ProcessRecord* record = processes_.RecordOf(row);
  if (record == nullptr || processes_.IsClosed(row)) {
    return;
  }
  lists_.Kill(record->facts.pid, row, platform_.terminator.get());
}

void MainWindow::LookUpOnline(OnlineLookup lookup) {
  if (const ProcessTarget* target = ChosenTarget()) {
    StartWindowLookup(*target, lookup, platform_, lifeline_, this);
  }
}

void MainWindow::OpenProgramFolder() {
  const ProcessTarget* target = ChosenTarget();
  const std::string path = target != nullptr ? target->programPath : std::string();
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && platform_.shell) {
    platform_.shell->ShowFolder(path.substr(0, slash + 1));
  }
  processes_.List().viewport()->update();
  update();
}

void MainWindow::ShowFileProperties() {
  const ProcessTarget* target = ChosenTarget();
  if (target != nullptr && !target->programPath.empty() && platform_.shell) {
    platform_.shell->ShowPropertiesDialog(target->programPath);
  }
}

void MainWindow::CloseChosenConnection() {
  if (const std::optional<std::string> failure =
          detail_.ClosePickedConnection(platform_.closer.get())) {
    MessageBoxes::ShowError(this, QString::fromStdString(*failure));
  }
}

void MainWindow::RunAsAdministrator() {
  // Only on the user's click: the program never raises its own rights unasked. The window stays
  // the user's; only the helper runs as root, for as long as the window keeps it.
  if (!platform_.helperSources || !platform_.startPrivilegedHelper) {
    return;
  }
  std::shared_ptr<HelperConnection> helper = platform_.startPrivilegedHelper();
  const bool started = helper != nullptr;
  platform_.helperSources->Attach(std::move(helper));
  if (!started) {
    UpdatePrivilegeNotice();
    MessageBoxes::ShowError(
        this, QStringLiteral("Kalvoran could not ask for administrator rights: pkexec is not "
                             "installed or could not be started.\nInstall pkexec, or start "
                             "Kalvoran as root another way, for example with sudo."));
    return;
  }
  // pkexec asks for the password while the refresh's worker waits for the helper's first answer.
  if (!IsBusy()) {
    lists_.StartList(RefreshRequest());
  }
}

}  // namespace kalvoran
