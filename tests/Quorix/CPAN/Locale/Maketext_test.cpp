// The bracket-notation formatter: the phrase syntax, argument references, errors with their
// pointer line, allow and deny lists, failure hooks, lexicon chains and class resolution.
#include "Quorix/CPAN/Locale/Maketext.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"

using Quorix::Value;
using Quorix::CPAN::Locale::HandlePtr;
using Quorix::CPAN::Locale::Maketext;

namespace {

// A handle class with two extra bracket methods: one that fails, one that echoes its input.
class TestHandle : public Maketext::Utils {
 public:
  using Utils::Utils;
  // The table names Utils::class_methods() as its parent, so quant, numf and sprintf stay callable
  // on this handle beside the two methods added here. It is a function-local static: built on the
  // first call, then shared by the handles of this class.
  const MethodTable& bracket_methods() const override {
    static const MethodTable table(
        &Utils::class_methods(),
        {{"boom", [](Maketext&, std::span<const Value>) -> std::string { throw std::runtime_error("it broke"); }},
         {"echo", [](Maketext&, std::span<const Value> p) {
            // Each parameter gets its own angle brackets, which makes their number and borders
            // visible: "[echo,a,,]" gives "<a><><>", where plain joining would give only "a".
            std::string s;
            for (const auto& v : p) s += "<" + Quorix::text(v) + ">";
            return s;
          }}});
    return table;
  }
};

// A base-formatter handle whose lexicon takes every phrase as its own text.
HandlePtr auto_handle(bool external = true) {
  auto& cls = Maketext::define_class("T::Auto", {std::string(Maketext::CLASS)},
                                     [](Maketext::LanguageClass& c) { return std::make_shared<TestHandle>(c); });
  // Every call installs a new lexicon, so phrases stored under T::Auto by an earlier test cannot
  // reach the next one.
  cls.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"_AUTO", "1"}});
  HandlePtr h = Maketext::create("T::Auto");
  // With the external cache on, compiled phrases are kept in the handle and the lexicon entries
  // stay as they were.
  h->use_external_lex_cache = external;
  return h;
}

// One row of a table: expected is the whole output, compared exactly, not a part to be searched
// for.
struct Case {
  const char* phrase;
  std::vector<Value> args;
  const char* expected;
};

class Phrases : public ::testing::TestWithParam<Case> {};

TEST_P(Phrases, FormatAsWritten) {
  const Case& c = GetParam();
  auto h = auto_handle();
  EXPECT_EQ(h->maketext(c.phrase, c.args), c.expected) << c.phrase;
  // The second call runs the cached form and must give the same text.
  EXPECT_EQ(h->maketext(c.phrase, c.args), c.expected) << c.phrase;
}

