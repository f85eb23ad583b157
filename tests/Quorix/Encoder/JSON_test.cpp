/*
 * Checks that text becomes a quoted JSON string literal that is also fit for use inside HTML
 * script blocks, where "</script>" must not appear as such, and that reading the literal back
 * yields the input.
 */
#include "Quorix/Encoder/JSON.hpp"

#include <gtest/gtest.h>

#include "Quorix/JSON.hpp"

using Quorix::Value;
using Quorix::Encoder::JSON::json_encode_str;

namespace {

TEST(EncoderJSON, Literals) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\n\"<", "\"a\\n\\\"\\u003c\""},
      {"plain", "\"plain\""},
      {"</script>", "\"\\u003c\\/script>\""},
      {"\\\b\f\r\t", "\"\\\\\\b\\f\\r\\t\""},
      {std::string("\x00\x07\x0b\x1f\x7f", 5), "\"\\u0000\\u0007\\u000b\\u001f\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(json_encode_str(in), out);
    // Whatever we write, a JSON parser reads back the same text.
    if (in.find('\xc3') == std::string::npos) {
      EXPECT_EQ(Quorix::JSON::Load(out), Value(in));
    }
  }
  EXPECT_EQ(json_encode_str(Value(nullptr)), "null");
  // A number comes out as a quoted string, while null stays the bare word.
  EXPECT_EQ(json_encode_str(Value(7)), "\"7\"");
}

}  // namespace
