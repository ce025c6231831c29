#include "sysutil/whole_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// What we or the administrator set up at a path was chosen by whoever runs us; anything of
// another user's may be a trap.
bool OursOrTheSystems(const struct stat& entry) {
  return entry.st_uid == ::geteuid() || entry.st_uid == 0;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The type of the stream the bytes go straight to, or 0 when what is at the path gets replaced
// (`entry` describes the name itself).
mode_t StreamType(int folder, const std::string& name, const struct stat& entry) {
  if (!OursOrTheSystems(entry)) {
    return 0;
  }
  if (!S_ISLNK(entry.st_mode)) {
    return IsStream(entry.st_mode) ? entry.st_mode & S_IFMT : 0;
  }
  struct stat target {};
  if (::fstatat(folder, name.c_str(), &target, 0) != 0 || !IsStream(target.st_mode)) {
    return 0;
  }
  return target.st_mode & S_IFMT;
}

// Opens the stream at `name` without waiting for a reader (a pipe) or a carrier (a serial line),
// then lets writes wait as usual. 0, or why not.
int OpenStream(int folder, const std::string& name, const struct stat& entry, mode_t type,
               UniqueFd& fd) {
  const bool link = S_ISLNK(entry.st_mode);
  fd.Reset(::openat(folder, name.c_str(),
                    O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW)));
  if (!fd.Valid()) {
    // A pipe nobody has open for reading answers ENXIO.
    return errno == ENXIO && S_ISFIFO(type) ? EPIPE : errno;
  }
  struct stat opened {};
  struct stat now {};
  const bool unchanged = ::fstat(fd.Get(), &opened) == 0 && IsStream(opened.st_mode) &&
                         (link ? ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                                     SameEntry(now, entry) && OursOrTheSystems(now)
                               : SameEntry(opened, entry));
  if (!unchanged) {
    // Swapped since we looked: never write into a file in place, nor into someone else's stream.
    fd.Reset();
    return EAGAIN;
  }
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    fd.Reset();
    return error;
  }
  return 0;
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
  if (path.empty()) {
    writer.openError_ = ENOENT;
    return writer;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  writer.name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (writer.name_.empty()) {
    writer.openError_ = EISDIR;
    return writer;
  }
  writer.folder_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!writer.folder_.Valid()) {
    writer.openError_ = errno;
    return writer;
  }
  const int dir = writer.folder_.Get();
  const std::string& name = writer.name_;

  struct stat entry {};
  const bool exists = ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    writer.openError_ = errno;
    return writer;
  }
  if (const mode_t type = exists ? StreamType(dir, name, entry) : 0; type != 0) {
    writer.openError_ = OpenStream(dir, name, entry, type, writer.fd_);
    return writer;
  }
  if (exists && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode) && !IsStream(entry.st_mode)) {
    writer.openError_ = S_ISDIR(entry.st_mode) ? EISDIR : EEXIST;
    return writer;
  }

  // Built by appending: GCC 12 at -O3 takes "." + a temporary string for an overlapping copy.
  std::string stem(1, '.');
  stem.append(name, 0, kMaxNameStem);
  stem += '.';
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    std::string candidate = stem + suffix;
    writer.fd_.Reset(::openat(dir, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                              0666));
    if (writer.fd_.Valid()) {
      writer.temporary_ = std::move(candidate);
      if (exists && S_ISREG(entry.st_mode)) {
        // A file its owner kept private stays private.
        ::fchmod(writer.fd_.Get(), entry.st_mode & 0777);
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

std::string WholeFileWriter::ErrorText(int error) {
  return error == EPIPE ? "nothing is reading from it" : std::strerror(error);
}

WholeFileWriter::WholeFileWriter(WholeFileWriter&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::move(other.fd_)),
      openError_(other.openError_),
      writeError_(other.writeError_),
      name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})) {}

WholeFileWriter::~WholeFileWriter() {
  Discard();
}

int WholeFileWriter::Write(std::string_view part) {
  if (openError_ != 0) {
    return openError_;
  }
  if (writeError_ == 0) {
    writeError_ = fd_.Valid() ? WriteAll(fd_.Get(), part) : EBADF;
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
  if (!fd_.Valid()) {
    return EBADF;
  }
  int error = writeError_;
  if (error == 0 && !temporary_.empty() && ::fsync(fd_.Get()) != 0) {
    error = errno;
  }
  if (::close(fd_.Release()) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && !temporary_.empty() &&
      ::renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), name_.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) {
    temporary_.clear();
  }
  Discard();
  return error;
}

void WholeFileWriter::Discard() {
  fd_.Reset();
  if (!temporary_.empty()) {
    ::unlinkat(folder_.Get(), temporary_.c_str(), 0);
    temporary_.clear();
  }
}

}  // namespace kalvoran
