/*
 * Gathers stream output in a fixed buffer and passes it to the WholeFileWriter when full, on a
 * flush and in Close. The writer is held by reference and must outlive the stream.
 */
#include "sysutil/whole_file_stream.h"

#include <string_view>

namespace kalvoran {

WholeFileStream::Buffer::Buffer(WholeFileWriter& file) : file_(file) {
  setp(bytes_.data(), bytes_.data() + bytes_.size());
}

int WholeFileStream::Buffer::Drain() {
  const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(bytes_.data(), bytes_.data() + bytes_.size());
  return file_.Write(pending);
}

WholeFileStream::Buffer::int_type WholeFileStream::Buffer::overflow(int_type c) {
  if (Drain() != 0) {
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int WholeFileStream::Buffer::sync() {
  return Drain() == 0 ? 0 : -1;
}

WholeFileStream::WholeFileStream(WholeFileWriter& file)
    : std::ostream(nullptr), file_(file), buffer_(file) {
  // Set here because buffer_ does not exist yet while the base is constructed.
  rdbuf(&buffer_);
}

int WholeFileStream::Close() {
  // The result can be dropped: the writer remembers its first error.
  buffer_.Drain();
  return file_.Finish();
}

}  // namespace kalvoran
