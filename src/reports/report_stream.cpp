#include "reports/report_stream.h"

namespace kalvoran {

ReportStream& ReportStream::operator<<(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lineFeed = text.find('\n', pos);
    if (lineFeed == std::string_view::npos) {
      out_.write(text.data() + pos, static_cast<std::streamsize>(text.size() - pos));
      break;
    }
    out_.write(text.data() + pos, static_cast<std::streamsize>(lineFeed - pos));
    out_.write("\r\n", 2);
    pos = lineFeed + 1;
  }
  return *this;
}

}  // namespace kalvoran
