/*
 * Checks how the API token validator accepts or rejects creation and update options, with the
 * clock pinned so that expiry results don't depend on when the tests run. The table tests feed
 * option sets through a helper that turns whatever is thrown into a string, then compare that
 * string with the expected role. Further tests look inside the exceptions, at message texts and
 * stored values, because a role alone doesn't show which option was refused or why.
 */
#include "Quorix/Security/Authn/APITokens/Validate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Quorix/Exception.hpp"
#include "Quorix/Security/Authn/APITokens/Validate/brelmont.hpp"

namespace {

using Quorix::Value;
using Quorix::Security::Authn::APITokens;
using V = APITokens::Validate;

// The expiry rows are written relative to this value, but one expected message spells out
// 1799999999, which is NOW - 1. Change both together.
constexpr std::int64_t NOW = 1'800'000'000;

const V& validator() { return V::for_service("brelmont"); }

// The role of what a check threw: "" when nothing was thrown.
std::string thrown(const std::function<void()>& check) {
  // Handlers are tried in order, so a Quorix::Exception yields its role and other standard
  // exceptions reach the second handler. The "plain: " prefix matches no expected role, so such an
  // exception fails its row and shows its text.
  try {
    check();
    return "";
  } catch (const Quorix::Exception& e) {
    return e.type();
  } catch (const std::exception& e) {
    return std::string("plain: ") + e.what();
  }
}

Value whitelist(std::size_t n, const std::string& prefix = "10.0.") {
  Value list = Value::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(prefix + std::to_string(i / 250) + "." + std::to_string(i % 250));
  return list;
}

class TokenValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    // clock() hands back something assignable, so the replacement outlasts this call and has to be
    // undone in TearDown.
    APITokens::clock() = [] { return NOW; };
  }
  void TearDown() override {
    // Installs a fresh reader of the system time instead of putting back a saved function. Without
    // it, the fixed time would stay in place after the test.
    APITokens::clock() = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  }
};

