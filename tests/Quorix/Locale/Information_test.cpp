// Locale information of the program's locale handle: names, directions, menus, the user's and
// the server's locale, script lexicons, outside applications and the API wrappers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Locale/Utils.hpp"
#include "Quorix/Locale/Utils/Paths.hpp"
#include "Quorix/QUCONF.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/User.hpp"
#include "support/Files.hpp"

namespace {

using namespace Quorix;
namespace L = Quorix::Locale;

using quorix_test::slurp;
using quorix_test::spew;

// Makes a language count as installed by writing a minimal database for it. The databases stay in
// place after the test that made them, and a failed assertion here ends only this helper.
void install_language(const std::string& tag) {
  ASSERT_TRUE(
      L::Utils::create_cdb(L::Utils::Paths::get_locale_database_root() + "/" + tag + ".cdb", {{"__VERSION", "1"}}));
}

TEST(LocaleNames, NamesDirectionsAndTheLocalesList) {
  auto de = L::get_handle({"de"});
  ASSERT_EQ(de->get_language_tag(), "de");
  EXPECT_EQ(de->get_locale_name_or_tag(), "Deutsch");
  // A language's name in that language, or in the reader's.
  EXPECT_EQ(de->get_locale_name("fr"), "français");
  // The second argument asks for the name in the handle's own language instead of in the language
  // named.
  EXPECT_EQ(de->get_locale_name("fr", true), "Französisch");
  // The same method is reachable from bracket notation, and without arguments it names the
  // handle's own language.
  EXPECT_EQ(de->maketext("[get_locale_name,fr] / [get_locale_name,fr,1] / [get_locale_name]"),
            "français / Französisch / Deutsch");
  // For an unknown tag one form gives nothing and the other gives the tag back, so the caller
  // chooses the fallback.
  EXPECT_EQ(de->get_locale_name_or_nothing("qq_zz"), std::nullopt);
  EXPECT_EQ(de->get_locale_name_or_tag("qq_zz"), "qq_zz");

  EXPECT_EQ(de->get_language_tag_character_orientation("ar"), "right-to-left");
  EXPECT_EQ(de->get_language_tag_character_orientation("de"), "left-to-right");
  // Not in the shipped table: the locales database answers.
  EXPECT_EQ(de->get_language_tag_character_orientation("fa"), "right-to-left");
  EXPECT_FALSE(de->is_rtl());
  // The fallback locale decides the direction when it is set: the handle is still German, yet
  // Hebrew makes it right-to-left.
  de->fallback_locale = "he";
  EXPECT_TRUE(de->is_rtl());
  // Cleared again because the handle may be shared with later callers.
  de->fallback_locale.reset();

  install_language("sw");  // installed, but not in the shipped orientation table
  // The kept handles are dropped after the installation, so that the next one is built with sw in
  // place.
  L::_reset_singleton_stash();
  auto h = L::get_handle({"de"});
  std::map<std::string, Value> by_tag;
  for (const Value& l : h->get_locales()) by_tag[l["locale"]] = l;
  ASSERT_TRUE(by_tag.count("sw")) << Value(h->get_locales()).dump();
  EXPECT_EQ(by_tag["sw"]["direction"], "ltr");
  EXPECT_EQ(by_tag["de"]["local_name"], "Deutsch");
  // "name" is in the reader's language, while "local_name" is in the language itself.
  EXPECT_EQ(by_tag["en"]["name"], "Englisch");
  // The four fields are locale, name, local_name and direction.
  for (const auto& [tag, l] : by_tag) EXPECT_EQ(l.size(), 4u) << tag;
}

TEST(LocaleNames, PrivateLocalesAreNamedByTheirConfiguration) {
  ::mkdir(L::Utils::Paths::get_i_locales_config_path().c_str(), 0755);
  spew(L::Utils::Paths::get_i_locales_config_path() + "/i_acme.json", R"({"display_name":"ACME English"})");
  // Broken configuration must read as no name at all rather than raise a parse error.
  spew(L::Utils::Paths::get_i_locales_config_path() + "/i_broken.json", "{nope");
  auto h = L::get_handle();
  EXPECT_EQ(h->get_locale_name_or_nothing("i_acme"), "ACME English");
  EXPECT_EQ(h->get_locale_name_or_nothing("i_broken"), std::nullopt);
  EXPECT_EQ(h->get_locale_name_or_nothing("i_none"), std::nullopt);
  // The tag becomes part of a file name, so one that climbs out of the directory must find
  // nothing.
  EXPECT_EQ(h->get_locale_name_or_nothing("i_../../etc/passwd"), std::nullopt);
  EXPECT_EQ(h->get_locale_name_or_tag("i_none"), "i_none");
}

TEST(LocaleMenus, MadeOnceWhateverTheArguments) {
  auto h = L::get_handle();
  // The first call fixes the menu. It has to come before fr is installed, so that the later call
  // with other arguments can show that nothing is rebuilt.
  Value first = h->get_locale_menu_arrayref({"sorted"});
  ASSERT_TRUE(first.is_array());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["de"], "Deutsch");
  EXPECT_EQ(first[0]["en"], "English");
  install_language("fr");
  EXPECT_EQ(h->get_locale_menu_arrayref({"other", 1}), first);
  Value missing = h->get_non_existent_locale_menu_arrayref();
  // The two menus complement each other: ja is not installed and appears here, while de is
  // installed and does not.
  EXPECT_TRUE(missing[0].contains("ja"));
  EXPECT_FALSE(missing[0].contains("de"));
  EXPECT_EQ(h->get_non_existent_locale_menu_arrayref({"x"}), missing);
}

