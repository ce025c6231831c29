#pragma once

#include <string>
#include <string_view>

#include "sysutil/unique_fd.h"

namespace kalvoran {

// Puts a file at a path whole or not at all. The bytes go to a new file beside the destination
// that nobody else can have opened, reach the disk, and only then take the destination's name,
// so a full disk or a crash leaves the earlier file as it was, and whatever sits at the path (a
// link planted in a shared folder included) is replaced, never written through. The folder is
// opened once and every later step acts in it, so a folder swapped for a link meanwhile gets
// neither the file nor a leftover. A terminal, pipe or character device of ours or the system's
// at the path (or reached through a link of ours or the system's, such as /dev/stdout) is a
// stream, not a file to replace: it takes the bytes as they come. Someone else's pipe or device
// is replaced like a file: its owner must not receive what we write.
class WholeFileWriter {
 public:
  // Prepares the destination; the errno of the failure when nothing can be written there, EPIPE
  // for a pipe nobody reads (found out at once, never waited for).
  static WholeFileWriter Open(const std::string& path);
  // What an error of Open, Write or Finish means, in words.
  static std::string ErrorText(int error);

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

  UniqueFd folder_;
  UniqueFd fd_;
  int openError_ = 0;
  int writeError_ = 0;
  // The destination's name in folder_.
  std::string name_;
  // Empty for a stream.
  std::string temporary_;
};

}  // namespace kalvoran
