#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>

#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/pidfd_terminator.h"
#include "platform/linux/socket_destroyer.h"
#include "privileged/helper_service.h"

namespace {

// The window keeps to one choice of namespaces; should it make another, a fresh source starts
// tracking owners for that one.
class LinuxNamespacedEndpoints final : public kalvoran::NamespacedEndpoints {
 public:
  kalvoran::EndpointSource& For(const kalvoran::NamespaceChoice& namespaces) override {
    if (!source_ || namespaces != choice_) {
      choice_ = namespaces;
      source_ = std::make_unique<kalvoran::LinuxEndpointSource>(
          options_, kalvoran::LinuxNamespaceOptions{namespaces});
    }
    return *source_;
  }

 private:
  const kalvoran::LinuxEndpointOptions options_{};
  kalvoran::NamespaceChoice choice_;
  std::unique_ptr<kalvoran::LinuxEndpointSource> source_;
};

}  // namespace

// Answers the window's questions about this machine with root's view, on standard input and
// output, until the window closes its end. It takes no arguments and writes no files: the
// package index is kept in memory only.
int main(int argc, char** /*argv*/) {
  if (argc != 1) {
    std::cerr << "kalvoran-helper: takes no arguments; the window starts it\n";
    return 2;
  }
  // A window that went away is reported as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  LinuxNamespacedEndpoints endpoints;
  kalvoran::LinuxProcessOptions options;
  options.dpkg.cacheDir.clear();
  kalvoran::LinuxProcessSource processes(options);
  kalvoran::PidfdTerminator terminator;
  kalvoran::SocketDestroyer closer;
  return kalvoran::ServeHelperRequests(STDIN_FILENO, STDOUT_FILENO,
                                       {endpoints, processes, terminator, closer}, std::cerr);
}
