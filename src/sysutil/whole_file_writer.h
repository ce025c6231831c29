#pragma once

#include <string>
#include <string_view>

namespace kalvoran {

// Puts a file at a path whole or not at all. The bytes go to a new file beside the destination
// that nobody else can have opened, reach the disk, and only then take the destination's name,
// so a full disk or a crash leaves the earlier file as it was, and whatever sits at the path (a
// link planted in a shared folder included) is replaced, never written through. A terminal, pipe
// or character device at the path (or reached through a link of ours or the system's, such as
// /dev/stdout) is a stream, not a file to replace: it takes the bytes as they come.
class WholeFileWriter {
 public:
  // Prepares the destination; the errno of the failure when nothing can be written there.
  static WholeFileWriter Open(const std::string& path);

  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;
  WholeFileWriter(WholeFileWriter&& other) noexcept;
  WholeFileWriter& operator=(WholeFileWriter&&) = delete;
  // Removes the new file when it never took the destination's name.
  ~WholeFileWriter();

  // 0 when the destination can take the bytes, else why not.
  int OpenError() const { return openError_; }
  // Writes the next bytes: 0, or the errno of the first failure, which every later call and
  // Finish return again.
  int Write(std::string_view part);
  // Puts the file written so far in place: 0, or the errno of the first failure, with the
  // destination left as it was.
  int Finish();
  // Write and Finish in one.
  int Finish(std::string_view contents);

 private:
  WholeFileWriter() = default;
  void Discard();

  int fd_ = -1;
  int openError_ = 0;
  int writeError_ = 0;
  std::string path_;
  // Empty for a stream.
  std::string temporary_;
};

}  // namespace kalvoran
