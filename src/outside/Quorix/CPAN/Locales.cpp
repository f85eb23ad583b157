#include "Quorix/CPAN/Locales.hpp"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "Quorix/CPAN/Locales/DB/CharacterOrientation/Tiny.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locales {
namespace {

// Every locale ICU has data for, and every language of those, in the database's tag form.
const std::unordered_set<std::string>& known_tags() {
  static const std::unordered_set<std::string> tags = [] {
    std::unordered_set<std::string> out;
    int32_t n = uloc_countAvailable();
    for (int32_t i = 0; i < n; ++i) {
      if (auto t = Object::normalize_tag(uloc_getAvailable(i))) {
        out.insert(*t);
        out.insert(t->substr(0, t->find('_')));
      }
    }
    return out;
  }();
  return tags;
}

// The ICU locale of a database tag ("pt_br" is pt_BR, "zh_tw" zh_TW, "es_419" es_419).
icu::Locale icu_locale(std::string_view tag) {
  std::string id(tag);
  std::replace(id.begin(), id.end(), '-', '_');
  return icu::Locale::createCanonical(id.c_str());
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Exponents beyond this would make texts of unbounded length.
constexpr long MAX_EXPONENT = 1000;
// More places than any caller can mean.
constexpr double MAX_PLACES = 100;

[[noreturn]] void not_a_number(std::string_view shown) {
  std::string s(shown.substr(0, 64));
  if (shown.size() > 64) s += "…";
  throw std::invalid_argument("“" + s + "” is not a finite decimal number.");
}

// The decimal text of a number value: [sign] digits [. digits] [e [sign] digits], checked
// here so that ICU sees nothing else.
std::string decimal_text(const Value& v) {
  if (v.is_null()) return "0";
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number_integer())
    return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>()) : std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) not_a_number(std::isnan(d) ? "NaN" : d > 0 ? "Inf" : "-Inf");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
  }
  if (!v.is_string()) not_a_number(text(v));
  std::string_view s = v.get_ref<const std::string&>();
  const std::string_view shown = s;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (s.empty()) return "0";
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t n = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    n += digits();
  }
  if (n == 0) not_a_number(shown);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t from = i;
    if (digits() == 0) not_a_number(shown);
    long exponent = 0;
    std::from_chars(s.data() + from, s.data() + i, exponent);
    if (i - from > 6 || exponent > MAX_EXPONENT) not_a_number(shown);
  }
  if (i != s.size()) not_a_number(shown);
  std::string out(s.front() == '+' ? s.substr(1) : s);
  return out;
}

int places_of(std::optional<double> places) {
  if (!places) return 3;
  double p = std::fabs(*places);
  if (!std::isfinite(p) || p > MAX_PLACES) p = MAX_PLACES;
  return static_cast<int>(p);
}

// True when a decimal text (see decimal_text) has no digit other than 0 before its exponent.
bool is_zero(std::string_view decimal) {
  for (char c : decimal) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

constexpr std::string_view PLURAL_ORDER[] = {"zero", "one", "two", "few", "many", "other"};

}  // namespace

struct Object::Formatters {
  icu::Locale locale;
  std::map<int, icu::number::LocalizedNumberFormatter> numbers;
  std::unique_ptr<icu::PluralRules> plural;
  std::vector<std::string> categories;
  std::unique_ptr<icu::ListFormatter> list_and, list_or;
  std::optional<std::pair<std::string, std::string>> quotes;

  const icu::number::LocalizedNumberFormatter& number(int places) {
    auto it = numbers.find(places);
    if (it == numbers.end()) {
      // Negative numbers that round to zero are shown as 0, not -0.
      it = numbers
               .emplace(places, icu::number::NumberFormatter::withLocale(locale)
                                    .precision(icu::number::Precision::maxFraction(places))
                                    .sign(UNUM_SIGN_NEGATIVE))
               .first;
    }
    return it->second;
  }

