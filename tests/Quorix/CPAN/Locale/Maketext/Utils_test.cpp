// The bracket-method handle base: shared handles, the missing-phrase handler, makethis and
// makethis_base, raw lexicon lookup, print-style shortcuts, the cache, and the protection of
// arguments that hold the marker.
#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"

#include <gtest/gtest.h>

#include <sstream>

using Quorix::Value;
using Quorix::CPAN::Locale::HandlePtr;
using Quorix::CPAN::Locale::Maketext;
using Utils = Maketext::Utils;

namespace {

// A handle class with a method that shows exactly what it was given.
class EchoHandle : public Utils {
 public:
  using Utils::Utils;
  const MethodTable& bracket_methods() const override {
    // The table is built once and linked to the table of Utils, so echo is added while quant, numf
    // and the others are still found. It is static because a reference to it is returned.
    static const MethodTable table(&Utils::class_methods(), {{"echo", [](Maketext&, std::span<const Value> p) {
                                                                std::string s;
                                                                // The angle brackets show where each argument begins
                                                                // and ends, so a split, joined or altered argument
                                                                // is visible in the result.
                                                                for (const auto& v : p)
                                                                  s += "<" + Quorix::text(v) + ">";
                                                                return s;
                                                              }}});
    return table;
  }
};

// Classes U (base, English lexicon) and U::de, U::en below it.
class HandleBase : public ::testing::Test {
 protected:
  // Runs before each test and gives the three classes new lexicons. That matters because a missing
  // phrase can be written into the lexicon of U, where the next test would otherwise find it.
  void SetUp() override {
    // The handle function given to U also serves the classes below it: a handle of U::de
    // understands echo although U::de names no function of its own.
    auto& base = Maketext::define_class("U", {std::string(Utils::CLASS)},
                                        [](Maketext::LanguageClass& c) { return std::make_shared<EchoHandle>(c); });
    base.Lexicon = std::make_shared<Maketext::Lexicon>(
        Maketext::Lexicon{{"Hello", "Hello"}, {"Empty", ""}, {"Ask [_1]", "Ask [_1]"}});
    *base.Encoding = "base-enc";
    auto& de = Maketext::define_class("U::de", {"U"});
    // Only "Hello" is translated; "Ask [_1]" and "Empty" are reached through the base class U.
    de.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"Hello", "Hallo"}});
    *de.Encoding = "de-enc";
    auto& en = Maketext::define_class("U::en", {"U"});
    en.Lexicon = std::make_shared<Maketext::Lexicon>();
  }
  // An unchecked cast: the handle must be a Utils, which holds for the classes defined here but
  // not for one made from Maketext::CLASS.
  static Utils& as_utils(const HandlePtr& h) { return static_cast<Utils&>(*h); }
};

TEST_F(HandleBase, HandlesAreSharedPerClassAndTags) {
  HandlePtr a = Utils::get_handle("U", {"de"});
  ASSERT_TRUE(a);
  // The counter tells how often the handle was handed out again, so it is 0 after the call that
  // made it and 1 after the second.
  EXPECT_EQ(as_utils(a)._singleton_reused, 0);
  HandlePtr b = Utils::get_handle("U", {"de"});
  EXPECT_EQ(a, b);
  EXPECT_EQ(as_utils(a)._singleton_reused, 1);
  EXPECT_NE(Utils::get_handle("U", {"en"}), a);
  // No tags and one empty tag share the fixed signature.
  HandlePtr none = Utils::get_handle("U", {});
  EXPECT_EQ(Utils::get_handle("U", {""}), none);
  // Nothing is kept for a class that cannot be made.
  EXPECT_EQ(Utils::get_handle("Later", {"de"}), nullptr);
  EXPECT_EQ(Utils::get_handle("Later", {"de"}), nullptr);
}

TEST_F(HandleBase, InitSetsEncodingAndTheMissingPhraseHandler) {
  HandlePtr de = Maketext::create("U::de");
  EXPECT_EQ(de->encoding(), "de-enc");  // the language class wins
  HandlePtr en = Maketext::create("U::en");
  // U::en sets no encoding, so the one of its base class is used.
  EXPECT_EQ(en->encoding(), "base-enc");
  EXPECT_TRUE(std::holds_alternative<Maketext::FailFunction>(de->fail_with()));
  EXPECT_EQ(as_utils(de).get_base_class(), "U");
  EXPECT_EQ(as_utils(de).get_language_tag(), "de");
  // The form that takes a class name cuts off a language tag at the end, and a name without one
  // comes back whole.
  EXPECT_EQ(Utils::get_base_class("Quorix::Locale"), "Quorix::Locale");
  EXPECT_EQ(Utils::get_base_class("Quorix::Locale::pt_br"), "Quorix::Locale");
}

