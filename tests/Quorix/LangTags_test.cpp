// Language tags: locale names, alternates, super-tags, panic languages and the ambient
// preferences of a process.
#include "Quorix/LangTags.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace LT = Quorix::LangTags;
using Tags = std::vector<std::string>;

namespace {

// Encoding and modifier are cut off, so sr_RS@latin gives sr-rs. C and POSIX name no language and
// give nothing, as do names with foreign characters, an empty part or a part of nine letters.
TEST(LangTags, LocaleNamesBecomeTags) {
  struct Case {
    const char* locale;
    std::optional<std::string> tag;
  } cases[] = {{"de_DE.UTF-8", "de-de"},
               {"en_US", "en-us"},
               {"pt-BR", "pt-br"},
               {"i-default", "i-default"},
               {"sr_RS@latin", "sr-rs"},
               {"de", "de"},
               {"C", std::nullopt},
               {"POSIX", std::nullopt},
               {"C.UTF-8", std::nullopt},
               {"", std::nullopt},
               {"bad tag!", std::nullopt},
               {"de/../en", std::nullopt},
               {"abcdefghi", std::nullopt},
               {"i_qu_qa", "i-qu-qa"},
               {"i_qu_qa_extra", "i-qu-qa-extra"},
               {"X_Quorix_Pseudo.UTF-8", "x-quorix-pseudo"},
               {"i-qu_qa", "i-qu-qa"},
               {"i__qa", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(LT::locale2language_tag(c.locale), c.tag) << c.locale;
}

TEST(LangTags, AlternatesAndSupers) {
  EXPECT_EQ(LT::alternate_language_tags("he"), Tags{"iw"});
  EXPECT_EQ(LT::alternate_language_tags("in-id"), Tags{"id-id"});
  EXPECT_EQ(LT::alternate_language_tags("i-klingon"), Tags{"x-klingon"});
  EXPECT_TRUE(LT::alternate_language_tags("de").empty());
  // Supers are listed from the longest down. The tag i-default has none, because "i" alone is no
  // language.
  EXPECT_EQ(LT::super_languages("en-us-x1"), (Tags{"en-us", "en"}));
  EXPECT_TRUE(LT::super_languages("i-default").empty());
  // A missing super goes in after the last tag of its family, here after en-gb and before de.
  EXPECT_EQ(LT::implicate_supers({"en-us", "en-gb", "de"}), (Tags{"en-us", "en-gb", "en", "de"}));
  // A super that the list already names keeps its place, so en stays last.
  EXPECT_EQ(LT::implicate_supers({"en-us", "fr-ca", "en"}), (Tags{"en-us", "fr-ca", "fr", "en"}));
  // The strict form leaves the given tags together and appends the supers after them.
  EXPECT_EQ(LT::implicate_supers_strictly({"en-us", "fr-ca"}), (Tags{"en-us", "fr-ca", "en", "fr"}));
}

TEST(LangTags, PanicLanguagesEndWithEnglish) {
  EXPECT_EQ(LT::panic_languages({"es"}), (Tags{"pt", "it", "fr", "ca", "gl", "ro", "en"}));
  EXPECT_EQ(LT::panic_languages({"ja"}), Tags{"en"});
  // English already asked for is not offered again.
  EXPECT_EQ(LT::panic_languages({"en-us", "en"}), Tags{});
}

TEST(LangTags, AmbientPreferences) {
  // Cleared first, or the settings of the machine running the test would leak into the results.
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "REQUEST_METHOD", "HTTP_ACCEPT_LANGUAGE"})
    unsetenv(v);
  EXPECT_TRUE(LT::detect_ambient().empty());
  setenv("LANGUAGE", "fr_CA:fr", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_ALL", "C", 1);
  // LANGUAGE is a colon-separated list and comes first, C in LC_ALL adds nothing, and LANG
  // follows.
  EXPECT_EQ(LT::detect_ambient(), (Tags{"fr-ca", "fr", "de-de"}));
  setenv("LANGUAGE", "i_qu_qa", 1);
  EXPECT_EQ(LT::detect_ambient(), (Tags{"i-qu-qa", "de-de"}));
  // In a request the browser's preferences decide, best first.
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("HTTP_ACCEPT_LANGUAGE", "de;q=0.5, pt-BR , *;q=0.1, xx;q=0, sv;q=0.7, q=1;q=0.2, fi;q=bad", 1);
  // A missing weight counts as 1, giving pt-br 1, sv 0.7, de 0.5. The wildcard, the zero weight,
  // the entry without a tag and the unreadable weight drop out.
  EXPECT_EQ(LT::detect_ambient(), (Tags{"pt-br", "sv", "de"}));
  // A weight is a number from 0 to 1; any other is no weight the browser could mean.
  setenv("HTTP_ACCEPT_LANGUAGE", "de;q=nan, fr;q=inf, es;q=2, it;q=-0.5, nl;q=0.3, pt;q=0x1", 1);
  // Number parsers such as strtod accept nan, inf and 0x1, so passing one is not enough for a
  // weight.
  EXPECT_EQ(LT::detect_ambient(), Tags{"nl"});
}

}  // namespace
