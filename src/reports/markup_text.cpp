#include "reports/markup_text.h"

namespace kalvoran {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `pos` and its code point, or the length of the
// longest prefix of one (at least 1) with `valid` false.
struct Decoded {
  std::size_t length;
  char32_t codePoint;
  bool valid;
};

Decoded DecodeAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {1, lead, true};
  }
  std::size_t length = 0;
  char32_t codePoint = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    secondLow = lead == 0xE0 ? 0xA0 : 0x80;
    secondHigh = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    secondLow = lead == 0xF0 ? 0x90 : 0x80;
    secondHigh = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  } else {
    return {1, 0, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) {
      return {i, 0, false};
    }
    const unsigned char next = byte(i);
    const bool inRange = i == 1 ? (next >= secondLow && next <= secondHigh) : IsContinuation(next);
    if (!inRange) {
      return {i, 0, false};
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {length, codePoint, true};
}

bool XmlAllows(char32_t codePoint) {
  if (codePoint < 0x20) {
    return codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D;
  }
  return codePoint != 0xFFFE && codePoint != 0xFFFF;
}

// The character reference of a byte the kind escapes; nothing for any other byte. HTML escapes
// quotes as well, for attribute values. XML text needs the three, and a carriage return as a
// reference: written as it is, a reader takes it (alone or before a line feed) for a line feed.
std::string_view EscapeOf(unsigned char byte, MarkupKind kind) {
  switch (byte) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return kind == MarkupKind::kHtml ? "&quot;" : std::string_view();
    case '\'':
      return kind == MarkupKind::kHtml ? "&#39;" : std::string_view();
    case '\r':
      return kind == MarkupKind::kXml ? "&#13;" : std::string_view();
    default:
      return {};
  }
}

std::string EscapeMarkup(std::string_view text, MarkupKind kind) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const std::string_view escape = EscapeOf(static_cast<unsigned char>(c), kind);
    if (escape.empty()) {
      result += c;
    } else {
      result.append(escape);
    }
  }
  return result;
}

}  // namespace

void AppendMarkupText(std::string& out, std::string_view bytes, MarkupKind kind) {
  // Runs of bytes that stand for themselves are copied whole; only what is escaped, replaced or
  // not ASCII is looked at one character at a time.
  std::size_t runStart = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    const bool ascii =
        byte < 0x80 && (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r');
    const std::string_view escape = EscapeOf(byte, kind);
    if (ascii && escape.empty()) {
      ++pos;
      continue;
    }
    out.append(bytes.substr(runStart, pos - runStart));
    if (!escape.empty()) {
      out.append(escape);
      ++pos;
    } else {
      const Decoded decoded = DecodeAt(bytes, pos);
      out.append(decoded.valid && XmlAllows(decoded.codePoint) ? bytes.substr(pos, decoded.length)
                                                               : kReplacementCharacter);
      pos += decoded.length;
    }
    runStart = pos;
  }
  out.append(bytes.substr(runStart));
}

std::string WellFormedText(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Decoded decoded = DecodeAt(bytes, pos);
    if (decoded.valid && XmlAllows(decoded.codePoint)) {
      result.append(bytes.substr(pos, decoded.length));
    } else {
      result.append(kReplacementCharacter);
    }
    pos += decoded.length;
  }
  return result;
}

std::optional<std::string> ReplaceIllFormedUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Decoded decoded = DecodeAt(bytes, pos);
    if (!decoded.valid) {
      break;
    }
    pos += decoded.length;
  }
  if (pos == bytes.size()) {
    return std::nullopt;
  }
  std::string result(bytes.substr(0, pos));
  while (pos < bytes.size()) {
    const Decoded decoded = DecodeAt(bytes, pos);
    if (decoded.valid) {
      result.append(bytes.substr(pos, decoded.length));
    } else {
      result.append(kReplacementCharacter);
    }
    pos += decoded.length;
  }
  return result;
}

std::string EscapeHtml(std::string_view text) {
  return EscapeMarkup(text, MarkupKind::kHtml);
}

std::string EscapeXml(std::string_view text) {
  return EscapeMarkup(text, MarkupKind::kXml);
}

std::string_view CutText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) {
    return text;
  }
  // Find the lead byte of the character that the limit would split, if it splits one.
  std::size_t start = maxBytes;
  while (start > 0 && maxBytes - start < 3 && IsContinuation(text[start])) {
    --start;
  }
  const auto lead = static_cast<unsigned char>(text[start]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (start < maxBytes && start + length > maxBytes) {
    return text.substr(0, start);
  }
  return text.substr(0, maxBytes);
}

}  // namespace kalvoran
