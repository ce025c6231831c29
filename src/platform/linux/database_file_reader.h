#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace kalvoran {

// Reads the files of a database that another user may have made: inside a container's root
// anyone can bind-mount a FIFO, a sparse file of any size or a thousand links to one file in
// place of the real ones. A file is read only when it is a regular file that fits in what is
// left to read, each file once however many names it has, and only while the time given lasts.
// Anything else refuses the whole database; a refusal stays. Not thread-safe.
class DatabaseFileReader {
 public:
  using Clock = std::chrono::steady_clock;
  // deadline: when reading gives up; none for a database that only root can change.
  explicit DatabaseFileReader(std::optional<Clock::time_point> deadline) : deadline_(deadline) {}

  // The whole regular file `name` below dirFd, when it holds at most `maxBytes` and no more than
  // `budget`, which is then reduced by its size. nullopt when there is no such file, when the
  // file was read before under another name, and when it is refused.
  std::optional<std::string> Read(int dirFd, const char* name, std::size_t maxBytes,
                                  std::size_t& budget);
  // False, and the database refused, once the time is up.
  bool InTime();
  void Refuse() { refused_ = true; }
  bool Refused() const { return refused_; }

 private:
  std::optional<Clock::time_point> deadline_;
  std::set<std::pair<dev_t, ino_t>> seen_;
  bool refused_ = false;
};

}  // namespace kalvoran
