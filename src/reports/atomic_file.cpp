/*
 * Composes the whole text in memory, puts it in a temporary file and moves that file into place.
 * The temporary file is an object whose steps have to run in order: create, write, sync and close,
 * rename. A step that fails returns false with errno set, which the caller turns into a message at
 * once, and the destructor cleans up on each early return.
 */
#include "reports/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string_view>

namespace kalvoran {
namespace {

constexpr int kCreateAttempts = 100;

std::string Failure(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Closes and, unless kept, removes the temporary file whatever way the write ends.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    Close();
    // An empty path_ means there is nothing to remove: no file was created, or RenameTo has
    // already moved it into place.
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }

  // A fresh name the text of `target` can go to; errno set when none could be made.
  bool Create(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      // Hidden and without the target's extension, so collectors that pick files by their
      // extension never read it half written.
      std::string candidate = folder + '.' + name + ".tmp" + std::to_string(random());
      // O_EXCL makes the open fail on a name that is already taken, even by a symbolic link, so no
      // existing file is written to.
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        path_ = std::move(candidate);
        return true;
      }
      // Another random number helps only against a taken name; a missing folder would fail the
      // same way again.
      if (errno != EEXIST) {
        return false;
      }
    }
    errno = EEXIST;
    return false;
  }

  bool WriteAll(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = ::write(fd_, text.data(), text.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      // write may take fewer bytes than it was given, so just those are dropped and the loop goes
      // on with the rest.
      text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool SyncAndClose() {
    const bool synced = ::fsync(fd_) == 0;
    // Close may change errno, so the error of the sync is kept and put back: the first failure is
    // the one to report.
    const int syncError = errno;
    const bool closed = Close();
    if (!synced) {
      errno = syncError;
    }
    return synced && closed;
  }

  bool RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  bool Close() {
    if (fd_ < 0) {
      return true;
    }
    const int fd = fd_;
    // Cleared before the call, so that the destructor does not close the same number again, even
    // when close fails.
    fd_ = -1;
    return ::close(fd) == 0;
  }

  int fd_ = -1;
  std::string path_;
};

}  // namespace

AtomicWriteResult WriteFileAtomically(const std::string& path,
                                      const std::function<void(std::ostream&)>& write) {
  TemporaryFile file;
  if (!file.Create(path)) {
    return {false, Failure("cannot create a file beside it", errno)};
  }
  std::ostringstream text;
  write(text);
  if (!text) {
    return {false, "the report could not be composed"};
  }
  if (!file.WriteAll(text.view())) {
    return {false, Failure("cannot write", errno)};
  }
  if (!file.SyncAndClose()) {
    return {false, Failure("cannot write", errno)};
  }
  if (!file.RenameTo(path)) {
    return {false, Failure("cannot replace it", errno)};
  }
  return {true, {}};
}

}  // namespace kalvoran