// References that point at no argument give empty text, also when the digits overflow an integer.
// Negative ones count from the end, so "[_-1]" with x and y is "y". A tilde escapes brackets,
// itself and, inside a group, the comma; before other characters it stays. In sprintf, "%n" and
// the huge width are left as written, and "%n" uses up no argument: "%n%s" with x gives "%nx".
INSTANTIATE_TEST_SUITE_P(
    Table, Phrases,
    ::testing::Values(Case{"Hello", {}, "Hello"}, Case{"a ~[b~] ~~", {}, "a [b] ~"},
                      Case{"[_1] of [_2]", {"3", "5"}, "3 of 5"}, Case{"[_-1]", {"x", "y"}, "y"},
                      Case{"[_3]", {"a"}, ""}, Case{"<[_-99]>", {"a"}, "<>"},
                      Case{"<[_99999999999999999999]>", {"a"}, "<>"}, Case{"<[_-99999999999999999999]>", {"a"}, "<>"},
                      Case{"[_*]", {"a", "b", 3}, "ab3"}, Case{"a[]b", {}, "ab"}, Case{"a[ \t]b", {}, "ab"},
                      Case{"[_1,_2]", {"a", "b"}, "ab"}, Case{"[,x,_1]", {"y"}, "xy"}, Case{"[_0]", {}, "T::Auto"},
                      Case{"50~", {}, "50~"}, Case{"a~b ~x", {}, "a~b ~x"}, Case{"x ~, y", {}, "x ~, y"},
                      Case{"[echo,a~,b,c]", {}, "<a,b><c>"}, Case{"[echo,a,,]", {}, "<a><><>"},
                      Case{"[echo,_1,_*]", {"p", "q"}, "<p><p><q>"}, Case{"[echo,\\_1,_x]", {"p"}, "<\\_1><_x>"},
                      Case{"[echo,_9]", {"p"}, "<>"}, Case{"[sprintf,%s-%s,_1,_2]", {"x", "y"}, "x-y"},
                      Case{"[sprintf,%s~,%s,_1,_2]", {"x", "y"}, "x,y"}, Case{"[sprintf,%n%s,_1]", {"x"}, "%nx"},
                      Case{"[sprintf,<%d>]", {}, "<>"}, Case{"[sprintf,%99999999d,_1]", {5}, "%99999999d"},
                      Case{"[quant,_1,file,files]", {1}, "1 file"}, Case{"[quant,_1,file,files]", {3}, "3 files"},
                      Case{"[quant,_1,file,files,no files]", {0}, "no files"},
                      Case{"[*,_1,file,files]", {1234}, "1,234 files"}, Case{"[#,_1]", {1234567}, "1,234,567"},
                      Case{"[numf,_1]", {"-1234.5"}, "-1,234.5"}, Case{"[numerate,_1,is,are]", {2}, "are"},
                      Case{"line one\nline [_1]\n", {"two"}, "line one\nline two\n"},
                      Case{"_1 stays", {"x"}, "_1 stays"}));

// A phrase shown again with other arguments: every run formats its own arguments, also when
// they compare equal as numbers (1 and 1.0, 0 and -0.0, integers past a double's precision).
TEST(Running, ArgumentsOfTheRunBeforeAreNeverReused) {
  // The two values of a row compare equal as numbers but print differently. 9007199254740993 is
  // 2^53 + 1, which a double cannot hold, so a comparison made in double would take it for the
  // first value.
  struct Rerun {
    const char* phrase;
    Value first;
    Value second;
    const char* expected;
  } cases[] = {
      {"[echo,_1]", 1, 1.0, "<1.0>"},
      {"[echo,_1]", 1.0, 1, "<1>"},
      {"[sprintf,%s,_1]", -0.0, 0, "0"},
      {"[echo,_1]", 0.0, -0.0, "<-0.0>"},
      {"[echo,_1]", 9007199254740992.0, 9007199254740993ll, "<9007199254740993>"},
      {"[echo,_1]", Value::array({1}), Value::array({1.0}), "<[1.0]>"},
      {"[echo,_1]", Value{{"a", 0}}, Value{{"a", -0.0}}, "<{\"a\":-0.0}>"},
  };
  for (const auto& c : cases) {
    // A new handle for each row makes the first call the one that compiles the phrase; the second
    // then meets whatever that run left behind.
    auto h = auto_handle();
    h->maketext(c.phrase, std::vector<Value>{c.first});
    // Only the second result is checked. A result kept from the first run would show here as the
    // first value's text, "<1>" instead of "<1.0>".
    EXPECT_EQ(h->maketext(c.phrase, std::vector<Value>{c.second}), c.expected)
        << c.phrase << " after " << c.first.dump();
  }
}

// The formatter's own quant, numerate and numf, which the handle base replaces with the
// locale's rules: a handle of the formatter class itself.
TEST(BaseMethods, EnglishQuantNumerateAndNumf) {
  // The factory builds a bare Maketext instead of a TestHandle, so the brackets reach the
  // formatter's own methods. With no plural given, quant makes one by adding an s: 2 and "file"
  // give "2 files".
  auto& cls = Maketext::define_class("T::Plain", {std::string(Maketext::CLASS)},
                                     [](Maketext::LanguageClass& c) { return std::make_shared<Maketext>(c); });
  cls.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"_AUTO", "1"}});
  HandlePtr h = Maketext::create("T::Plain");
  const Case cases[] = {
      {"[quant,_1,file]", {2}, "2 files"},
      {"[quant,_1,file]", {1}, "1 file"},
      {"[quant,_1,file,files,no files]", {0}, "no files"},
      {"[numerate,_1,is,are]", {2}, "are"},
      {"[numf,_1]", {1234567}, "1,234,567"},
  };
  for (const Case& c : cases) EXPECT_EQ(h->maketext(c.phrase, c.args), c.expected) << c.phrase;
}

