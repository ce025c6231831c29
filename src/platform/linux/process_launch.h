#pragma once

#include <string>
#include <vector>

namespace kalvoran {

// Starts argv[0] (looked up in PATH when it has no '/') with the other elements as its
// arguments, exactly as given: no shell, no splitting. The program is not our child (nothing to
// wait for); true once it runs, false when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv);

}  // namespace kalvoran
