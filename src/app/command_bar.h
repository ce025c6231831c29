#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

#include "app/main_layout.h"
#include "app/window_control.h"
#include "controls/shade_button.h"

namespace kalvoran {

struct WindowActions;

// The main window's commands as controls: the buttons above and below the lists, the port
// search's entry, the filter check box and the live refresh's button and interval. Each runs
// its action; none keeps a state of its own.
class CommandBar {
 public:
  explicit CommandBar(QWidget& window);

  std::vector<WindowControl> Controls();
  // After the live interval box holds its choices: the live controls take the size they need.
  void Prepare(const WindowActions& actions);
  // Sizes the layout scales from.
  void Measure(LayoutMeasures& measures) const;

  // The port entry as typed, cut to what a sane entry needs.
  std::string PortEntry() const;
  QComboBox& LiveIntervalBox() { return liveIntervalBox_; }
  QWidget& LiveControls() { return liveControls_; }

 private:
  void PrepareButtons(const WindowActions& actions);

  CxShadeButton refreshButton_;
  QFrame separatorLine_;
  QLineEdit portEdit_;
  CxShadeButton portSearchButton_;
  QWidget liveControls_;
  QToolButton liveButton_;
  QComboBox liveIntervalBox_;
  QCheckBox showNetProcessCheck_;
  QLabel showNetProcessLabel_;
  CxShadeButton killButton_;
  CxShadeButton scanOnlineButton_;
  CxShadeButton exportButton_;
};

}  // namespace kalvoran
