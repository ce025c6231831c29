#include <QCursor>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/dialog_seams.h"
#include "app/main_window.h"
#include "app/window_lifeline.h"
#include "art/banner_dib.h"
#include "online/online_lookup.h"
#include "reports/export_command.h"
#include "reports/export_path.h"

namespace kalvoran {
namespace {

// How long the row of a process being killed shows red before it goes.
constexpr int kKillMarkMilliseconds = 100;

// What the user is told when a kill did not end a running process; empty when the system
// refused (the row going back to its colours says that much) or when the process ended.
QString KillOutcomeText(KillOutcome outcome) {
  switch (outcome) {
    case KillOutcome::kHadEnded:
      return QStringLiteral(
          "The process had already ended; only its entry is left until its parent collects "
          "it.\nThere was nothing to kill.");
    case KillOutcome::kStillRunning:
      return QStringLiteral(
          "The process was sent the kill signal but has not ended yet.\nIt may be waiting on "
          "a device or a file system, and ends once the system lets it.");
    case KillOutcome::kProtected:
      return QStringLiteral(
          "Kalvoran does not kill the system's first process or itself.\nEnding the first "
          "process would stop the whole system; to end Kalvoran, close its window.");
    case KillOutcome::kEnded:
    case KillOutcome::kFailed:
      break;
  }
  return {};
}

}  // namespace

WindowState::RowPick MainWindow::PickOf(int row) const {
  if (processes_.RecordOf(row) == nullptr || processes_.IsClosed(row)) {
    return WindowState::RowPick::kNone;
  }
  return processes_.ProgramPathOf(row).empty() ? WindowState::RowPick::kWithoutFile
                                               : WindowState::RowPick::kWithFile;
}

void MainWindow::PickRow(WindowState::RowPick pick) {
  state_.rowPick = pick;
  ApplyState();
}

void MainWindow::OpenProcessMenu() {
  const int row = processes_.SelectedRow();
  const WindowState::RowPick pick = PickOf(row);
  // A process that has ended, kept on screen a moment in red, has nothing left to act on.
  if (pick == WindowState::RowPick::kNone) {
    return;
  }
  const ProcessTarget* target = processes_.TargetOf(row);
  menuRow_ = MenuRow{processes_.Identify(row, processes_.RecordOf(row)->pid),
                     target != nullptr ? std::optional(*target) : std::nullopt};
  PickRow(pick);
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
  PickRow(PickOf(processes_.SelectedRow()));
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
  KillProcess(record->pid, row);
}

void MainWindow::KillProcess(uint32_t pid, int row) {
  if (state_.killPending ||
      !MessageBoxes::AskYesNo(
          this, QStringLiteral("Are you sure you want to Kill the selected Process?"))) {
    return;
  }
  std::shared_ptr<TerminationHandle> handle;
  if (platform_.terminator) {
    handle = platform_.terminator->OpenProcessForTermination(pid);
  }
  if (!handle) {
    return;
  }
  const ProcessPane::SavedColors saved = processes_.MarkKilling(row);
  // The row loses its selection as the user sees it go; the detail lists stay until it is gone.
  processes_.ClearSelectionQuietly();
  state_.killPending = true;
  PickRow(WindowState::RowPick::kNone);
  // The red row stays on screen while the window goes on taking events; the process is ended
  // through the handle taken above, so it cannot be another process that got the same id since.
  // A header click meanwhile moves the row, so it is found again by identity, not by index.
  const ProcessRowIdentity identity = processes_.Identify(row, pid);
  QTimer::singleShot(kKillMarkMilliseconds, this, [=, this] {
    state_.killPending = false;
    const KillOutcome outcome = handle->Terminate();
    const int current = processes_.CurrentRowOf(identity);
    if (current >= 0 && outcome == KillOutcome::kEnded) {
      FinishKill(current);
      return;
    }
    if (current >= 0) {
      processes_.Unmark(current, saved);
      processes_.Select(current, false);
      PickRow(PickOf(current));
    }
    if (const QString text = KillOutcomeText(outcome); !text.isEmpty()) {
      MessageBoxes::ShowError(this, text);
    }
  });
}

void MainWindow::FinishKill(int row) {
  ++listGeneration_;
  processes_.Remove(row);
  detail_.Clear();
  const int count = processes_.List().GetItemCount();
  if (count == 0) {
    PickRow(WindowState::RowPick::kNone);
    return;
  }
  processes_.Select(std::min(row, count - 1), true);
}

void MainWindow::LookUpOnline(OnlineLookup lookup) {
  const ProcessTarget* target = ChosenTarget();
  if (target == nullptr) {
    return;
  }
  LookupRequest request;
  request.path = target->programPath;
  request.pid = target->pid;
  request.startTime = target->startTime;
  request.virusTotal = lookup == OnlineLookup::kVirusTotal;
  request.processLibrary = lookup == OnlineLookup::kProcessLibrary;
  request.googleSearch = lookup == OnlineLookup::kGoogleSearch;
  StartOnlineThreatVerifier(std::move(request), LookupServices());
}

std::shared_ptr<const OnlineLookupServices> MainWindow::LookupServices() {
  auto services = std::make_shared<OnlineLookupServices>();
  services->tempDir = platform_.tempDir;
  services->openProgramFile = [processes = platform_.processes](uint32_t pid, uint64_t startTime) {
    return processes ? processes->OpenProgramFile(pid, startTime) : UniqueFd();
  };
  services->openAddress = [shell = platform_.shell](const std::string& address) {
    if (shell) {
      shell->OpenWithDefaultHandler(address);
    }
  };
  services->showError = [lifeline = lifeline_, this](const std::string& message) {
    lifeline->Post(
        [this, message] { MessageBoxes::ShowError(this, QString::fromStdString(message)); });
  };
  return services;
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

void MainWindow::ExportReport() {
  const std::optional<SaveFileChoice> choice = FileDialogs::GetSaveFileName(
      this, QString::fromLatin1(kExportInitialFileName.data(), kExportInitialFileName.size()),
      {QStringLiteral("HTML File (*.html)"), QStringLiteral("XML File (*.xml)")});
  if (!choice || !platform_.tempDir) {
    return;
  }
  ReportSnapshot snapshot;
  // A report holds what runs now, in the columns reports always had: no rows kept on screen
  // only because they just went, no live figures.
  snapshot.processes = ReportTableOf(processes_.List(), MakeProcessTable(),
                                     [this](int row) { return processes_.IsClosed(row); });
  snapshot.ports = ReportTableOf(detail_.Ports(), MakePortsTable(),
                                 [this](int row) { return detail_.IsPortClosed(row); });
  snapshot.connections = ReportTableOf(detail_.Connections(), MakeConnectionsTable(),
                                       [this](int row) { return detail_.IsConnectionClosed(row); });

  ReportViewers viewers;
  viewers.openHtml = [shell = platform_.shell](const std::string& path) {
    if (shell) {
      shell->OpenWithDefaultHandler(path);
    }
  };
  viewers.openXml = [shell = platform_.shell](const std::string& path) {
    if (shell) {
      shell->OpenInTextEditor(path);
    }
  };
  const ExportResult result =
      RunExportCommand(choice->path.toStdString(), choice->filterIndex, snapshot,
                       *platform_.tempDir, LoadBannerDib, viewers);
  if (!result.written && !result.errorMessage.empty()) {
    MessageBoxes::ShowError(this, QString::fromStdString(result.errorMessage));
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
    StartList(RefreshRequest());
  }
}

}  // namespace kalvoran
