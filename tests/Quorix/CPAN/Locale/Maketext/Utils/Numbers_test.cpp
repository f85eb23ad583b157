// Numbers, quantities and byte sizes of the handle base, in eight languages, checked against
// Babel's independent CLDR formatting where Babel can say, and against the rules themselves
// elsewhere.
#include <gtest/gtest.h>

#include <cmath>

#include "Quorix/CPAN/Locales.hpp"
#include "support/BabelOracle.hpp"
#include "support/LocaleHandles.hpp"

namespace {

using Quorix::Value;
using quorix_test::handle;
using quorix_test::test_tags;
using Utils = Quorix::CPAN::Locale::Maketext::Utils;

const std::string NBSP = "\xC2\xA0";

// Babel 2.10 (CLDR 41) writes Arabic numbers with Latin digits; ICU (CLDR 42) uses the
// locale's own Arabic-Indic digits and separators, with an Arabic letter mark before the
// minus. Babel's text in those digits is what ICU must give.
std::string in_arabic_digits(const std::string& latin) {
  std::string out;
  for (char c : latin) {
    if (c >= '0' && c <= '9') out += std::string("\xD9") + static_cast<char>('\xA0' + (c - '0'));
    else if (c == '.') out += "\xD9\xAB";   // U+066B
    else if (c == ',') out += "\xD9\xAC";   // U+066C
    else if (c == '-') out += "\xD8\x9C-";  // U+061C, then the minus
    else out += c;
  }
  return out;
}

struct DecimalCase {
  const char* number;
  std::optional<int> places;
};

// Grouping (Indian in hi), decimal signs, rounding half to even, negative numbers, zero,
// numbers beyond 64 bits, exponents.
const DecimalCase kDecimals[] = {
    {"1234567.891", std::nullopt},
    {"-1234.5", std::nullopt},
    {"0", std::nullopt},
    {"0.5", std::nullopt},
    {"1000000", std::nullopt},
    {"1234.5678", 2},
    {"2.5", 0},
    {"3.5", 0},
    {"0.125", 2},
    {"-0.0004", 3},
    {"99999.9999", 3},
    {"123456789012345678901234567890", std::nullopt},
    {"1.5e6", std::nullopt},
    {"12345.6789", 10},
    {"-987654321.5", 0},
};

TEST(NumberMethods, NumfAgreesWithBabelInEveryLanguage) {
  std::vector<Value> requests;
  for (const auto& tag : test_tags())
    for (const auto& c : kDecimals) {
      Value r = {{"kind", "decimal"}, {"locale", tag}, {"number", c.number}};
      r["places"] = c.places ? Value(*c.places) : Value();
      requests.push_back(r);
    }
  auto answers = quorix_test::babel(requests);
  std::size_t i = 0;
  for (const auto& tag : test_tags())
    for (const auto& c : kDecimals) {
      ASSERT_TRUE(answers[i].is_string()) << answers[i].dump();
      std::string expected = answers[i++].get<std::string>();
      if (tag == "ar") expected = in_arabic_digits(expected);
      std::optional<double> places;
      if (c.places) places = *c.places;
      EXPECT_EQ(handle(tag).numf(Value(c.number), places), expected) << tag << " " << c.number;
    }
}

// One oracle run answers each request on its own: asking with places first must not change
// the answers without places that follow.
TEST(NumberMethods, TheOracleAnswersEachRequestAlone) {
  std::vector<Value> alone, after_places;
  for (const auto& tag : test_tags())
    alone.push_back({{"kind", "decimal"}, {"locale", tag}, {"number", "1234.56789"}, {"places", nullptr}});
  for (const auto& tag : test_tags()) {
    after_places.push_back({{"kind", "decimal"}, {"locale", tag}, {"number", "1234.56789"}, {"places", 0}});
    after_places.push_back({{"kind", "decimal"}, {"locale", tag}, {"number", "1234.56789"}, {"places", nullptr}});
  }
  auto first = quorix_test::babel(alone);
  auto second = quorix_test::babel(after_places);
  ASSERT_EQ(second.size(), 2 * first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_NE(second[2 * i], first[i]) << test_tags()[i];  // no places at all is another answer
    EXPECT_EQ(second[2 * i + 1], first[i]) << test_tags()[i];
  }
}

TEST(NumberMethods, NumfTakesJsonNumbersAndRejectsWhatIsNoNumber) {
  auto& en = handle("en");
  EXPECT_EQ(en.numf(Value(1234567)), "1,234,567");
  EXPECT_EQ(en.numf(Value(-2.75), 1.0), "-2.8");
  EXPECT_EQ(en.numf(Value(18446744073709551615ull)), "18,446,744,073,709,551,615");
  EXPECT_EQ(en.numf(Value(1e21)), "1,000,000,000,000,000,000,000");
  EXPECT_EQ(en.numf(Value()), "0");
  EXPECT_EQ(en.numf(Value(" 42 ")), "42");
  for (const char* bad : {"abc", "1,000", "0x10", "1e", "--1", "NaN", "inf", "1e99999", "1.2.3"})
    EXPECT_THROW(en.numf(Value(bad)), std::invalid_argument) << bad;
  EXPECT_THROW(en.numf(Value(std::nan(""))), std::invalid_argument);
  EXPECT_THROW(en.numf(Value(HUGE_VAL)), std::invalid_argument);
  // Through a phrase the error names the phrase.
  try {
    en.maketext("Total: [numf,_1]", std::vector<Value>{Value("12abc")});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Total: [numf,_1]"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("12abc"), std::string::npos) << e.what();
  }
  // [numf,number,places] and the [#,...] shorthand.
  EXPECT_EQ(en.maketext("[numf,_1,1] [#,_2]", std::vector<Value>{Value("2.25"), Value(1000)}), "2.2 1,000");
}

// Counts that exercise every plural category of the eight languages.
const char* const kPluralNumbers[] = {"0",  "1",   "2",   "3",   "4",   "5",       "11",  "12",  "21", "22",
                                      "25", "100", "101", "102", "111", "1000000", "1.5", "0.5", "2.0"};

TEST(Plurals, CategoriesAgreeWithBabel) {
  std::vector<Value> requests;
  for (const auto& tag : test_tags()) {
    requests.push_back({{"kind", "categories"}, {"locale", tag}});
    for (const char* n : kPluralNumbers) requests.push_back({{"kind", "plural"}, {"locale", tag}, {"number", n}});
  }
  auto answers = quorix_test::babel(requests);
  std::size_t i = 0;
  for (const auto& tag : test_tags()) {
    const auto& object = *handle(tag).get_locales_obj();
    EXPECT_EQ(Value(object.get_plural_form_categories()), answers[i++]) << tag;
    for (const char* n : kPluralNumbers) {
      EXPECT_EQ(Value(object.get_plural_form_category(Value(n))), answers[i++]) << tag << " " << n;
    }
  }
}

TEST(Plurals, QuantChoosesTheFormOfTheCategory) {
  // Forms in category order; Babel's category picks the form that must come out.
  std::map<std::string, std::vector<Value>> forms = {
      {"en", {"file", "files"}},
      {"ru", {"файл", "файла", "файлов", "файла*"}},
      {"ar", {"zero", "one", "two", "few", "many", "other"}},
      {"fr", {"fichier", "millions de fichiers", "fichiers"}},
      {"ja", {"ファイル"}},
  };
  std::vector<Value> requests;
  for (const auto& [tag, f] : forms) {
    requests.push_back({{"kind", "categories"}, {"locale", tag}});
    for (const char* n : kPluralNumbers) requests.push_back({{"kind", "plural"}, {"locale", tag}, {"number", n}});
  }
  auto answers = quorix_test::babel(requests);
  std::size_t i = 0;
  for (const auto& [tag, f] : forms) {
    auto categories = answers[i++].get<std::vector<std::string>>();
    auto& h = handle(tag);
    for (const char* n : kPluralNumbers) {
      auto category = answers[i++].get<std::string>();
      auto at = std::find(categories.begin(), categories.end(), category) - categories.begin();
      std::vector<Value> params{Value(n)};
      params.insert(params.end(), f.begin(), f.end());
      std::string expected_number = h.numf(Value(n), 3.0);
      EXPECT_EQ(h.quant(params), expected_number + " " + f[at].get<std::string>()) << tag << " " << n;
      EXPECT_EQ(h.numerate(params), f[at].get<std::string>()) << tag << " " << n;
    }
  }
}

TEST(Plurals, ZeroFormsPlacesAndPlaceholders) {
  auto& en = handle("en");
  struct Case {
    const char* phrase;
    Value arg;
    const char* expected;
  } cases[] = {
      // One form more than categories: the form for exactly zero, alone.
      {"[quant,_1,file,files,No files]", 0, "No files"},
      {"[quant,_1,file,files,No files]", "0.0", "No files"},
      {"[quant,_1,file,files,No files]", 1, "1 file"},
      {"[quant,_1,file,files,No files]", "0.0001", "0 files"},  // shown as 0, but not zero
      {"[quant,_1,file,files]", 0, "0 files"},
      {"[quant,_1,file,files]", 1, "1 file"},
      {"[quant,_1,file,files]", "1.0", "1 file"},
      {"[quant,_1,file,files]", "2.25", "2.25 files"},
      {"[quant,_1,file,files]", Value::array({2.25, 1}), "2.2 files"},
      {"[quant,_1,file,files]", Value::array({"1.04", 1}), "1 file"},
      {"[quant,_1,file,files]", "1234.56789", "1,234.568 files"},
      {"[quant,_1,%s file is open,%s files are open]", 3, "3 files are open"},
      {"[quant,_1,one file,%s files,no file]", 0, "no file"},
      {"[numerate,_1,file,files]", 7, "files"},
      {"[numerate,_1,file,%s files]", 1200, "1,200 files"},
      {"[*,_1,user,users] online", 1, "1 user online"},
      {"[quant,_1]", 5, "5 "},
      {"[numerate,_1]", 5, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(en.maketext(c.phrase, std::vector<Value>{c.arg}), c.expected) << c.phrase << " " << c.arg;
  // A language with one category: an English phrase's second form is its zero form.
  EXPECT_EQ(handle("ja").maketext("[quant,_1,file,files]", {3}), "3 file");
  EXPECT_EQ(handle("ja").maketext("[quant,_1,file,files]", {0}), "files");
}

TEST(FormatBytes, UnitsRowsCacheAndPlaces) {
  auto& en = handle("en");
  struct Case {
    Value bytes;
    Value places;
    std::string expected;
  } cases[] = {
      {Value(), Value(), "0" + NBSP + "bytes"},
      {0, Value(), "0" + NBSP + "bytes"},
      {"", Value(), "0" + NBSP + "bytes"},
      {1, Value(), "1" + NBSP + "byte"},
      {1023, Value(), "1,023" + NBSP + "bytes"},
      {-5, Value(), "-5" + NBSP + "bytes"},
      {1024, Value(), "1" + NBSP + "KB"},
      {1536, Value(), "1.5" + NBSP + "KB"},
      {1048575, Value(), "1,024" + NBSP + "KB"},  // still row 1: 1048575/1024 rounds up
      {1048576, Value(), "1" + NBSP + "MB"},
      {-2048, Value(), "-2" + NBSP + "KB"},
      {5000, -3.9, "4.883" + NBSP + "KB"},
      {5000, 0, "5" + NBSP + "KB"},
      {5000, 0.5, "5" + NBSP + "KB"},
      {5000, "1", "4.9" + NBSP + "KB"},
      {Value(1099511627776ll * 3 / 2), Value(), "1.5" + NBSP + "TB"},
      {Value(1152921504606846976ull), Value(), "1" + NBSP + "EB"},
      // Below 2^64 the rows compare exactly: 2^60 - 1 is still petabytes.
      {Value(1152921504606846975ull), Value(), "1,024" + NBSP + "PB"},
      {"1152921504606846975", Value(), "1,024" + NBSP + "PB"},
      {"-1152921504606846975.9", Value(), "-1,024" + NBSP + "PB"},
      {Value(-1125899906842625ll), 0, "-1" + NBSP + "PB"},
      {Value(18446744073709551615ull), Value(), "16" + NBSP + "EB"},
      {"18446744073709551616", Value(), "16" + NBSP + "EB"},
      {"1023.9999999999999999", Value(), "1,024" + NBSP + "bytes"},  // its whole part is below 1024
      // Places beyond any integer type are the most places there are, not a wrapped number.
      {5, 1e300, "5" + NBSP + "bytes"},
      {5000, 9223372036854775808.0, "4.8828125" + NBSP + "KB"},
      {Value(std::ldexp(1.0, 70)), Value(), "1" + NBSP + "ZB"},
      {Value(std::ldexp(1.0, 80)), Value(), "1" + NBSP + "YB"},
      {Value(std::ldexp(1.0, 80) - std::ldexp(1.0, 28)), Value(), "1,024" + NBSP + "ZB"},
      {Value(std::ldexp(1.0, 90)), Value(), "1,024" + NBSP + "YB"},
      {"1e30", 0, "827,181" + NBSP + "YB"},
      {"123456789012345678901234567890", 1, "102,121.1" + NBSP + "YB"},
      {Value(-std::ldexp(1.0, 85)), Value(), "-32" + NBSP + "YB"},
  };
  for (const auto& c : cases) EXPECT_EQ(en.format_bytes(c.bytes, c.places), c.expected) << c.bytes << " " << c.places;
  EXPECT_EQ(en.maketext("[format_bytes,_1,1]", std::vector<Value>{Value(1536000)}), "1.5" + NBSP + "MB");
  for (const char* bad : {"abc", "1e400"}) EXPECT_THROW(en.format_bytes(Value(bad)), std::invalid_argument) << bad;
  EXPECT_THROW(en.format_bytes(Value(5), Value("x")), std::invalid_argument);

  // Counts below 1024 are formatted through the phrase once per count and places.
  auto& de = handle("de");
  const std::string first = de.format_bytes(Value(12));
  EXPECT_EQ(first, "12" + NBSP + "bytes");
  ASSERT_EQ(de._format_bytes_cache.size(), 1u);
  de._format_bytes_cache.begin()->second = "cached";
  EXPECT_EQ(de.format_bytes(Value(12)), "cached");
  EXPECT_EQ(de.format_bytes(Value(12), Value(1)), "12" + NBSP + "bytes");
  EXPECT_EQ(de._format_bytes_cache.size(), 2u);
}

// Without a translation of the byte phrase its English forms go by English's categories (in
// the language's digits); a translation goes by the language's own.
TEST(FormatBytes, TheBytePhraseChoosesByItsOwnLanguage) {
  auto& base = Quorix::CPAN::Locale::Maketext::define_class("TB", {std::string(Utils::CLASS)});
  if (!base.Lexicon) base.Lexicon = std::make_shared<Utils::Lexicon>(Utils::Lexicon{{"_AUTO", "1"}});
  auto& ru = Quorix::CPAN::Locale::Maketext::define_class("TB::ru", {"TB"});
  ru.Lexicon = std::make_shared<Utils::Lexicon>(
      Utils::Lexicon{{std::string(Utils::BYTES_PHRASE), "[quant,_1,%s байт,%s байта,%s байтов,%s байта]"}});
  auto translated = Quorix::CPAN::Locale::Maketext::create("TB::ru");
  auto& ru_translated = static_cast<Utils&>(*translated);
  struct Case {
    Utils* h;
    Value bytes;
    std::string expected;
  } cases[] = {
      {&handle("ar"), 1, "\xD9\xA1" + NBSP + "byte"},
      {&handle("ar"), 2, "\xD9\xA2" + NBSP + "bytes"},
      {&handle("ja"), 5, "5" + NBSP + "bytes"},
      {&handle("ja"), 1, "1" + NBSP + "byte"},
      {&handle("fr"), 0, "0" + NBSP + "bytes"},  // 0 is "one" in French, "other" in English
      {&handle("fr"), "1.5", "1,5" + NBSP + "bytes"},
      {&handle("ru"), 21, "21" + NBSP + "bytes"},
      {&handle("hi"), 1, "1" + NBSP + "byte"},
      {&ru_translated, 2, "2 байта"},
      {&ru_translated, 5, "5 байтов"},
      {&ru_translated, 21, "21 байт"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.h->format_bytes(c.bytes), c.expected) << c.h->get_language_tag() << " " << c.bytes;
  // The two forms are the phrase's own.
  EXPECT_EQ(Utils::BYTES_PHRASE,
            "[quant,_1," + std::string(Utils::BYTE_FORM_ONE) + "," + std::string(Utils::BYTE_FORM_OTHER) + "]");
}

TEST(FormatBytes, LocalisedDigitsAndSeparators) {
  // The number part is the language's numf; the units stay.
  for (const auto& tag : test_tags()) {
    auto& h = handle(tag);
    EXPECT_EQ(h.format_bytes(Value(1536)), h.numf(Value(1.5), 2.0) + NBSP + "KB") << tag;
    EXPECT_EQ(h.format_bytes(Value(-1234567890)), h.numf(Value(-1234567890.0 / 1073741824), 2.0) + NBSP + "GB") << tag;
  }
  EXPECT_EQ(handle("de").format_bytes(Value(1536)), "1,5" + NBSP + "KB");
  EXPECT_EQ(handle("ar").format_bytes(Value(1536)), "\xD9\xA1\xD9\xAB\xD9\xA5" + NBSP + "KB");
}

}  // namespace