// A phrase that must not compile; message is a part of the error text, while pointer has to match
// its line exactly.
struct Failure {
  const char* phrase;
  const char* message;
  const char* pointer;  // the pointer line, or "" when the report has none
};

class SyntaxErrors : public ::testing::TestWithParam<Failure> {};

TEST_P(SyntaxErrors, ReportPhraseAndPointer) {
  const Failure& f = GetParam();
  auto h = auto_handle();
  try {
    h->maketext(f.phrase);
    // FAIL returns from the test, so a phrase that compiles by mistake is reported here and the
    // checks below are skipped.
    FAIL() << "no error for " << f.phrase;
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find(f.message), std::string::npos) << what;
    // The phrase has to start on a line of its own, because the pointer line below it is aligned
    // by column.
    EXPECT_NE(what.find(std::string(":\n") + f.phrase), std::string::npos) << what;
    EXPECT_NE(what.find("T::Auto"), std::string::npos) << what;
    // The pointer must follow the phrase directly and fill its line. In "abcdef ]" the caret
    // stands after seven spaces, right under the bracket at index 7; a tab in the phrase is
    // repeated as a tab so that the columns still match.
    if (*f.pointer) EXPECT_NE(what.find(std::string(f.phrase) + "\n" + f.pointer + "\n"), std::string::npos) << what;
    else EXPECT_EQ(what.find("^"), std::string::npos) << what;
  }
  // Nothing was cached: the phrase fails again.
  EXPECT_THROW(h->maketext(f.phrase), std::runtime_error);
}

// The row with a line break expects no pointer, since its phrase covers two lines. The method-name
// rows fail while compiling, before any method is looked up to run.
INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxErrors,
    ::testing::Values(Failure{"x [y", "Unterminated bracket group", "   ^ here"},
                      Failure{"x ]", "Unbalanced ']'", " ^ near here"},
                      Failure{"abcdef ]", "Unbalanced ']'", "       ^ here"},
                      Failure{"]", "Unbalanced ']'", "^ (at the start)"},
                      Failure{"[a [b]", "Unexpected [ in bracket group", "   ^ here"},
                      Failure{"a\t[b", "Unterminated bracket group", "\t^ near here"},
                      Failure{"one\n[two", "Unterminated bracket group", ""},
                      Failure{"Call [_compile,x] now", "Forbidden or malformed bracket method: _compile", "    ^ here"},
                      Failure{"[text,x]", "Forbidden or malformed bracket method: text", "^ (at the start)"},
                      Failure{"[foo bar]", "Forbidden or malformed bracket method: foo bar", "^ (at the start)"},
                      Failure{"[1abc]", "Forbidden or malformed bracket method: 1abc", "^ (at the start)"}));

TEST(Lists, AllowAndDenyListsApplyFromTheNextCall) {
  auto h = auto_handle();
  // This call leaves a compiled form of the phrase behind, so the next check shows that a cached
  // phrase is also held to the new deny list.
  EXPECT_EQ(h->maketext("[numf,_1]", {1000}), "1,000");
  h->blacklist({"numf"});
  EXPECT_THROW(h->maketext("[numf,_1]", {1000}), std::runtime_error);
  // Once an allow list exists, a method has to be on it: echo is in the method table and still
  // refused until it is added below.
  h->whitelist({"quant"});
  EXPECT_THROW(h->maketext("[echo,x]"), std::runtime_error);  // exists, but not allowed
  EXPECT_EQ(h->maketext("[quant,_1,a]", {1}), "1 a");
  h->whitelist({"echo"});
  EXPECT_EQ(h->maketext("[echo,x]"), "<x>");
  h->whitelist();  // no names: the list stays as it is
  EXPECT_EQ(h->maketext("[echo,x]"), "<x>");
  EXPECT_THROW(h->maketext("[sprintf,%s,x]"), std::runtime_error);
}

