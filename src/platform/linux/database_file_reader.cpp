#include "platform/linux/database_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Read in pieces, so that the clock is looked at while a large file comes in.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

}  // namespace

bool DatabaseFileReader::InTime() {
  if (!refused_ && deadline_ && Clock::now() >= *deadline_) {
    refused_ = true;
  }
  return !refused_;
}

std::optional<std::string> DatabaseFileReader::Read(int dirFd, const char* name,
                                                    std::size_t maxBytes, std::size_t& budget) {
  if (!InTime()) {
    return std::nullopt;
  }
  // Non-blocking, so that a FIFO cannot hold the open until a writer comes; no links, so that
  // the name cannot lead out of the database.
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) {
    if (errno != ENOENT) {
      refused_ = true;
    }
    return std::nullopt;
  }
  const std::size_t limit = std::min(maxBytes, budget);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    refused_ = true;
    return std::nullopt;
  }
  if (!seen_.emplace(info.st_dev, info.st_ino).second) {
    return std::nullopt;
  }
  // The size a file claims costs nothing to have: a sparse file claims any size it likes.
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > limit) {
    refused_ = true;
    return std::nullopt;
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size) + 1);
  for (;;) {
    // One byte past the limit tells a file that grew beyond it since fstat.
    const std::size_t want = std::min(kPieceBytes, limit + 1 - content.size());
    const std::size_t filled = content.size();
    content.resize(filled + want);
    const ssize_t got = ::read(fd.Get(), content.data() + filled, want);
    if (got < 0 && errno == EINTR) {
      content.resize(filled);
      continue;
    }
    if (got < 0 || !InTime()) {
      refused_ = true;
      return std::nullopt;
    }
    content.resize(filled + static_cast<std::size_t>(got));
    if (got == 0) {
      break;
    }
    if (content.size() > limit) {
      refused_ = true;
      return std::nullopt;
    }
  }
  budget -= content.size();
  return content;
}

}  // namespace kalvoran