TEST_F(HandleBase, MissingPhrasesAreTheirOwnText) {
  // The result must not depend on where missing phrases are kept, so each round makes a new handle
  // and sets the mode before its first lookup.
  for (bool external : {true, false}) {
    HandlePtr h = Maketext::create("U::de");
    h->use_external_lex_cache = external;
    EXPECT_EQ(h->maketext("Hello"), "Hallo");
    // The missing key itself becomes the phrase and is then formatted, so "Nowhere [_1]" with "x"
    // gives "Nowhere x".
    EXPECT_EQ(h->maketext("Nowhere [_1]", {"x"}), "Nowhere x") << external;
    EXPECT_EQ(h->maketext("_key [_1]"), "_key [_1]") << external;  // a key comes back unformatted
    // The text of a missing phrase is compiled like any other, so an unclosed bracket is an error
    // even though no lexicon holds it.
    EXPECT_THROW(h->maketext("Broken [_1"), std::runtime_error);
  }
  // The external cache's _AUTO entry is put back after the call.
  HandlePtr h = Maketext::create("U::de");
  h->use_external_lex_cache = true;
  h->maketext("Nowhere");
  EXPECT_FALSE(h->_external_lex_cache.AUTO.has_value());
  EXPECT_EQ(h->_external_lex_cache.phrases.count("Nowhere"), 1u);
  // Without the external cache the base class's lexicon lends its _AUTO entry and gets it back.
  HandlePtr in = Maketext::create("U::de");
  in->maketext("_other");
  auto* base = Maketext::find_class("U");
  EXPECT_FALSE(base->Lexicon->get("_AUTO"));
  // The key is stored as a plain string in the lexicon of the base class, not in that of U::de, so
  // it is there for other handles of the same family.
  EXPECT_EQ(std::get<std::string>(*base->Lexicon->get("_other")), "_other");
}

TEST_F(HandleBase, MarkerKeysAreCachedUnformatted) {
  HandlePtr h = Maketext::create("U::de");
  h->use_external_lex_cache = true;
  int logged = 0;
  // Stands in for the log and counts how often the missing-phrase handler reports a key.
  as_utils(h)._log_phantom_key = [&](Utils&, std::string_view, std::span<const Value>) { ++logged; };
  EXPECT_EQ(h->maketext("_menu [_1]", {"x"}), "_menu [_1]");
  ASSERT_EQ(h->_external_lex_cache.phrases.count("_menu [_1]"), 1u);
  EXPECT_EQ(h->maketext("_menu [_1]", {"x"}), "_menu [_1]");
  EXPECT_EQ(logged, 1);  // the second lookup found it in the cache
}

TEST_F(HandleBase, LookupHookWinsOverLogging) {
  HandlePtr h = Maketext::create("U::de");
  h->use_external_lex_cache = true;
  bool logged = false;
  auto& u = as_utils(h);
  u._get_key_from_lookup = [](Utils&, std::string_view key, std::span<const Value>) -> std::optional<std::string> {
    // A text returned here is the answer and ends the search; nullopt lets the handler go on to
    // log the key and use it as its own text.
    if (key == "Known") return "from lookup";
    return std::nullopt;
  };
  u._log_phantom_key = [&](Utils&, std::string_view, std::span<const Value>) { logged = true; };
  EXPECT_EQ(h->maketext("Known"), "from lookup");
  EXPECT_FALSE(logged);
  EXPECT_EQ(h->maketext("Unknown"), "Unknown");
  EXPECT_TRUE(logged);
}

TEST_F(HandleBase, AnEmptyChainDoesNotRecurse) {
  Maketext::define_class("Bare", {std::string(Utils::CLASS)});
  // Neither class is given a lexicon, so nothing in the chain can answer, and the missing-phrase
  // handler has to produce the text without starting the same lookup again.
  Maketext::define_class("Bare::xx", {"Bare"});
  HandlePtr h = Maketext::create("Bare::xx");
  for (bool external : {true, false}) {
    h->use_external_lex_cache = external;
    EXPECT_EQ(h->maketext("Nothing [_1]", {1}), "Nothing 1");
  }
}

TEST_F(HandleBase, MakethisCompilesOncePerHandle) {
  HandlePtr h = Maketext::create("U::de");
  auto& u = as_utils(h);
  // The lexicon of U::de has "Hallo" for this key; makethis formats the text it is given and
  // leaves it in English.
  EXPECT_EQ(u.makethis("Hello"), "Hello");  // no lexicon lookup
  EXPECT_EQ(u.makethis("[quant,_1,day,days]", {2}), "2 days");
  auto first = u.cache.makethis.at("[quant,_1,day,days]");
  EXPECT_EQ(u.makethis("[quant,_1,day,days]", {1}), "1 day");
  // The entry is the same after a call with another argument: what is kept is the compiled phrase,
  // and 2 or 1 is filled in at each call.
  EXPECT_EQ(u.cache.makethis.at("[quant,_1,day,days]"), first);
  // _TILDE_ stands for a literal tilde, which is the escape character in bracket notation.
  EXPECT_EQ(u.makethis("_TILDE_[_1]_TILDE_", {"x"}), "~x~");
  EXPECT_THROW(u.makethis("[x"), std::runtime_error);
}

