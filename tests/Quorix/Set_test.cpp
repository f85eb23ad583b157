// Quorix::Set: difference and intersection of lists of texts.
#include "Quorix/Set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;

TEST(Set, DifferenceAndIntersectionKeepOrderAndDuplicates) {
  // The first list removes both a's and the second removes c, which leaves b.
  EXPECT_EQ(Quorix::Set::difference({"a", "b", "a", "c"}, {{"a"}, {"x", "c"}}), V{"b"});
  EXPECT_EQ(Quorix::Set::difference({"b", "a", "b"}, {}), (V{"b", "a", "b"}));
  // Both a's stay: repeats in the first list are kept although the second names a once.
  EXPECT_EQ(Quorix::Set::intersection({"a", "b", "a"}, {"a"}), (V{"a", "a"}));
  EXPECT_EQ(Quorix::Set::intersection({"A", "a "}, {"a"}), V{}) << "exact text comparison";
}

}  // namespace
