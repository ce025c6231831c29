#include "app/kalvoran_app.h"

#include "app/kalvoran_dlg.h"

namespace kalvoran {

int CKalvoranApp::InitInstance() {
  CKalvoranDlg dialog(std::move(platform_));
  if (!dialog.OnInitDialog()) {
    return 0;
  }
  dialog.exec();
  return 0;
}

}  // namespace kalvoran
