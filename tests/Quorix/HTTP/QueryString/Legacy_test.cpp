/*
 * Checks the legacy query-string parser through its three entry points: one that returns an
 * ordered map, one that calls back per field, and one that reads several texts as a single query.
 * Tables of inputs run through them, and results are compared as ordered lists, so the order of
 * fields counts as much as their content. The first two number repeated names in the name itself,
 * while the third hands over the name as sent with a count of earlier ones.
 */
#include "Quorix/HTTP/QueryString/Legacy.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Quorix::Value;
using Quorix::HTTP::QueryString::Legacy::legacy_parse_query_string_sr;
using Fields = std::vector<std::pair<std::string, Value>>;

// Flattens the map into a list in key order, so that comparing two lists also compares the order.
Fields fields(const Quorix::IxHash& map) {
  Fields out;
  for (const auto& k : map.keys()) out.emplace_back(k, *map.stored(k));
  return out;
}

TEST(QueryStringLegacy, SplitsDecodesAndNumbersRepeatedNames) {
  // The first occurrence keeps its name, the second gets "-0", the third "-1". Splitting comes
  // before decoding, so %26 and %3D end up inside a value. A name without "=" gives null, one with
  // "=" and nothing after it an empty string. Empty pieces at the end are dropped, but one in the
  // middle becomes a field with an empty name.
  struct Case {
    const char* text;
    Fields expected;
  } cases[] = {
      {"a=1&a=2&a=3", {{"a", "1"}, {"a-0", "2"}, {"a-1", "3"}}},
      {"x=%41+b", {{"x", "A b"}}},
      {"flag&v=", {{"flag", nullptr}, {"v", ""}}},
      {"a=1&", {{"a", "1"}}},
      {"a=1&&&", {{"a", "1"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"q=x%26y%3Dz&n=1", {{"q", "x&y=z"}, {"n", "1"}}},
      {"n%61me+1=v", {{"name 1", "v"}}},
      {"b=2&a=1&b=3&c&b", {{"b", "2"}, {"a", "1"}, {"b-0", "3"}, {"c", nullptr}, {"b-1", nullptr}}},
      {"a=1&&b=2", {{"a", "1"}, {"", nullptr}, {"b", "2"}}},
      {"p=%zz%4", {{"p", "%zz%4"}}},
      {"", {}},
      {"&", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fields(legacy_parse_query_string_sr(c.text)), c.expected) << c.text;
    // The callback form hands out the same fields in the same order.
    Fields each;
    Quorix::HTTP::QueryString::Legacy::legacy_parse_query_string_each(
        c.text, [&](std::string&& name, Value&& value) { each.emplace_back(std::move(name), std::move(value)); });
    EXPECT_EQ(each, c.expected) << c.text;
  }
}

// Several texts read as one joined with "&": the same fields, numbered across the texts, with
// the name as sent and how many came before it.
TEST(QueryStringLegacy, TextsAreReadAsIfJoined) {
  struct Case {
    std::vector<std::string_view> texts;
    // Name, number of earlier fields of that name, and value. In {"a=1&", "b=2"} the joined text
    // is "a=1&&b=2", so the gap between the texts becomes an empty field.
    std::vector<std::tuple<std::string, std::size_t, Value>> expected;
  } cases[] = {
      {{"a=1", "a=2&b"}, {{"a", 0, "1"}, {"a", 1, "2"}, {"b", 0, nullptr}}},
      {{"a=1&", "b=2"}, {{"a", 0, "1"}, {"", 0, nullptr}, {"b", 0, "2"}}},
      {{"a=1", "&&"}, {{"a", 0, "1"}}},
      {{"a=1&&", "&"}, {{"a", 0, "1"}}},
      {{"&", "a=%41"}, {{"", 0, nullptr}, {"", 1, nullptr}, {"a", 0, "A"}}},
      {{"x=1&x=2", "x=3"}, {{"x", 0, "1"}, {"x", 1, "2"}, {"x", 2, "3"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::tuple<std::string, std::size_t, Value>> got;
    // The name arrives as a view and is copied into a string before it is stored. Returning true
    // asks for the next field.
    auto sink = [&](std::string_view name, std::size_t earlier, Value&& value) {
      got.emplace_back(std::string(name), earlier, std::move(value));
      return true;
    };
    Quorix::HTTP::QueryString::Legacy::legacy_parse_query_string_fields({c.texts[0], c.texts[1]}, sink);
    EXPECT_EQ(got, c.expected) << c.texts[0] << " & " << c.texts[1];
  }
  // The sink stops the parse.
  std::size_t calls = 0;
  // The sink returns true for "a" (1 < 2) and false for "b" (2 < 2), so "c" is not delivered and
  // the count stays at 2.
  Quorix::HTTP::QueryString::Legacy::legacy_parse_query_string_fields({"a&b&c"},
                                                                      [&](auto, auto, auto&&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2u);
}

TEST(QueryStringLegacy, BytesPassThroughUnchanged) {
  std::string text = "v=%FF%00%C3%A9&w=\xC3\xA9";
  auto map = legacy_parse_query_string_sr(text);
  // The explicit length of 4 is needed because the expected value contains a zero byte, at which a
  // plain literal would end.
  EXPECT_EQ(*map.stored("v"), Value(std::string("\xFF\0\xC3\xA9", 4)));
  EXPECT_EQ(*map.stored("w"), Value("\xC3\xA9"));
  EXPECT_EQ(text, "v=%FF%00%C3%A9&w=\xC3\xA9");
}

}  // namespace
