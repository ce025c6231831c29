#pragma once

#include <memory>

#include "app/window_platform.h"
#include "inventory/process_rows.h"

class QWidget;

namespace kalvoran {

class WindowLifeline;

// The context menu's on-line lookups of a program file; the Scan Online button runs the first.
enum class OnlineLookup { kVirusTotal, kProcessLibrary, kGoogleSearch };

// Starts the lookup on a thread of its own. It reads the file the process runs, opens its
// address through the shell, and tells its errors over the window while the window lives.
void StartWindowLookup(const ProcessTarget& target, OnlineLookup lookup,
                       const WindowPlatform& platform, std::shared_ptr<WindowLifeline> lifeline,
                       QWidget* window);

}  // namespace kalvoran
