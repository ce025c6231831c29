#include "platform/linux/administrator_start.h"

#include <unistd.h>

#include <string>

#include "platform/linux/process_launch.h"
#include "platform/linux/program_folder.h"

namespace kalvoran {

unsigned EffectiveUserId() {
  return ::geteuid();
}

bool StartAsAdministrator() {
  const std::string program = ProgramPath();
  if (program.empty()) {
    return false;
  }
  // pkexec keeps the display for the installed program only, which its policy allows; it must
  // be our own child, as it asks the system about the process that started it.
  return SpawnChild({"pkexec", program});
}

}  // namespace kalvoran
