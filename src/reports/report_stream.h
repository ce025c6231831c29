#pragma once

#include <ostream>
#include <string_view>

namespace kalvoran {

// Report files keep the CR LF line ends they have always had, so that reports made by every
// version compare equal and open cleanly in any editor: each line feed written, in the fixed
// text and in cell texts alike, reaches the stream as CR LF.
class ReportStream {
 public:
  explicit ReportStream(std::ostream& out) : out_(out) {}

  ReportStream& operator<<(std::string_view text);

 private:
  std::ostream& out_;
};

}  // namespace kalvoran
