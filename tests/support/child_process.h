#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kalvoran::testing {

// A process a test starts from an argument list (searched on PATH, no shell of ours in
// between), killed and reaped when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Waits until the process runs the program whose /proc/[pid]/exe link reads `exeText`; false
  // when it ended first or did not get there within a generous bound.
  bool WaitUntilRunning(const std::string& exeText);
  uint32_t Pid() const { return static_cast<uint32_t>(pid_); }
  void End();

 private:
  pid_t pid_ = -1;
};

// The arguments that run a shell script in a mount namespace of its own: mounts made there are
// seen by that process alone. Without root, in a user namespace of its own too.
std::vector<std::string> InPrivateMountNamespace(const std::string& script);

}  // namespace kalvoran::testing
