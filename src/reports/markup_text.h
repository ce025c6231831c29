#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvoran {

// Cell texts are bytes as the system gave them. Before they go into a report they become
// well-formed UTF-8 that XML 1.0 accepts: each ill-formed byte sequence (its longest valid
// prefix counts as one) and each character XML forbids (C0 controls other than tab, line feed
// and carriage return; U+FFFE and U+FFFF) turns into U+FFFD, so the page and the document
// still parse whatever a process calls itself.
std::string WellFormedText(std::string_view bytes);

// The text with each ill-formed byte sequence turned into U+FFFD and every character kept,
// controls included, for formats that escape characters themselves; nothing when the bytes are
// well-formed UTF-8 already, so the common case copies nothing.
std::optional<std::string> ReplaceIllFormedUtf8(std::string_view bytes);

// Which characters a markup text escapes: the three of XML text and the carriage return, which
// an XML reader would otherwise read as a line feed; or the five of HTML.
enum class MarkupKind { kXml, kHtml };

// Appends what escaping WellFormedText(bytes) for `kind` gives, in one pass and without a
// temporary text: the report writers call it for every cell.
void AppendMarkupText(std::string& out, std::string_view bytes, MarkupKind kind);

// The five characters HTML gives meaning to, as character references.
std::string EscapeHtml(std::string_view text);

// The three characters the XML report escapes, and the carriage return.
std::string EscapeXml(std::string_view text);

// At most `maxBytes` bytes of `text`; a cut never splits a UTF-8 character in two.
std::string_view CutText(std::string_view text, std::size_t maxBytes);

}  // namespace kalvoran
