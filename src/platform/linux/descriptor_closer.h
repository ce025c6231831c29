#pragma once

#include <chrono>

#include "sysutil/unique_fd.h"

namespace kalvoran {

// Closes our copies of other processes' descriptors on a thread of its own. The last close of a
// file can wait on whoever serves it: a user's own file-system server may never answer the
// flush, and a socket whose owner set a long linger waits that long for its data to go. A look
// hands such copies here and goes on; while one close hangs, it takes no more copies.
class DescriptorCloser {
 public:
  // The one closer of this process; its thread starts at the first close and lives as long as
  // the process (a hung close cannot be taken back).
  static DescriptorCloser& Shared();

  // Queues the descriptor to be closed; never waits for the close.
  void Close(UniqueFd fd);
  // Whether a close has been waiting longer than `patience`: copies taken now would only queue
  // behind it.
  bool Stuck(std::chrono::milliseconds patience = std::chrono::milliseconds(100)) const;

  DescriptorCloser(const DescriptorCloser&) = delete;
  DescriptorCloser& operator=(const DescriptorCloser&) = delete;

 private:
  struct State;
  DescriptorCloser();
  ~DescriptorCloser() = default;
  State* state_;  // never freed: the thread may be inside a close when the process ends
};

}  // namespace kalvoran
