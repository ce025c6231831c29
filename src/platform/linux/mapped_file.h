#pragma once

#include <cstddef>
#include <utility>

namespace kalvoran {

// A read-only private mapping of a whole file, unmapped when it goes. Mapping costs no copy and
// no fresh memory: the pages are the file system cache's own.
class MappedFile {
 public:
  MappedFile() = default;
  // Maps the whole file open at fd; an empty mapping when that fails.
  static MappedFile Map(int fd, std::size_t size);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedFile& operator=(MappedFile&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~MappedFile() { Reset(); }

  const void* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  bool Valid() const { return data_ != nullptr; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void Reset();

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kalvoran
