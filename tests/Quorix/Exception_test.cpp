/*
 * Checks the exception tree: how a phrase and its arguments become the message, how a class is
 * chosen by its role name, and what the stack trace shows. Texts are built when they are asked
 * for, not when the object is made, so the process-wide formatter and localisation switch also
 * affect existing exceptions. Tests that change such shared settings restore them at the end.
 */
#include "Quorix/Exception.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using Quorix::Exception;
using Quorix::Value;

TEST(Exception, TextsOfTreeObjectsAndPlainErrors) {
  // The second argument fills the placeholders of the phrase, and the third is metadata for get().
  // Neither is derived from the other, which is why "jwt" is given twice.
  Exception::InvalidParameter e("The “[_1]” parameter is invalid.", {"jwt"}, {{"name", "jwt"}});
  EXPECT_EQ(e.to_string_no_id(), "The “jwt” parameter is invalid.");
  EXPECT_EQ(e.to_string(), "(XID " + e.id() + ") The “jwt” parameter is invalid.");
  EXPECT_EQ(Exception::get_string(e), e.to_string());
  EXPECT_EQ(Exception::get_string_no_id(e), e.to_string_no_id());
  EXPECT_EQ(e.get("name"), "jwt");
  EXPECT_TRUE(e.get("absent").is_null());
  // For an exception from outside the tree, both functions return what() unchanged: no XID, and
  // "[_1]" is not treated as a placeholder.
  std::runtime_error plain("plain text [_1]");
  EXPECT_EQ(Exception::get_string(plain), "plain text [_1]");
  EXPECT_EQ(Exception::get_string_no_id(plain), "plain text [_1]");
  // A raw text is never run through the phrase format, so its "[_1]" and "~" stay literal.
  auto raw = Exception::create_raw<Exception::SystemCall>("open([_1]) failed ~", {{"errno", 2}});
  EXPECT_EQ(raw.to_string_no_id(), "open([_1]) failed ~");
  EXPECT_EQ(raw.get("errno"), 2);
}

// Negative indexes count from the end, so "[_-1]" with a, b gives b. An index past the list gives
// empty text, and "~" makes the next bracket or tilde literal. Of a quant group only the number
// remains, without its noun.
TEST(Exception, BasicFormat) {
  struct Case {
    const char* phrase;
    std::vector<Value> args;
    const char* out;
  } cases[] = {
      {"[_1] and [_2]", {"a", 2}, "a and 2"}, {"last: [_-1]", {"a", "b"}, "last: b"},
      {"missing [_3].", {"a"}, "missing ."},  {"~[not a group~] ~~", {}, "[not a group] ~"},
      {"[quant,_1,file,files]", {3}, "3"},    {"[output,strong,text]", {}, "output"},
  };
  for (const auto& c : cases) EXPECT_EQ(Exception::basic_format(c.phrase, c.args), c.out) << c.phrase;
}

TEST(Exception, CreateByRoleName) {
  const char* roles[] = {"Exception",
                         "Network",
                         "HTTP",
                         "InvalidParameter",
                         "InvalidParameters",
                         "MissingParameter",
                         "MissingParameters",
                         "Empty",
                         "EntryAlreadyExists",
                         "DirectoryCreation",
                         "TempFile",
                         "SystemCall",
                         "Time",
                         "ModuleLoadFailure",
                         "PlainText",
                         "JSONParseError",
                         "IO",
                         "Timeout",
                         "InvalidUsername",
                         "RecordNotFound",
                         "AccessDenied",
                         "Collection"};
  for (const char* role : roles) {
    try {
      // create returns an exception pointer, so it has to be rethrown before the object can be
      // caught and examined.
      std::rethrow_exception(Exception::create(role, "Failure of [_1].", {role}));
    } catch (const Exception& e) {
      EXPECT_STREQ(e.type(), role);
      EXPECT_EQ(e.to_string_no_id(), std::string("Failure of ") + role + ".");
    }
  }
  try {
    // Without a phrase, the class builds its own message from the metadata. Empty, given no
    // metadata, falls back to a general sentence naming its type.
    std::rethrow_exception(Exception::create_with_metadata("MissingParameter", Value{{"name", "jwt"}}));
  } catch (const Exception::MissingParameter& e) {
    EXPECT_EQ(e.to_string_no_id(), "The “jwt” parameter is missing.");
    EXPECT_EQ(e.get("name"), "jwt");
  }
  try {
    std::rethrow_exception(Exception::create_with_metadata("Empty", Value::object()));
  } catch (const Exception::Empty& e) {
    EXPECT_EQ(e.to_string_no_id(), "An error of the type “Empty” occurred.");
  }
  // An unknown role makes create itself throw; no pointer comes back.
  EXPECT_THROW(Exception::create("NoSuchRole", "x"), std::invalid_argument);
}

// Must not be inlined: the trace test looks for this function's name, which needs a stack frame of
// its own.
[[gnu::noinline]] Exception made_here() { return Exception("Made in a known place."); }

TEST(Exception, LongmessShowsWhereItWasMadeUnlessSuppressed) {
  Exception e = made_here();
  std::string trace = e.longmess();
  // rfind with position 0 can only match at the start, so this tests that the trace begins with
  // the message and then an indented line.
  EXPECT_EQ(trace.rfind(e.to_string() + "\n\t", 0), 0u) << trace;
  EXPECT_NE(trace.find("made_here"), std::string::npos) << trace;
  {
    // Suppression lasts as long as this guard lives. The check after the block shows that traces
    // come back once it is destroyed.
    auto guard = Exception::get_stack_trace_suppressor();
    Exception quiet = made_here();
    EXPECT_EQ(quiet.longmess(), quiet.to_string() + "\n");
  }
  EXPECT_NE(made_here().longmess().find("made_here"), std::string::npos);
}

// Once the locale layer has turned localised texts off, _reset_locale turns them on again.
TEST(Exception, ResetLocaleLocalisesTextsAgain) {
  Exception::set_phrase_formatter(
      [](const std::string& phrase, const std::vector<Value>&, Exception::TextForm) { return "localised: " + phrase; });
  const Exception e("Something failed.");
  EXPECT_EQ(e.to_string_no_id(), "localised: Something failed.");
  Exception::LOCALIZE_STRINGS = false;
  // The same object now gives another text, since the switch is read on each call.
  EXPECT_EQ(e.to_string_no_id(), "Something failed.");
  Exception::_reset_locale();
  EXPECT_TRUE(Exception::LOCALIZE_STRINGS);
  EXPECT_EQ(e.to_string_no_id(), "localised: Something failed.");
  // An empty function removes the formatter, so later tests see plain phrases again.
  Exception::set_phrase_formatter({});
}

TEST(Exception, HttpAccessorsReadTheMetadata) {
  Exception::HTTP e("HTTP [_1]", {404}, {{"status", 404}, {"reason", "Not Found"}, {"content", "gone"}});
  EXPECT_EQ(e.status(), 404);
  EXPECT_EQ(e.reason(), "Not Found");
  EXPECT_EQ(e.content(), "gone");
  // A status stored as text must still compare equal to the number 503.
  Exception::HTTP text_status("x", {}, {{"status", "503"}});
  EXPECT_EQ(text_status.status(), 503);
}

}  // namespace
