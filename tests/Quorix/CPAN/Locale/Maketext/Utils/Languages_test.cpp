// Language classes, tags and names of the handle base, through the program's locale handles.
#include <gtest/gtest.h>

#include <algorithm>

#include "Quorix/CPAN/Locales.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Locale/Utils/Paths.hpp"

namespace {

using namespace Quorix;
using Utils = CPAN::Locale::Maketext::Utils;

// Checks what a locale handle says about languages: its class and tag, names and text direction,
// the locale objects behind those answers, and the lists of installed languages. Expected names
// depend on both the handle and the tag, so most checks ask an English and a German handle about
// the same tags. The tests that go into the handle's own state, such as its fallback and its
// object map, take a handle from get_non_singleton_handle, while get_handle gives one handle per
// language.
TEST(LanguageClasses, ClassBaseAndTag) {
  auto de = Locale::get_handle({"de"});
  EXPECT_EQ(de->get_language_class(), "Quorix::Locale::de");
  EXPECT_EQ(de->get_base_class(), "Quorix::Locale");
  EXPECT_EQ(de->get_language_tag(), "de");
  EXPECT_EQ(Utils::get_base_class("Quorix::Locale"), "Quorix::Locale");
}

// An empty optional means the handle must return no value at all, not an empty text. Orientation
// is a plain string because even the unknown tag "qx" gets "left-to-right".
struct NameCase {
  const char* tag;
  std::optional<std::string> name_in_english;
  std::optional<std::string> name_in_german;
  std::optional<std::string> dir;
  std::string orientation;
};

TEST(LanguageNames, NamesAndDirectionsOfAHandfulOfTags) {
  const NameCase cases[] = {
      {"de", "German", "Deutsch", "ltr", "left-to-right"},
      {"ar", "Arabic", "Arabisch", "rtl", "right-to-left"},
      {"he", "Hebrew", "Hebräisch", "rtl", "right-to-left"},
      {"pt_br", "Portuguese (Brazil)", "Portugiesisch (Brasilien)", "ltr", "left-to-right"},
      {"qx", std::nullopt, std::nullopt, "ltr", "left-to-right"},
  };
  auto en = Locale::get_handle();
  auto de = Locale::get_handle({"de"});
  for (const auto& c : cases) {
    // The second argument asks for the name in the handle's language, so "de" is "German" here;
    // without it "fr" is "français", from the tag's own data.
    EXPECT_EQ(en->get_language_tag_name(c.tag, true), c.name_in_english) << c.tag;
    EXPECT_EQ(de->get_language_tag_name(c.tag, true), c.name_in_german) << c.tag;
    EXPECT_EQ(en->get_html_dir_attr(c.tag, true), c.dir) << c.tag;
    EXPECT_EQ(en->get_language_tag_character_orientation(c.tag), c.orientation) << c.tag;
  }
  // The handle's own language by its own name; another tag from that tag's own object.
  EXPECT_EQ(en->get_language_tag_name(), "English");
  EXPECT_EQ(de->get_language_tag_name(), "Deutsch");
  EXPECT_EQ(en->get_language_tag_name("fr"), "français");
  EXPECT_EQ(en->get_html_dir_attr(), "ltr");
  // The argument may also be an orientation name instead of a tag; a word that is neither gives no
  // value.
  EXPECT_EQ(en->get_html_dir_attr(Utils::RTL_NAME), "rtl");
  EXPECT_EQ(en->get_html_dir_attr("sideways"), std::nullopt);
  EXPECT_FALSE(en->is_rtl());
  EXPECT_EQ(en->get_locale_display_pattern(), "{0} ({1})");
}

TEST(LanguageNames, LocaleObjectsFallBackAndAreCachedPerTag) {
  auto en = Locale::get_non_singleton_handle();
  auto obj = en->get_locales_obj("de_zz");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->get_locale(), "de");
  // The object is stored under the tag that was asked for, "de_zz", although its data is that of
  // "de".
  EXPECT_EQ(en->Locales.at("de_zz"), obj);
  EXPECT_EQ(en->get_locales_obj("de_zz"), obj);
  en->fallback_locale = "fr";
  EXPECT_EQ(en->get_locales_obj("qx")->get_locale(), "fr");
  en->fallback_locale.reset();
  // A new tag is needed after the reset, because the object found for "qx" is kept under that tag.
  EXPECT_EQ(en->get_locales_obj("qy")->get_locale(), "en");
  // Creating an object directly has no fallback, so an unknown tag gives null.
  EXPECT_EQ(CPAN::Locales::Object::create("qx"), nullptr);
  EXPECT_EQ(CPAN::Locales::Object::create("../de"), nullptr);
}

TEST(LanguageNames, NamesMapsOneValueAndListForms) {
  auto en = Locale::get_non_singleton_handle();
  Value names = en->lang_names_hashref({"de", "ar"});
  // English is in the map although only "de" and "ar" were asked for.
  EXPECT_EQ(names, (Value{{"en", "English"}, {"de", "German"}, {"ar", "Arabic"}}));
  auto list = en->lang_names_hashref_list({"de", "ar"});
  EXPECT_EQ(list.names, names);
  ASSERT_TRUE(list.native && list.directions);
  EXPECT_EQ((*list.native)["de"], "Deutsch");
  EXPECT_EQ((*list.directions)["ar"], "right-to-left");
  EXPECT_EQ((*list.directions)["en"], "left-to-right");
  auto native = en->lang_names_hashref_native_only({"de"});
  EXPECT_EQ(native.names["de"], "Deutsch");
  EXPECT_FALSE(Utils::native_only);
  // Without tags, the installed languages.
  Value installed = en->lang_names_hashref();
  EXPECT_TRUE(installed.contains("de"));
  EXPECT_TRUE(installed.contains("en"));
}

TEST(LanguageNames, AvailableAndLoadableLanguages) {
  auto en = Locale::get_handle();
  auto available = en->list_available_locales();
  // Sorting makes the comparison independent of the order in which languages are found.
  std::sort(available.begin(), available.end());
  EXPECT_EQ(available, (std::vector<std::string>{"de", "en"}));
  auto de = en->langtag_is_loadable("de");
  ASSERT_TRUE(de);
  EXPECT_EQ(de, Locale::get_handle({"de"}));
  EXPECT_EQ(en->langtag_is_loadable("it"), nullptr) << "the handle made for it speaks English";
  // "it" is dropped because it cannot be loaded, and "en" is added.
  EXPECT_EQ(en->loadable_lang_names_hashref({"de", "it"}), (Value{{"en", "English"}, {"de", "German"}}));
  // A class whose languages are nowhere on disk has none.
  en->_base_clase_dir = std::optional<std::string>();
  EXPECT_TRUE(en->list_available_locales().empty());
  EXPECT_THROW(Utils::list_language_files("/nonexistent/dir", ".cdb"), std::runtime_error);
}

}  // namespace
