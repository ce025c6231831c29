#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "entry/command_line.h"
#include "entry/headless_main.h"
#include "entry/ui_module_loader.h"

int main(int argc, char** argv) {
  using namespace kalvoran;
  const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
    std::fprintf(stderr, "kalvoran: %s\n", error->message.c_str());
    return kExitBadArguments;
  }
  // The error returned above, so what is left is the command line; std::get would add a throw
  // that cannot happen to a function that must not throw.
  const CommandLine& line = *std::get_if<CommandLine>(&parsed);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(CommandLineHelp().c_str(), stdout);
      return kExitSuccess;
    case CommandLine::Action::kExport:
      return RunHeadlessExportOnThisMachine(line.exportOptions);
    case CommandLine::Action::kWatch:
      return RunWatchOnThisMachine(line.watchOptions);
    case CommandLine::Action::kWindow:
      break;
  }
  return RunWindowFromUiModule(argc, argv);
}
