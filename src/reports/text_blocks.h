#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kalvoran {

// A report's text gathered in memory and handed to the stream in large blocks: a stream write
// per field would cost more than the field, and a machine lists many thousand sockets.
class TextBlocks {
 public:
  explicit TextBlocks(std::ostream& out) : out_(out) { text_.reserve(2 * kBlockSize); }
  TextBlocks(const TextBlocks&) = delete;
  TextBlocks& operator=(const TextBlocks&) = delete;

  TextBlocks& operator<<(char c) {
    text_ += c;
    return *this;
  }
  TextBlocks& operator<<(std::string_view text) {
    text_.append(text);
    return *this;
  }
  // A whole number in plain decimal.
  TextBlocks& Number(uint64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    text_.append(digits, static_cast<std::size_t>(result.ptr - digits));
    return *this;
  }

  // The text gathered so far, for an encoder that writes into it.
  std::string& Text() { return text_; }

  // Hands what is gathered to the stream once a block is full.
  void WriteFullBlock() {
    if (text_.size() >= kBlockSize) {
      WriteAll();
    }
  }
  void WriteAll() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::ostream& out_;
  std::string text_;
};

}  // namespace kalvoran
