#include "platform/linux/process_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Everything a child uses is prepared before fork, since after it only async-signal-safe calls
// are allowed: the argument vector (pointing into the caller's strings) and the pipe on which a
// failed exec reports its error.
struct PreparedLaunch {
  std::vector<char*> arguments;
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

std::optional<PreparedLaunch> PrepareLaunch(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) {
    return std::nullopt;
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  PreparedLaunch launch{{}, UniqueFd(report[0]), UniqueFd(report[1])};
  for (const std::string& argument : argv) {
    launch.arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  launch.arguments.push_back(nullptr);
  return launch;
}

// In the child: the program starts with the signal state a program expects, not ours. When
// exec fails, its error number goes back through the report pipe.
[[noreturn]] void ExecOrReport(std::vector<char*>& arguments, int reportFd) {
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &byDefault, nullptr);
  ::execvp(arguments[0], arguments.data());
  const int error = errno;
  (void)!::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

// The pipe closes on a successful exec; an error number arrives when exec failed.
bool ExecSucceeded(const UniqueFd& readEnd) {
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(readEnd.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv) {
  std::optional<PreparedLaunch> launch = PrepareLaunch(argv);
  if (!launch) {
    return false;
  }
  // The middle process ends at once, so the program is adopted by init and never left a zombie.
  const pid_t middle = ::fork();
  if (middle < 0) {
    return false;
  }
  if (middle == 0) {
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      ExecOrReport(launch->arguments, launch->writeEnd.Get());
    }
    ::_exit(program < 0 ? 1 : 0);
  }
  launch->writeEnd.Reset();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return false;
  }
  return ExecSucceeded(launch->readEnd);
}

}  // namespace kalvoran
