#pragma once

#include <future>
#include <sstream>
#include <string>

#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"
#include "support/fake_process_terminator.h"
#include "sysutil/unique_fd.h"

namespace kalvoran::testing {

// The privileged helper's service answering from fakes on a thread of its own, with the
// window's end of its socket for the test to hand out. It ends, as the helper does, when that
// end closes or sends something that is not a request; the object waits for that when it goes.
class ServedHelper {
 public:
  ServedHelper();
  ~ServedHelper();
  ServedHelper(const ServedHelper&) = delete;
  ServedHelper& operator=(const ServedHelper&) = delete;

  UniqueFd TakeWindowEnd() { return std::move(window_); }
  int WindowEnd() const { return window_.Get(); }
  // Waits for the service to end; its exit code.
  int ExitCode() { return exit_.get(); }
  // What it said on its way out; read after ExitCode().
  std::string Errors() const { return errors_.str(); }

  FakeEndpointSource endpoints;
  FakeProcessSource processes;
  FakeProcessTerminator terminator;

 private:
  UniqueFd window_;
  UniqueFd helperEnd_;
  std::ostringstream errors_;
  std::future<int> exit_;
};

}  // namespace kalvoran::testing
