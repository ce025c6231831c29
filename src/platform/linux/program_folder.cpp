/*
 * Asks the kernel through /proc/self/exe where the running program lies.
 */
#include "platform/linux/program_folder.h"

#include <unistd.h>

#include <vector>

namespace kalvoran {

std::string ProgramPath() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // A full buffer may hold a cut path, so it counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    return {};
  }
  return std::string(path.data(), static_cast<std::size_t>(length));
}

std::string ProgramFolder() {
  const std::string program = ProgramPath();
  // With no slash, npos + 1 wraps to 0 and the result is empty; "/opt/app/run" gives "/opt/app/".
  return program.substr(0, program.rfind('/') + 1);
}

}  // namespace kalvoran
