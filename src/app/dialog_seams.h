#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace kalvoran {

inline constexpr const char* kMessageCaption = "Kalvoran";

// Every modal question and notice of the program goes through here, so that a test can answer
// it in advance and read what was said instead of facing a window that waits for a click.
class MessageBoxes {
 public:
  // An error notice with the program's caption.
  static void ShowError(QWidget* owner, const QString& text);
  // A Yes/No question with a warning icon; true only for Yes.
  static bool AskYesNo(QWidget* owner, const QString& text);

  // From now on no box is shown: questions take the answers queued here in order (No once the
  // queue is empty), and every text is recorded.
  static void AnswerInAdvance();
  static void SetNextAnswer(bool yes);
  // The texts of the boxes since the last call, oldest first.
  static std::vector<QString> TakeShownTexts();
  // Back to real boxes.
  static void Reset();
};

// What the user confirmed in the save dialog: the full path and the 1-based entry of the type
// list that was selected.
struct SaveFileChoice {
  QString path;
  int filterIndex = 1;
};

class FileDialogs {
 public:
  // A save dialog starting with the file name and the type list given; nothing when the user
  // cancels. The folder of a typed path must exist; an existing file is replaced without asking.
  static std::optional<SaveFileChoice> GetSaveFileName(QWidget* owner, const QString& fileName,
                                                       const QStringList& filters);

  // The next save dialog is not shown and answers this (nullopt = cancel).
  static void SetNextSaveChoice(std::optional<SaveFileChoice> choice);
  // How many save dialogs were asked for since the last call, and with which file name.
  static std::vector<QString> TakeRequestedFileNames();
  static void Reset();
};

// A menu item as it was offered: its text and whether it could be chosen.
struct OfferedMenuItem {
  QString text;
  bool enabled = false;
};

class PopupMenus {
 public:
  // Shows the menu at a screen position until the user picks an item or dismisses it. The
  // picked item has been triggered once when this returns; the caller must not trigger it again.
  static QAction* Exec(QMenu& menu, const QPoint& position);

  // The next menu is not shown: the item with this text (searched in sub-menus too) is picked
  // and triggered when it is enabled, and nothing when the text is empty or the item is greyed
  // out. `whileOpen` runs first, as what happens while the user looks at the menu.
  static void SetNextChoice(const QString& itemText, std::function<void()> whileOpen = {});
  // The items of the menus offered since the last call, sub-menu items after their sub-menu.
  static std::vector<OfferedMenuItem> TakeOfferedItems();
  static void Reset();
};

}  // namespace kalvoran