TEST(Lists, DefaultDenyListHoldsInternalMethods) {
  auto h = auto_handle();
  // These names belong to the handle's own machinery; a phrase able to call maketext or fail_with
  // could re-enter or reconfigure the formatter.
  for (const char* name : {"_compile", "_lex_refs", "text", "maketext", "init", "fail_with"})
    EXPECT_FALSE(h->method_allowed(name)) << name;
  EXPECT_TRUE(h->method_allowed("quant"));
}

TEST(Running, AFailingMethodNamesThePhrase) {
  auto h = auto_handle();
  try {
    // boom is a valid name, so the phrase compiles and the error arises only on running it. The
    // report must carry both the phrase and the text of the inner exception.
    h->maketext("Size: [boom,_1]", {1});
    FAIL();
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("Size: [boom,_1]"), std::string::npos) << what;
    EXPECT_NE(what.find("it broke"), std::string::npos) << what;
  }
  // A well-formed name that is in no method table is an error too, not empty text.
  EXPECT_THROW(h->maketext("[nosuch,_1]", {1}), std::runtime_error);
}

TEST(Lookup, MarkerPhrasesAreNeverTheirOwnText) {
  auto& cls =
      Maketext::define_class("T::Plain", {}, [](Maketext::LanguageClass& c) { return std::make_shared<Maketext>(c); });
  cls.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"_AUTO", "1"}});
  HandlePtr h = Maketext::create("T::Plain");
  EXPECT_EQ(h->maketext("Plain [_1]", {"x"}), "Plain x");
  // The leading underscore keeps _AUTO from applying, so a missing key shows up as an error
  // instead of being printed to the user.
  EXPECT_THROW(h->maketext("_key"), std::runtime_error);
  // A named hook is called with (phrase, arguments...).
  h->fail_with(std::string("failure_handler_auto"));
  // The hook's return value becomes the result of maketext, so the caller gets formatted text and
  // no exception.
  EXPECT_EQ(h->maketext("_key [_1]", {"v"}), "_key v");
  // The phrase is kept in the handle's failure_lex, apart from the class lexicon.
  EXPECT_EQ(h->failure_lex.count("_key [_1]"), 1u);
}

TEST(Lookup, LexiconChainWithFallbacksAndOneSidedLexicons) {
  auto& base = Maketext::define_class("T::L", {std::string(Maketext::Utils::CLASS)});
  base.Lexicon = std::make_shared<Maketext::Lexicon>(
      Maketext::Lexicon{{"Hello", "Hello"}, {"Bye [_1]", "Bye [_1]"}, {"Same", ""}});
  // In a one-sided lexicon an empty text stands for the key itself, which is why "Same" needs no
  // second copy of its words.
  base.Onesided = true;
  auto& de = Maketext::define_class("T::L::de", {"T::L"});
  de.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"Hello", "Hallo"}, {"Empty", ""}});
  HandlePtr h = Maketext::create("T::L::de");
  h->use_external_lex_cache = true;
  const auto& chain = h->_lex_refs();
  // The class's own lexicon comes before its parent's, and Utils adds no entry of its own. ASSERT
  // stops the test here, as the next lines index the chain.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_FALSE(chain[0].onesided);
  EXPECT_TRUE(chain[1].onesided);
  EXPECT_EQ(h->maketext("Hello"), "Hallo");
  // This key exists only in the parent, so the lookup has to pass the German lexicon and go on.
  EXPECT_EQ(h->maketext("Bye [_1]", {"Bo"}), "Bye Bo");
  EXPECT_EQ(h->maketext("Same"), "Same");  // empty text in a one-sided lexicon
  EXPECT_EQ(h->maketext("Empty"), "");     // empty text in an ordinary lexicon
  // Compiled forms went to the external cache; the lexicons keep their texts.
  EXPECT_EQ(h->_external_lex_cache.phrases.count("Hello"), 1u);
  // The variant still holds the string: a compiled form here would mean that the shared lexicon
  // had been written to.
  EXPECT_TRUE(std::holds_alternative<std::string>(*de.Lexicon->get("Hello")));
}

