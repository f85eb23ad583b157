/*
 * Checks how the current program name is set and how the other names and the three product tests
 * follow from it. The name is state shared by the whole process: set_appname, and appname with an
 * argument, replace it, and the getters without an argument read it back. The start value can
 * therefore be seen only before anything in the process has set a name.
 */
#include "Quorix/App.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace App = Quorix::App;

TEST(App, NamesAndTheirApplications) {
  EXPECT_EQ(App::appname(), "quorix") << "the start value";
  EXPECT_TRUE(App::is_quorix());
  struct Case {
    const char* name;
    const char* canonical;
    const char* normalized;
    const char* display;
    bool quorix, webmail, bmt;
  } cases[] = {
      {"quorix", "quorixd", "quorix", "Quorix", true, false, false},
      {"quorixd", "quorixd", "quorix", "Quorix", true, false, false},
      {"webmail", "webmaild", "webmail", "Webmail", false, true, false},
      {"webmaild", "webmaild", "webmail", "Webmail", false, true, false},
      {"brelmont", "brelmontd", "brelmont", "BMT", false, false, true},
      {"bmt", "brelmontd", "brelmont", "BMT", false, false, true},
      {"brelmontd", "brelmontd", "brelmont", "BMT", false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(App::get_canonical_appname(c.name), c.canonical);
    EXPECT_EQ(App::set_appname(c.name), c.canonical);
    EXPECT_EQ(App::appname(), c.canonical);
    EXPECT_EQ(App::get_normalized_name(), c.normalized);
    EXPECT_EQ(App::get_context_display_name(), c.display);
    EXPECT_EQ(App::is_quorix(), c.quorix) << c.name;
    EXPECT_EQ(App::is_webmail(), c.webmail) << c.name;
    EXPECT_EQ(App::is_bmt(), c.bmt) << c.name;
  }
  App::appname("brelmont");  // the entry point stores its name as it stands
  EXPECT_EQ(App::appname(), "brelmont");
  // The product test accepts the short form too, although set_appname would have stored brelmontd.
  EXPECT_TRUE(App::is_bmt());
}

TEST(App, UnknownNames) {
  EXPECT_EQ(App::get_canonical_appname("other"), "other");
  EXPECT_EQ(App::get_canonical_appname(""), "");
  EXPECT_EQ(App::set_appname("other"), "other");
  // For an unknown name the normalized name throws, while the display name falls back to Quorix
  // even though is_quorix is false.
  EXPECT_THROW(App::get_normalized_name(), std::runtime_error);
  EXPECT_EQ(App::get_context_display_name(), "Quorix");
  EXPECT_FALSE(App::is_quorix() || App::is_webmail() || App::is_bmt());
}

}  // namespace
