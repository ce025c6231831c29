#pragma once

#include <string>

namespace kalvoran {

// What the start-up check found missing, in the order the check looks.
enum class StartupFailure {
  kNoSocketSource,  // neither netlink socket diagnostics nor /proc/net answer
  kNoSocketTables,  // the source answers but a TCP or UDP table cannot be read
  kNoProcessInfo,   // per-process information under /proc cannot be read
};

// The message the user sees before the program ends.
std::string StartupFailureMessage(StartupFailure failure);

}  // namespace kalvoran
