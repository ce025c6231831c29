#include "reports/markup_text.h"

#include <gtest/gtest.h>

namespace kalvoran {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

struct TextCase {
  std::string input;
  std::string expected;
};

class WellFormed : public ::testing::TestWithParam<TextCase> {};

TEST_P(WellFormed, ReplacesWhatUtf8AndXmlDoNotAllow) {
  EXPECT_EQ(WellFormedText(GetParam().input), GetParam().expected);
}

// The writers' one-pass form gives what the two steps give, after text already in the buffer.
TEST_P(WellFormed, OnePassEqualsReplacingThenEscaping) {
  const std::string input = GetParam().input + " & <tag> \"q\" 'a' \xE9&";
  std::string xml = "kept";
  AppendMarkupText(xml, input, MarkupKind::kXml);
  EXPECT_EQ(xml, "kept" + EscapeXml(WellFormedText(input)));
  std::string html;
  AppendMarkupText(html, input, MarkupKind::kHtml);
  EXPECT_EQ(html, EscapeHtml(WellFormedText(input)));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormed,
    ::testing::Values(TextCase{"plain ascii", "plain ascii"},
                      TextCase{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                      TextCase{"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
                      // Latin-1 bytes from a process name that is not UTF-8.
                      TextCase{"caf\xE9", std::string("caf") + kFffd},
                      TextCase{std::string("a\0b", 3), std::string("a") + kFffd + "b"},
                      TextCase{"bell\x07 esc\x1B", std::string("bell") + kFffd + " esc" + kFffd},
                      // A cut-off sequence counts once; a stray continuation byte once each.
                      TextCase{"x\xE2\x82", std::string("x") + kFffd},
                      TextCase{"\x80\x80", std::string(kFffd) + kFffd},
                      // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
                      TextCase{"\xC0\xAF", std::string(kFffd) + kFffd},
                      TextCase{"\xED\xA0\x80", std::string(kFffd) + kFffd + kFffd},
                      TextCase{"\xF4\x90\x80\x80", std::string(kFffd) + kFffd + kFffd + kFffd},
                      // The two non-characters XML leaves out.
                      TextCase{"\xEF\xBF\xBE\xEF\xBF\xBF", std::string(kFffd) + kFffd},
                      TextCase{"\xC2\x85 next line", "\xC2\x85 next line"}));

TEST(ReplaceIllFormedUtf8, KeepsControlsAndReplacesOnlyWhatIsNotUtf8) {
  EXPECT_EQ(ReplaceIllFormedUtf8("caf\xC3\xA9 \x01\x1B\n"), std::nullopt);
  EXPECT_EQ(ReplaceIllFormedUtf8(""), std::nullopt);
  EXPECT_EQ(ReplaceIllFormedUtf8("\x01"
                                 "caf\xE9\x7F"),
            std::string("\x01"
                        "caf") +
                kFffd + "\x7F");
  EXPECT_EQ(ReplaceIllFormedUtf8("x\xE2\x82y\xED\xA0\x80"),
            std::string("x") + kFffd + "y" + kFffd + kFffd + kFffd);
}

TEST(Escape, HtmlEscapesFiveCharactersAndXmlThree) {
  EXPECT_EQ(EscapeHtml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(EscapeXml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d\"e'f");
  // XML readers turn a carriage return written as it is into a line feed; HTML shows either as
  // a blank.
  EXPECT_EQ(EscapeXml("a\rb\r\nc\td"), "a&#13;b&#13;\nc\td");
  EXPECT_EQ(EscapeHtml("a\rb\r\nc\td"), "a\rb\r\nc\td");
}

TEST(CutText, NeverSplitsACharacter) {
  EXPECT_EQ(CutText("abcdef", 10), "abcdef");
  EXPECT_EQ(CutText("abcdef", 4), "abcd");
  EXPECT_EQ(CutText("ab\xE2\x82\xAC", 4), "ab");
  EXPECT_EQ(CutText("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(CutText("abc\xC3\xA9z", 4), "abc");
  // Bytes that are no character are cut where the limit says.
  EXPECT_EQ(CutText("a\x80\x80\x80\x80\x80", 4), "a\x80\x80\x80");
}

}  // namespace
}  // namespace kalvoran
