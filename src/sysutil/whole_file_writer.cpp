#include "sysutil/whole_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace kalvoran {
namespace {

constexpr int kNameAttempts = 100;
// Keeps the new file's name within the 255 bytes file systems allow.
constexpr std::size_t kMaxNameStem = 200;

bool IsStream(mode_t mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode);
}

// Whether the bytes go straight to what is at the path (`entry` describes the path itself).
bool TakesAStream(const std::string& path, const struct stat& entry) {
  if (!S_ISLNK(entry.st_mode)) {
    return IsStream(entry.st_mode);
  }
  // Someone else's link is replaced, never followed.
  if (entry.st_uid != ::geteuid() && entry.st_uid != 0) {
    return false;
  }
  struct stat target {};
  return ::stat(path.c_str(), &target) == 0 && IsStream(target.st_mode);
}

// A hidden name beside the destination, to which a random suffix is added.
std::string TemporaryStem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameStart) + "." + path.substr(nameStart, kMaxNameStem) + ".";
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return errno;
    }
    if (written == 0) {
      return EIO;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

WholeFileWriter WholeFileWriter::Open(const std::string& path) {
  WholeFileWriter writer;
  writer.path_ = path;
  if (path.empty()) {
    writer.openError_ = ENOENT;
    return writer;
  }
  struct stat entry {};
  const bool exists = ::lstat(path.c_str(), &entry) == 0;
  if (!exists && errno != ENOENT) {
    writer.openError_ = errno;
    return writer;
  }
  if (exists && TakesAStream(path, entry)) {
    writer.fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat opened {};
    if (writer.fd_ < 0) {
      writer.openError_ = errno;
    } else if (::fstat(writer.fd_, &opened) != 0 || !IsStream(opened.st_mode)) {
      // Swapped for a file since we looked: never write into a file in place.
      writer.openError_ = EAGAIN;
      writer.Discard();
    }
    return writer;
  }
  if (exists && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
    writer.openError_ = S_ISDIR(entry.st_mode) ? EISDIR : EEXIST;
    return writer;
  }

  const std::string stem = TemporaryStem(path);
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    std::string candidate = stem + suffix;
    const int fd = ::open(candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd >= 0) {
      writer.fd_ = fd;
      writer.temporary_ = std::move(candidate);
      if (exists && S_ISREG(entry.st_mode)) {
        // A file its owner kept private stays private.
        ::fchmod(fd, entry.st_mode & 0777);
      }
      return writer;
    }
    if (errno != EEXIST) {
      writer.openError_ = errno;
      return writer;
    }
  }
  writer.openError_ = EEXIST;
  return writer;
}

WholeFileWriter::WholeFileWriter(WholeFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      openError_(other.openError_),
      writeError_(other.writeError_),
      path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, {})) {}

WholeFileWriter::~WholeFileWriter() {
  Discard();
}

int WholeFileWriter::Write(std::string_view part) {
  if (openError_ != 0) {
    return openError_;
  }
  if (writeError_ == 0) {
    writeError_ = fd_ < 0 ? EBADF : WriteAll(fd_, part);
  }
  return writeError_;
}

int WholeFileWriter::Finish(std::string_view contents) {
  Write(contents);
  return Finish();
}

int WholeFileWriter::Finish() {
  if (openError_ != 0) {
    return openError_;
  }
  if (fd_ < 0) {
    return EBADF;
  }
  int error = writeError_;
  if (error == 0 && !temporary_.empty() && ::fsync(fd_) != 0) {
    error = errno;
  }
  if (::close(std::exchange(fd_, -1)) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) {
    temporary_.clear();
  }
  Discard();
  return error;
}

void WholeFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace kalvoran
