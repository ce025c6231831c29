#pragma once

namespace kalvoran {

// Runs the program's window on this machine and returns the exit code. Without a display to
// show it on, says so and names the command that writes a report instead.
int RunWindowOnThisMachine(int argc, char** argv);

}  // namespace kalvoran
