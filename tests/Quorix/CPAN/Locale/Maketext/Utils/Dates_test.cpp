// Date methods of the handle base: the date resolver, datetime's choice of pattern, the CLDR
// formatting of eight languages against Babel's, current_year and is_future.
#include <gtest/gtest.h>

#include <ctime>

#include "Quorix/DateTime/Locale.hpp"
#include "support/BabelOracle.hpp"
#include "support/LocaleHandles.hpp"

namespace {

using Quorix::DateTime;
using Quorix::Value;
using quorix_test::handle;
using quorix_test::test_tags;
using Utils = Quorix::CPAN::Locale::Maketext::Utils;

// Babel 2.10 (CLDR 41) writes Arabic with Latin digits; ICU (CLDR 42) with Arabic-Indic ones.
std::string in_arabic_digits(const std::string& latin) {
  std::string out;
  for (char c : latin) {
    // Arabic-Indic digits are the two bytes D9 A0 to D9 A9 in UTF-8, so only the second byte
    // depends on the digit: 7 becomes D9 A7. Other bytes are copied unchanged.
    if (c >= '0' && c <= '9') out += std::string("\xD9") + static_cast<char>('\xA0' + (c - '0'));
    else out += c;
  }
  return out;
}

// Moments around the edges: a daylight-saving change, 29 February, the last second of a
// year, and a leap day long ago.
const char* const kEpochs[] = {"1711846800", "1709208000", "1735689599", "951782400"};
// The zones move the same moment across day and year borders. The last second of 2024 in UTC is
// 18:59:59 on 31 December in New York but 05:29:59 on 1 January 2025 in Kolkata, and the half-hour
// offset exercises the minutes of the zone patterns.
const char* const kZones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata"};
// Patterns that use the locale's month and day names, eras, quarters, week days, numbers,
// zone offsets and zone names.
const char* const kPatterns[] = {
    "EEEE, d MMMM y", "d MMM y HH:mm:ss", "LLLL y",       "QQQQ y", "E d.M.yy", "G y", "ZZZZZ", "xxx",
    "zzzz",           "EEEEE MMMMM",      "hh 'o''clock'"};

// The same pattern, where the two CLDR versions word a zone name differently.
struct KnownTextDifference {
  const char* locale;
  const char* epoch;
  const char* zone;
  const char* pattern;
  const char* babel;
  const char* icu;
};

// An entry applies only when language, moment, zone and pattern all match, so the same zone name
// at another moment is still compared with Babel directly.
const KnownTextDifference kKnownTextDifferences[] = {
    {"fr", "1711846800", "America/New_York", "zzzz", "heure d’été de l’Est", "heure d’été de l’Est nord-américain"},
};

TEST(DateFormatting, SamePatternSameTextAsBabelInEveryLanguage) {
  // All requests go to Babel in one batch and the answers are matched by position alone. The loops
  // here and below must therefore nest in the same order: language, moment, zone, pattern.
  std::vector<Value> requests;
  for (const auto& tag : test_tags())
    for (const char* e : kEpochs)
      for (const char* z : kZones)
        for (const char* p : kPatterns)
          requests.push_back({{"kind", "datetime"}, {"locale", tag}, {"epoch", e}, {"zone", z}, {"pattern", p}});
  auto answers = quorix_test::babel(requests);
  std::size_t i = 0;
  for (const auto& tag : test_tags()) {
    auto& h = handle(tag);
    for (const char* e : kEpochs)
      for (const char* z : kZones)
        for (const char* p : kPatterns) {
          const Value& babel = answers[i++];
          // An answer that is not a string has no text to compare, so the test stops here and
          // shows what came back.
          ASSERT_TRUE(babel.is_string()) << babel.dump();
          std::string expected = babel.get<std::string>();
          // ISO 8601 offsets are written with ASCII digits in every language.
          const bool iso_offset = std::string(p) == "ZZZZZ" || std::string(p) == "xxx";
          if (tag == "ar" && !iso_offset) expected = in_arabic_digits(expected);
          for (const auto& d : kKnownTextDifferences)
            if (tag == d.locale && std::string(e) == d.epoch && std::string(z) == d.zone &&
                std::string(p) == d.pattern) {
              // Babel's own answer is checked before it is replaced, so an entry that no longer
              // describes a real difference fails instead of hiding one.
              EXPECT_EQ(expected, d.babel) << "Babel (CLDR 41) changed its zone name";
              expected = d.icu;  // CLDR 42 names the zone by its region
            }
          // The date argument joins moment and zone with a colon, as in 1711846800:Europe/Berlin,
          // so this also passes through the date resolver.
          EXPECT_EQ(h.datetime(Value(std::string(e) + ":" + z), std::string(p)), expected)
              << tag << " " << e << " " << z << " «" << p << "»";
        }
  }
}

// Where the two CLDR versions word a pattern differently.
struct KnownDifference {
  const char* locale;
  const char* kind;
  // A length such as full for the date and time kinds, or the field letters such as yMMMd for a
  // skeleton.
  const char* name;
  const char* babel;  // CLDR 41
  const char* icu;    // CLDR 42
  const char* why;
};
const KnownDifference kKnownDifferences[] = {
    {"en", "time_pattern", "short", "h:mm a", "h:mm\u202Fa", "CLDR 42 puts a narrow no-break space before AM/PM"},
    {"en", "time_pattern", "medium", "h:mm:ss a", "h:mm:ss\u202Fa", "the same"},
    {"en", "time_pattern", "long", "h:mm:ss a z", "h:mm:ss\u202Fa z", "the same"},
    {"en", "time_pattern", "full", "h:mm:ss a zzzz", "h:mm:ss\u202Fa zzzz", "the same"},
    {"ru", "date_pattern", "full", "EEEE, d MMMM y 'г'.", "EEEE, d MMMM y\u202F'г'.",
     "CLDR 42 puts a narrow no-break space before the year's abbreviation"},
    {"ru", "date_pattern", "long", "d MMMM y 'г'.", "d MMMM y\u202F'г'.", "the same"},
    {"ru", "date_pattern", "medium", "d MMM y 'г'.", "d MMM y\u202F'г'.", "the same"},
    {"ru", "skeleton", "yMMMd", "d MMM y 'г'.", "d MMM y\u202F'г'.", "the same"},
    {"ru", "skeleton", "yMMMEd", "E, d MMM y 'г'.", "E, d MMM y\u202F'г'.", "the same"},
    {"ru", "skeleton", "yMMMM", "LLLL y 'г'.", "LLLL y\u202F'г'.", "the same"},
};

TEST(DatePatterns, TheLanguagesPatternsAreCldrs) {
  const char* const styles[] = {"full", "long", "medium", "short"};
  const char* const skeletons[] = {"yMMMd", "yMMMEd", "MMMd", "yMd", "Hm",   "MMMMd", "yMMMM", "Ed",
                                   "h",     "hm",     "hms",  "hmv", "hmsv", "MMMMW", "yw"};
  std::vector<Value> requests;
  // For each language the order is fixed: a date and a time request for each length, then the
  // skeletons. The answers are taken by position, so the checking loop has to repeat this order.
  for (const auto& tag : test_tags()) {
    for (const char* s : styles) {
      requests.push_back({{"kind", "date_pattern"}, {"locale", tag}, {"name", s}});
      requests.push_back({{"kind", "time_pattern"}, {"locale", tag}, {"name", s}});
    }
    for (const char* k : skeletons) requests.push_back({{"kind", "skeleton"}, {"locale", tag}, {"skeleton", k}});
  }
  auto answers = quorix_test::babel(requests);
  // Babel's answer is taken by value because the 12-hour adjustment may replace it.
  auto check = [](const std::string& tag, const char* kind, const char* name, Value babel, const std::string& ours) {
    // CLDR 42 puts a narrow no-break space before AM/PM in many 12-hour patterns.
    if (std::string(kind) == "skeleton" && name[0] == 'h' && babel.is_string()) {
      std::string b = babel.get<std::string>();
      // Each pass turns one plain space before an a into the narrow one, so the search finds fewer
      // matches each time and ends: h:mm a becomes h:mm, narrow space, a.
      for (std::size_t at; (at = b.find(" a")) != std::string::npos;) b.replace(at, 1, "\u202F");
      // The adjusted text counts only if it equals ours. Otherwise Babel's original stays, so an
      // unchanged pattern still matches and a real mismatch is reported with Babel's true wording.
      if (ours == b) babel = b;
    }
    for (const auto& d : kKnownDifferences)
      if (tag == d.locale && std::string(kind) == d.kind && std::string(name) == d.name) {
        // Both sides are pinned to the table, so a change in either library's data shows up here,
        // and the general comparison is skipped.
        EXPECT_EQ(babel, d.babel) << tag << " " << kind << " " << name << ": " << d.why;
        EXPECT_EQ(ours, d.icu) << tag << " " << kind << " " << name << ": " << d.why;
        return;
      }
    // Our text is wrapped as a Value so that an answer that is not a string simply compares
    // unequal instead of throwing.
    EXPECT_EQ(Value(ours), babel) << tag << " " << kind << " " << name;
  };
  std::size_t i = 0;
  for (const auto& tag : test_tags()) {
    auto locale = DateTime::Locale::load(tag);
    for (const char* s : styles) {
      check(tag, "date_pattern", s, answers[i++], *locale->pattern(std::string("date_format_") + s));
      check(tag, "time_pattern", s, answers[i++], *locale->pattern(std::string("time_format_") + s));
    }
    // A skeleton without a pattern is compared as empty text, so it fails against any pattern
    // Babel returns.
    for (const char* k : skeletons) check(tag, "skeleton", k, answers[i++], locale->format_for(k).value_or(""));
    EXPECT_EQ(locale->date_format_long(), *locale->pattern("date_format_long"));
  }
}

// Skeletons without a pattern of their own get the best one for their fields; zone names and
// offsets follow daylight time as ICU's own zones do.
TEST(Datetime, SkeletonsAndZoneNames) {
  const Value evening("1711846799:America/New_York");  // 2024-03-30 20:59:59 EDT
  // Both Sao Paulo dates are in standard time, yet their generic names differ. The one in February
  // 2000 comes just after daylight time ended and gets Brasilia Time; the one in 2024 has no clock
  // change near it and gets the standard name.
  struct Case {
    const char* tag;
    Value date;
    const char* format;
    const char* expected;
  } const cases[] = {
      {"en", evening, "hm", "8:59\u202FPM"},
      {"en", evening, "hms", "8:59:59\u202FPM"},
      {"en", evening, "hmv", "8:59\u202FPM ET"},
      {"de", evening, "h", "8 Uhr PM"},
      {"ja", evening, "hm", "午後8:59"},
      {"en", evening, "MMMMW", "week 5 of March"},
      {"de", evening, "yw", "Woche 13 des Jahres 2024"},
      {"en", evening, "yMMMdjm", "Mar 30, 2024, 8:59\u202FPM"},  // no CLDR pattern: assembled
      {"de", evening, "yyyyMMdd", "30.03.2024"},
      {"en", evening, "HH:mm", "20:59"},  // a pattern with literal text is used as it is
      {"en", Value("1721044800:Europe/Dublin"), "HH:mm z (zzzz)", "13:00 GMT+1 (Irish Standard Time)"},
      {"en", Value("1704110400:Europe/Dublin"), "HH:mm z (zzzz)", "12:00 GMT (Greenwich Mean Time)"},
      {"en", Value("951825600:America/Sao_Paulo"), "vvvv", "Brasilia Time"},
      {"en", Value("1704110400:America/Sao_Paulo"), "vvvv", "Brasilia Standard Time"},
      {"en", Value("1704110400:Europe/Berlin"), "vvvv", "Central European Time"},
  };
  // The format is pasted into a bracket phrase, where commas separate arguments, so the formats in
  // this table must not contain one.
  for (const auto& c : cases)
    EXPECT_EQ(handle(c.tag).maketext(std::string("[datetime,_1,") + c.format + "]", std::vector<Value>{c.date}),
              c.expected)
        << c.tag << " " << c.date << " " << c.format;
}

TEST(DatePatterns, EveryCacheOfALanguageIsBounded) {
  auto locale = DateTime::Locale::load("fr");
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "date_format_" + std::to_string(i);
    // An unknown name gives no pattern. A thousand different ones would grow a cache that stored
    // each miss without a limit.
    EXPECT_EQ(locale->pattern(name), std::nullopt);
    std::string skeleton;  // a different skeleton each time
    // The digits of i + 1 in base 6 choose both the letter and its repeat count, so no two rounds
    // build the same skeleton. For i = 7, 8 has the digits 2 and 1, lowest first, which gives ddd
    // and then MM.
    for (int n = i + 1; n > 0; n /= 6) skeleton += std::string(static_cast<std::size_t>(n % 6 + 1), "yMdHms"[n % 6]);
    locale->format_for(skeleton);
  }
  const auto sizes = locale->cache_sizes();
  EXPECT_LE(sizes.named, 64u);
  EXPECT_LE(sizes.skeletons, 64u);
  // A real pattern must still be found after the flood of unknown names.
  EXPECT_EQ(*locale->pattern("date_format_long"), "d MMMM y");
}

