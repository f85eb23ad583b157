/*
 * Checks system calls made by name: the table lookup, a call that fills a buffer, and the two
 * kinds of failure. An unknown name throws a plain runtime_error, while a failed call throws an
 * exception carrying its details.
 */
#include "Quorix/Syscall.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "Quorix/Exception.hpp"

namespace {

TEST(Syscall, CallsByNameFromTheTable) {
  EXPECT_EQ(std::size(Quorix::Syscall::NAME_TO_NUMBER), 19u);
#if defined(__x86_64__)
  EXPECT_EQ(Quorix::Syscall::name_to_number("getrandom"), 318);
  EXPECT_EQ(Quorix::Syscall::name_to_number("inotify_init1"), 294);
#endif
  // The buffer gets its full size beforehand, since the call writes into it and does not grow it.
  std::string buf(32, '\0');
  EXPECT_EQ(Quorix::Syscall::syscall("getrandom", buf, buf.size(), 0), 32);
  EXPECT_EQ(buf.size(), 32u);
  EXPECT_NE(buf, std::string(32, '\0'));
}

TEST(Syscall, UnknownNameThrowsBeforeAnyCall) {
  // A marker to show that the throwing lookups leave errno alone.
  errno = ERANGE;
  EXPECT_THROW(Quorix::Syscall::syscall("unlink", "/etc/passwd"), std::runtime_error);
  EXPECT_THROW(Quorix::Syscall::name_to_number(""), std::runtime_error);
  EXPECT_EQ(errno, ERANGE);
}

TEST(Syscall, FailureCarriesNameErrorAndArguments) {
  errno = ERANGE;
  try {
    // Descriptor -1 is never open, so this reliably fails with EBADF.
    Quorix::Syscall::syscall("fcntl", -1, 1 /* F_GETFD */);
    FAIL();
  } catch (const Quorix::Exception::SystemCall& e) {
    EXPECT_EQ(e.get("name"), "fcntl");
    EXPECT_EQ(e.get("errno"), EBADF);
    EXPECT_EQ(e.get("error"), "Bad file descriptor");
    EXPECT_EQ(e.get("arguments"), (Quorix::Value{-1, 1}));
  }
  EXPECT_EQ(errno, ERANGE) << "the caller's errno survives";
}

}  // namespace
