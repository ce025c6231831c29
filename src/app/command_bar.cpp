/*
 * Builds the main window's command controls, lists them for the layout code and ties them to the
 * window's actions. The constructor only creates the widgets. Prepare then styles them, brings the
 * five shaded buttons to one caption size and binds the actions. It also widens the filter label
 * and sizes the live panel, so Measure gives the final sizes only when it runs after Prepare.
 */
#include "app/command_bar.h"

#include <QAction>
#include <QHBoxLayout>

#include "app/window_actions.h"
#include "art/resource_art.h"

namespace kalvoran {
namespace {

// Colour values are 0x00BBGGRR.
QColor FromColorRef(unsigned value) {
  // The low byte is red: 0xFF0000 splits into red 0, green 0 and blue 255, so it is pure blue.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace

// The widgets are members that also have a Qt parent, so the window must outlive this object, as a
// parent deletes the children it still has. The live button and interval box belong to
// liveControls_, which is declared before them: it exists when they are built, and moving it moves
// both.
CommandBar::CommandBar(QWidget& window)
    : refreshButton_(QStringLiteral("&Refresh"), &window),
      separatorLine_(&window),
      portEdit_(&window),
      portSearchButton_(QStringLiteral("Port Search"), &window),
      liveControls_(&window),
      liveButton_(&liveControls_),
      liveIntervalBox_(&liveControls_),
      showNetProcessCheck_(&window),
      showNetProcessLabel_(QStringLiteral("Show Only Network Processes"), &window),
      killButton_(QStringLiteral("&Kill Process"), &window),
      scanOnlineButton_(QStringLiteral("Scan Online"), &window),
      exportButton_(QStringLiteral("&Export..."), &window) {}

std::vector<WindowControl> CommandBar::Controls() {
  // The live panel and the two widgets inside it carry no MainControl value, unlike the rest. The
  // pointers lead to members, so they hold only as long as this object does.
  return {
      {&refreshButton_, "IDC_BUTTON_REFRESH", MainControl::kRefreshButton},
      {&separatorLine_, "IDC_STATIC_SEPARATOR", MainControl::kSeparatorLine},
      {&portEdit_, "IDC_EDIT_PORT", MainControl::kPortEdit},
      {&portSearchButton_, "IDC_BUTTON_PORT_SEARCH", MainControl::kPortSearchButton},
      {&liveControls_, "IDC_LIVE_CONTROLS", std::nullopt},
      {&liveButton_, "IDC_BUTTON_LIVE", std::nullopt},
      {&liveIntervalBox_, "IDC_COMBO_LIVE_INTERVAL", std::nullopt},
      {&showNetProcessCheck_, "IDC_CHECK_SHOW_NET_PROCESS", MainControl::kShowNetProcessCheck},
      {&showNetProcessLabel_, "IDC_STATIC_SHOW_NET_PROCESS", MainControl::kShowNetProcessLabel},
      {&killButton_, "IDC_BUTTON_KILL", MainControl::kKillButton},
      {&scanOnlineButton_, "IDC_BUTTON_SCAN_ONLINE", MainControl::kScanOnlineButton},
      {&exportButton_, "IDC_BUTTON_EXPORT", MainControl::kExportButton},
  };
}

void CommandBar::Prepare(const WindowActions& actions) {
  separatorLine_.setFrameShape(QFrame::VLine);
  separatorLine_.setFrameShadow(QFrame::Sunken);
  refreshButton_.setDefault(true);
  portEdit_.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette palette = showNetProcessLabel_.palette();
  palette.setColor(QPalette::WindowText, FromColorRef(0xFF0000));
  showNetProcessLabel_.setPalette(palette);
  showNetProcessLabel_.setAutoFillBackground(false);
  // The label only ever grows: at a width of 150 a hint of 180 gives 180, while a hint of 120
  // leaves 150.
  showNetProcessLabel_.resize(
      std::max(showNetProcessLabel_.width(), showNetProcessLabel_.sizeHint().width()),
      showNetProcessLabel_.height());

  PrepareButtons(actions);
  BindButton(showNetProcessCheck_, *actions.showNetworkOnly);

  // The tool button takes its text, tip and checked state from the action.
  liveButton_.setDefaultAction(actions.live);
  liveIntervalBox_.setToolTip(QStringLiteral("How often the lists refresh themselves"));
  auto* layout = new QHBoxLayout(&liveControls_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(&liveButton_);
  layout->addWidget(&liveIntervalBox_);
  // The hint counts the button's text, so the default action has to be set and both widgets added
  // before this.
  liveControls_.resize(liveControls_.sizeHint());
  portEdit_.setText(QStringLiteral("80"));
}

void CommandBar::PrepareButtons(const WindowActions& actions) {
  refreshButton_.SetTipText(QStringLiteral("Refresh the Process-Network List..."));
  killButton_.SetTipText(QStringLiteral("Kill the selected process"));
  exportButton_.SetTipText(
      QStringLiteral("Save the displayed Process Network list to the HTML/XML file"));
  scanOnlineButton_.SetTipText(
      QStringLiteral("Verify the selected Process using online VirusTotal service..."));
  portSearchButton_.SetTipText(
      QStringLiteral("Search for Port Number in all Running Processes..."));
  for (CxShadeButton* button :
       {&portSearchButton_, &killButton_, &exportButton_, &refreshButton_, &scanOnlineButton_}) {
    button->BuildFaces();
    button->SetTextColors(0x000000, 0x0000FF);
  }
  refreshButton_.SetIcon(kIconRefresh, kIconRefreshDisabled, kIconRefreshHover, 6);
  scanOnlineButton_.SetIcon(kIconScanOnline, kIconScanOnlineDisabled, kIconScanOnlineHover, 1);
  exportButton_.SetIcon(kIconExport, kIconExportDisabled, kIconExportHover, 4);
  killButton_.SetIcon(kIconKill, kIconKillDisabled, kIconKillHover, 2);
  portSearchButton_.SetIcon(kIconPortSearch, kIconPortSearchDisabled, kIconPortSearchHover, 2);

  // One caption size for all five: the smallest that any of them needs to fit.
  const auto fontSize = [](const QFont& font) {
    // A font sized in pixels has a point size of -1, so its pixel size stands in. The comparison
    // below means something only while all five fonts use the same unit.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
  };
  CxShadeButton* const buttons[] = {&refreshButton_, &portSearchButton_, &killButton_,
                                    &scanOnlineButton_, &exportButton_};
  // All fitted fonts are read before any is set. With fitted sizes 9, 8, 10, 8 and 9, the second
  // button's font goes to all five; on a tie the earlier font stays.
  QFont captionFont = buttons[0]->FittedCaptionFont();
  for (const CxShadeButton* button : buttons) {
    const QFont fitted = button->FittedCaptionFont();
    if (fontSize(fitted) < fontSize(captionFont)) {
      captionFont = fitted;
    }
  }
  for (CxShadeButton* button : buttons) {
    button->SetCaptionFont(captionFont);
  }

  // These actions are dereferenced, so each must be set before Prepare is called.
  BindButton(refreshButton_, *actions.refresh);
  BindButton(portSearchButton_, *actions.portSearch);
  BindButton(killButton_, *actions.kill);
  BindButton(scanOnlineButton_, *actions.virusTotal);
  BindButton(exportButton_, *actions.exportReport);
}

void CommandBar::Measure(LayoutMeasures& measures) const {
  measures.scanOnlineButton = {scanOnlineButton_.width(), scanOnlineButton_.height()};
  measures.refreshButton = {refreshButton_.width(), refreshButton_.height()};
  measures.showNetProcessLabelWidth = showNetProcessLabel_.width();
  measures.portSearchButton = {portSearchButton_.width(), portSearchButton_.height()};
  measures.liveControls = {liveControls_.width(), liveControls_.height()};
}

std::string CommandBar::PortEntry() const {
  // The cut counts UTF-16 units before the conversion to UTF-8, so text beyond ASCII can come out
  // longer than 1023 bytes. An empty entry gives an empty string.
  return portEdit_.text().left(1023).toStdString();
}

}  // namespace kalvoran
