#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "seams/shell_handoff.h"

namespace kalvoran::testing {

// Records every hand-off instead of performing it, and answers as the test says. Hand-offs may
// come from any thread; read `calls` directly only while no other thread hands off, else
// through Calls().
class FakeShellHandoff final : public ShellHandoff {
 public:
  struct Call {
    std::string operation;  // the member's name, e.g. "ShowFolder"
    std::vector<std::string> arguments;
    friend bool operator==(const Call&, const Call&) = default;
  };

  std::vector<Call> calls;
  bool succeeds = true;  // what the hand-offs report

  bool OpenWithDefaultHandler(const std::string& target) override;
  bool ShowFolder(const std::string& folder) override;
  void ShowPropertiesDialog(const std::string& path) override;
  bool OpenInTextEditor(const std::string& document) override;

  std::vector<Call> Calls();

 private:
  void Record(Call call);
  std::mutex mutex_;
};

}  // namespace kalvoran::testing
