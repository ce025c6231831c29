#pragma once

#include <string>

namespace kalvoran {

// The running program's file; empty when the kernel will not say.
std::string ProgramPath();

// The folder the running program's file lies in, with a trailing slash; empty when the kernel
// will not say.
std::string ProgramFolder();

}  // namespace kalvoran