TEST(DateResolver, EveryKindOfDateArgument) {
  // The clock is read once before the cases, so dates that mean now are compared with a tolerance
  // of two seconds.
  const auto now = static_cast<double>(std::time(nullptr));
  struct Case {
    Value date;
    double epoch;  // NAN: now
    const char* zone;
  } cases[] = {
      {Value(), NAN, "UTC"},
      {"", NAN, "UTC"},
      {"1711846800", 1711846800, "UTC"},
      {1711846800, 1711846800, "UTC"},
      {"1711846800.25", 1711846800.25, "UTC"},
      {"1711846800:America/New_York", 1711846800, "America/New_York"},
      {"1711846800:0", 1711846800, "UTC"},  // a false zone is the default zone
      {"Asia/Tokyo", NAN, "Asia/Tokyo"},
      {Value{{"year", 2024}, {"month", 2}, {"day", 29}, {"hour", 12}, {"time_zone", "Europe/Berlin"}}, 1709204400,
       "Europe/Berlin"},
      {Value{{"year", "2024"}}, 1704067200, "UTC"},
  };
  // Fields left out take their lowest value and the zone defaults to UTC: year 2024 alone is
  // midnight on 1 January, 1704067200. Noon in Berlin on 29 February is 11:00 UTC, 1709204400.
  for (const auto& c : cases) {
    DateTime t = Utils::resolve_date(c.date);
    // NAN equals nothing, itself included, so the marker has to be recognised with isnan before
    // any comparison.
    if (std::isnan(c.epoch)) EXPECT_NEAR(t.epoch(), now, 2) << c.date;
    else EXPECT_DOUBLE_EQ(t.epoch(), c.epoch) << c.date;
    EXPECT_EQ(t.time_zone(), c.zone) << c.date;
  }
  // Each of these must be refused, not adjusted: unknown zones, negative or huge moments, days and
  // months that do not exist, a missing year and text after a number. The huge field values do not
  // fit any integer type, so they have to be refused while still floating point. The last one,
  // 02:30 on 31 March 2024 in Berlin, is skipped when clocks jump from 02:00 to 03:00.
  for (const Value& bad :
       {Value("Mars/Base"), Value("1700000000:Mars/Base"), Value("-5"), Value("99999999999999999999"),
        Value{{"year", 2023}, {"month", 2}, {"day", 29}}, Value{{"month", 2}}, Value{{"year", 2024}, {"month", 13}},
        Value{{"year", 2024}, {"hour", "12x"}}, Value{{"year", 1e300}}, Value{{"year", -1e300}},
        Value{{"year", 2024}, {"day", 1e19}},
        Value{{"year", 2024}, {"month", 3}, {"day", 31}, {"hour", 2}, {"minute", 30}, {"time_zone", "Europe/Berlin"}}})
    EXPECT_THROW(Utils::resolve_date(bad), std::invalid_argument) << bad;
}

