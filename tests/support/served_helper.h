#pragma once

#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "privileged/helper_service.h"

#include "support/fake_endpoint_source.h"
#include "support/fake_process_source.h"
#include "support/fake_process_terminator.h"
#include "support/recording_closer.h"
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
  // The namespaces each request chose, in order.
  std::vector<NamespaceChoice> chosenNamespaces;
  FakeProcessSource processes;
  FakeProcessTerminator terminator;
  RecordingCloser closer;

 private:
  class ChoosingEndpoints final : public NamespacedEndpoints {
   public:
    explicit ChoosingEndpoints(ServedHelper& helper) : helper_(helper) {}
    EndpointSource& For(const NamespaceChoice& namespaces) override {
      helper_.chosenNamespaces.push_back(namespaces);
      return helper_.endpoints;
    }

   private:
    ServedHelper& helper_;
  };

  ChoosingEndpoints choosing_{*this};
  UniqueFd window_;
  UniqueFd helperEnd_;
  std::ostringstream errors_;
  std::future<int> exit_;
};

}  // namespace kalvoran::testing
