// Lists, joins and conditions of the handle base: the list wording of eight languages against
// Babel's, flattening, the quoted forms, and the choice methods with their argument expansion.
#include <gtest/gtest.h>

#include "Quorix/CPAN/Locales.hpp"
#include "support/BabelOracle.hpp"
#include "support/LocaleHandles.hpp"

namespace {

using Quorix::Value;
using quorix_test::handle;
using quorix_test::test_tags;

// Compares the list wording of the handles with answers fetched from Babel in one batch, and
// checks flattening, quoting, joining and the choice methods against fixed texts. The batch is
// built and read back by loops of the same shape, so answers are matched by position alone and
// both loops must keep the same order. Quoting depends on a mode kept in the handle's locale
// object, which a test that changes it has to put back. The sample words run out after five, so no
// list may be longer.
std::vector<Value> items(std::size_t n) {
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  return std::vector<Value>(words, words + n);
}

// The quotation marks of each language (CLDR delimiters), put around every item.
const std::map<std::string, std::pair<std::string, std::string>> kQuotes = {
    {"en", {"“", "”"}}, {"de", {"„", "“"}},   {"fr", {"«", "»"}}, {"ar", {"”", "“"}},
    {"hi", {"“", "”"}}, {"ja", {"「", "」"}}, {"ru", {"«", "»"}}, {"pt_br", {"“", "”"}},
};

TEST(ListMethods, AndOrAndQuotedAgreeWithBabelInEveryLanguage) {
  std::vector<Value> requests;
  for (const auto& tag : test_tags())
    for (std::size_t n = 1; n <= 5; ++n)
      for (const char* style : {"standard", "or"}) {
        // Each length yields four requests: plain and quoted for "standard", then plain and quoted
        // for "or". For the first tag and n = 2 these are answers 4 to 7, in the order in which
        // the four list methods are called below.
        std::vector<Value> plain = items(n), quoted;
        // The marks are added before Babel joins the items, so Babel supplies only the wording
        // between them. A new test tag needs a row in kQuotes, or at() throws.
        for (const Value& v : plain)
          quoted.push_back(kQuotes.at(tag).first + v.get<std::string>() + kQuotes.at(tag).second);
        requests.push_back({{"kind", "list"}, {"locale", tag}, {"items", plain}, {"style", style}});
        requests.push_back({{"kind", "list"}, {"locale", tag}, {"items", quoted}, {"style", style}});
      }
  auto answers = quorix_test::babel(requests);
  std::size_t i = 0;
  for (const auto& tag : test_tags()) {
    auto& h = handle(tag);
    for (std::size_t n = 1; n <= 5; ++n) {
      auto list = items(n);
      EXPECT_EQ(Value(h.list_and(list)), answers[i++]) << tag << " " << n;
      EXPECT_EQ(Value(h.list_and_quoted(list)), answers[i++]) << tag << " " << n;
      EXPECT_EQ(Value(h.list_or(list)), answers[i++]) << tag << " " << n;
      EXPECT_EQ(Value(h.list_or_quoted(list)), answers[i++]) << tag << " " << n;
    }
    // The empty list is checked directly, as the requests start at one item.
    EXPECT_EQ(h.list_and({}), "") << tag;
  }
}

TEST(ListMethods, ListsAreFlattenedOneLevel) {
  auto& en = handle("en");
  std::vector<Value> args{Value::array({"a", "b"}), "c", "d"};
  // Three arguments become four items, because the array is opened up.
  EXPECT_EQ(en.list_and(args), "a, b, c, and d");
  EXPECT_EQ(en.maketext("[list_and,_1,_2,_3]", args), "a, b, c, and d");
  EXPECT_EQ(en.maketext("[list_or,_*]", args), "a, b, c, or d");
  // A list inside a list stays one item.
  std::vector<Value> nested{Value::array({"a", Value::array({"x", "y"})}), "c"};
  // Only the outer array is opened; the inner one appears as its JSON text.
  EXPECT_EQ(en.list_and(nested), "a, [\"x\",\"y\"], and c");
  // Items that look like argument references stay as they are.
  EXPECT_EQ(en.maketext("[list_and,_1]", std::vector<Value>{Value::array({"_1", "file_2"})}), "_1 and file_2");
}

TEST(ListMethods, TheQuoteModeHoldsOnlyForTheQuotedCall) {
  auto& de = handle("de");
  // A reference, so the writes below change the handle's own locale object.
  auto& misc = de.main_locales_obj().misc;
  const std::vector<Value> two{"x", "y"};
  EXPECT_EQ(de.maketext("[list_and_quoted,_1,_2]", two), "„x“ und „y“");
  EXPECT_EQ(de.maketext("[list_and,_1,_2]", two), "x und y");
  EXPECT_EQ(misc["list_quote_mode"], "none");
  // A mode the caller set, or its absence, comes back the same.
  misc.erase("list_quote_mode");
  EXPECT_EQ(de.list_or_quoted(two), "„x“ oder „y“");
  // The quoted call must remove the key again if it was not there before, not leave a default
  // behind.
  EXPECT_FALSE(misc.contains("list_quote_mode"));
  misc["list_quote_mode"] = "all";
  // Each item gets one pair of marks even when the mode already asks for quotes.
  EXPECT_EQ(de.list_and_quoted(two), "„x“ und „y“");
  EXPECT_EQ(misc["list_quote_mode"], "all");
  // Restores the value seen at the start; with "all" left in place, later lists from this handle
  // could come out quoted.
  misc["list_quote_mode"] = "none";
}

TEST(Join, SeparatorAndItems) {
  using U = Quorix::CPAN::Locale::Maketext::Utils;
  struct Case {
    // The first element is the separator and the rest are items. Arrays among them are opened, and
    // an absent value adds nothing: an empty separator with "a", 2 and null gives "a2".
    std::vector<Value> params;
    const char* expected;
  } cases[] = {
      {{", "}, ""},
      {{}, ""},
      {{"-", "one"}, "one"},
      {{"/", Value::array({"a", "b", "c"}), "d"}, "a/b/c/d"},
      {{"", "a", 2, Value()}, "a2"},
  };
  for (const auto& c : cases) EXPECT_EQ(U::join(c.params), c.expected);
  // The tilde escapes the comma, which would otherwise end the argument.
  EXPECT_EQ(handle("en").maketext("[join,~,,_*]", std::vector<Value>{"a", "b"}), "a,b");
}

TEST(Conditions, BooleanAndIsDefined) {
  auto& en = handle("en");
  // For boolean the texts are for true, false and absent; an absent value takes the false text if
  // there is no third one. For is_defined the optional third text is for values that are present
  // but false, such as 0 or "".
  struct Case {
    const char* phrase;
    std::vector<Value> args;
    const char* expected;
  } cases[] = {
      {"[boolean,_1,yes,no]", {1}, "yes"},
      {"[boolean,_1,yes,no]", {0}, "no"},
      {"[boolean,_1,yes,no]", {"0"}, "no"},
      {"[boolean,_1,yes,no,unknown]", {0}, "no"},
      {"[boolean,_1,yes,no,unknown]", {Value()}, "unknown"},
      {"[boolean,_1,yes,no]", {Value()}, "no"},
      {"[boolean,_1,yes,no,unknown]", {}, "unknown"},  // an argument not passed is absent
      {"[boolean,_1,yes]", {0}, ""},
      {"[boolean,_1,on for _2,off for _2]", {1, "bob"}, "on for bob"},
      {"[is_defined,_1,set,unset]", {0}, "set"},
      {"[is_defined,_1,set,unset,false]", {0}, "false"},
      {"[is_defined,_1,set,unset,false]", {""}, "false"},
      {"[is_defined,_1,set,unset,false]", {"x"}, "set"},
      {"[is_defined,_1,set,unset,false]", {Value()}, "unset"},
      {"[is_defined,_1,_2 is set,unset]", {"v", "name"}, "name is set"},
      // References inside a list or map argument are its text, never looked up.
      {"[boolean,_1,_2,no]", {1, Value::array({"_3", "_0"}), "SECRET"}, "[\"_3\",\"_0\"]"},
      {"[is_defined,_1,_1,unset]", {Value{{"_2", "_-1"}}, "SECRET"}, "{\"_2\":\"_-1\"}"},
      {"a[comment,anything at all,_1]b", {"x"}, "ab"},
  };
  // References in the chosen text are filled in, so "on for _2" becomes "on for bob", while the
  // text of an argument stays as it came.
  for (const auto& c : cases) EXPECT_EQ(en.maketext(c.phrase, c.args), c.expected) << c.phrase;
}

TEST(Conditions, ConvertIsRefused) {
  using U = Quorix::CPAN::Locale::Maketext::Utils;
  EXPECT_THROW(U::convert({}), std::runtime_error);
  try {
    handle("en").maketext("[convert,1,km,mi]");
    // Reached only if no exception was thrown, so a convert that quietly returns also fails the
    // test.
    ADD_FAILURE() << "convert ran";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("convert"), std::string::npos) << e.what();
  }
}

}  // namespace
