#pragma once

#include <string>

#include "seams/shell_handoff.h"

namespace kalvoran {

// Hands things to the Linux desktop: the default handler through Qt (the application object
// must exist), folders and file properties through the file manager's D-Bus interface, programs
// started directly without a shell.
class DesktopShellHandoff final : public ShellHandoff {
 public:
  bool OpenWithDefaultHandler(const std::string& target) override;
  bool ShowFolder(const std::string& folder) override;
  void ShowPropertiesDialog(const std::string& path) override;
  bool OpenInTextEditor(const std::string& document) override;
};

}  // namespace kalvoran
