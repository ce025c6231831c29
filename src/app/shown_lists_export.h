#pragma once

#include "app/detail_pane.h"
#include "app/process_pane.h"
#include "app/window_platform.h"

class QWidget;

namespace kalvoran {

// Asks where to save a report of the three lists and writes it, then opens it. A report holds
// what runs now, in the columns reports always had: no rows kept on screen only because they
// just went, no live figures.
void ExportShownLists(QWidget& window, const WindowPlatform& platform, const ProcessPane& processes,
                      const DetailPane& detail);

}  // namespace kalvoran
