/*
 * Checks that lists of constant names are combined into one number with the values Linux uses, and
 * that an unknown name is reported.
 */
#include "Quorix/Fcntl.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Quorix/Fcntl/Constants.hpp"

namespace {

TEST(Fcntl, OrFlagsCombinesNamedConstants) {
  // On Linux this is 1 + 64 + 128 = 193.
  EXPECT_EQ(Quorix::Fcntl::or_flags({"O_WRONLY", "O_CREAT", "O_EXCL"}), 193);
  // Cached results must not mix up lists that share names.
  EXPECT_EQ(Quorix::Fcntl::or_flags({"O_WRONLY", "O_CREAT"}), 65);
  EXPECT_EQ(Quorix::Fcntl::or_flags({"O_WRONLY", "O_CREAT", "O_EXCL"}), 193);
  EXPECT_EQ(Quorix::Fcntl::or_flags({"LOCK_EX", "LOCK_NB"}), 6);
}

TEST(Fcntl, UnknownNameThrowsNamingIt) {
  try {
    Quorix::Fcntl::or_flags({"O_WRONLY", "O_BOGUS"});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("O_BOGUS"), std::string::npos);
  }
  // A plain lookup gives an empty result for an unknown name, where or_flags throws.
  EXPECT_FALSE(Quorix::Fcntl::Constants::lookup("O_BOGUS"));
  EXPECT_EQ(Quorix::Fcntl::Constants::lookup("S_IFDIR"), 16384);
}

}  // namespace
