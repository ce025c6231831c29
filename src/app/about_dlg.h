#pragma once

#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>

#include "controls/shaded_background.h"
#include "controls/static_hyper_link.h"

namespace kalvoran {

class ShellHandoff;

// The small box that names the program, its version and its maker, over the same shaded
// surface as the main window. Closed with its close box, Escape or Enter.
class CAboutDlg : public QDialog {
 public:
  // Links open through the shell when one is given, else through the desktop's default handler.
  explicit CAboutDlg(QWidget* parent = nullptr, ShellHandoff* shell = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QFont titleFont_;
  ShadedBackground background_;
  QLabel titleLabel_;
  QFrame topLine_;
  QLabel logoPicture_;
  QLabel authorLabel_;
  QLabel emailLabel_;
  CStaticHyperLink homePageLink_;
  QFrame bottomLine_;
  QLabel noticeLabel_;
};

}  // namespace kalvoran
