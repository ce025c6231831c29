/*
 * Rewrites line ends while gathering text, and checks the block size only after a whole piece is
 * in, so one write may exceed 64 KiB.
 */
#include "reports/report_stream.h"

namespace kalvoran {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

ReportStream::ReportStream(std::ostream& out) : out_(out) {
  pending_.reserve(kBlockSize + 4096);
}

ReportStream::~ReportStream() {
  Flush();
}

ReportStream& ReportStream::operator<<(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lineFeed = text.find('\n', pos);
    if (lineFeed == std::string_view::npos) {
      pending_.append(text.substr(pos));
      break;
    }
    // For "a\nb" this adds "a", then CR LF; the next round finds no line feed and adds "b".
    pending_.append(text.substr(pos, lineFeed - pos));
    pending_.append("\r\n");
    pos = lineFeed + 1;
  }
  if (pending_.size() >= kBlockSize) {
    Flush();
  }
  return *this;
}

void ReportStream::Flush() {
  out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  pending_.clear();
}

}  // namespace kalvoran
