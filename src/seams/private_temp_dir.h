#pragma once

#include <string>
#include <string_view>

namespace kalvoran {

// This user's private temporary directory, where the program keeps its banner copy and its
// lookup pages. Nobody else may write there, and no file is written through a link, so another
// user cannot make us write somewhere else or serve us a file of theirs.
class PrivateTempDir {
 public:
  enum class Mode {
    kReplace,       // replace a file of the same name
    kKeepExisting,  // leave a file of the same name as it is
  };
  enum class Result { kWritten, kAlreadyExists, kFailed };

  virtual ~PrivateTempDir() = default;

  // Absolute path of the directory, ending in '/'. When the usual place turns out to be
  // unusable at the first write, the run moves to another directory once, which goes when the
  // run ends: name a file by the path taken after writing it.
  virtual std::string Path() const = 0;

  // True when `relativePath` names a file or link below the directory.
  virtual bool FileExists(std::string_view relativePath) const = 0;

  // Writes `content` to `relativePath` below the directory ('/' separates folders, which are
  // created private as needed). A failed write leaves no partial file behind.
  virtual Result WriteFile(std::string_view relativePath, std::string_view content,
                           Mode mode) const = 0;
};

}  // namespace kalvoran