  icu::number::FormattedNumber format(const Value& number_value, std::optional<double> places) {
    const std::string decimal = decimal_text(number_value);
    UErrorCode status = U_ZERO_ERROR;
    icu::number::FormattedNumber f = number(places_of(places)).formatDecimal(decimal, status);
    if (U_FAILURE(status)) not_a_number(decimal);
    return f;
  }

  icu::PluralRules& rules() {
    if (!plural) {
      UErrorCode status = U_ZERO_ERROR;
      plural.reset(icu::PluralRules::forLocale(locale, UPLURAL_TYPE_CARDINAL, status));
      if (U_FAILURE(status) || !plural) throw std::runtime_error("The plural rules of this locale cannot be loaded.");
      std::unique_ptr<icu::StringEnumeration> keywords(plural->getKeywords(status));
      std::unordered_set<std::string> have;
      while (const icu::UnicodeString* k = keywords ? keywords->snext(status) : nullptr) have.insert(utf8(*k));
      for (std::string_view c : PLURAL_ORDER)
        if (have.count(std::string(c))) categories.emplace_back(c);
    }
    return *plural;
  }

  icu::ListFormatter& lists(bool conjunction_and) {
    auto& slot = conjunction_and ? list_and : list_or;
    if (!slot) {
      UErrorCode status = U_ZERO_ERROR;
      slot.reset(icu::ListFormatter::createInstance(locale, conjunction_and ? ULISTFMT_TYPE_AND : ULISTFMT_TYPE_OR,
                                                    ULISTFMT_WIDTH_WIDE, status));
      if (U_FAILURE(status) || !slot) throw std::runtime_error("The list patterns of this locale cannot be loaded.");
    }
    return *slot;
  }
};

Object::Object(std::string tag) : tag_(std::move(tag)) {}
Object::~Object() = default;

Object::Formatters& Object::formatters() const {
  if (!formatters_) {
    formatters_ = std::make_unique<Formatters>();
    formatters_->locale = icu_locale(tag_);
  }
  return *formatters_;
}

std::string Object::get_formatted_decimal(const Value& number, std::optional<double> max_decimal_places) const {
  UErrorCode status = U_ZERO_ERROR;
  return utf8(formatters().format(number, max_decimal_places).toString(status));
}

const std::vector<std::string>& Object::get_plural_form_categories() const {
  formatters().rules();
  return formatters().categories;
}

void Object::check_decimal(const Value& number) { decimal_text(number); }

namespace {
std::string category_of(icu::PluralRules& rules, const icu::number::FormattedNumber& shown) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString keyword = rules.select(shown, status);
  if (U_FAILURE(status)) return "other";
  return utf8(keyword);
}
}  // namespace

std::string Object::get_plural_form_category(const Value& number, std::optional<double> places) const {
  Formatters& f = formatters();
  return category_of(f.rules(), f.format(number, places));
}

Object::PluralForm Object::get_plural_form(const Value& number, std::span<const Value> forms,
                                           std::optional<double> places, std::string* formatted) const {
  Formatters& f = formatters();
  icu::number::FormattedNumber shown = f.format(number, places);
  const std::string category = category_of(f.rules(), shown);
  if (formatted) {
    UErrorCode status = U_ZERO_ERROR;
    *formatted = utf8(shown.toString(status));
  }
  if (forms.empty()) return {};
  const auto& categories = get_plural_form_categories();
  if (forms.size() == categories.size() + 1 && is_zero(decimal_text(number))) return {text(forms.back()), true};
  auto at = std::find(categories.begin(), categories.end(), category);
  std::size_t index = static_cast<std::size_t>(at - categories.begin());
  if (at == categories.end() || index >= forms.size()) return {text(forms.back()), false};
  return {text(forms[index]), false};
}

