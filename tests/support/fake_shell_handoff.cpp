/*
 * Turns each hand-off into a record of the operation's name and its argument, appended under the
 * mutex. Those that report a result return the test's chosen answer; the properties dialog has
 * none.
 */
#include "support/fake_shell_handoff.h"

namespace kalvoran::testing {

void FakeShellHandoff::Record(Call call) {
  const std::lock_guard lock(mutex_);
  calls.push_back(std::move(call));
}

std::vector<FakeShellHandoff::Call> FakeShellHandoff::Calls() {
  const std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so later hand-offs cannot disturb it.
  return calls;
}

bool FakeShellHandoff::OpenWithDefaultHandler(const std::string& target) {
  Record({"OpenWithDefaultHandler", {target}});
  return succeeds;
}

bool FakeShellHandoff::ShowFolder(const std::string& folder) {
  Record({"ShowFolder", {folder}});
  return succeeds;
}

void FakeShellHandoff::ShowPropertiesDialog(const std::string& path) {
  Record({"ShowPropertiesDialog", {path}});
}

bool FakeShellHandoff::OpenInTextEditor(const std::string& document) {
  Record({"OpenInTextEditor", {document}});
  return succeeds;
}

}  // namespace kalvoran::testing
