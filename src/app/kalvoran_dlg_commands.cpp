#include <QCursor>
#include <QSignalBlocker>
#include <QTimer>

#include "app/dialog_seams.h"
#include "app/kalvoran_dlg.h"

namespace kalvoran {
namespace {

// How long the row of a process being killed shows red before it goes.
constexpr int kKillMarkMilliseconds = 100;
constexpr int kKillMarkTextColor = 0x000000;
constexpr int kKillMarkBackColor = 0x0000FF;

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

void CKalvoranDlg::OnBnClickedButtonKill() {
  const int row = ProcessList.GetSelectedRow();
  const ProcessRecord* record = ProcessRecordOf(row);
  if (record == nullptr || IsClosedProcessRow(row)) {
    return;
  }
  KillProcess(record->facts.pid, row);
}

void CKalvoranDlg::OnMenuKillProcess() {
  // The list may have been rebuilt while the menu was open: the row must still show the process
  // the user right-clicked.
  const ProcessRecord* record = ProcessRecordOf(ContextRow);
  if (record == nullptr || record->facts.pid != ContextPid) {
    return;
  }
  KillProcess(ContextPid, ContextRow);
}

void CKalvoranDlg::KillProcess(uint32_t pid, int row) {
  if (killPending_ ||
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
  int savedText = -1;
  int savedBack = -1;
  ProcessList.GetItemColors(row, savedText, savedBack);
  ProcessList.SetItemColors(row, kKillMarkTextColor, kKillMarkBackColor);
  // The row loses its selection as the user sees it go; the detail lists stay until it is gone.
  {
    const QSignalBlocker quiet(ProcessList);
    ProcessList.clearSelection();
  }
  ApplyCommandStates(CommandStatesAfterSelection(CurrentCommandStates(), false, {}));
  killPending_ = true;
  // The red row stays on screen while the window goes on taking events; the process is ended
  // through the handle taken above, so it cannot be another process that got the same id since.
  // A header click meanwhile moves the row, so it is found again by identity, not by index.
  const ProcessRowIdentity identity = IdentifyProcessRow(row, pid);
  QTimer::singleShot(kKillMarkMilliseconds, this, [=, this] {
    killPending_ = false;
    const KillOutcome outcome = handle->Terminate();
    const int current = CurrentRowOf(identity);
    if (current >= 0 && outcome == KillOutcome::kEnded) {
      FinishKill(current);
      return;
    }
    if (current >= 0) {
      ProcessList.SetItemColors(current, savedText, savedBack);
      SelectProcessRow(current, false);
      ApplyCommandStates(
          CommandStatesAfterSelection(CurrentCommandStates(), true, ProgramPathOfRow(current)));
    }
    if (const QString text = KillOutcomeText(outcome); !text.isEmpty()) {
      MessageBoxes::ShowError(this, text);
    }
  });
}

void CKalvoranDlg::FinishKill(int row) {
  ++listGeneration_;
  {
    const QSignalBlocker quiet(ProcessList);
    ProcessList.DeleteItem(row);
  }
  PortsList.DeleteAllItems();
  ConnectionsList.DeleteAllItems();
  pendingDetail_ = PendingDetail{};
  const int count = ProcessList.GetItemCount();
  if (count == 0) {
    ApplyCommandStates(CommandStatesAfterSelection(CurrentCommandStates(), false, {}));
    return;
  }
  SelectProcessRow(std::min(row, count - 1), true);
}

void CKalvoranDlg::OnNMDblclkListProcess() {
  const int row = ProcessList.GetSelectedRow();
  if (row < 0 || !platform_.shell) {
    return;
  }
  const std::string path = ProgramPathOfRow(row);
  if (!path.empty()) {
    platform_.shell->ShowPropertiesDialog(path);
  }
}

void CKalvoranDlg::OnNMRClickListProcess() {
  const int row = ProcessList.GetSelectedRow();
  const ProcessRecord* record = ProcessRecordOf(row);
  // A process that has ended, kept on screen a moment in red, has nothing left to act on.
  if (record == nullptr || IsClosedProcessRow(row)) {
    return;
  }
  ContextRow = row;
  ContextPid = record->facts.pid;
  const ProcessTarget* target = TargetOfRow(row);
  ContextTarget = target != nullptr ? std::optional(*target) : std::nullopt;
  const bool hasPath = ContextTarget.has_value();
  for (QAction* action : {FilePropertiesAction, OpenFolderAction, VirusTotalAction,
                          GoogleSearchAction, ProcessLibraryAction}) {
    action->setEnabled(hasPath);
  }
  KillAction->setEnabled(true);
  // The chosen item's command has run when the menu closes; no live look lands meanwhile.
  contextMenuOpen_ = true;
  PopupMenus::Exec(PopupMenu, QCursor::pos());
  contextMenuOpen_ = false;
}

void CKalvoranDlg::OnMenuOpenFolder() {
  const std::string path = ContextTarget ? ContextTarget->programPath : std::string();
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && platform_.shell) {
    platform_.shell->ShowFolder(path.substr(0, slash + 1));
  }
  ProcessList.viewport()->update();
  update();
}

void CKalvoranDlg::OnMenuFileProperties() {
  const std::string path = ContextTarget ? ContextTarget->programPath : std::string();
  if (!path.empty() && platform_.shell) {
    platform_.shell->ShowPropertiesDialog(path);
  }
}

}  // namespace kalvoran
