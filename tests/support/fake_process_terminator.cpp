/*
 * Stands in for ending processes. Opening one yields a handle that refers back to this object,
 * which must outlive it, and reads the outcome only when Terminate is called.
 */
#include "support/fake_process_terminator.h"

namespace kalvoran::testing {
namespace {

class FakeHandle final : public TerminationHandle {
 public:
  FakeHandle(FakeProcessTerminator& owner, uint32_t pid) : owner_(owner), pid_(pid) {}
  KillOutcome Terminate() override {
    // Failed and protected outcomes leave no entry in the list.
    if (owner_.outcome != KillOutcome::kFailed && owner_.outcome != KillOutcome::kProtected) {
      owner_.terminated.push_back(pid_);
    }
    return owner_.outcome;
  }

 private:
  FakeProcessTerminator& owner_;
  uint32_t pid_;
};

}  // namespace

std::unique_ptr<TerminationHandle> FakeProcessTerminator::OpenProcessForTermination(uint32_t pid) {
  // Noted before the refusal, so refused ids and 0 appear too.
  opened.push_back(pid);
  if (!opens || pid == 0) {
    return nullptr;
  }
  return std::make_unique<FakeHandle>(*this, pid);
}

}  // namespace kalvoran::testing