TEST_F(HandleBase, MakethisBaseUsesTheFallbackLanguage) {
  HandlePtr h = Maketext::create("U::de");
  auto& u = as_utils(h);
  EXPECT_EQ(u.makethis_base("Hello [_1]", {"x"}), "Hello x");
  ASSERT_TRUE(u.cache.makethis_base);
  // The call went through a second handle, made for the fallback language and held in the cache of
  // the first one.
  EXPECT_EQ(u.cache.makethis_base->class_name(), "U::en");
  HandlePtr other = Maketext::create("U::en");
  // Set before the first makethis_base call, because that call makes the handle that is then kept.
  as_utils(other).fallback_locale = "de";
  as_utils(other).makethis_base("x");
  EXPECT_EQ(as_utils(other).cache.makethis_base->class_name(), "U::de");
}

TEST_F(HandleBase, TextGivesTheRawLexiconText) {
  HandlePtr h = Maketext::create("U::de");
  auto& u = as_utils(h);
  // Without the external cache text gives no result at all, even for a key the lexicon has.
  EXPECT_FALSE(u.text("Hello"));  // compiled forms might sit in the lexicons
  h->use_external_lex_cache = true;
  EXPECT_EQ(u.text("Hello"), "Hallo");
  EXPECT_EQ(u.text("Ask [_1]"), "Ask [_1]");  // unformatted
  // The lexicon holds an empty string for this key, and the key is given in its place.
  EXPECT_EQ(u.text("Empty"), "Empty");
  EXPECT_EQ(u.text("Nowhere"), "Nowhere");
  EXPECT_EQ(u.lextext("Hello"), "Hallo");
}

TEST_F(HandleBase, PrintSayGet) {
  HandlePtr h = Maketext::create("U::de");
  auto& u = as_utils(h);
  std::ostringstream out;
  u.print("Hello", {}, out);
  u.say("Hello", {}, out);
  u.say("Empty", {}, out);  // "" is false: nothing
  EXPECT_EQ(out.str(), "HalloHallo\n");
  // get returns what say would write, with the newline; fetch below returns the text without one.
  EXPECT_EQ(u.get("Hello"), "Hallo\n");
  // The text "0" counts as false, as it does in Perl, so there is no result.
  EXPECT_EQ(u.get("[_1]", {"0"}), std::nullopt);
  EXPECT_EQ(u.fetch("Ask [_1]", {"me"}), "Ask me");
}

TEST_F(HandleBase, DeleteCache) {
  HandlePtr h = Maketext::create("U::de");
  auto& u = as_utils(h);
  u.makethis("[_1]", {1});
  u.makethis_base("x");
  // delete_cache hands back what it removed. With a name it empties that part alone, and the
  // handle kept for makethis_base stays.
  auto removed = u.delete_cache("makethis");
  EXPECT_EQ(removed.makethis.size(), 1u);
  EXPECT_TRUE(u.cache.makethis.empty());
  EXPECT_TRUE(u.cache.makethis_base);
  // Fills the part emptied above again, so that the call without a name has something to remove
  // from both.
  u.makethis("[_1]", {1});
  auto all = u.delete_cache();
  EXPECT_EQ(all.makethis.size(), 1u);
  EXPECT_TRUE(all.makethis_base);
  EXPECT_TRUE(u.cache.makethis.empty());
  EXPECT_FALSE(u.cache.makethis_base);
}

TEST_F(HandleBase, ArgumentsNeverBecomeArgumentReferences) {
  HandlePtr h = Maketext::create("U::de");
  auto& u = as_utils(h);
  // The method sees the escaped form; the caller gets the argument back unchanged.
  EXPECT_EQ(u.makethis("[echo,_1]", {"a_1b _* _-2"}), "<a_1b _* _-2>");
  // The first argument is the text "_2". Taken as a reference it would become 5 and give "5 and
  // 5".
  EXPECT_EQ(u.makethis("[_1] and [_2]", {"_2", 5}), "_2 and 5");
  auto compiled = u._compile("[echo,_1]");
  EXPECT_TRUE(compiled->protect_marker_args);
  // The formatter's own compiler does not escape.
  HandlePtr plain = Maketext::create(Maketext::CLASS);
  // Asked of the handle directly and not through as_utils, since this one is no Utils.
  EXPECT_FALSE(plain->_compile("[_1]")->protect_marker_args);
}

}  // namespace
