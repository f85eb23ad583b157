// The small shared helpers: sets, two-part results, strict UTF-8, the byte mover.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "Quorix/Buffer.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/OrDie.hpp"
#include "Quorix/Set.hpp"
#include "Quorix/UTF8/Strict.hpp"

namespace {

using V = std::vector<std::string>;

TEST(Set, DifferenceAndIntersectionKeepOrderAndDuplicates) {
  // An element goes if it occurs in any of the lists to exclude: "a" is dropped at both positions
  // by the first, "c" by the second, so only "b" stays.
  EXPECT_EQ(Quorix::Set::difference({"a", "b", "a", "c"}, {{"a"}, {"x", "c"}}), V{"b"});
  EXPECT_EQ(Quorix::Set::difference({"b", "a", "b"}, {}), (V{"b", "a", "b"}));
  // The result is the first list filtered by membership in the second, so both copies of "a" stay
  // although the second list holds just one.
  EXPECT_EQ(Quorix::Set::intersection({"a", "b", "a"}, {"a"}), (V{"a", "a"}));
  EXPECT_EQ(Quorix::Set::intersection({"A", "a "}, {"a"}), V{}) << "exact text comparison";
}

TEST(OrDie, BetweenThrowingAndTwoPartResults) {
  // The callable throws instead of returning, so the result tests as false and its error holds the
  // message with "x" put in place of [_1].
  auto failed = Quorix::OrDie::convert_die_to_multi_return(
      []() -> int { throw Quorix::Exception::InvalidParameter("bad “[_1]”", {"x"}); });
  EXPECT_FALSE(failed);
  EXPECT_NE(failed.error.find("bad “x”"), std::string::npos);

  auto plain = Quorix::OrDie::convert_die_to_multi_return([] { throw std::runtime_error("plain"); });
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.error, "plain");

  // A callable that returns nothing has no value to hand over, so ok alone tells success from
  // failure.
  auto nothing = Quorix::OrDie::convert_die_to_multi_return([] {});
  EXPECT_TRUE(nothing.ok);

  EXPECT_EQ(Quorix::OrDie::multi_return([] { return Quorix::OrDie::MultiReturn<int>{true, 7, ""}; }), 7);
  try {
    Quorix::OrDie::multi_return([] { return Quorix::OrDie::MultiReturn<int>{false, 0, "it failed"}; });
    // Without this, a call that returned normally would skip the catch block and the test would
    // pass with nothing checked.
    FAIL();
  } catch (const Quorix::Exception& e) {
    EXPECT_EQ(e.to_string_no_id(), "it failed");
  }
}

TEST(UTF8Strict, AcceptsOnlyWellFormedText) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3\x28", false},          // broken sequence
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\xFF", false},
  };
  for (auto c : cases) {
    // A marker value set before each call, so the check at the end of the loop shows any change to
    // errno, whether decode returned or threw.
    errno = EDOM;
    if (c.valid) {
      EXPECT_EQ(Quorix::UTF8::Strict::decode(c.bytes), c.bytes);
    } else {
      try {
        Quorix::UTF8::Strict::decode(c.bytes);
        ADD_FAILURE() << "accepted malformed input";
      } catch (const std::runtime_error& e) {
        // For the broken C3 28 sequence the message has to show the offending byte in lowercase
        // hex, "c3".
        EXPECT_NE(std::string(e.what()).find("c3"), c.bytes == "\xC3\x28" ? std::string::npos : 1u);
      }
    }
    EXPECT_EQ(errno, EDOM);
  }
}

TEST(Buffer, MovesBytesAndRefusesBadRanges) {
  std::string src = "abcdef", dst = "0123456789";
  // Count 3 at offset 2: "abc" leaves the front of src and overwrites positions 2 to 4 of dst, and
  // the call returns the "234" that stood there. The length of dst does not change.
  EXPECT_EQ(Quorix::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(src, dst, 3, 2), "234");
  EXPECT_EQ(src, "def");
  EXPECT_EQ(dst, "01abc56789");
  EXPECT_EQ(Quorix::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(src, dst, 3), "01a");
  EXPECT_EQ(dst, "defbc56789");
  EXPECT_EQ(src, "");

  struct Case {
    // Each row breaks one bound. With offset 8 and count 3 the end would be 11 in a buffer of 10;
    // with SIZE_MAX and count 1 the sum wraps to 0, so a plain test of offset + count against the
    // length would let it through.
    std::size_t src_len, dst_len, count, offset;
  } bad[] = {
      {2, 10, 3, 0},             // more than the source holds
      {5, 10, 3, 11},            // offset past the end
      {5, 10, 3, 8},             // runs past the end
      {5, 10, 1, SIZE_MAX},      // offset that would wrap
  };
  for (const auto& c : bad) {
    std::string s(c.src_len, 's'), d(c.dst_len, 'd');
    EXPECT_THROW(Quorix::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(s, d, c.count, c.offset),
                 Quorix::Exception::InvalidParameter);
    // A refused move has to leave both buffers whole, so the ranges must be checked before the
    // first byte is moved. The uniform fill makes a stray byte or a changed length visible.
    EXPECT_EQ(s, std::string(c.src_len, 's'));
    EXPECT_EQ(d, std::string(c.dst_len, 'd'));
  }
}

}  // namespace
