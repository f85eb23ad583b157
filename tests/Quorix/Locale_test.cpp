/*
 * Checks how a locale handle is chosen, built, cached and used for formatting. Language tags come
 * from the call's arguments, the request, the account data or the server's settings; the first
 * installed language among them gives the handle, and English is the fallback. Handles and the
 * server locale are kept in the process, so the fixture clears the cache and the shared QUDATA,
 * QUCONF and cookie objects, and a test sets its sources before it asks for a handle. Later tests
 * swap lexicon files under a live handle, plant links and FIFOs, and follow exception texts
 * through the process handle.
 */
#include "Quorix/Locale.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "Brelmont/CGI/WPDashboard/Accept.hpp"
#include "Quorix/App.hpp"
#include "Quorix/Cookies.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Locale/Utils.hpp"
#include "Quorix/Locale/Utils/Paths.hpp"
#include "Quorix/LocaleString.hpp"
#include "Quorix/QUCONF.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/Transaction/File/JSONReader.hpp"
#include "support/Files.hpp"
#include "support/Planted.hpp"

namespace {

using namespace Quorix;
namespace L = Quorix::Locale;

// Set during static initialisation, before any fixture runs.
const std::string LEXICON_ROOT = Locale::Utils::Paths::get_locale_database_root();

using quorix_test::slurp;
using quorix_test::spew;

// A language besides the shipped ones, installed into the sandbox's lexicon directory.
void install_language(const std::string& tag, std::map<std::string, std::string> entries = {}) {
  // emplace leaves an existing key alone, so a caller may pass its own "__VERSION". The failed
  // assertion below ends only this helper, not the test that called it.
  entries.emplace("__VERSION", "1");
  ASSERT_TRUE(Locale::Utils::create_cdb(LEXICON_ROOT + "/" + tag + ".cdb", entries));
}

// Each test runs alone in a fresh sandbox; this only clears what a test sets.
class LocaleTest : public ::testing::Test {
 protected:
  // The application name, the exception formatter and the handle's output context are not reset
  // here, so a test that changes them counts on running alone.
  void SetUp() override {
    for (auto v : {"QUORIX_SERVER_LOCALE", "HTTP_COOKIE", "REMOTE_USER"}) ::unsetenv(v);
    ::unlink(std::string(L::SERVER_LOCALE_FILE).c_str());
    QUDATA() = Value::object();
    QUCONF() = Value::object();
    Cookies::cookies() = Value::object();
    // Without this, a server locale read earlier, even an empty one, would still be the answer
    // after the file changed.
    L::_clear_cache();
  }
};

// ---- Tag sources and their precedence ---------------------------------------------------------

struct SourceCase {
  // For the six sources below, nullptr leaves the source unset, while "" sets it to an empty text.
  // The difference matters: an empty environment value still hides the configuration and the file.
  const char* name;
  std::vector<std::string> args;
  const char* cookie;
  const char* locale;
  const char* lang;
  const char* env;   // QUORIX_SERVER_LOCALE
  const char* conf;  // QUCONF server_locale
  const char* file;  // SERVER_LOCALE_FILE
  // The tags after normalising, in the order given: {"german", "pt-BR"} becomes {"de", "pt_br"}.
  std::vector<std::string> expected;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class TagSources : public LocaleTest, public ::testing::WithParamInterface<SourceCase> {};

// The sources differ in what counts as an answer. A cookie of "0" is passed over and the account's
// "es" wins, but an environment or configuration value only has to be present: with "" in the
// configuration and "ko" in the file the result is empty.
TEST_P(TagSources, FirstSourceThatNamesALanguageWins) {
  const SourceCase& c = GetParam();
  // These conditions test the pointer and not the text, so a case with "" really does set an empty
  // value.
  if (c.cookie) Cookies::cookies()["session_locale"] = c.cookie;
  if (c.locale) QUDATA()["LOCALE"] = c.locale;
  if (c.lang) QUDATA()["LANG"] = c.lang;
  if (c.env) ::setenv("QUORIX_SERVER_LOCALE", c.env, 1);
  if (c.conf) QUCONF()["server_locale"] = c.conf;
  if (c.file) spew(std::string(L::SERVER_LOCALE_FILE), c.file);
  // This step yields only the tag list, before any lexicon is looked for, so tags such as "ja" can
  // be expected without an installed file.
  EXPECT_EQ(L::_setup_for_real_get_handle(L::CLASS, c.args), c.expected);
}

// The last argument turns the case name into the test's suffix, so names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Locale, TagSources,
    ::testing::Values(
        SourceCase{"arguments", {"de"}, "fr", "es", "german", "it", "ja", "ko", {"de"}},
        SourceCase{"old_style_arguments",
                   {"german", "pt-BR"},
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   {"de", "pt_br"}},
        SourceCase{"cookie", {}, "fr", "es", "german", "it", "ja", "ko", {"fr"}},
        SourceCase{"cookie_old_style", {}, "spanish", nullptr, nullptr, nullptr, nullptr, nullptr, {"es"}},
        SourceCase{"cookie_zero_is_not_true", {}, "0", "es", nullptr, nullptr, nullptr, nullptr, {"es"}},
        SourceCase{"account_locale", {}, nullptr, "es", "german", "it", "ja", "ko", {"es"}},
        SourceCase{"account_lang", {}, nullptr, nullptr, "german", "it", "ja", "ko", {"de"}},
        SourceCase{"environment", {}, nullptr, nullptr, nullptr, "it", "ja", "ko", {"it"}},
        SourceCase{"environment_blank_hides_the_rest", {}, nullptr, nullptr, nullptr, " \t", "ja", "ko", {}},
        SourceCase{"environment_empty_hides_the_rest", {}, nullptr, nullptr, nullptr, "", "ja", "ko", {}},
        SourceCase{"configuration", {}, nullptr, nullptr, nullptr, nullptr, "ja", "ko", {"ja"}},
        SourceCase{"configuration_empty_hides_the_file", {}, nullptr, nullptr, nullptr, nullptr, "", "ko", {}},
        SourceCase{"file", {}, nullptr, nullptr, nullptr, nullptr, nullptr, "ko", {"ko"}},
        SourceCase{"file_keeps_its_line_break", {}, nullptr, nullptr, nullptr, nullptr, nullptr, "ko\n", {"ko\n"}},
        SourceCase{"nothing", {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The application name and REMOTE_USER together lead to the account file; QUDATA starts empty, so
// "fr" can only have come from there.
TEST_F(LocaleTest, ResellerAccountDataIsReadForTheAdministrationInterface) {
  ::mkdir("/var/quorix/users", 0700);
  spew("/var/quorix/users/reseller1", R"({"LOCALE": "fr"})");
  // This file exists so that an empty result for root shows it was ignored, not merely absent.
  spew("/var/quorix/users/root", R"({"LOCALE": "it"})");
  App::set_appname("bmt");
  ::setenv("REMOTE_USER", "reseller1", 1);
  EXPECT_EQ(L::_setup_for_real_get_handle(L::CLASS, {}), std::vector<std::string>{"fr"});
  // The superuser's own locale does not come from an account data file, and names that are
  // not account names never reach the file system.
  QUDATA() = Value::object();
  // Joined to the users directory, "../users/reseller1" would reach the real file and give "fr",
  // so an empty result shows the name itself was turned down.
  for (const char* user : {"root", "../users/reseller1", "reseller1/"}) {
    ::setenv("REMOTE_USER", user, 1);
    EXPECT_TRUE(L::_setup_for_real_get_handle(L::CLASS, {}).empty()) << user;
  }
}

// A reseller's account data is read once per process: later handles neither read the file
// again nor overwrite what the process changed in the account data since.
TEST_F(LocaleTest, AResellersAccountDataIsReadOncePerProcess) {
  ::mkdir("/var/quorix/users", 0700);
  spew("/var/quorix/users/reseller1", R"({"LOCALE": "fr", "RS": "basic"})");
  App::set_appname("bmt");
  ::setenv("REMOTE_USER", "reseller1", 1);
  EXPECT_EQ(L::_setup_for_real_get_handle(L::CLASS, {}), std::vector<std::string>{"fr"});
  // The new content differs in both keys: reading it again would give "de" below, and replacing
  // the account data with it would lose "RS".
  spew("/var/quorix/users/reseller1", R"({"LOCALE": "de"})");
  QUDATA()["RS"] = "changed";
  EXPECT_EQ(L::_setup_for_real_get_handle(L::CLASS, {}), std::vector<std::string>{"fr"});
  EXPECT_EQ(QUDATA()["RS"], "changed");
}

// With the product's root module loaded, the set-up completes the account data's locale keys
// first (an old-style language name becomes a tag); without it they are left alone.
TEST_F(LocaleTest, PreinitCompletesTheLocaleKeysOnceTheRootModuleIsLoaded) {
  // Only the old-style key is set. The first preinit() must not add "LOCALE"; the second, after
  // the module is loaded, derives "de" from "german". Calling preinit() twice is therefore
  // allowed.
  QUDATA() = {{"LANG", "german"}};
  L::preinit();
  EXPECT_FALSE(QUDATA().contains("LOCALE"));
  Quorix::LoadModule::load_code_module("Quorix");
  L::preinit();
  EXPECT_EQ(QUDATA()["LOCALE"], "de");
}

// ---- Resolution and the handle cache ----------------------------------------------------------

TEST_F(LocaleTest, NoTagsAnywhereGivesTheBaseLanguage) {
  auto h = L::get_handle();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->get_language_tag(), "en");
  EXPECT_EQ(h->get_language_class(), "Quorix::Locale::en");
  EXPECT_EQ(h->get_base_class(), "Quorix::Locale");
  EXPECT_EQ(h->maketext("The “[_1]” parameter is invalid.", {"jwt"}), "The “jwt” parameter is invalid.");
}

// Comparing the pointers shows that these tags lead to the very same object, not just to an equal
// language. An unknown tag such as "xx" and a path-like one fall back without an error.
TEST_F(LocaleTest, DefaultTagsAndInvalidTagsShareTheBaseHandle) {
  auto en = L::get_handle({"en"});
  for (const char* tag : {"en_us", "i_default", "en-US", "xx", "../../etc/passwd", ""})
    EXPECT_EQ(L::get_handle({tag}), en) << tag;
  EXPECT_TRUE(en->tag_is_default_locale());
  // The flag selects the base language's file; for the base handle both answers are the same path.
  EXPECT_EQ(en->get_cdb_file_path(false), en->get_cdb_file_path(true));
}

TEST_F(LocaleTest, HandleIsReusedAndCountsItsReuse) {
  auto first = L::get_handle({"de"});
  // Building the handle does not count as reuse: the count goes 0, 1, 2 over three calls. A
  // non-singleton handle neither comes from the cache nor raises the count.
  EXPECT_EQ(first->_singleton_reused, 0);
  EXPECT_EQ(L::get_handle({"de"}), first);
  EXPECT_EQ(first->_singleton_reused, 1);
  EXPECT_EQ(L::get_handle({"de"}), first);
  EXPECT_EQ(first->_singleton_reused, 2);
  auto other = L::get_non_singleton_handle({"de"});
  EXPECT_NE(other, first);
  EXPECT_EQ(other->get_language_tag(), "de");
  EXPECT_EQ(first->_singleton_reused, 2);
}

TEST_F(LocaleTest, SecondLanguageFormatsTheEndpointPhrases) {
  Cookies::cookies()["session_locale"] = "de";
  auto h = L::lh();
  EXPECT_EQ(h->get_language_tag(), "de");
  EXPECT_EQ(L::lh(), h);
  EXPECT_EQ(h->maketext("The “[_1]” parameter is invalid.", {"jwt"}), "Der Parameter „jwt“ ist ungültig.");
  EXPECT_EQ(h->maketext("You have [quant,_1,file,files].", {2}), "Sie haben 2 Dateien.");
  // The lexicons' version and encoding come with the file.
  EXPECT_EQ(h->encoding(), "utf-8");
  EXPECT_EQ(h->get_cdb_file_path(false), LEXICON_ROOT + "/de.cdb");
  // The exception tree formats through the process handle; its English form stays English.
  Exception::InvalidParameter e("The “[_1]” parameter is invalid.", {"jwt"});
  EXPECT_EQ(e.to_string_no_id(), "Der Parameter „jwt“ ist ungültig.");
  // The English form bypasses the German process handle, so it can be used where the text must not
  // depend on the user's language.
  EXPECT_EQ(e.to_en_string_no_id(), "The “jwt” parameter is invalid.");
  // Localisable strings use the same handle.
  EXPECT_EQ(LocaleString("The “[_1]” parameter is invalid.", {"x"}).to_string(), "Der Parameter „x“ ist ungültig.");
}

TEST_F(LocaleTest, CookieHeaderOfTheRequestChoosesTheProcessHandle) {
  ::setenv("HTTP_COOKIE", "theme=x; session_locale=de; other=1", 1);
  // The fixture emptied the cookie object, so lh() itself has to parse the header, and the wanted
  // pair stands between two others.
  EXPECT_EQ(L::lh()->get_language_tag(), "de");
  EXPECT_EQ(member(Cookies::cookies(), "session_locale"), "de");
}

TEST_F(LocaleTest, EndpointPhrasesInBothLanguages) {
  namespace A = Brelmont::CGI::WPDashboard::Accept;
  auto en = L::get_handle({"en"});
  auto de = L::get_handle({"de"});
  for (const char* phrase : {A::MISSING_TOKEN_PHRASE, A::FAILURE_PHRASE, A::TITLE_PHRASE}) {
    EXPECT_EQ(en->maketext(phrase), phrase);
    // A phrase without an entry comes back unchanged, so a difference shows that German text was
    // found. The next check catches an entry that is present but empty.
    EXPECT_NE(de->maketext(phrase), phrase) << "no German text for: " << phrase;
    EXPECT_FALSE(de->maketext(phrase).empty());
  }
}

TEST_F(LocaleTest, NumberListAndConditionMethodsRunInEveryInstalledLanguage) {
  // The UTF-8 bytes of the no-break space, which keeps a number and its unit on one line.
  const std::string nbsp = "\xC2\xA0";
  // These phrases have no German entries, so only what the methods themselves produce is
  // localised: "file" stays English, while 1536 bytes, or 1.5 times 1024, reads "1.5 KB" in
  // English and "1,5 KB" in German.
  struct Case {
    const char* phrase;
    std::vector<Value> args;
    std::string en, de;
  } cases[] = {
      {"[numf,_1]", {1234567.891}, "1,234,567.891", "1.234.567,891"},
      {"[quant,_1,file,files]", {1}, "1 file", "1 file"},
      {"[numerate,_1,file,files]", {2}, "files", "files"},
      {"[format_bytes,_1]", {3}, "3" + nbsp + "bytes", "3" + nbsp + "Bytes"},
      {"[format_bytes,_1]", {1}, "1" + nbsp + "byte", "1" + nbsp + "Byte"},
      {"[format_bytes,_1]", {1536}, "1.5" + nbsp + "KB", "1,5" + nbsp + "KB"},
      {"[list_and,_*]", {"a", "b", "c"}, "a, b, and c", "a, b und c"},
      {"[list_or,_*]", {"a", "b"}, "a or b", "a oder b"},
      {"[list_and_quoted,_*]", {"a", "b"}, "“a” and “b”", "„a“ und „b“"},
      {"[list_or_quoted,_*]", {"a", "b"}, "“a” or “b”", "„a“ oder „b“"},
      {"[join,-,_*]", {"a", "b"}, "a-b", "a-b"},
      {"[boolean,_1,on,off]", {0}, "off", "off"},
      {"[is_defined,_1,set,unset]", {Value()}, "unset", "unset"},
      {"x[comment,note]", {}, "x", "x"},
  };
  auto en = L::get_handle({"en"});
  auto de = L::get_handle({"de"});
  for (const auto& c : cases) {
    EXPECT_EQ(en->maketext(c.phrase, c.args), c.en) << c.phrase;
    EXPECT_EQ(de->maketext(c.phrase, c.args), c.de) << c.phrase;
  }
  // Not on the list phrases may call.
  EXPECT_THROW(en->maketext("[convert,1,km,mi]"), std::runtime_error);
}

TEST_F(LocaleTest, DateMethodsRunInEveryInstalledLanguage) {
  // The argument is an epoch time, a colon and a time zone: 12:00 UTC becomes 13:00 in Berlin, and
  // the zone also supplies the long name that "zzzz" prints.
  const std::vector<Value> leap_day{"1709208000:Europe/Berlin"};  // 2024-02-29 13:00 CET
  struct Case {
    const char* phrase;
    std::string en, de;
  } cases[] = {
      {"[datetime,_1]", "February 29, 2024", "29. Februar 2024"},
      {"[datetime,_1,date_format_full]", "Thursday, February 29, 2024", "Donnerstag, 29. Februar 2024"},
      {"[datetime,_1,yMMMd]", "Feb 29, 2024", "29. Feb. 2024"},
      {"[datetime,_1,HH:mm zzzz]", "13:00 Central European Standard Time", "13:00 Mitteleuropäische Normalzeit"},
      {"[is_future,_1,later,earlier]", "earlier", "earlier"},
  };
  auto en = L::get_handle({"en"});
  auto de = L::get_handle({"de"});
  for (const auto& c : cases) {
    EXPECT_EQ(en->maketext(c.phrase, leap_day), c.en) << c.phrase;
    EXPECT_EQ(de->maketext(c.phrase, leap_day), c.de) << c.phrase;
  }
  // The year changes with the clock, so only its four digits can be checked.
  EXPECT_EQ(en->maketext("[current_year]").size(), 4u);
}

TEST_F(LocaleTest, InstalledLanguagesAreValidOthersAreNot) {
  install_language("fr", {{"Hello", "Bonjour"}});
  EXPECT_TRUE(L::quorix_is_valid_locale("fr"));
  EXPECT_TRUE(L::quorix_is_valid_locale("de"));
  EXPECT_TRUE(L::quorix_is_valid_locale("i_default"));
  EXPECT_FALSE(L::quorix_is_valid_locale("it"));
  // The whole string has to match; a trailing line break is not trimmed away.
  EXPECT_FALSE(L::quorix_is_valid_locale("de\n"));
  // The uninstalled "it" is skipped and the next tag is tried before the base language is
  // considered.
  auto fr = L::get_handle({"it", "fr"});
  EXPECT_EQ(fr->get_language_tag(), "fr");
  EXPECT_EQ(fr->maketext("Hello"), "Bonjour");
  auto list = fr->list_available_locales();
  // Sorted first, so that the comparison does not depend on the order in which the languages are
  // listed.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"de", "en", "fr"}));
}

TEST_F(LocaleTest, ReinitSeesARebuiltLexicon) {
  install_language("fr", {{"Hello", "Bonjour"}});
  install_language("es", {{"Hello", "Hola"}});
  auto fr = L::get_handle({"fr"});
  EXPECT_EQ(fr->maketext("Hello"), "Bonjour");
  // This replaces the file while the handle is still bound to the earlier one, so the new text is
  // expected only after the reinit.
  install_language("fr", {{"Hello", "Salut"}});
  ASSERT_NE(fr->quorix_reinit_lexicon(), nullptr);
  EXPECT_EQ(fr->maketext("Hello"), "Salut");
  EXPECT_EQ(fr->get_cdb_file_path(false), LEXICON_ROOT + "/fr.cdb");
  // Detaching one language and then another keeps each language's own file.
  auto es = L::get_handle({"es"});
  // Both languages are detached before either is attached again. With one saved path shared
  // between them, one would come back with the other's file.
  fr->quorix_detach_lexicon();
  es->quorix_detach_lexicon();
  fr->quorix_attach_lexicon();
  es->quorix_attach_lexicon();
  EXPECT_EQ(fr->get_cdb_file_path(false), LEXICON_ROOT + "/fr.cdb");
  EXPECT_EQ(es->get_cdb_file_path(false), LEXICON_ROOT + "/es.cdb");
  // A second detach keeps the path the first one saved.
  fr->quorix_detach_lexicon();
  // The lexicon is already detached here, so saving the current path again would overwrite the
  // good one and the attach would miss fr.cdb.
  fr->quorix_detach_lexicon();
  ASSERT_NE(fr->quorix_attach_lexicon(), nullptr);
  EXPECT_EQ(fr->get_cdb_file_path(false), LEXICON_ROOT + "/fr.cdb");
  // Emptied so that "Salut" has to come from the re-attached file and not from a phrase remembered
  // earlier.
  fr->_external_lex_cache.clear();
  EXPECT_EQ(fr->maketext("Hello"), "Salut");
  EXPECT_EQ(L::_reset_singleton_stash(), 1);
  // After the reset the same tag builds a new handle, while fr still refers to the old one.
  EXPECT_NE(L::get_handle({"fr"}), fr);
}

TEST_F(LocaleTest, AttachingALanguageThatWasNeverDetachedTakesTheBasePath) {
  install_language("fr", {{"Hello", "Bonjour"}});
  auto fr = L::get_handle({"fr"});
  EXPECT_EQ(fr->get_cdb_file_path(false), LEXICON_ROOT + "/fr.cdb");
  // No path was saved by a detach, so the attach falls back to the base language's file, and this
  // handle then reads that file instead of fr.cdb.
  fr->quorix_attach_lexicon();
  // Without this check, two empty paths would satisfy the comparison below.
  EXPECT_FALSE(fr->get_cdb_file_path(true).empty());
  EXPECT_EQ(fr->get_cdb_file_path(false), fr->get_cdb_file_path(true));
}

// ---- Server locale file ----------------------------------------------------------------------

TEST_F(LocaleTest, ServerLocaleFileIsReadOnceBoundedAndUnchanged) {
  const std::string file(L::SERVER_LOCALE_FILE);
  // The empty answer for a missing file is cached like any other, which is why the file written
  // next is not seen until the cache is cleared.
  EXPECT_EQ(L::get_server_locale(), "");  // missing
  spew(file, "de");
  EXPECT_EQ(L::get_server_locale(), "") << "the first answer is kept";
  L::_clear_cache();
  EXPECT_EQ(L::get_server_locale(), "de");
  L::_clear_cache();
  spew(file, std::string(10000, 'x'));
  // The read stops at 8192 bytes: of the 10000 written, the rest is dropped without an error.
  EXPECT_EQ(L::get_server_locale(), std::string(8192, 'x'));
  L::_clear_cache();
  spew(file, "");
  EXPECT_EQ(L::get_server_locale(), "");
  L::_clear_cache();
  spew(file, "pt_br\n");
  EXPECT_EQ(L::get_server_locale(), "pt_br\n");
  // A directory in its place reads as empty, with errno left alone.
  L::_clear_cache();
  ::unlink(file.c_str());
  // Asserted because a path that is simply missing would also read as empty and prove nothing
  // about directories.
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  // A preset value makes a change visible: the failed read must leave errno as the caller had it.
  errno = 1234;
  EXPECT_EQ(L::get_server_locale(), "");
  EXPECT_EQ(errno, 1234);
  ::rmdir(file.c_str());
}

// ---- Files someone else put in place ----------------------------------------------------------

// The server-locale file, the whitelist and the lexicons are read only when they are regular
// files: a link planted at the path is not followed, a FIFO not waited on (each check runs in a
// child that is ended after 5 s).
TEST_F(LocaleTest, PlantedFilesAreNeitherFollowedNorWaitedOn) {
  using quorix_test::Plant;
  const std::string target = "/var/quorix/planted-target";
  struct Case {
    const char* what;
    std::string path;
    // Returns its verdict instead of using assertions, because a failure recorded in the child
    // would not reach the parent's test result. Changes such as setting "RS" stay in the child
    // too.
    std::function<bool()> sound;  // run in the child
  } cases[] = {
      {"server locale", std::string(L::SERVER_LOCALE_FILE), [] { return L::get_server_locale() == ""; }},
      {"whitelist", Locale::Utils::Paths::get_custom_whitelist_path(),
       [] {
         // A handle of its own reads the whitelist afresh; a size equal to the default list means
         // that nothing from the planted file was added.
         auto h = L::get_non_singleton_handle();
         return h->whitelist_ && h->whitelist_->size() == L::DEFAULT_WHITELIST.size();
       }},
      // The theme's lexicon is passed over for the plain one.
      {"theme lexicon", LEXICON_ROOT + "/themes/t1/en.cdb",
       [] {
         QUDATA()["RS"] = "t1";
         return L::get_handle()->get_cdb_file_path(true) == LEXICON_ROOT + "/en.cdb";
       }},
      {"base lexicon", LEXICON_ROOT + "/en.cdb",
       [] { return L::get_handle()->maketext("Hello [_1]", {"x"}) == "Hello x"; }},
  };
  // The row order matters: clearing up after the base lexicon row deletes the installed en.cdb,
  // which the theme row expects to find, so that row has to stay last.
  for (const auto& c : cases)
    for (Plant p : quorix_test::kPlants) {
      quorix_test::plant(p, c.path, target);
      EXPECT_EQ(quorix_test::within_seconds(5, [&] { return c.sound() ? 0 : 1; }), 0)
          << c.what << ": " << quorix_test::name_of(p);
      EXPECT_TRUE(quorix_test::target_untouched(p, target)) << c.what << ": " << quorix_test::name_of(p);
      // Clears the path for the next kind of plant. A symbolic link is removed itself, not what it
      // points to.
      std::filesystem::remove_all(c.path);
    }
}

// ---- Whitelist --------------------------------------------------------------------------------

TEST_F(LocaleTest, CustomWhitelistAddsLinesAsTheyStand) {
  const std::string path = Locale::Utils::Paths::get_custom_whitelist_path();
  ::mkdir("/var/quorix/locale", 0755);
  // Blank lines are dropped and the line ending "\r\n" is cut, but the space before it stays: the
  // last line gives "numf " with a space, not "numf".
  spew(path, "\nmy_method\n\nnumf \r\n");
  auto h = L::get_handle();
  ASSERT_TRUE(h->whitelist_);
  EXPECT_TRUE(h->whitelist_->count("my_method"));
  EXPECT_TRUE(h->whitelist_->count("numf "));
  EXPECT_FALSE(h->whitelist_->count(""));
  EXPECT_TRUE(h->method_allowed("my_method"));
  EXPECT_FALSE(h->method_allowed("numf ")) << "a name with a space matches no method";
  // The file only adds names: the default ones remain allowed.
  for (auto name : L::DEFAULT_WHITELIST) EXPECT_TRUE(h->method_allowed(name)) << name;
  EXPECT_FALSE(h->method_allowed("get_handle"));
  EXPECT_FALSE(h->method_allowed("not_listed"));
  // A refused method raises an error instead of leaving its bracket in the text.
  EXPECT_THROW(h->maketext("[not_listed,1]"), std::runtime_error);
}

TEST_F(LocaleTest, MissingWhitelistFileIsIgnored) {
  auto h = L::get_handle();
  ASSERT_TRUE(h->whitelist_);
  EXPECT_EQ(h->whitelist_->size(), L::DEFAULT_WHITELIST.size());
}

// ---- Missing phrases ---------------------------------------------------------------------------

TEST_F(LocaleTest, MissingPhraseIsLoggedOncePerHandle) {
  QUDATA()["LOCALE_LOG_MISSING"] = 1;
  auto h = L::get_handle({"de"});
  const std::string log = "/usr/local/quorix/logs/error_log";
  ::mkdir("/usr/local/quorix/logs", 0700);
  // Only what is written after this point is examined, so earlier entries in the log do not count.
  const std::size_t before = slurp(log).size();
  EXPECT_EQ(h->maketext("Nobody translated [_1].", {"this"}), "Nobody translated this.");
  // The argument differs but the phrase is the same, and the phrase is what the once-only rule
  // goes by: two calls leave one line.
  EXPECT_EQ(h->maketext("Nobody translated [_1].", {"that"}), "Nobody translated that.");
  std::string written = slurp(log).substr(before);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
  EXPECT_NE(written.find("“de”"), std::string::npos) << written;
  EXPECT_NE(written.find("Nobody translated [_1]."), std::string::npos) << written;
  // The line names the class and the lexicon file that lacked the phrase, so it can be traced to
  // the file to extend.
  EXPECT_NE(written.find("Quorix::Locale::de (" + LEXICON_ROOT + "/de.cdb)"), std::string::npos) << written;
}

TEST_F(LocaleTest, MissingPhraseIsNotLoggedUnlessAsked) {
  auto h = L::get_handle({"de"});
  // Logging is off by default, and the missing phrase is still formatted with its argument.
  EXPECT_FALSE(h->_log_phantom_key);
  EXPECT_EQ(h->maketext("Nobody translated [_1].", {"this"}), "Nobody translated this.");
}

// ---- Re-entry ---------------------------------------------------------------------------------

TEST_F(LocaleTest, ReentryFromAnExceptionTextWarnsAndStopsLocalisingExceptionTexts) {
  // A malformed account data file: the text of its parse error asks for a handle while the
  // first handle is still being set up.
  ::mkdir("/var/quorix/users", 0700);
  spew("/var/quorix/users/reseller1", "{not json");
  App::set_appname("bmt");
  ::setenv("REMOTE_USER", "reseller1", 1);
  // This formatter asks for a handle itself, which closes the loop: building the handle reads the
  // broken file, the parse error needs its text, and the text needs a handle.
  Exception::set_phrase_formatter([](const std::string& phrase, const std::vector<Value>& args, bool) {
    return L::get_handle()->maketext(phrase, args);
  });
  // Checked first, so that the false value further down is known to come from the re-entry.
  ASSERT_TRUE(Exception::LOCALIZE_STRINGS);
  auto h = L::get_handle();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->get_language_tag(), "en");
  EXPECT_FALSE(Exception::LOCALIZE_STRINGS);
  // The marker for a set-up in progress has to be back at 0 after the nested call, or later calls
  // would look like re-entry.
  EXPECT_EQ(L::IN_REAL_GET_HANDLE(), 0);
}

// ---- Outside text in exception texts ------------------------------------------------------------

// The arguments of an exception are outside text: they reach a page as text, never as mark-up,
// and a text put into another message is encoded once, not twice.
TEST_F(LocaleTest, ExceptionArgumentsAreEncodedForTheOutputContext) {
  auto h = L::lh();
  // Exceptions format through this process handle, so its context decides how their arguments are
  // encoded.
  h->set_context("html");
  const Exception inner("The name “[_1]” is bad.", {"<script>alert(1)</script>"});
  // The same exception has two forms: this one encodes its argument for the current context, the
  // plain one returns it raw. what() matches the encoded form.
  EXPECT_EQ(Exception::get_string_no_id(inner), "The name “&lt;script&gt;alert(1)&lt;/script&gt;” is bad.");
  EXPECT_EQ(Exception::get_string_plain(inner), "The name “<script>alert(1)</script>” is bad.");
  EXPECT_EQ(std::string(inner.what()), "The name “&lt;script&gt;alert(1)&lt;/script&gt;” is bad.");
  // The plain form goes in as the argument because the outer message encodes it. Passing the
  // encoded form would turn "&lt;" into "&amp;lt;".
  const Exception outer("It failed: [_1]", {Exception::get_string_plain(inner)});
  EXPECT_EQ(Exception::get_string_no_id(outer), "It failed: The name “&lt;script&gt;alert(1)&lt;/script&gt;” is bad.");
  // Mark-up of the phrase itself stays mark-up; only the argument is text.
  const Exception marked("[output,strong,_1] failed.", {"\" onmouseover=\"x"});
  EXPECT_EQ(Exception::get_string_no_id(marked), "<strong>&quot; onmouseover=&quot;x</strong> failed.");
  h->set_context("ansi");
  // In a terminal context the control bytes 0x1B and 0x07 are spelled out as visible text, so the
  // sequence has no effect on the terminal.
  EXPECT_EQ(Exception::get_string_no_id(Exception("Got [_1].", {"\x1b]0;owned\x07"})), "Got \\x1B]0;owned\\x07.");
  h->set_context("plain");
  // The exception built under "html" now comes out raw: the text is formed when asked for, using
  // the context of that moment.
  EXPECT_EQ(Exception::get_string_no_id(inner), "The name “<script>alert(1)</script>” is bad.");

  // A nested error text (a state file that does not parse, named by a hostile path).
  h->set_context("html");
  // The name holds mark-up but no slash inside it, so it is a valid file name that the parse error
  // will quote.
  const std::string path = "/tmp/<img src=x>.json";
  spew(path, "{broken");
  try {
    Transaction::File::JSONReader reader({.path = path});
    ADD_FAILURE() << "the file parsed";
  } catch (const std::exception& e) {
    const std::string text = Exception::get_string_no_id(e);
    EXPECT_NE(text.find("/tmp/&lt;img src=x&gt;.json"), std::string::npos) << text;
    // The path travels from the parse error into the outer text, so a second encoding on the way
    // would show up as "&amp;lt;".
    EXPECT_EQ(text.find("&amp;lt;"), std::string::npos) << "encoded twice: " << text;
    EXPECT_EQ(text.find("<img"), std::string::npos) << text;
  }
}

}  // namespace