TEST(Datetime, ChoosesThePatternInItsOrder) {
  auto& en = handle("en");
  auto& de = handle("de");
  const Value leap_day("1709208000:America/New_York");  // 2024-02-29 07:00 EST
  struct Case {
    Utils* h;
    Utils::DateFormat format;
    const char* expected;
  } cases[] = {
      {&en, {}, "February 29, 2024"},  // no format: the long date
      {&en, std::string(""), "February 29, 2024"},
      {&en, std::string("date_format_short"), "2/29/24"},  // one of the language's patterns
      {&de, std::string("date_format_full"), "Donnerstag, 29. Februar 2024"},
      {&de, std::string("yMMMd"), "29. Feb. 2024"},  // a skeleton the language knows
      {&en, std::string("yMMMEd"), "Thu, Feb 29, 2024"},
      {&en, std::string("yyyy-MM-dd HH:mm"), "2024-02-29 07:00"},  // any other text is a pattern
      {&de, std::string("time_format_short"), "07:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.h->datetime(leap_day, c.format), c.expected);

  // A format function is called once, with the moment, and its answer is the format.
  int calls = 0;
  // The function sees the moment in the argument's own zone. Its answer goes through the same
  // choice as a plain format, so date_format_medium is looked up as a name and not read as pattern
  // letters.
  Utils::DateFormatFunction f = [&calls](const DateTime& t) -> std::optional<std::string> {
    ++calls;
    return t.time_zone() == "America/New_York" ? "date_format_medium" : "y";
  };
  EXPECT_EQ(en.datetime(leap_day, f), "Feb 29, 2024");
  EXPECT_EQ(calls, 1);
  // A function that returns nothing leads to the long date, just like a missing or empty format.
  EXPECT_EQ(en.datetime(leap_day, Utils::DateFormatFunction([](const DateTime&) { return std::nullopt; })),
            "February 29, 2024");

  // An object is copied: its locale stays unset.
  DateTime object = DateTime::from_epoch(1711846800, "Europe/Berlin");
  // This moment is 01:00 UTC, exactly when Berlin changes to daylight time, so the clock shows
  // 03:00 and the zone has its summer name. The German words come from the handle, as the object
  // has no locale.
  EXPECT_EQ(de.datetime(object, std::string("EEEE HH:mm zzzz")), "Sonntag 03:00 Mitteleuropäische Sommerzeit");
  EXPECT_EQ(object.locale, nullptr);
  EXPECT_EQ(object.epoch(), 1711846800);

  // No date: today, in the long date of the language.
  DateTime today = DateTime::now();
  // The expected text is built without the handle, by giving a fresh moment the German locale and
  // formatting it with that locale's long pattern.
  today.locale = DateTime::Locale::load("de");
  EXPECT_EQ(de.datetime(), today.format_cldr(today.locale->date_format_long()));
  // Through phrases.
  EXPECT_EQ(en.maketext("On [datetime,_1,yMMMd].", std::vector<Value>{Value(1709208000)}), "On Feb 29, 2024.");
  EXPECT_EQ(de.maketext("[datetime,_1]", std::vector<Value>{Value{{"year", 2000}, {"month", 2}, {"day", 29}}}),
            "29. Februar 2000");
  // resolve_date refuses a bad zone with invalid_argument, but inside a phrase the failure has to
  // arrive as runtime_error.
  EXPECT_THROW(en.maketext("[datetime,_1]", std::vector<Value>{Value("1:Nowhere/Land")}), std::runtime_error);
}

TEST(Datetime, CurrentYearInTheLanguagesDigits) {
  // The year is taken as a number and written in ASCII digits. English must match it as it stands,
  // Arabic only after its digits are exchanged.
  const std::string year = std::to_string(DateTime::now().fields().year);
  EXPECT_EQ(handle("en").current_year(), year);
  EXPECT_EQ(handle("en").maketext("© [current_year]"), "© " + year);
  EXPECT_EQ(handle("ar").current_year(), in_arabic_digits(year));
}

TEST(IsFuture, ComparesWithTheCurrentSecond) {
  // The clock is read once. By the time current is compared it is either this second or already
  // past, so the expected answer holds however slowly the test runs, while the future dates keep a
  // margin of at least a minute.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const Value soon(std::to_string(now + 3600)), then(std::to_string(now - 3600)), current(std::to_string(now));
  struct Case {
    Utils::DateArgument date;
    const char* expected;
  } cases[] = {
      {soon, "future"},
      {then, "past"},
      {current, "past"},  // now is not the future
      {Value(std::to_string(now + 3600) + ":Asia/Tokyo"), "future"},
      {Value{{"year", 9000}}, "future"},
      {Value{{"year", 2000}}, "past"},
      {Value("Asia/Tokyo"), "past"},
      {Value(""), "past"},
      {DateTime::from_epoch(static_cast<double>(now + 60)), "future"},
  };
  int n = 0;
  for (const auto& c : cases) EXPECT_EQ(Utils::is_future(c.date, "future", "past"), c.expected) << "case " << n++;
  auto& en = handle("en");
  // The additional arguments after the two texts do not change the answer for a date that lies an
  // hour ahead.
  EXPECT_EQ(en.maketext("[is_future,_1,will expire,expired,expires now,hour]", std::vector<Value>{soon}),
            "will expire");
  EXPECT_EQ(en.maketext("[is_future,_1,will expire,expired]", std::vector<Value>{current}), "expired");
}

}  // namespace
