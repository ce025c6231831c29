#include "platform/linux/helper_process.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/linux/program_folder.h"

extern char** environ;

namespace kalvoran {
namespace {

void Reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::shared_ptr<HelperConnection> StartHelperProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    return nullptr;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return nullptr;
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    return nullptr;
  }
  // dup2 clears close-on-exec on the copies, so the child keeps exactly these two.
  ::posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDOUT_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    return nullptr;
  }
  return std::make_shared<HelperConnection>(std::move(ours), [pid](bool answering) {
    if (answering) {
      // It ends on seeing its input close.
      Reap(pid);
      return;
    }
    // A helper that failed us may never look at its input again. It is ours to kill only until
    // pkexec has made it root; after that it ends when it next reads or writes and finds us
    // gone. Either way no thread of the window waits for it.
    ::kill(pid, SIGKILL);
    std::thread(Reap, pid).detach();
  });
}

std::string InstalledHelperPath() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) {
    return {};
  }
  // The very text the installed polkit action names: absolute, without ".." or doubled slashes.
  return (std::filesystem::path(folder) / KALVORAN_HELPER_FOLDER_FROM_PROGRAM / "kalvoran-helper")
      .lexically_normal()
      .string();
}

std::vector<std::string> PrivilegedHelperCommand() {
  const std::string helper = InstalledHelperPath();
  if (helper.empty()) {
    return {};
  }
  return {"pkexec", helper};
}

}  // namespace kalvoran
