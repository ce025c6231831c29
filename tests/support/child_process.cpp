/*
 * Starts a helper program for a test, waits until it runs the wanted executable, and kills and
 * reaps it at the end. A pid_ of -1 means there is no child to wait for or signal.
 */
#include "support/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace kalvoran::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  std::vector<char*> arguments;
  for (std::string& argument : argv) {
    arguments.push_back(argument.data());
  }
  arguments.push_back(nullptr);
  if (::posix_spawnp(&pid_, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) {
    pid_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  End();
}

// Polls for about ten seconds, because the link changes with each exec, for instance from unshare
// to sh.
bool ChildProcess::WaitUntilRunning(const std::string& exeText) {
  if (pid_ <= 0) {
    return false;
  }
  const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::error_code error;
    if (std::filesystem::read_symlink(exe, error).string() == exeText) {
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so its number may be reused and End() must not signal it.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void ChildProcess::End() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

// Without root, a user namespace is added to permit mounting.
std::vector<std::string> InPrivateMountNamespace(const std::string& script) {
  return {"unshare", ::geteuid() == 0 ? "-m" : "-Urm", "sh", "-ec", script};
}

}  // namespace kalvoran::testing
