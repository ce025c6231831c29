#pragma once

namespace kalvoran {

// Lowers the calling thread's priority below the window's: bulk work done in the background
// then never keeps the window's thread waiting for a processor. Threads it starts afterwards
// inherit the lower priority.
void LowerCurrentThreadPriority();

// Names the calling thread as `top -H` and debuggers show it: at most 15 characters.
void NameCurrentThread(const char* name);

}  // namespace kalvoran
