#pragma once

#include "seams/process_terminator.h"

namespace kalvoran {

// Ends processes through process file descriptors: the descriptor is taken when the process is
// opened and the kill goes through it.
class PidfdTerminator final : public ProcessTerminator {
 public:
  std::unique_ptr<TerminationHandle> OpenProcessForTermination(uint32_t pid) override;
};

}  // namespace kalvoran
