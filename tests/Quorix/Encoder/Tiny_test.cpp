/*
 * Checks the small encoders for HTML, XML and CSS text, and the HTML decoder that undoes the first
 * of them. Each of the HTML and XML encoders is tried with plain text and with a list of values,
 * which is joined into one text. The tables hold exact output, so a change to any reference
 * spelling shows up here.
 */
#include "Quorix/Encoder/Tiny.hpp"

#include <gtest/gtest.h>

using Quorix::Value;
namespace Tiny = Quorix::Encoder::Tiny;

namespace {

struct Case {
  const char* in;
  const char* html;
  const char* xml;
};

TEST(EncoderTiny, HtmlAndXmlReferences) {
  // HTML and XML differ only in the apostrophe: &#39; against &apos;. An ampersand is encoded even
  // when it already starts a reference, and the invalid byte \xff passes through unchanged.
  const Case cases[] = {
      {"a&b", "a&amp;b", "a&amp;b"},
      {"plain text", "plain text", "plain text"},
      {"<script>\"x\"</script>", "&lt;script&gt;&quot;x&quot;&lt;/script&gt;",
       "&lt;script&gt;&quot;x&quot;&lt;/script&gt;"},
      {"it's", "it&#39;s", "it&apos;s"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"", "", ""},
      {"caf\xc3\xa9 \xff<", "caf\xc3\xa9 \xff&lt;", "caf\xc3\xa9 \xff&lt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tiny::safe_html_encode_str(std::string_view(c.in)), c.html) << c.in;
    EXPECT_EQ(Tiny::safe_xml_encode_str(std::string_view(c.in)), c.xml) << c.in;
    std::string appended = "x";
    // The appending form must keep what the string already holds, here the leading "x".
    Tiny::append_safe_html(appended, c.in);
    EXPECT_EQ(appended, std::string("x") + c.html);
  }
}

TEST(EncoderTiny, ValueFormsConcatenateAndKeepUndefined) {
  EXPECT_EQ(Tiny::safe_html_encode_str(std::vector<Value>{"<", ">"}), Value("&lt;&gt;"));
  EXPECT_TRUE(Tiny::safe_html_encode_str(std::vector<Value>{nullptr}).is_null());
  // A null first value makes the whole HTML result null, even when text follows it. The XML form
  // below treats null as empty text instead.
  EXPECT_TRUE(Tiny::safe_html_encode_str(std::vector<Value>{nullptr, "<"}).is_null());
  // An undefined second argument means "one text": the first is used alone.
  EXPECT_EQ(Tiny::safe_html_encode_str(std::vector<Value>{"a'", nullptr}), Value("a&#39;"));
  EXPECT_EQ(Tiny::safe_html_encode_str(std::vector<Value>{42}), Value("42"));
  EXPECT_EQ(Tiny::safe_xml_encode_str(std::vector<Value>{nullptr}), "");
  EXPECT_EQ(Tiny::safe_xml_encode_str(std::vector<Value>{"a", nullptr, "'"}), "a&apos;");
}

TEST(EncoderTiny, DecodeIsOnePass) {
  // Only the exact lower-case names with their semicolon, and &#39;, are decoded. "&lt" without a
  // semicolon, "&LT;" and "&#60;" stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"&lt;b&gt; &amp; &quot;q&quot; &apos;a&#39;", "<b> & \"q\" 'a'"},
      {"&amp;lt;", "&lt;"},  // twice encoded comes back once encoded
      {"&nbsp;&lt &LT; &#60;", "&nbsp;&lt &LT; &#60;"},
      {"&", "&"},
      {"&amp", "&amp"},
      {"a&amp;&amp;b", "a&&b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Tiny::safe_html_decode_str(std::string_view(in)), out) << in;
  EXPECT_TRUE(Tiny::safe_html_decode_str(std::vector<Value>{nullptr, "x"}).is_null());
  // The pieces are joined before decoding, so a reference split across two values is still found.
  EXPECT_EQ(Tiny::safe_html_decode_str(std::vector<Value>{"&l", "t;"}), Value("<"));
  // Round trip of every byte.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(Tiny::safe_html_decode_str(Tiny::safe_html_encode_str(all)), all);
}

TEST(EncoderTiny, AngleBracketsOnly) {
  // Quotes, apostrophes and ampersands stay untouched here.
  EXPECT_EQ(Tiny::angle_bracket_encode("<a href=\"x&y\">'</a>"), "&lt;a href=\"x&y\"&gt;'&lt;/a&gt;");
}

TEST(EncoderTiny, CssEscapesEverythingButLettersDigitsAndUtf8) {
  // An escape is the byte in hex plus a space, as ";" gives "\3b ". The space ends the escape;
  // without it a following digit or a letter from a to f would be read as part of the number. NUL
  // becomes \fffd.
  const std::pair<std::string, std::string> cases[] = {
      {"abc123", "abc123"},
      {"red;}</style>", "red\\3b \\7d \\3c \\2f style\\3e "},
      {"a b", "a\\20 b"},
      {std::string("\x00", 1), "\\fffd "},
      {"\n", "\\a "},
      {"\xc3\xa9", "\xc3\xa9"},
      {"'\"\\", "\\27 \\22 \\5c "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Tiny::css_encode_str(in), out) << in;
}

}  // namespace
