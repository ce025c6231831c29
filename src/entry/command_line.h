#pragma once

#include <string>
#include <variant>
#include <vector>

#include "inventory/live_watch.h"
#include "reports/headless_export.h"

namespace kalvoran {

struct CommandLine {
  enum class Action { kWindow, kHelp, kExport, kWatch };
  Action action = Action::kWindow;
  HeadlessExportOptions exportOptions;  // for kExport
  WatchOptions watchOptions;            // for kWatch
};

struct CommandLineError {
  std::string message;  // one line, without the program name
};

// The program's arguments, argv[0] left out.
std::variant<CommandLine, CommandLineError> ParseCommandLine(
    const std::vector<std::string>& arguments);

std::string CommandLineHelp();

}  // namespace kalvoran
