/*
 * Maps each start-up failure to the fixed English text that tells the user what could not be read.
 */
#include "inventory/startup_check.h"

namespace kalvoran {

std::string StartupFailureMessage(StartupFailure failure) {
  switch (failure) {
    case StartupFailure::kNoSocketSource:
      return "Failed to open the kernel's socket tables.";
    case StartupFailure::kNoSocketTables:
      return "Failed to read one or more of the kernel's socket tables.\n"
             "Make sure /proc is mounted and the kernel is Linux 3.3 or later.";
    case StartupFailure::kNoProcessInfo:
      return "Failed to read process information.\nMake sure /proc is mounted.";
  }
  // Reached only for a value that matches no enumerator; the result is then empty.
  return {};
}

}  // namespace kalvoran
