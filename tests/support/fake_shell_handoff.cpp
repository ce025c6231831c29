#include "support/fake_shell_handoff.h"

namespace kalvoran::testing {

bool FakeShellHandoff::LaunchInternetExplorer(const std::string& target) {
  calls.push_back({"LaunchInternetExplorer", {target}});
  return succeeds;
}

bool FakeShellHandoff::OpenExplorerFolder(const std::string& folder) {
  calls.push_back({"OpenExplorerFolder", {folder}});
  return succeeds;
}

void FakeShellHandoff::ShowPropertiesDialog(const std::string& path) {
  calls.push_back({"ShowPropertiesDialog", {path}});
}

bool FakeShellHandoff::LaunchApplication(const std::vector<std::string>& argv) {
  calls.push_back({"LaunchApplication", argv});
  return succeeds;
}

bool FakeShellHandoff::OpenInTextEditor(const std::string& document) {
  calls.push_back({"OpenInTextEditor", {document}});
  return succeeds;
}

bool FakeShellHandoff::IsDirectoryExists(const std::string& path) {
  calls.push_back({"IsDirectoryExists", {path}});
  return directories.count(path) != 0;
}

}  // namespace kalvoran::testing
