#pragma once

#include <functional>

namespace kalvoran {

// Hands a job to the program's one background thread, which runs jobs in the order they come,
// below the window's priority: work the window's thread should not spend its own time on, such
// as freeing many thousand rows. The thread starts with the first job and lives as long as the
// program; a job still waiting when the program ends is dropped unrun. Where no thread can be
// started, the job runs at once on the calling thread.
void RunInBackground(std::function<void()> job);

}  // namespace kalvoran
