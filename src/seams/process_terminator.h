#pragma once

#include <cstdint>
#include <memory>

namespace kalvoran {

// One process held for termination. The handle names that very process for as long as the
// handle lives, so the signal can never reach a later process that got the same id.
class TerminationHandle {
 public:
  virtual ~TerminationHandle() = default;
  // Ends the process at once; false when the system refused.
  virtual bool Terminate() = 0;
};

class ProcessTerminator {
 public:
  virtual ~ProcessTerminator() = default;
  // Nothing when the process does not run (id 0 is the kernel and never does) or we may not end
  // it.
  virtual std::unique_ptr<TerminationHandle> OpenProcessForTermination(uint32_t pid) = 0;
};

}  // namespace kalvoran
