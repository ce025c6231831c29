#pragma once

#include <functional>
#include <string>

namespace kalvoran::testing {

// Runs `work`, which must not wait on the FIFO at `fifo`. Should it wait all the same, a writer
// comes after a generous time, so that the fault ends the test as a failure instead of a hang:
// true then.
bool WaitedOnFifo(const std::string& fifo, const std::function<void()>& work);

}  // namespace kalvoran::testing
