/*
 * Builds the main window's widgets once, then lays them out again whenever the window or a notice
 * changes size. InitControls places the widgets from a template, fills in columns, menus, buttons,
 * links and notices, and records the resulting sizes in Measures. From then on OnSize is the way
 * to a new layout: ResizeControls hands the window size and Measures to ComputeMainLayout and
 * applies what comes back. Two separate notices, on privileges and on unread namespaces, share one
 * label, so a change to either rebuilds the whole text. While controls are being moved, the
 * Resizing flag holds back painting.
 */
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include "app/kalvoran_dlg.h"
#include "app/list_columns.h"
#include "art/resource_art.h"
#include "build_settings.h"
#include "controls/header_ctrl_ex.h"
#include "inventory/process_columns.h"
#include "sysutil/privilege_notice.h"
#include "tables/process_namespaces.h"
#include "tables/text_table.h"

namespace kalvoran {
namespace {

QFont DialogFont(int pixelHeight, QFont::Weight weight) {
  QFont font;
  font.setFamilies(
      {QStringLiteral("MS Shell Dlg"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  // A size in pixels keeps the text at the same height whatever the screen's dots per inch, which
  // a point size would not.
  font.setPixelSize(pixelHeight);
  font.setWeight(weight);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// Colour values are 0x00BBGGRR.
QColor FromColorRef(unsigned value) {
  // Red sits in the lowest byte, the reverse of the usual web order: 0xFF0000 gives red 0, green
  // 0, blue 255, so it is blue, and 0x0000FF is red.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

void SetCaptionColor(QLabel& label, unsigned colorRef) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, FromColorRef(colorRef));
  label.setPalette(palette);
  label.setAutoFillBackground(false);
}

void PrepareList(CEnhancedListCtrl& list, int iconSize) {
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.header()->setSectionsMovable(true);
  list.setIconSize(QSize(iconSize, iconSize));
  // Every row of a list is as high as its icons, so the view never measures rows one by one;
  // with many thousand rows that measuring would hold up every layout pass.
  list.setUniformRowHeights(true);
}

void PlaceAtTemplate(QWidget& widget, MainControl control) {
  const PixelRect rect = MainTemplateRect(control);
  widget.setGeometry(rect.x, rect.y, rect.width, rect.height);
}

// The template was drawn for a narrower font than the desktop may have; a caption never cuts
// its own text short.
void FitTextWidth(QLabel& label) {
  // Only ever widens: a label 60 wide whose text needs 75 becomes 75, one 90 wide stays 90. The
  // height is kept.
  label.resize(std::max(label.width(), label.sizeHint().width()), label.height());
}

QString Latin(std::string_view text) {
  // The length goes along because a string_view need not end in a zero byte. The bytes are read as
  // UTF-8.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The order matters: fonts, texts and icons come first, because the sizes stored in Measures at
// the end depend on them.
void CKalvoranDlg::InitControls() {
  QFont dialogFont = font();
  dialogFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  dialogFont.setPointSize(8);
  // Set before anything is measured, since widgets that inherit this font base their size hints on
  // it.
  setFont(dialogFont);

  const PixelSize client = MainTemplateClientSize();
  resize(client.width, client.height);
  for (const WindowControl& control : Controls()) {
    // Controls without a template place are passed over here and again in ResizeControls.
    if (control.place) {
      PlaceAtTemplate(*control.widget, *control.place);
    }
  }
  SmallBanner.setPixmap(QPixmap::fromImage(LoadBitmapResource(IDB_BANNER)));
  SmallBanner.resize(kSmallBannerBitmapSize.width, kSmallBannerBitmapSize.height);
  // Starts hidden; ResizeControls later shows whichever banner the layout places.
  BigBanner.hide();
  SeparatorLine.setFrameShape(QFrame::VLine);
  SeparatorLine.setFrameShadow(QFrame::Sunken);
  RefreshButton.setDefault(true);
  PortEdit.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetCaptionColor(PortsLabel, 0x000000);
  SetCaptionColor(ConnectionsLabel, 0x000000);
  SetCaptionColor(ShowNetProcessLabel, 0xFF0000);
  // Must come before Measures is filled, which takes over the widened width of
  // ShowNetProcessLabel.
  for (QLabel* caption : {&PortsLabel, &ConnectionsLabel, &ShowNetProcessLabel}) {
    FitTextWidth(*caption);
  }

  InitListColumns();
  InitContextMenu();
  PortsImages = LoadIconResource(kIconPorts);
  ConnectionsImages = LoadIconResource(kIconConnections);
  DefaultProcessIcon = LoadIconResource(kIconDefaultProcess);
  InitButtons();
  InitLiveControls();
  PortEdit.setText(QStringLiteral("80"));
  ShowNetProcessCheck.setChecked(true);
  InitLinks();
  InitPrivilegeNotice();

  // The template's client size is also the smallest the window may become.
  MinTrackSize = client;
  // Later layouts work from these stored numbers, not from the widgets. A control whose natural
  // size changes afterwards needs its entry renewed, as FitNotices does for the notice.
  Measures.scanOnlineButton = {ScanOnlineButton.width(), ScanOnlineButton.height()};
  Measures.refreshButton = {RefreshButton.width(), RefreshButton.height()};
  Measures.smallBanner = {SmallBanner.width(), SmallBanner.height()};
  Measures.showNetProcessLabelWidth = ShowNetProcessLabel.width();
  Measures.portSearchButton = {PortSearchButton.width(), PortSearchButton.height()};
  Measures.liveControls = {LiveControls.width(), LiveControls.height()};
  if (!PrivilegeNoticeLabel.text().isEmpty()) {
    const QSize notice = PrivilegeNoticeLabel.sizeHint();
    Measures.privilegeNotice = {notice.width(), notice.height()};
  }
  setMinimumSize(MinTrackSize.width, MinTrackSize.height);
}

void CKalvoranDlg::InitListColumns() {
  HeaderFont = DialogFont(12, QFont::DemiBold);

  PrepareList(ProcessList, 18);
  AddProcessListColumns(ProcessList);
  ProcessList.SetSortIndicator(0, true);
  ProcessList.SetTipText(QStringLiteral("Right click here for more options"));
  ProcessList.SetHeaderHeight(28);
  ProcessList.header()->setFont(HeaderFont);

  PrepareList(PortsList, 20);
  AddPortsListColumns(PortsList);
  PortsList.SetSortIndicator(0, true);
  PortsList.SetHeaderHeight(24);
  PortsList.header()->setFont(HeaderFont);

  PrepareList(ConnectionsList, 20);
  AddConnectionsListColumns(ConnectionsList);
  ConnectionsList.SetSortIndicator(0, true);
  ConnectionsList.SetHeaderHeight(24);
  ConnectionsList.header()->setFont(HeaderFont);
}

// The actions are kept in members because the right-click handlers enable or disable them before
// each opening. OnMenuKillProcess, OnMenuOpenFolder and OnMenuFileProperties then act on the row,
// id and target stored at the right click, not on the current selection.
void CKalvoranDlg::InitContextMenu() {
  KillAction = PopupMenu.addAction(QStringLiteral("Kill Process"));
  PopupMenu.addSeparator();
  ScanOnlineMenu = PopupMenu.addMenu(QStringLiteral("Scan Online"));
  VirusTotalAction = ScanOnlineMenu->addAction(QStringLiteral("VirusTotal"));
  ScanOnlineMenu->addSeparator();
  ProcessLibraryAction = ScanOnlineMenu->addAction(QStringLiteral("ProcessLibrary"));
  ScanOnlineMenu->addSeparator();
  GoogleSearchAction = ScanOnlineMenu->addAction(QStringLiteral("Google Search"));
  PopupMenu.addSeparator();
  OpenFolderAction = PopupMenu.addAction(QStringLiteral("Open Folder"));
  PopupMenu.addSeparator();
  FilePropertiesAction = PopupMenu.addAction(QStringLiteral("File Properties..."));

  connect(KillAction, &QAction::triggered, this, &CKalvoranDlg::OnMenuKillProcess);
  connect(VirusTotalAction, &QAction::triggered, this, &CKalvoranDlg::OnMenuVirusTotal);
  connect(ProcessLibraryAction, &QAction::triggered, this, &CKalvoranDlg::OnMenuProcessLibrary);
  connect(GoogleSearchAction, &QAction::triggered, this, &CKalvoranDlg::OnMenuGoogleSearch);
  connect(OpenFolderAction, &QAction::triggered, this, &CKalvoranDlg::OnMenuOpenFolder);
  connect(FilePropertiesAction, &QAction::triggered, this, &CKalvoranDlg::OnMenuFileProperties);

  CloseConnectionAction = ConnectionMenu.addAction(QStringLiteral("Close Connection"));
  // A disabled item says why it is.
  ConnectionMenu.setToolTipsVisible(true);
  connect(CloseConnectionAction, &QAction::triggered, this, &CKalvoranDlg::OnMenuCloseConnection);
  // Without this policy Qt does not send customContextMenuRequested. The position it carries is
  // relative to the list's viewport, which is how OnNMRClickListConnections reads it.
  ConnectionsList.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&ConnectionsList, &QWidget::customContextMenuRequested, this,
          &CKalvoranDlg::OnNMRClickListConnections);
}

void CKalvoranDlg::InitButtons() {
  RefreshButton.SetTipText(QStringLiteral("Refresh the Process-Network List..."));
  KillButton.SetTipText(QStringLiteral("Kill the selected process"));
  ExportButton.SetTipText(
      QStringLiteral("Save the displayed Process Network list to the HTML/XML file"));
  ScanOnlineButton.SetTipText(
      QStringLiteral("Verify the selected Process using online VirusTotal service..."));
  PortSearchButton.SetTipText(QStringLiteral("Search for Port Number in all Running Processes..."));
  for (CxShadeButton* button :
       {&PortSearchButton, &KillButton, &ExportButton, &RefreshButton, &ScanOnlineButton}) {
    button->BuildFaces();
    button->SetTextColors(0x000000, 0x0000FF);
  }
  RefreshButton.SetIcon(kIconRefresh, kIconRefreshDisabled, kIconRefreshHover, 6);
  ScanOnlineButton.SetIcon(kIconScanOnline, kIconScanOnlineDisabled, kIconScanOnlineHover, 1);
  ExportButton.SetIcon(kIconExport, kIconExportDisabled, kIconExportHover, 4);
  KillButton.SetIcon(kIconKill, kIconKillDisabled, kIconKillHover, 2);
  PortSearchButton.SetIcon(kIconPortSearch, kIconPortSearchDisabled, kIconPortSearchHover, 2);

  // One caption size for all five: the smallest that any of them needs to fit.
  const auto fontSize = [](const QFont& font) {
    // A font set in pixels reports a point size of -1, so its pixel size is used instead. The
    // comparison below makes sense only if all the fonts use the same unit.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
  };
  CxShadeButton* const buttons[] = {&RefreshButton, &PortSearchButton, &KillButton,
                                    &ScanOnlineButton, &ExportButton};
  QFont captionFont = buttons[0]->FittedCaptionFont();
  for (const CxShadeButton* button : buttons) {
    const QFont fitted = button->FittedCaptionFont();
    // Keeps the smallest size seen so far: fitted sizes of 9, 8 and 8.5 end with 8. On a tie the
    // earlier font stays.
    if (fontSize(fitted) < fontSize(captionFont)) {
      captionFont = fitted;
    }
  }
  // A second pass, because the smallest size is not known until each button has been asked.
  for (CxShadeButton* button : buttons) {
    button->SetCaptionFont(captionFont);
  }
}

// Sets the text without a layout pass; InitControls measures the label itself right after.
void CKalvoranDlg::InitPrivilegeNotice() {
  ShowPrivilegeNotice(PrivilegeNotice(platform_.seesEveryUsersProcesses));
}

// Follows the state of the helper: a running one removes the privilege notice, one that ended or
// stopped answering replaces it. Nothing changes without a helper, or when the program sees all
// users' processes anyway.
void CKalvoranDlg::UpdatePrivilegeNotice() {
  if (!platform_.helperSources || platform_.seesEveryUsersProcesses) {
    return;
  }
  switch (platform_.helperSources->State()) {
    case HelperState::kNone:
      // The notice from startup still holds, so the layout pass below is skipped too.
      return;
    case HelperState::kRunning:
      ShowPrivilegeNotice(std::nullopt);
      break;
    case HelperState::kEnded:
      ShowPrivilegeNotice(std::string(kHelperUnavailableNotice));
      break;
    case HelperState::kStoppedAnswering:
      ShowPrivilegeNotice(std::string(kHelperStoppedAnsweringNotice));
      break;
  }
  FitNotices();
}

// Changes the text only; a caller that runs after startup must call FitNotices so that the layout
// follows.
void CKalvoranDlg::ShowPrivilegeNotice(const std::optional<std::string>& notice) {
  privilegeNotice_ = notice;
  ShowNotices();
}

void CKalvoranDlg::ShowUnreadNamespaces(std::size_t count) {
  // Each live look that is applied reports its count here, so an unchanged one must not cost a new
  // layout.
  if (count == unreadNamespaces_) {
    return;
  }
  unreadNamespaces_ = count;
  ShowNotices();
  FitNotices();
}

void CKalvoranDlg::ShowNotices() {
  const std::optional<std::string> namespaces = UnreadNamespacesNotice(unreadNamespaces_);
  if (!privilegeNotice_ && !namespaces) {
    PrivilegeNoticeLabel.clear();
    PrivilegeNoticeLabel.setToolTip({});
    return;
  }
  QString text;
  QString tip;
  if (privilegeNotice_) {
    const QString words = QString::fromLatin1(kRunAsAdministratorWords);
    text = QString::fromStdString(*privilegeNotice_).toHtmlEscaped();
    // The notice is escaped before the anchor goes in, or the anchor's own brackets would be
    // escaped with it. A notice without these words simply gets no link.
    text.replace(words,
                 QStringLiteral("<a href=\"administrator\">") + words + QStringLiteral("</a>"));
    tip = QStringLiteral(
        "Other users' processes show no file, no package and none of their sockets unless "
        "Kalvoran runs as the administrator.");
  }
  if (namespaces) {
    // With both notices present the label reads "first; second", and the tips stand on separate
    // lines.
    text += (text.isEmpty() ? QString() : QStringLiteral("; ")) +
            QString::fromStdString(*namespaces).toHtmlEscaped();
    tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) +
           QStringLiteral(
               "Their processes are marked \"(not readable)\" in the Container "
               "column: the namespace could not be entered, or there were too many "
               "to read in time.");
  }
  // Set outright rather than left to Qt's detection, so that escaped characters are decoded even
  // when the text holds no link.
  PrivilegeNoticeLabel.setTextFormat(Qt::RichText);
  PrivilegeNoticeLabel.setText(text);
  PrivilegeNoticeLabel.setToolTip(tip);
}

void CKalvoranDlg::FitNotices() {
  // A QSize built without arguments is -1 by -1, not 0 by 0, so an empty notice reaches the layout
  // with a negative size.
  const QSize size =
      PrivilegeNoticeLabel.text().isEmpty() ? QSize() : PrivilegeNoticeLabel.sizeHint();
  Measures.privilegeNotice = {size.width(), size.height()};
  OnSize();
}

void CKalvoranDlg::InitLinks() {
  LinkFont = DialogFont(13, QFont::Bold);
  NewVersionFont = DialogFont(14, QFont::Bold);
  const QString productPage = Latin(kProductPageUrl);
  // Holds its own copy of the shell rather than the dialog, and does nothing when there is no
  // shell.
  auto opener = [shell = platform_.shell](const QString& url) {
    if (shell) {
      shell->OpenWithDefaultHandler(url.toStdString());
    }
  };

  HelpLink.setFont(LinkFont);
  AboutLink.setFont(LinkFont);
  AboutLink.SetNotifyParent();
  HelpLink.SetLinkURL(productPage);
  HelpLink.SetUrlOpener(opener);
  HelpLink.EnableTip();
  HelpLink.SetTipText(QStringLiteral("Click here to visit the home page of Kalvoran"));
  NewVersionLink.setFont(NewVersionFont);
  NewVersionLink.SetLinkURL(productPage);
  NewVersionLink.SetUrlOpener(opener);
  NewVersionLink.EnableTip();
  NewVersionLink.SetLinkColor(0xFFFFFF);
  NewVersionLink.SetTipText(QStringLiteral("Click here to get the New Version of Kalvoran"));
  // Comes after setFont, since the width needed depends on the font.
  FitTextWidth(HelpLink);
  FitTextWidth(AboutLink);
}

void CKalvoranDlg::ResizeControls(int cx, int cy) {
  const MainLayout layout = ComputeMainLayout(cx, cy, Measures);
  // A control the pass leaves out (the banner not used, a notice with nothing to say) is hidden.
  for (const WindowControl& control : Controls()) {
    if (!control.place) {
      continue;
    }
    const ControlPlacement& placement = layout.At(*control.place);
    if (!placement.placed) {
      control.widget->hide();
      continue;
    }
    // A control not marked as resized is only moved and keeps the size it has.
    if (placement.resized) {
      control.widget->setGeometry(placement.x, placement.y, placement.size.width,
                                  placement.size.height);
    } else {
      control.widget->move(placement.x, placement.y);
    }
    // Shown after it is placed, so a control that was hidden does not appear at its old position
    // first.
    control.widget->show();
  }
  // Comes after the loop, because the picture is drawn for the size the banner label has just been
  // given.
  ShowBannerAtItsSize(layout.bigBanner ? BigBanner : SmallBanner,
                      layout.bigBanner ? BigBannerArt : SmallBannerArt);
  ProcessList.SetColumnWidth(process_column::kPath, layout.processPathColumnWidth);
  // Only the position comes from the layout; the size stays as InitLiveControls set it.
  LiveControls.move(layout.liveControls.x, layout.liveControls.y);
  LiveControls.show();
}

void CKalvoranDlg::ShowBannerAtItsSize(QLabel& banner, const ScalableBitmap& art) {
  // Drawn for the size it is shown at: a picture stretched to it would come out blurred.
  const QSize size = banner.size();
  // Spares a new drawing on each resize that leaves the banner's size alone.
  if (banner.pixmap().deviceIndependentSize() == QSizeF(size)) {
    return;
  }
  const qreal ratio = devicePixelRatioF();
  QPixmap picture = QPixmap::fromImage(art.Render(size * ratio));
  // At a ratio of 2, a 400 by 60 label gets an 800 by 120 picture that counts as 400 by 60 again.
  // Without this the check above would not match and the picture would be drawn anew on each pass.
  picture.setDevicePixelRatio(ratio);
  banner.setPixmap(picture);
}

void CKalvoranDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  OnSize();
}

void CKalvoranDlg::OnSize() {
  // Until LayoutReady is set there is no finished layout to apply, and a minimized window has no
  // useful size.
  if (!LayoutReady || isMinimized()) {
    return;
  }
  Resizing = true;
  ResizeControls(width(), height());
  Resizing = false;
  // Asks for one repaint after the flag is cleared, making up for any paint event that was dropped
  // meanwhile.
  update();
}

void CKalvoranDlg::paintEvent(QPaintEvent* event) {
  if (Resizing) {
    return;
  }
  QPainter painter(this);
  BackgroundImage.Paint(painter, *this, event->region());
}

}  // namespace kalvoran
