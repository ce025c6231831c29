#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace kalvoran {

struct AtomicWriteResult {
  bool written = false;
  std::string errorMessage;  // one line, when not written
};

// Writes a file so that a reader sees either the old file or the whole new one, never a part:
// the text goes to a new hidden file beside `path` (same folder, so the same file system), is
// flushed to disk and then renamed over `path`. When anything fails, the temporary file is
// removed and whatever was at `path` stays as it was. The new file is created with the usual
// permissions (0666 less the umask), so a collector running as another user can read it.
AtomicWriteResult WriteFileAtomically(const std::string& path,
                                      const std::function<void(std::ostream&)>& write);

}  // namespace kalvoran
