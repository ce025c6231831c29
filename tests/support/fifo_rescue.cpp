/*
 * Runs the work on the calling thread while a second thread waits up to 30 seconds for it to
 * finish, then tries to free it by briefly opening the FIFO for writing.
 */
#include "support/fifo_rescue.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kalvoran::testing {

bool WaitedOnFifo(const std::string& fifo, const std::function<void()>& work) {
  // O_PATH only names the FIFO: it neither blocks nor counts as a reader.
  const int fifoFd = ::open(fifo.c_str(), O_PATH | O_CLOEXEC);
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool rescued = false;
  std::thread rescuer([&] {
    std::unique_lock lock(mutex);
    if (done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
      return;
    }
    // Opening the write end without blocking succeeds only while a reader is there.
    const std::string reopen = "/proc/self/fd/" + std::to_string(fifoFd);
    const int writer = ::open(reopen.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      rescued = true;
      ::close(writer);
    }
  });
  work();
  {
    const std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  // Joining first makes the result safe to read and keeps the descriptor open for the rescuer.
  rescuer.join();
  ::close(fifoFd);
  return rescued;
}

}  // namespace kalvoran::testing
