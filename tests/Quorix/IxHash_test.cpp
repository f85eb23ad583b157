/*
 * Exercises IxHash as a map that returns its keys in the order of first insertion, and as a reader
 * that can filter values on the way out. The walks use the cursor kept inside the map, while the
 * filter is set through the static Modify() and so is not tied to one object. Filters act when a
 * value is fetched and leave the stored one as it was.
 */
#include "Quorix/IxHash.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Quorix::IxHash;
using Quorix::Value;

// Takes the map by non-const reference because walking moves its cursor; FIRSTKEY starts afresh
// and an empty optional ends the loop.
std::vector<std::string> walk(IxHash& h) {
  std::vector<std::string> out;
  for (auto k = h.FIRSTKEY(); k; k = h.NEXTKEY()) out.push_back(*k);
  return out;
}

struct IxHashTest : ::testing::Test {
  // The filter outlives the map that a test used, so it is reset here to keep it out of the next
  // test.
  void TearDown() override { IxHash::Modify() = IxHash::NO_FILTER; }
};

TEST_F(IxHashTest, KeepsFirstInsertionOrder) {
  IxHash h;
  h.STORE("b", "1");
  h.STORE("a", "2");
  h.STORE("c", "3");
  EXPECT_EQ(walk(h), (std::vector<std::string>{"b", "a", "c"}));
  h.STORE("a", "new");
  EXPECT_EQ(walk(h), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(*h.FETCH("a"), "new");

  EXPECT_EQ(*h.DELETE("a"), "new");
  EXPECT_FALSE(h.EXISTS("a"));
  EXPECT_FALSE(h.DELETE("a").has_value());
  EXPECT_EQ(*h.FETCH("c"), "3") << "positions after the deleted key are renumbered";
  EXPECT_EQ(walk(h), (std::vector<std::string>{"b", "c"}));
  h.STORE("a", "again");
  EXPECT_EQ(walk(h), (std::vector<std::string>{"b", "c", "a"}));

  // A null key is stored under the empty string, whereas a null value is kept as null and its key
  // still exists.
  h.STORE(nullptr, "undefined key");
  EXPECT_EQ(*h.FETCH(""), "undefined key");
  h.STORE("n", nullptr);
  EXPECT_TRUE(h.EXISTS("n"));
  EXPECT_TRUE(h.FETCH("n")->is_null());
  EXPECT_FALSE(h.FETCH("missing").has_value());

  h.CLEAR();
  EXPECT_EQ(h.size(), 0u);
  EXPECT_FALSE(h.FIRSTKEY().has_value());
}

TEST_F(IxHashTest, ConstructorAndPush) {
  IxHash h({{"x", 1}, {"y", 2}});
  EXPECT_EQ(walk(h), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(h.Push({{"z", 3}}), 3u);
  // Pushing a key that is present replaces its value, so the count stays 3.
  EXPECT_EQ(h.Push({{"x", 9}}), 3u);
  EXPECT_EQ(*h.FETCH("x"), 9);
}

TEST_F(IxHashTest, DeletingTheKeyJustWalkedSkipsNothing) {
  IxHash h({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  std::vector<std::string> seen;
  for (auto k = h.FIRSTKEY(); k; k = h.NEXTKEY()) {
    seen.push_back(*k);
    // Removing b moves c from position 2 to 1; a cursor that then stepped on to 2 would miss c and
    // return d.
    if (*k == "b") h.DELETE("b");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(walk(h), (std::vector<std::string>{"a", "c", "d"}));
}

TEST_F(IxHashTest, OutputFilters) {
  IxHash h({{"v", "<b>&"}});
  IxHash::Modify() = "html_decode";
  // Setting a decoding filter succeeds; the refusal comes at the fetch.
  EXPECT_THROW(h.FETCH("v"), std::runtime_error);
  IxHash::Modify() = "safe_html_decode";
  EXPECT_THROW(h.FETCH("v"), std::runtime_error);

  IxHash::Modify() = "no_such_filter";
  EXPECT_EQ(*h.FETCH("v"), "<b>&") << "an unknown filter warns and leaves the value alone";

#if __has_include("Quorix/Encoder/Tiny.hpp")
  IxHash::Modify() = "html_encode";
  EXPECT_EQ(*h.FETCH("v"), "&lt;b&gt;&amp;");
  EXPECT_EQ(*h.stored("v"), "<b>&") << "the stored value is unchanged";
#else
  // Until the encoders are part of the build an encoding filter refuses clearly.
  for (const char* f : {"html_encode", "safe_html_encode", "angle_bracket_encode", "safe_xml_encode", "uri_encode"}) {
    IxHash::Modify() = f;
    EXPECT_THROW(h.FETCH("v"), std::runtime_error) << f;
  }
#endif
  IxHash::Modify() = IxHash::NO_FILTER;
  EXPECT_EQ(*h.FETCH("v"), "<b>&");
}

}  // namespace
