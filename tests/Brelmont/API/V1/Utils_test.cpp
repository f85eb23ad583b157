/*
 * Pins down how API arguments are read from a request object, alone or as numbered families, by
 * the value returned or the type of exception thrown, and what the two metadata setters write.
 */
#include "Brelmont/API/V1/Utils.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "Quorix/Exception.hpp"

namespace {

using Quorix::Value;
namespace Utils = Brelmont::API::V1::Utils;
using Values = std::vector<Value>;

// The role of what a call threw: "" when nothing was thrown.
std::string thrown(const std::function<void()>& f) {
  // Only Quorix exceptions are turned into a type name; anything else passes through and fails the
  // test.
  try {
    f();
    return "";
  } catch (const Quorix::Exception& e) {
    return e.type();
  }
}

// Null and absent differ for get_length_argument: null throws Empty, while absent is allowed and
// gives nullopt. The plain required form accepts an empty string.
TEST(ApiUtils, SingleArguments) {
  const Value args = {{"full", "x"}, {"empty", ""}, {"null", nullptr}};
  struct Case {
    const char* name;
    std::string required, length_required, length;
  } cases[] = {
      {"full", "", "", ""},
      {"empty", "", "Empty", "Empty"},
      {"null", "MissingParameter", "MissingParameter", "Empty"},
      {"absent", "MissingParameter", "MissingParameter", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown([&] { Utils::get_required_argument(args, c.name); }), c.required) << c.name;
    EXPECT_EQ(thrown([&] { Utils::get_length_required_argument(args, c.name); }), c.length_required) << c.name;
    EXPECT_EQ(thrown([&] { Utils::get_length_argument(args, c.name); }), c.length) << c.name;
  }
  EXPECT_EQ(Utils::get_length_argument(args, "absent"), std::nullopt);
  EXPECT_EQ(*Utils::get_length_argument(args, "full"), "x");
}

TEST(ApiUtils, ArgumentFamilies) {
  const Value args = {{"acl", "a"},    {"acl-1", "c"},  {"acl-0", "b"}, {"key-0", "k1"},
                      {"key-1", "k2"}, {"val-0", "v1"}, {"val-1", ""},  {"gap-0", ""}};
  // The bare name comes first, then the numbered ones by index, whatever order they were written
  // in.
  EXPECT_EQ(Utils::get_arguments(args, "acl"), (Values{"a", "b", "c"}));
  EXPECT_EQ(Utils::get_arguments(args, "none"), Values{});
  EXPECT_EQ(thrown([&] { Utils::get_length_arguments(args, "gap"); }), "Empty");
  EXPECT_EQ(thrown([&] { Utils::get_length_required_arguments(args, "none"); }), "MissingParameter");
  EXPECT_EQ(Utils::get_length_required_arguments(args, "acl").size(), 3u);

  EXPECT_EQ(Utils::map_length_multiple_to_key_values(args, "key", "val"), Value({{"k1", "v1"}, {"k2", ""}}));
  EXPECT_EQ(thrown([&] { Utils::map_length_required_multiple_to_key_values(args, "key", "val"); }), "Empty");
  // The "acl" family has a bare member and so three entries against two for "val"; keys and values
  // that do not pair up are refused.
  EXPECT_EQ(thrown([&] { Utils::map_length_multiple_to_key_values(args, "acl", "val"); }), "InvalidParameter");
}

TEST(ApiUtils, Metadata) {
  Value meta = Value::object();
  Utils::set_metadata_ok(meta);
  EXPECT_EQ(meta, Value({{"result", 1}, {"reason", "OK"}}));
  // Overwrites the earlier result and reason, so the last setter called decides.
  Utils::set_metadata_not_ok(meta, "why");
  EXPECT_EQ(meta, Value({{"result", 0}, {"reason", "why"}}));
}

}  // namespace
