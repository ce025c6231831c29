#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

#include "seams/private_temp_dir.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// Where the private temporary directory goes: $XDG_RUNTIME_DIR/kalvoran/ when the session has
// a runtime directory, else kalvoran-<uid>/ in $TMPDIR or /tmp. When that place is refused
// (another user's, a link, open to others' writes), the run uses a fresh directory beside it
// made by mkdtemp (kalvoran-<uid>-XXXXXX) instead, never the refused one, and removes it with
// all it holds when it ends, so runs beside a squatted place leave nothing behind. (A report that
// names the banner copy in it shows no banner afterwards.)
struct TempDirEnvironment {
  std::string runtimeDir;
  std::string tmpDir;
  uid_t uid = 0;

  static TempDirEnvironment FromProcess();
};

class LinuxPrivateTempDir final : public PrivateTempDir {
 public:
  explicit LinuxPrivateTempDir(TempDirEnvironment environment);
  // Removes the fresh directory, if the run had to make one.
  ~LinuxPrivateTempDir() override;

  std::string Path() const override;
  // Creates the directory now, as the first write would; true when it is there to use.
  bool Prepare() const;
  bool FileExists(std::string_view relativePath) const override;
  Result WriteFile(std::string_view relativePath, std::string_view content,
                   Mode mode) const override;

 private:
  // The folder that holds `relativePath`, created private on the way when `create` is set,
  // and the file's name in it; nothing when the way there is not ours or leaves the directory.
  struct Place {
    UniqueFd folder;
    std::string fileName;
  };
  std::optional<Place> OpenPlace(std::string_view relativePath, bool create) const;
  // The directory in use: the fixed one, or the fresh one once the fixed one was refused.
  UniqueFd OpenRoot(bool create) const;

  TempDirEnvironment environment_;
  std::string parent_;   // the system's directory we create ours in
  std::string ownName_;  // our directory's name inside it
  mutable std::mutex mutex_;
  mutable std::string freshName_;  // the fresh directory's name, once there is one
};

}  // namespace kalvoran
