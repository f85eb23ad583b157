// Quorix::Local: a value for the life of a scope, the old one back however the scope ends.
#include "Quorix/Local.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

TEST(Local, PutsTheOldValueBackOnEveryExit) {
  std::string setting = "outer";
  {
    Quorix::Local<std::string> a(setting, "first");
    EXPECT_EQ(setting, "first");
    {
      Quorix::Local<std::string> b(setting, "second");
      EXPECT_EQ(setting, "second");
    }
    EXPECT_EQ(setting, "first") << "nested guards unwind in order";
  }
  EXPECT_EQ(setting, "outer");

  std::optional<bool> flag;  // unset is a value of its own, and comes back as unset
  EXPECT_THROW(
      {
        Quorix::Local<std::optional<bool>> off(flag, false);
        EXPECT_EQ(flag, false);
        throw std::runtime_error("leaves the scope");
      },
      std::runtime_error);
  EXPECT_FALSE(flag.has_value());
}

}  // namespace
