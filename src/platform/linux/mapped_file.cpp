/*
 * Maps a descriptor's file read-only and unmaps it once, with a null data_ standing for no
 * mapping.
 */
#include "platform/linux/mapped_file.h"

#include <sys/mman.h>

namespace kalvoran {

MappedFile MappedFile::Map(int fd, std::size_t size) {
  // mmap refuses a length of zero.
  if (size == 0) {
    return {};
  }
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) {
    return {};
  }
  return MappedFile(data, size);
}

void MappedFile::Reset() {
  if (data_ != nullptr) {
    ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
}

}  // namespace kalvoran
