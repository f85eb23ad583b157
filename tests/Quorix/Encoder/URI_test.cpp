/*
 * Checks percent encoding and decoding of URI text. Encoding is tested for single components, for
 * directory paths that keep their slashes, and for a caller's own set of kept characters. Decoding
 * exists in a fast and a slow version that must give the same result, and in a form that leaves
 * "+" alone.
 */
#include "Quorix/Encoder/URI.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

using Quorix::Value;
namespace URI = Quorix::Encoder::URI;

namespace {

TEST(EncoderURI, Encode) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c~d", "a%20b%2Fc~d"},    {"AZaz09-._~", "AZaz09-._~"},           {"+&=?#%", "%2B%26%3D%3F%23%25"},
      {"\xc3\xa9\xff", "%C3%A9%FF"}, {std::string("\x00\x01", 2), "%00%01"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(URI::uri_encode_str(in), out) << in;
  EXPECT_TRUE(URI::uri_encode_str(Value(nullptr)).is_null());
  // Numbers are encoded through their text form, while null stays null.
  EXPECT_EQ(URI::uri_encode_str(Value(12.5)), Value("12.5"));
}

struct DecodeCase {
  // The expected texts differ only where the input has a "+": form decoding turns it into a space,
  // the other keeps it.
  std::string in, form, noform;
};

TEST(EncoderURI, DecodeFormAndNoForm) {
  // A percent sign without two hex digits after it is kept as it stands. In "%%41" the first "%"
  // is followed by "%4", so it stays, and "%41" then gives "A", for "%A" in all.
  const DecodeCase cases[] = {
      {"a+b%2B", "a b+", "a+b+"},
      {"%zz%4", "%zz%4", "%zz%4"},
      {"%%41", "%A", "%A"},
      {"%c3%A9", "\xc3\xa9", "\xc3\xa9"},
      {"%2525", "%25", "%25"},  // decoded text is not decoded again
      {"%", "%", "%"},
      {"100%", "100%", "100%"},
      {"%00", std::string("\0", 1), std::string("\0", 1)},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(URI::uri_decode_str(c.in), c.form) << c.in;
    EXPECT_EQ(URI::_uri_decode_str_slow(c.in), c.form) << c.in;
    EXPECT_EQ(URI::uri_decode_str_noform(c.in), c.noform) << c.in;
  }
  EXPECT_FALSE(URI::uri_decode_str(Value(nullptr)).has_value());
  EXPECT_FALSE(URI::uri_decode_str_noform(Value(nullptr)).has_value());
}

TEST(EncoderURI, FastAndSlowDecodersAgreeOnEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string encoded = URI::uri_encode_str(all);
  EXPECT_EQ(URI::uri_decode_str(encoded), all);
  EXPECT_EQ(URI::_uri_decode_str_slow(encoded), all);
  // Here the raw bytes are the input, so both versions meet a bare "%" (followed by "&"), a "+",
  // NUL and the high bytes.
  EXPECT_EQ(URI::_uri_decode_str_fast(all), URI::_uri_decode_str_slow(all));
}

TEST(EncoderURI, DirectoryPaths) {
  // Trailing slashes are dropped, however many there are, so "///" becomes empty; doubled slashes
  // inside the path survive.
  const std::pair<std::string, std::string> cases[] = {
      {"/my dir/file/", "/my%20dir/file"},
      {"a//b", "a//b"},
      {"a/b c///", "a/b%20c"},
      {"///", ""},
      {"", ""},
      {"x?y", "x%3Fy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(URI::uri_encode_dirstr(in), out) << in;
}

// The one encoder under both the URI component form and the template filters: exactly the
// letters, digits and the kept characters pass, every other byte (NUL and high bytes too) is %XX.
TEST(EncoderURI, PercentEncodeKeepsOnlyWhatItIsTold) {
  struct {
    std::string_view keep;
  } sets[] = {{URI::UNRESERVED}, {"-_.!~*'()"}, {""}};
  for (const auto& set : sets) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
      // Letters and digits pass whatever the keep set says, so with the empty set they are the
      // only bytes left unescaped.
      const bool kept = alnum || (b != 0 && set.keep.find(c) != std::string_view::npos);
      // Room for "%XX" and the closing NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      EXPECT_EQ(URI::percent_encode(std::string(1, c), set.keep), kept ? std::string(1, c) : std::string(hex))
          << b << " keep " << set.keep;
    }
  }
  EXPECT_EQ(URI::percent_encode("a b/c", "/"), "a%20b/c");
}

}  // namespace