TEST(Lookup, NewParentsChangeTheChain) {
  auto& a = Maketext::define_class("T::A");
  a.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"x", "from A"}});
  auto& b = Maketext::define_class("T::B");
  b.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"x", "from B"}});
  Maketext::define_class("T::Alias", {"T::A"});
  // T::Alias has no lexicon of its own, so its chain is just that of T::A. Asking for it now also
  // makes a chain remembered from before the change visible below.
  ASSERT_EQ(Maketext::_lex_refs("T::Alias").size(), 1u);
  EXPECT_EQ(Maketext::_lex_refs("T::Alias")[0].lexicon, a.Lexicon);
  Maketext::define_class("T::Alias", {"T::B"});
  // The pointers are compared, not the texts, so the chain must hold the very lexicon object of
  // T::B.
  EXPECT_EQ(Maketext::_lex_refs("T::Alias")[0].lexicon, b.Lexicon);
}

TEST(Lookup, WithoutExternalCacheTheLexiconEntryIsReplaced) {
  auto& cls =
      Maketext::define_class("T::In", {}, [](Maketext::LanguageClass& c) { return std::make_shared<Maketext>(c); });
  cls.Lexicon = std::make_shared<Maketext::Lexicon>(Maketext::Lexicon{{"Hi [_1]", "Hallo [_1]"}});
  HandlePtr h = Maketext::create("T::In");
  EXPECT_EQ(h->maketext("Hi [_1]", {"x"}), "Hallo x");
  // After the first use the entry has changed from a string to a compiled phrase, inside the
  // lexicon that other handles of this class read.
  EXPECT_TRUE(std::holds_alternative<Maketext::CompiledPtr>(*cls.Lexicon->get("Hi [_1]")));
  // Other arguments prove that the stored form keeps the reference open: had the finished text
  // been stored, this would be "Hallo x" again.
  EXPECT_EQ(h->maketext("Hi [_1]", {"y"}), "Hallo y");
}

TEST(Compile, LiteralsAndGroups) {
  auto h = auto_handle();
  auto lit = h->_compile("a ~[b~] ~~");
  // A phrase without groups is reduced to its unescaped text and needs no pieces.
  EXPECT_TRUE(lit->literal);
  EXPECT_EQ(lit->text, "a [b] ~");
  auto grp = h->_compile("[quant,_1,a,b] x");
  ASSERT_FALSE(grp->literal);
  // The group is one piece and the trailing " x" the other.
  ASSERT_EQ(grp->pieces.size(), 2u);
  EXPECT_EQ(grp->pieces[0].method, "quant");
  // The method name is kept apart from its parameters, which leaves _1, a and b.
  ASSERT_EQ(grp->pieces[0].params.size(), 3u);
  EXPECT_EQ(grp->pieces[0].params[0].kind, Maketext::Param::Kind::Arg);
  // The index keeps the number as written in the phrase, counted from 1.
  EXPECT_EQ(grp->pieces[0].params[0].index, 1);
}

// ---- Class resolution ------------------------------------------------------------------------

void define_lang(const std::string& name) {
  // The parent R has to be defined first, as the tests below do, because get_handle is asked for
  // languages under that base.
  auto& c = Maketext::define_class(name, {"R"});
  c.Lexicon = std::make_shared<Maketext::Lexicon>();
}

TEST(Resolution, FirstUsableTagWins) {
  Maketext::define_class("R", {std::string(Maketext::Utils::CLASS)});
  define_lang("R::de");
  define_lang("R::en");
  // There is no R::fr, so the search moves on to the second tag instead of falling back at once.
  HandlePtr h = Maketext::get_handle("R", {"fr", "de"});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->class_name(), "R::de");
  EXPECT_EQ(*h->language_tag(), "de");
}

