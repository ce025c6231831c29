/*
 * Each group of dialogs keeps one process-wide state object, which its entry point checks before
 * it touches Qt. If an answer was prepared, the call records what would have been shown and
 * returns that answer; otherwise it runs the real modal window. Message boxes stay in the prepared
 * mode until Reset, while a prepared save choice or menu choice serves one call and the next opens
 * a real window. The Take functions hand over the records and leave them empty.
 */
#include "app/dialog_seams.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include <functional>
#include <utility>

namespace kalvoran {
namespace {

struct MessageBoxState {
  bool answerInAdvance = false;
  std::deque<bool> answers;
  std::vector<QString> shown;
};

MessageBoxState& Boxes() {
  static MessageBoxState state;
  return state;
}

struct FileDialogState {
  // Kept apart from `next`, because an empty `next` is itself an answer: the user cancelled.
  bool answered = false;
  std::optional<SaveFileChoice> next;
  std::vector<QString> requested;
};

FileDialogState& Files() {
  static FileDialogState state;
  return state;
}

struct PopupMenuState {
  bool answered = false;
  QString nextChoice;
  std::function<void()> whileOpen;
  std::vector<OfferedMenuItem> offered;
};

PopupMenuState& Menus() {
  static PopupMenuState state;
  return state;
}

// Records the menu's items and returns the enabled one with the text, if any.
QAction* OfferItems(const QMenu& menu, const QString& choice, std::vector<OfferedMenuItem>& out) {
  QAction* chosen = nullptr;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      continue;
    }
    out.push_back({action->text(), action->isEnabled()});
    if (action->menu() != nullptr) {
      if (QAction* inner = OfferItems(*action->menu(), choice, out)) {
        chosen = inner;
      }
    } else if (!choice.isEmpty() && action->text() == choice && action->isEnabled()) {
      chosen = action;
    }
  }
  return chosen;
}

}  // namespace

void MessageBoxes::ShowError(QWidget* owner, const QString& text) {
  if (Boxes().answerInAdvance) {
    Boxes().shown.push_back(text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kMessageCaption), text,
                  QMessageBox::Ok, owner);
  // Messages carry paths and texts from outside: shown as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool MessageBoxes::AskYesNo(QWidget* owner, const QString& text) {
  MessageBoxState& state = Boxes();
  if (state.answerInAdvance) {
    state.shown.push_back(text);
    // With answers true, false queued, three questions return true, false, false: the drained
    // queue keeps declining.
    if (state.answers.empty()) {
      return false;
    }
    const bool yes = state.answers.front();
    state.answers.pop_front();
    return yes;
  }
  // No is the default button, so pressing Enter at once does not confirm.
  return QMessageBox::warning(owner, QString::fromLatin1(kMessageCaption), text,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

void MessageBoxes::AnswerInAdvance() {
  Boxes().answerInAdvance = true;
}

void MessageBoxes::SetNextAnswer(bool yes) {
  Boxes().answerInAdvance = true;
  Boxes().answers.push_back(yes);
}

std::vector<QString> MessageBoxes::TakeShownTexts() {
  std::vector<QString> texts;
  // The swap leaves the shared record empty, so a text is handed out once.
  texts.swap(Boxes().shown);
  return texts;
}

void MessageBoxes::Reset() {
  Boxes() = MessageBoxState{};
}

std::optional<SaveFileChoice> FileDialogs::GetSaveFileName(QWidget* owner, const QString& fileName,
                                                           const QStringList& filters) {
  FileDialogState& state = Files();
  // Recorded before the branch, so real dialogs are counted too.
  state.requested.push_back(fileName);
  if (state.answered) {
    state.answered = false;
    return std::exchange(state.next, std::nullopt);
  }
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.value(0));
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  SaveFileChoice choice;
  choice.path = dialog.selectedFiles().constFirst();
  // The position counts from 1: the first filter gives 0 + 1 = 1, and a filter not found in the
  // list gives -1 + 1 = 0.
  choice.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return choice;
}

void FileDialogs::SetNextSaveChoice(std::optional<SaveFileChoice> choice) {
  Files().answered = true;
  Files().next = std::move(choice);
}

std::vector<QString> FileDialogs::TakeRequestedFileNames() {
  std::vector<QString> names;
  names.swap(Files().requested);
  return names;
}

void FileDialogs::Reset() {
  Files() = FileDialogState{};
}

QAction* PopupMenus::Exec(QMenu& menu, const QPoint& position) {
  PopupMenuState& state = Menus();
  if (state.answered) {
    state.answered = false;
    // Taken out of the state before it runs, so the callback is used once. It runs before the
    // items are read, so texts and enabled states it changes show up in the record and decide
    // whether the choice can be picked.
    if (const std::function<void()> whileOpen = std::exchange(state.whileOpen, {})) {
      whileOpen();
    }
    QAction* chosen = OfferItems(menu, std::exchange(state.nextChoice, QString()), state.offered);
    // As the real menu does: the chosen item has run by the time the call returns.
    if (chosen != nullptr) {
      chosen->trigger();
    }
    return chosen;
  }
  return menu.exec(position);
}

void PopupMenus::SetNextChoice(const QString& itemText, std::function<void()> whileOpen) {
  // Set even for an empty text, which stands for a menu dismissed without a choice.
  Menus().answered = true;
  Menus().nextChoice = itemText;
  Menus().whileOpen = std::move(whileOpen);
}

std::vector<OfferedMenuItem> PopupMenus::TakeOfferedItems() {
  std::vector<OfferedMenuItem> items;
  items.swap(Menus().offered);
  return items;
}

void PopupMenus::Reset() {
  Menus() = PopupMenuState{};
}

}  // namespace kalvoran
