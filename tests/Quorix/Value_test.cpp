#include "Quorix/Value.hpp"

#include <gtest/gtest.h>

namespace {

using Quorix::Value;

TEST(Value, TruthFollowsTheSystemRule) {
  struct Case {
    Value v;
    bool expected;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"0", false},
      {0, false},
      {0.0, false},
      {false, false},
      {"00", true},
      {"0.0", true},
      {" ", true},
      {1, true},
      {-1, true},
      {true, true},
      {Value::array(), true},
      {Value::object(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(Quorix::truth(c.v), c.expected) << c.v.dump();
}

TEST(Value, TextForms) {
  EXPECT_EQ(Quorix::text(nullptr), "");
  EXPECT_EQ(Quorix::text(true), "1");
  EXPECT_EQ(Quorix::text(false), "");
  EXPECT_EQ(Quorix::text(42), "42");
  EXPECT_EQ(Quorix::text("a\xff"), "a\xff");
  EXPECT_EQ(Quorix::text(Value{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

TEST(Value, MemberNeverInserts) {
  const Value v = {{"a", 1}};
  EXPECT_EQ(Quorix::member(v, "a"), 1);
  EXPECT_TRUE(Quorix::member(v, "b").is_null());
  EXPECT_TRUE(Quorix::member(Value(3), "a").is_null());
}

TEST(Sandbox, ProductDirectoriesArePrivate) {
  // Each test runs in its own namespace with tmpfs over the product directories.
  FILE* f = std::fopen("/var/quorix/sandbox-probe", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

}  // namespace
