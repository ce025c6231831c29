#pragma once

#include <filesystem>
#include <string>

namespace kalvoran::testing {

// A fresh directory for one test, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& Path() const { return path_; }
  std::string Str() const { return path_.string(); }
  // Writes a file below the directory, creating the folders on the way.
  std::filesystem::path Write(const std::string& relative, const std::string& content) const;
  // Creates a symbolic link below the directory whose target text is `target`.
  void Link(const std::string& relative, const std::string& target) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kalvoran::testing
