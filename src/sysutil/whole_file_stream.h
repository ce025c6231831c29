#pragma once

#include <array>
#include <ostream>
#include <streambuf>

#include "sysutil/whole_file_writer.h"

namespace kalvoran {

// An output stream into a WholeFileWriter, so that a large report goes to its file as it is
// written instead of being held whole in memory first. A failed write sets the stream's badbit.
class WholeFileStream final : public std::ostream {
 public:
  explicit WholeFileStream(WholeFileWriter& file);
  WholeFileStream(const WholeFileStream&) = delete;
  WholeFileStream& operator=(const WholeFileStream&) = delete;

  // Writes what is left and puts the file in place: 0, or the errno of the first failure.
  int Close();

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(WholeFileWriter& file);
    int Drain();

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    WholeFileWriter& file_;
    std::array<char, 64 * 1024> bytes_{};
  };

  WholeFileWriter& file_;
  Buffer buffer_;
};

}  // namespace kalvoran