TEST(Resolution, SuperTagsAndFallbacks) {
  Maketext::define_class("R", {std::string(Maketext::Utils::CLASS)});
  define_lang("R::pt");
  define_lang("R::en");
  // With no class for the full tag, the region is cut off: pt-BR becomes pt.
  EXPECT_EQ(Maketext::get_handle("R", {"pt-BR"})->class_name(), "R::pt");
  // A private tag finds its super-tag in either spelling.
  define_lang("R::i_qu_qa");
  EXPECT_EQ(Maketext::get_handle("R", {"i_qu_qa_extra"})->class_name(), "R::i_qu_qa");
  EXPECT_EQ(Maketext::get_handle("R", {"i-qu-qa-extra"})->class_name(), "R::i_qu_qa");
  // When no wanted language has a class, English is the last resort.
  EXPECT_EQ(Maketext::get_handle("R", {"ja"})->class_name(), "R::en");
  // Without even an English class the result is null, so callers must test the handle before using
  // it.
  EXPECT_EQ(Maketext::get_handle("Nothing", {"ja"}), nullptr);
  // Tags that are no class names never reach a loader.
  EXPECT_EQ(Maketext::get_handle("R", {"../../etc"})->class_name(), "R::en");
}

TEST(Resolution, FailedClassesAreTriedOnce) {
  Maketext::define_class("R", {std::string(Maketext::Utils::CLASS)});
  define_lang("R::en");
  int asked = 0;
  Maketext::add_class_loader([&](std::string_view name) {
    // Only the name under test is counted, so other names the search may try do not disturb the
    // number. Returning false says that this loader has not defined the class.
    if (name == "R::xx") ++asked;
    return false;
  });
  Maketext::get_handle("R", {"xx"});
  Maketext::get_handle("R", {"xx"});
  // The second get_handle must remember the first failure and not ask the loaders again.
  EXPECT_EQ(asked, 1);
}

TEST(Resolution, LoadersDefineClassesOnDemand) {
  Maketext::define_class("R", {std::string(Maketext::Utils::CLASS)});
  Maketext::add_class_loader([](std::string_view name) {
    // A loader declines other names with false, and returns true only after it has defined the
    // class.
    if (name != "R::sv") return false;
    define_lang(std::string(name));
    return true;
  });
  // The encoding and the region are both dropped on the way from "sv_SE.UTF-8" to sv.
  HandlePtr h = Maketext::get_handle("R", {"sv_SE.UTF-8"});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->class_name(), "R::sv");
  // The default deny list is in place from construction on.
  EXPECT_FALSE(h->method_allowed("maketext"));
}

TEST(Resolution, AmbientPreferencesWithoutTags) {
  Maketext::define_class("R", {std::string(Maketext::Utils::CLASS)});
  define_lang("R::nl");
  setenv("LANG", "nl_NL.UTF-8", 1);
  // These variables take precedence over LANG in the usual locale rules, so they are cleared to
  // let nl decide. REQUEST_METHOD, set by web servers for CGI programs, goes too, so that the
  // result does not depend on where the test runs.
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("REQUEST_METHOD");
  EXPECT_EQ(Maketext::get_handle("R")->class_name(), "R::nl");
}

TEST(Tags, LanguageTagAndEncoding) {
  // The tag is the last part of the class name, in lower case and with hyphens for underscores.
  // Trailing colons are skipped, and a name with nothing else has no tag.
  EXPECT_EQ(*Maketext::language_tag("Quorix::Locale::pt_BR"), "pt-br");
  EXPECT_EQ(*Maketext::language_tag("Quorix::Locale::de::"), "de");
  EXPECT_EQ(*Maketext::language_tag("Quorix::"), "quorix");
  EXPECT_FALSE(Maketext::language_tag("::"));
  auto h = auto_handle();
  EXPECT_EQ(h->encoding(), "ISO-8859-1");
  // A value set on the handle replaces the default encoding.
  h->encoding_ = "utf-8";
  EXPECT_EQ(h->encoding(), "utf-8");
}

}  // namespace
