#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace kalvoran {

// Report files keep the CR LF line ends they have always had, so that reports made by every
// version compare equal and open cleanly in any editor: each line feed written, in the fixed
// text and in cell texts alike, reaches the stream as CR LF.
//
// A report is written in many small pieces; they are gathered here and reach the stream in
// large blocks, and the last of them when this object ends (or Flush is called).
class ReportStream {
 public:
  explicit ReportStream(std::ostream& out);
  ReportStream(const ReportStream&) = delete;
  ReportStream& operator=(const ReportStream&) = delete;
  ~ReportStream();

  ReportStream& operator<<(std::string_view text);
  void Flush();

 private:
  std::ostream& out_;
  std::string pending_;
};

}  // namespace kalvoran