// Limits are tested on both sides: 50 and 51 characters, 100 and 101 addresses, an expiry of NOW
// (accepted) and NOW - 1 (refused). An expiry of 0 passes although it is below NOW, while -5
// doesn't.
TEST_F(TokenValidation, Creation) {
  struct Case {
    const char* what;
    Value options;
    std::string expected;  // exception role, "" for valid
  } cases[] = {
      {"plain name", {{"name", "backup"}}, ""},
      {"every permitted kind of character", {{"name", "aZ09_-"}}, ""},
      {"50 characters", {{"name", std::string(50, 'a')}}, ""},
      {"51 characters", {{"name", std::string(51, 'a')}}, "InvalidParameter"},
      {"empty name is missing, not invalid", {{"name", ""}}, "MissingParameters"},
      {"no name", {{"expires_at", 0}}, "MissingParameters"},
      {"null name", {{"name", nullptr}}, "MissingParameters"},
      {"space", {{"name", "a b"}}, "InvalidParameter"},
      {"dot", {{"name", "a.b"}}, "InvalidParameter"},
      {"slash", {{"name", "../x"}}, "InvalidParameter"},
      {"non-ASCII letter", {{"name", "caf\xc3\xa9"}}, "InvalidParameter"},
      {"trailing line feed", {{"name", "abc\n"}}, "InvalidParameter"},
      {"new_name is unknown to a creation", {{"name", "a"}, {"new_name", "b"}}, "InvalidParameters"},
      {"unknown part", {{"name", "a"}, {"colour", "red"}}, "InvalidParameters"},
      {"every known part",
       {{"name", "a"}, {"expires_at", NOW + 1}, {"whitelist_ips", {"10.0.0.1"}}, {"acls", {"x"}}},
       ""},
      {"expiry 0 is never", {{"name", "a"}, {"expires_at", 0}}, ""},
      {"expiry 0 as text", {{"name", "a"}, {"expires_at", "0"}}, ""},
      {"expiry now", {{"name", "a"}, {"expires_at", NOW}}, ""},
      {"expiry one second ago", {{"name", "a"}, {"expires_at", NOW - 1}}, "InvalidParameter"},
      {"expiry empty", {{"name", "a"}, {"expires_at", ""}}, ""},
      {"expiry null skips the rule", {{"name", "a"}, {"expires_at", nullptr}}, ""},
      {"expiry not a number", {{"name", "a"}, {"expires_at", "tomorrow"}}, "InvalidParameter"},
      {"expiry negative", {{"name", "a"}, {"expires_at", -5}}, "InvalidParameter"},
      {"expiry beyond the calendar", {{"name", "a"}, {"expires_at", "67767976233522000"}}, "InvalidParameter"},
      {"bad name and bad expiry: the expiry is reported",
       {{"name", "a b"}, {"expires_at", NOW - 1}},
       "InvalidParameter"},
      {"100 addresses", {{"name", "a"}, {"whitelist_ips", whitelist(100)}}, ""},
      {"101 addresses", {{"name", "a"}, {"whitelist_ips", whitelist(101)}}, "InvalidParameter"},
      {"networks of both families", {{"name", "a"}, {"whitelist_ips", {"10.0.0.0/8", "2001:db8::/32", "::1"}}}, ""},
      {"empty entry", {{"name", "a"}, {"whitelist_ips", {""}}}, ""},
      {"octet too large", {{"name", "a"}, {"whitelist_ips", {"10.0.0.1", "10.0.0.256"}}}, "InvalidParameter"},
      {"a prefix is no address", {{"name", "a"}, {"whitelist_ips", {"10.0."}}}, "InvalidParameter"},
      {"prefix length too long", {{"name", "a"}, {"whitelist_ips", {"10.0.0.0/33"}}}, "InvalidParameter"},
      {"host name", {{"name", "a"}, {"whitelist_ips", {"example.com"}}}, "InvalidParameter"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the label tells which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(thrown([&] { validator().validate_creation(c.options); }), c.expected) << c.what;
}

// An update needs the name plus at least one change. A null whitelist counts as a change, which is
// how the list gets cleared, whereas the name alone ends in the general "Exception" role.
TEST_F(TokenValidation, Update) {
  struct Case {
    const char* what;
    Value options;
    std::string expected;
  } cases[] = {
      {"rename", {{"name", "a"}, {"new_name", "b"}}, ""},
      {"bad new name", {{"name", "a"}, {"new_name", "b c"}}, "InvalidParameter"},
      {"only the name changes nothing", {{"name", "a"}}, "Exception"},
      {"clearing the whitelist", {{"name", "a"}, {"whitelist_ips", nullptr}}, ""},
      {"no name", {{"new_name", "b"}}, "MissingParameters"},
      {"unknown part", {{"name", "a"}, {"token", "x"}}, "InvalidParameters"},
  };
  for (const auto& c : cases) EXPECT_EQ(thrown([&] { validator().validate_update(c.options); }), c.expected) << c.what;
}

TEST_F(TokenValidation, MessagesNameWhatIsWrong) {
  try {
    validator().validate_creation({{"name", "a"}, {"colour", "red"}, {"size", 1}});
    // FAIL() returns from the test, so the blocks below don't run if nothing was thrown here.
    FAIL();
  } catch (const Quorix::Exception& e) {
    EXPECT_TRUE(e.is_raw());
    // Unknown parts are reported together, joined by a comma without a space.
    EXPECT_NE(e.to_string_no_id().find("colour,size"), std::string::npos) << e.to_string_no_id();
  }
  try {
    validator().validate_creation({{"expires_at", 1}});
    FAIL();
  } catch (const Quorix::Exception& e) {
    // The expiry of 1 lies far before NOW, yet the missing name is what must be reported, so
    // presence is checked ahead of the expiry.
    EXPECT_EQ(e.get("names"), Value({"name"}));
  }
  try {
    // The count is reported before any entry is looked at.
    validator().validate_creation({{"name", "a"}, {"whitelist_ips", Value(std::vector<std::string>(101, "bad"))}});
    FAIL();
  } catch (const Quorix::Exception& e) {
    EXPECT_NE(e.to_string_no_id().find("101"), std::string::npos) << e.to_string_no_id();
  }
  try {
    validator().validate_creation({{"name", "a b"}});
    FAIL();
  } catch (const Quorix::Exception& e) {
    const std::string text = e.to_string_no_id();
    EXPECT_NE(text.find("“a b”"), std::string::npos) << text;
    // 50 is the length limit, which the message must state even though "a b" fails on its space.
    EXPECT_NE(text.find("50"), std::string::npos) << text;
  }
}

// The English text (what()) is formatted as the locale handle formats it, also in a process
// that never made a handle itself: no bracket notation shows through.
TEST_F(TokenValidation, EnglishTextsAreFormatted) {
  const struct {
    const char* what;
    Value options;
    std::string text;
  } cases[] = {
      {"address",
       {{"name", "a"}, {"whitelist_ips", {"10."}}},
       "The value “10.” is not a valid IP address or CIDR range. Give IPv4 or IPv6 addresses, or ranges such as "
       "“192.0.2.0/24”."},
      {"name",
       {{"name", "a b"}},
       "The name “a b” is not valid. An API token name must contain between 1 and 50 characters, and it may only "
       "contain the following 64 characters: a-z, A-Z, 0-9, _, and -. Choose another name and try again."},
      {"missing", {{"expires_at", 0}}, "Provide the “name” parameter."},
      {"count",
       {{"name", "a"}, {"whitelist_ips", whitelist(101)}},
       "An API token may allow at most 100 addresses or ranges; you gave 101."},
      {"expiry", {{"name", "a"}, {"expires_at", NOW - 1}}, "The expiration time “1799999999” is in the past."},
  };
  for (const auto& c : cases) {
    try {
      validator().validate_creation(c.options);
      // Unlike FAIL(), this doesn't leave the test, so the remaining rows still run.
      ADD_FAILURE() << c.what << ": nothing thrown";
    } catch (const Quorix::Exception& e) {
      // Whole texts are compared, so any change of wording, quotes or number format shows up. The
      // 64 characters in the name message are 26 + 26 + 10 + 2.
      EXPECT_EQ(std::string(e.what()), c.text) << c.what;
      EXPECT_EQ(e.to_en_string_no_id(), c.text) << c.what;
    }
  }
}

TEST_F(TokenValidation, PartsAndServices) {
  // Vector equality makes the order of the parts matter too.
  EXPECT_EQ(validator().NON_NAME_TOKEN_PARTS(), (std::vector<std::string>{"expires_at", "whitelist_ips", "acls"}));
  EXPECT_EQ(V::MODULE_PREFIX.size(), 46u);
  EXPECT_EQ(V::NAME_ALLOWED_CHARS_().size(), 5u);
  // An unknown service must fail at the lookup itself, before any validator is returned.
  EXPECT_THROW(V::for_service("nosuchservice"), Quorix::Exception::ModuleLoadFailure);
}

}  // namespace
