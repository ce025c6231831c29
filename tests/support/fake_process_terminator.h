#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "seams/process_terminator.h"

namespace kalvoran::testing {

// Ends no process: records what it was asked and answers as the test says.
class FakeProcessTerminator final : public ProcessTerminator {
 public:
  bool opens = true;  // false: every process counts as gone or not ours to end
  KillOutcome outcome = KillOutcome::kEnded;  // what every kill comes to
  std::vector<uint32_t> opened;
  std::vector<uint32_t> terminated;

  std::unique_ptr<TerminationHandle> OpenProcessForTermination(uint32_t pid) override;
};

}  // namespace kalvoran::testing