TEST(UserLocale, SavedInTheAccountDataFileAndRead) {
  ::setenv("REMOTE_USER", "bob", 1);
  Quorix::user() = "bob";
  auto h = L::get_handle();
  EXPECT_EQ(h->set_user_locale("de"), 1);
  const Value saved = JSON::Load(slurp("/var/quorix/users/bob"));
  EXPECT_EQ(saved["LOCALE"], "de");
  // One save writes two keys, the tag under LOCALE and a language name under LANG.
  EXPECT_EQ(saved["LANG"], "german");
  struct stat st;
  ASSERT_EQ(::stat("/var/quorix/users/bob", &st), 0);
  // The mask removes the file type bits; what remains must allow the owner alone to read and
  // write.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(h->get_user_locale_name("bob"), "Deutsch");
  // Emptied so that the answer can only come from the file. Once LOCALE is set in memory again, it
  // wins over the file.
  QUDATA() = Value::object();
  EXPECT_EQ(L::get_user_locale(), "de") << "from the file";
  QUDATA()["LOCALE"] = "pt_br";
  EXPECT_EQ(L::get_user_locale(), "pt_br") << "the account data first";

  // Other keys of the file stay; nothing is left beside it.
  spew("/var/quorix/users/bob", R"({"DNS":"bob.example","LOCALE":"de"})");
  // Saving changes the locale keys inside the existing data, so DNS must still be there
  // afterwards.
  EXPECT_EQ(h->set_user_locale("en"), 1);
  const Value again = JSON::Load(slurp("/var/quorix/users/bob"));
  EXPECT_EQ(again["DNS"], "bob.example");
  EXPECT_EQ(again["LOCALE"], "en");
  // The lock file must be gone once the save has returned.
  EXPECT_FALSE(std::ifstream("/var/quorix/users/bob.lock"));

  // A language that is not installed, an empty tag and a tag with a path in it are all refused,
  // with a message that mentions the locale.
  for (const char* bad : {"xx", "", "../de"}) {
    try {
      h->set_user_locale(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const Exception& e) {
      EXPECT_NE(Exception::get_string_no_id(e).find("locale"), std::string::npos) << bad;
    }
  }
  // The refused calls must not have touched the file, which still holds the last good value.
  EXPECT_EQ(JSON::Load(slurp("/var/quorix/users/bob"))["LOCALE"], "en");
  // An account whose data cannot be written.
  Quorix::user() = "../bob";
  // The language is fine here; it is the account name that leads to the exception.
  EXPECT_THROW(h->set_user_locale("de"), Exception);
}

TEST(ServerLocale, TheProductsLocaleFromTheConfiguration) {
  QUCONF() = Value::object();
  EXPECT_EQ(L::get_locale_for_user_quorix(), std::nullopt);
  QUCONF() = Value{{"server_locale", "de"}};
  EXPECT_EQ(L::get_locale_for_user_quorix(), "de");
  // The product's own key goes before server_locale, which is still set to de. An empty value does
  // not fall through to it.
  QUCONF()["quorix_locale"] = "";
  EXPECT_EQ(L::get_locale_for_user_quorix(), "") << "present counts, even when empty";
  QUCONF() = Value{{"other", 1}};
  EXPECT_EQ(L::get_locale_for_user_quorix(), std::nullopt);
}

TEST(ScriptLexicons, TheLocalesFileBesideTheScript) {
  char tmpl[] = "/tmp/scripts.XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const std::string dir = tmpl;
  // Only the German and English lexicons exist; app.js itself is not created, so the lookup cannot
  // depend on it.
  spew(dir + "/app-de.js", "//");
  spew(dir + "/app-en.js", "//");
  auto de = L::get_handle({"de"});
  EXPECT_EQ(de->quorix_get_lex_path(dir + "/app.js"), dir + "/app-de.js");
  // The ".min" part is dropped, so the full and the minified script share one lexicon.
  EXPECT_EQ(de->quorix_get_lex_path(dir + "/app.min.js"), dir + "/app-de.js");
  // The first path says where to look and the second only shapes the answer. With %s the tag
  // replaces the marker and the file name stays as it is.
  EXPECT_EQ(de->quorix_get_lex_path(dir + "/app.js", "/cdn/app.js"), "/cdn/app-de.js");
  EXPECT_EQ(de->quorix_get_lex_path(dir + "/app.js", "/cdn/%s/app.js"), "/cdn/de/app.js");
  EXPECT_EQ(de->quorix_get_lex_path(dir + "/none.js"), std::nullopt);
  EXPECT_EQ(de->quorix_get_lex_path(""), std::nullopt);
  EXPECT_EQ(de->quorix_get_lex_path(dir + "/app.css"), std::nullopt);
  EXPECT_EQ(de->quorix_get_lex_path("app.js"), std::nullopt) << "a result must name a path";
  ::unlink((dir + "/app-de.js").c_str());
  // The lexicon has been deleted by now, so an answer does not prove that the file still exists.
  EXPECT_EQ(L::get_handle({"de"})->quorix_get_lex_path(dir + "/app.js"), dir + "/app-de.js") << "cached";
  install_language("pt_br");
  // There is no app-pt_br.js, so the English lexicon is used.
  EXPECT_EQ(L::get_handle({"pt_br"})->quorix_get_lex_path(dir + "/app.js"), dir + "/app-en.js");
}

TEST(OutsideApplications, TheirLanguageNames) {
  auto de = L::get_handle({"de"});
  EXPECT_EQ(de->quorix_get_3rdparty_lang("roundcube"), "de_DE");
  // An application without a table of its own gets the handle's tag unchanged.
  EXPECT_EQ(de->quorix_get_3rdparty_lang("unknown_app"), "de");
  // A choice saved in the account data under the application's name goes before the mapping from
  // the handle's language.
  QUDATA()["roundcube_locale"] = "de_AT";
  EXPECT_EQ(de->quorix_get_3rdparty_lang("roundcube"), "de_AT");
  EXPECT_EQ(de->quorix_get_3rdparty_list(), (std::vector<std::string>{"phpmyadmin", "roundcube"}));
}

TEST(LocaleApi, WrappersAnswerOneEntry) {
  QUDATA()["LOCALE"] = "de";
  EXPECT_EQ(L::api2_get_user_locale(), (Value{{"locale", "de"}}));
  EXPECT_EQ(L::api2_get_locale_name({"de"}), (Value{{"name", "Deutsch"}}));
  // A single argument is the locale itself; a longer list is read as names and values, of which
  // only "locale" counts here.
  EXPECT_EQ(L::api2_get_locale_name({"locale", "fr", "other", "x"}), (Value{{"name", "français"}}));
  EXPECT_EQ(L::api2_get_html_dir_attr(), (Value{{"dir", "ltr"}}));
  EXPECT_EQ(L::api2_get_encoding(), (Value{{"encoding", "utf-8"}}));
  // The API's handle speaks the account's language.
  EXPECT_EQ(L::api2_numf(Value{{"number", 1234567}}), (Value{{"numf", "1.234.567"}}));
  // The limit cuts 3.14159 to two decimals, and German writes the comma.
  EXPECT_EQ(L::api2_numf(Value{{"number", 3.14159}, {"max_decimal_places", 2}}), (Value{{"numf", "3,14"}}));
  EXPECT_EQ(L::api2("get_user_locale"), std::nullopt);
  EXPECT_EQ(L::api1()["maketext"]["function"], "_api1_maketext");
  auto lh = L::lh();
  // The context decides the escaping: under html the argument is encoded while the phrase around
  // it is left alone.
  lh->set_context("html");
  EXPECT_EQ(L::_api1_maketext({"Hello, [_1].", "<b>"}), "Hello, &lt;b&gt;.");
  // An empty argument list gives an empty text and does not throw.
  EXPECT_EQ(L::_api1_maketext({}), "");
}

// ---- Dates ------------------------------------------------------------------------------------

TEST(LocaleDates, EpochsIsoDatesAndZones) {
  auto de = L::get_handle({"de"});
  using Base = CPAN::Locale::Maketext::Utils;
  // The expected text comes from the base class, so the test does not depend on how the locale
  // data spells the date. The epoch is 2024-03-31 01:00 UTC, when Berlin's clocks jump from 02:00
  // to 03:00.
  const std::string in_berlin = de->Base::datetime(Value("1711846800:Europe/Berlin"), std::string("yMMMd HH:mm"));
  EXPECT_EQ(de->datetime(1711846800, "yMMMd HH:mm", "Europe/Berlin"), in_berlin);
  EXPECT_EQ(de->datetime("2024-03-31T01:00:00Z", "yMMMd HH:mm", "Europe/Berlin"), in_berlin);
  // 03:00 at two hours ahead of UTC is 01:00 UTC, the same instant as in the lines above.
  EXPECT_EQ(de->datetime("2024-03-31T03:00:00+02:00", "yMMMd HH:mm", "Europe/Berlin"), in_berlin);
  EXPECT_EQ(de->datetime("1711846800:Europe/Berlin", "yMMMd HH:mm"), in_berlin) << "the handle base's form";
  EXPECT_EQ(de->datetime("1711846800", "yMMMd HH:mm"),
            de->Base::datetime(Value("1711846800"), std::string("yMMMd HH:mm")))
      << "no zone: UTC";
  // Dates before 1970 are negative epochs and must not be taken for errors.
  EXPECT_EQ(de->datetime("1960-02-29", "y-MM-dd"), "1960-02-29") << "before 1970";
  EXPECT_EQ(de->datetime(Value(), "y"), de->Base::current_year()) << "absent: now";
  EXPECT_EQ(de->maketext("[datetime,_1,yMMMd,Europe/Berlin]", {"2024-03-31T01:00:00Z"}),
            de->Base::datetime(Value("1711846800:Europe/Berlin"), std::string("yMMMd")));
  // February 2024 has 29 days. The date must be refused, not rolled over into March.
  EXPECT_THROW(de->datetime("2024-02-30"), Exception) << "a day the month lacks";
  EXPECT_THROW(de->datetime("yesterday"), Exception);
  // An unknown zone raises a standard exception, unlike the malformed dates above.
  EXPECT_THROW(de->datetime(1711846800, "y", "Mars/Olympus"), std::invalid_argument);

  const Value texts = de->get_lookup_hash_of_mutli_epoch_datetime({0, 86400}, "y-MM-dd", "UTC");
  // The keys are the epochs as strings; 86400 seconds is exactly one day later.
  EXPECT_EQ(texts, (Value{{"0", "1970-01-01"}, {"86400", "1970-01-02"}}));

  ::setenv("TZ", "Asia/Tokyo", 1);
  // The zone is taken from TZ as it stands at the call: epoch 0 is midnight UTC and Tokyo is nine
  // hours ahead.
  EXPECT_EQ(de->local_datetime(0, "HH:mm"), "09:00");
  EXPECT_EQ(de->maketext("[local_datetime,_1,HH:mm]", {0}), "09:00");
  ::setenv("TZ", ":America/New_York", 1);
  // The leading colon in TZ is allowed and must be skipped. New York is five hours behind, so this
  // is 19:00 of the day before.
  EXPECT_EQ(de->local_datetime(0, "HH:mm"), "19:00");
  ::unsetenv("TZ");
  EXPECT_NO_THROW(de->local_datetime(0, "HH:mm")) << "the server's zone";
}

// The year of the process's local time: run under faketime half an hour into the new year in a
// zone 14 hours ahead of UTC, where UTC is still in the old year's morning. (Not the last second
// of the old year: faketime's clock runs on from the moment it is set, and a child that starts
// late in its first second read the next year now and then.)
TEST(LocaleDates, CurrentYearIsTheLocalYear) {
  // The test starts its own program again, and this variable marks the child. The child prints the
  // year and returns; without that it would start children of its own.
  if (std::getenv("QUORIX_CURRENT_YEAR_CHILD")) {
    std::printf("year=%s|%s\n", L::get_handle()->current_year().c_str(),
                L::get_handle()->maketext("[current_year]").c_str());
    return;
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "libfaketime's preloaded clock functions and AddressSanitizer's do not mix";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "libfaketime's preloaded clock functions and AddressSanitizer's do not mix";
#endif
#endif
  // The parent's process number is written into the path, because /proc/self would name whichever
  // program opened it, such as the shell or faketime. The filter limits the child to this one
  // test.
  const std::string command =
      "QUORIX_CURRENT_YEAR_CHILD=1 TZ=Pacific/Kiritimati faketime '2026-01-01 00:30:00' "
      "/proc/" +
      std::to_string(::getpid()) + "/exe --gtest_filter=LocaleDates.CurrentYearIsTheLocalYear";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the child and returns its exit status, so 0 means that the child's own run
  // passed too.
  EXPECT_EQ(::pclose(p), 0) << out;
  // Both the method and the bracket notation must give the new year.
  EXPECT_NE(out.find("year=2026|2026"), std::string::npos) << out;
}

}  // namespace
