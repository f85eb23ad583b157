// Quorix::OrDie: between throwing calls and two-part results.
#include "Quorix/OrDie.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Quorix/Exception.hpp"

namespace {

TEST(OrDie, BetweenThrowingAndTwoPartResults) {
  // The explicit int gives the result a value type; a lambda that only throws would deduce void.
  auto failed = Quorix::OrDie::convert_die_to_multi_return(
      []() -> int { throw Quorix::Exception::InvalidParameter("bad “[_1]”", {"x"}); });
  EXPECT_FALSE(failed);
  // The placeholder [_1] has been filled with "x" by the time the text is stored.
  EXPECT_NE(failed.error.find("bad “x”"), std::string::npos);

  auto plain = Quorix::OrDie::convert_die_to_multi_return([] { throw std::runtime_error("plain"); });
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.error, "plain");

  auto nothing = Quorix::OrDie::convert_die_to_multi_return([] {});
  EXPECT_TRUE(nothing.ok);

  EXPECT_EQ(Quorix::OrDie::multi_return([] { return Quorix::OrDie::MultiReturn<int>{true, 7, ""}; }), 7);
  try {
    // The way back: a false result is thrown as a Quorix::Exception carrying its error text, and
    // the value 0 is dropped.
    Quorix::OrDie::multi_return([] { return Quorix::OrDie::MultiReturn<int>{false, 0, "it failed"}; });
    FAIL();
  } catch (const Quorix::Exception& e) {
    EXPECT_EQ(e.to_string_no_id(), "it failed");
  }
}

}  // namespace
