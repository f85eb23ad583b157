// Localisable strings: construction, formatting with and without a locale handle, and the JSON
// freeze and thaw.
#include "Quorix/LocaleString.hpp"

#include <gtest/gtest.h>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"

using Quorix::LocaleString;
using Quorix::Value;
using Quorix::CPAN::Locale::Maketext;

namespace {

TEST(LocaleString, NeedsANonEmptyPhrase) {
  // Only the empty phrase is refused: "0" is text like any other, so the check must stay on
  // emptiness and not on truth.
  EXPECT_NO_THROW(LocaleString("0"));
  EXPECT_THROW(LocaleString(""), std::runtime_error);
  LocaleString s("X [_1] of [_2]", {5, "y"});
  EXPECT_EQ(s.to_list(), (std::vector<Value>{"X [_1] of [_2]", 5, "y"}));
  // The new arguments replace the old ones and are not appended: {5, "y"} becomes {6}, while the
  // phrase and the class carry over.
  auto c = s.clone_with_args({6});
  EXPECT_EQ(c->class_name(), LocaleString::CLASS);
  EXPECT_EQ(c->phrase(), "X [_1] of [_2]");
  EXPECT_EQ(c->args(), std::vector<Value>{6});
}

// A raw string is shown as it is, freezes under its own class and stays raw when cloned or
// thawed by its class.
TEST(LocaleString, RawStringsKeepTheirText) {
  const LocaleString::Raw raw("Tools [beta] ~ [_1]");
  // The calls below go through the base type, so the raw behaviour has to come from the object
  // itself and survive a clone made without knowing its class.
  const LocaleString& as_base = raw;
  EXPECT_EQ(as_base.to_string(), "Tools [beta] ~ [_1]");
  EXPECT_EQ(as_base.to_en_string(), "Tools [beta] ~ [_1]");
  EXPECT_EQ(Value(as_base), Value("Tools [beta] ~ [_1]"));

  auto clone = as_base.clone_with_args({7});
  EXPECT_EQ(clone->class_name(), LocaleString::Raw::CLASS);
  EXPECT_EQ(clone->to_string(), "Tools [beta] ~ [_1]");
  EXPECT_EQ(clone->args(), std::vector<Value>{7});

  Value frozen;
  {
    // The mode ends with the guard, so the conversion has to happen inside this block; frozen is
    // declared outside to outlive it.
    auto guard = LocaleString::set_json_to_freeze();
    frozen = *clone;
  }
  EXPECT_EQ(frozen, (Value{"Quorix::LocaleString::Raw", "Tools [beta] ~ [_1]", 7}));
  EXPECT_TRUE(LocaleString::Raw::is_frozen(frozen));
  EXPECT_FALSE(LocaleString::Raw::is_frozen(Value{"Quorix::LocaleString", "p"}));
  LocaleString::Raw back = LocaleString::Raw::thaw(frozen);
  EXPECT_EQ(back.class_name(), LocaleString::Raw::CLASS);
  EXPECT_EQ(back.to_string(), "Tools [beta] ~ [_1]");
  // The calling class decides, not the name in the frozen form.
  EXPECT_EQ(LocaleString::thaw(frozen).class_name(), LocaleString::CLASS);
  EXPECT_EQ(LocaleString::Raw::thaw(Value{"Quorix::LocaleString", "p"}).class_name(), LocaleString::Raw::CLASS);
}

TEST(LocaleString, FreezeAndThaw) {
  LocaleString s("X [_1]", {"5"});
  const std::string shown = s.to_string();
  EXPECT_EQ(Value(s), Value(shown));
  Value frozen;
  {
    auto guard = LocaleString::set_json_to_freeze();
    frozen = s;
    EXPECT_EQ(frozen, (Value{"Quorix::LocaleString", "X [_1]", "5"}));
    // Nested in other data, too.
    Value doc = {{"message", s}};
    EXPECT_EQ(doc["message"], frozen);
  }
  EXPECT_FALSE(LocaleString::json_is_frozen());
  EXPECT_EQ(Value(s), Value(shown));
  LocaleString back = LocaleString::thaw(frozen);
  EXPECT_EQ(back.to_string(), shown);
  EXPECT_EQ(back.args(), s.args());
  // Thawing needs an array with a class name and a phrase: a plain string and an array holding the
  // class name alone both throw.
  EXPECT_THROW(LocaleString::thaw(Value("X [_1]")), std::runtime_error);
  EXPECT_THROW(LocaleString::thaw(Value::array({"Quorix::LocaleString"})), std::runtime_error);
}

// The mode is a switch and not a count: the end of the inner guard turns it off although the first
// guard is still alive. Code that nests guards cannot rely on the outer one to keep freezing.
TEST(LocaleString, EitherGuardEndsTheFrozenMode) {
  auto first = LocaleString::set_json_to_freeze();
  { auto second = LocaleString::set_json_to_freeze(); }
  EXPECT_FALSE(LocaleString::json_is_frozen());
}

// A form counts as frozen for the class asked about when it names that class or one derived from
// it: a Raw form passes for the base, a base form fails for Raw. Arguments after the phrase are
// optional.
TEST(LocaleString, IsFrozen) {
  struct Case {
    Value value;
    std::string_view cls;
    bool frozen;
  } cases[] = {
      {Value::array({"Quorix::LocaleString", "p"}), LocaleString::CLASS, true},
      {Value::array({"Quorix::LocaleString", "p", 1, 2}), LocaleString::CLASS, true},
      {Value::array({"Quorix::LocaleString"}), LocaleString::CLASS, false},
      {Value::array({"Quorix::LocaleString::Raw", "p"}), LocaleString::CLASS, true},
      {Value::array({"Quorix::LocaleString", "p"}), "Quorix::LocaleString::Raw", false},
      {Value::array({"Other::Class", "p"}), LocaleString::CLASS, false},
      {Value("Quorix::LocaleString"), LocaleString::CLASS, false},
      {Value::object(), LocaleString::CLASS, false},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleString::is_frozen(c.value, c.cls), c.frozen) << c.value << " " << c.cls;
}

TEST(LocaleString, WithoutAHandleTheArgumentsAreStillFilledIn) {
  // The tilde escapes a bracket, so ~[ok~] comes out as [ok], while [_1] and [_2] become 3 and 5.
  EXPECT_EQ(LocaleString::Quorix_Locale_unavailable_{}.makevar("Copied [_1] of [_2] ~[ok~].", {3, 5}),
            "Copied 3 of 5 [ok].");
}

TEST(LocaleString, TheProcessHandleIsMadeOnceAndKept) {
  LocaleString s("You have [quant,_1,file,files].", {3});
  EXPECT_EQ(s.to_string(), "You have 3 files.");
  auto h = LocaleString::_locale();
  ASSERT_TRUE(h);
  EXPECT_EQ(LocaleString::_locale(), h);
  EXPECT_EQ(s.to_en_string(), "You have 3 files.");
}

}  // namespace