std::string Object::list(std::span<const std::string> items, bool conjunction_and) const {
  const bool quoted = text(member(misc, "list_quote_mode")) == "all";
  std::pair<std::string, std::string> marks;
  if (quoted) marks = quotation_marks();
  std::vector<icu::UnicodeString> u;
  u.reserve(items.size());
  for (const std::string& item : items)
    u.push_back(icu::UnicodeString::fromUTF8(quoted ? marks.first + item + marks.second : item));
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  formatters().lists(conjunction_and).format(u.data(), static_cast<int32_t>(u.size()), out, status);
  if (U_FAILURE(status)) throw std::runtime_error("The list cannot be formatted.");
  return utf8(out);
}

std::string Object::get_list_and(std::span<const std::string> items) const { return list(items, true); }
std::string Object::get_list_or(std::span<const std::string> items) const { return list(items, false); }

std::pair<std::string, std::string> Object::quotation_marks() const {
  Formatters& f = formatters();
  if (!f.quotes) {
    std::pair<std::string, std::string> q{"\"", "\""};
    UErrorCode status = U_ZERO_ERROR;
    ULocaleData* data = ulocdata_open(f.locale.getName(), &status);
    if (U_SUCCESS(status) && data) {
      UChar buf[16];
      UErrorCode s1 = U_ZERO_ERROR, s2 = U_ZERO_ERROR;
      int32_t n = ulocdata_getDelimiter(data, ULOCDATA_QUOTATION_START, buf, 16, &s1);
      if (U_SUCCESS(s1)) q.first = utf8(icu::UnicodeString(buf, n));
      n = ulocdata_getDelimiter(data, ULOCDATA_QUOTATION_END, buf, 16, &s2);
      if (U_SUCCESS(s2)) q.second = utf8(icu::UnicodeString(buf, n));
    }
    if (data) ulocdata_close(data);
    f.quotes = std::move(q);
  }
  return *f.quotes;
}

std::optional<std::string> Object::normalize_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return std::nullopt;
  std::string out;
  for (char c : tag) {
    if (Text::is_alnum(c)) out += Text::to_lower(c);
    else if (c == '-' || c == '_') out += '_';
    else return std::nullopt;
  }
  if (out.front() == '_' || out.back() == '_') return std::nullopt;
  return out;
}

std::shared_ptr<Object> Object::create(std::string_view tag) {
  auto t = normalize_tag(tag);
  if (!t || !known_tags().count(*t)) return nullptr;
  return std::make_shared<Object>(*t);
}

std::optional<std::string> Object::get_language_from_code(std::string_view code, bool always_return) const {
  auto t = normalize_tag(code);
  if (!t || !known_tags().count(*t)) {
    if (always_return) return std::string(code);
    return std::nullopt;
  }
  icu::UnicodeString name;
  icu_locale(*t).getDisplayName(icu_locale(tag_), name);
  return utf8(name);
}

std::optional<std::string> Object::get_native_language_from_code(std::string_view code, bool always_return) const {
  auto t = normalize_tag(code);
  if (!t || !known_tags().count(*t)) {
    if (always_return) return std::string(code);
    return std::nullopt;
  }
  icu::Locale loc = icu_locale(*t);
  icu::UnicodeString name;
  loc.getDisplayName(loc, name);
  return utf8(name);
}

std::string Object::get_character_orientation_from_code_fast(std::string_view code) const {
  return DB::CharacterOrientation::Tiny::get_orientation(code);
}

std::vector<std::string> Object::get_fallback_list(const SpecialLookup& special) const {
  if (special)
    if (auto list = special(tag_)) return *list;
  std::vector<std::string> out;
  // Parents by dropping the last part: "zh_hant_tw" gives "zh_hant", "zh".
  std::string t = tag_;
  for (auto pos = t.rfind('_'); pos != std::string::npos; pos = t.rfind('_')) {
    t.resize(pos);
    out.push_back(t);
  }
  if (tag_ != "en" && std::find(out.begin(), out.end(), "en") == out.end()) out.emplace_back("en");
  return out;
}

}  // namespace Quorix::CPAN::Locales
