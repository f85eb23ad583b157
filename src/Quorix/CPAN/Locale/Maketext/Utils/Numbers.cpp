// Numbers, quantities and byte sizes of Quorix::CPAN::Locale::Maketext::Utils (declared in
// Quorix/CPAN/Locale/Maketext/Utils.hpp).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/CPAN/Locales.hpp"
#include "Quorix/Sprintf.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locale {
namespace {

constexpr std::string_view MAIN_KEY = "_main_";
constexpr double QUANT_DEFAULT_PLACES = 3;
constexpr double BYTES_DEFAULT_PLACES = 2;
constexpr char BYTES_CACHE_SEPARATOR = '_';
// Row k (1 to 8) divides by 1024^k and names the unit; row k is used below 1024^(k+1).
constexpr std::string_view BYTE_UNITS[] = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

// The numeric value of a number argument, for comparisons only (formatting keeps the text).
double number_value(const Value& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_null() || v.is_boolean()) return v.is_boolean() && v.get<bool>() ? 1 : 0;
  if (!v.is_string()) throw std::invalid_argument("“" + ::Quorix::text(v) + "” is not a finite decimal number.");
  // The locale object checks the text; a formatting call first turns every bad value into its
  // error, so this only reads what passed.
  const std::string& s = v.get_ref<const std::string&>();
  double d = s.empty() ? 0 : std::strtod(s.c_str(), nullptr);
  return d;
}

}  // namespace

std::optional<double> Maketext::Utils::decimal_places(const Value& v) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return std::nullopt;
  if (v.is_number()) return v.get<double>();
  const std::string s = ::Quorix::text(v);
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(d))
    throw std::invalid_argument("“" + s + "” is not a number of decimal places.");
  return d;
}

namespace {

// A number argument and the places it carries: (number, places) when it is a two-element
// list, else (number, default).
std::pair<Value, std::optional<double>> number_with_places(const Value& v, std::optional<double> places) {
  if (v.is_array() && v.size() == 2) return {v[0], Maketext::Utils::decimal_places(v[1])};
  return {v, places};
}

std::string with_number(std::string_view form, std::string number) {
  std::vector<Value> one{Value(std::move(number))};
  return Quorix::Sprintf::sprintf(form, one);
}

// The whole part of a count's magnitude, exactly, while it is below 2^64: integers, floats and
// plain decimal texts ("-12", " 1152921504606846975 ", "5.5"). Nothing for larger counts and
// texts with an exponent; those are compared in floating point.
std::optional<std::uint64_t> whole_magnitude(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const std::int64_t n = v.get<std::int64_t>();
    return n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  }
  if (v.is_number_float()) {
    const double d = std::fabs(v.get<double>());
    if (!(d < 18446744073709551616.0)) return std::nullopt;
    return static_cast<std::uint64_t>(d);
  }
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  while (!s.empty() && Quorix::Text::is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && Quorix::Text::is_space(s.back())) s.remove_suffix(1);
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i < s.size() && Quorix::Text::is_digit(s[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(s[i] - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && Quorix::Text::is_digit(s[i]); ++i) {
    }
  if (i != s.size()) return std::nullopt;
  return n;
}

// The places as the cache key writes them (a whole number, however large).
std::string places_key(double places) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.0f", places);
  return buf;
}

}  // namespace

::Quorix::CPAN::Locales::Object& Maketext::Utils::main_locales_obj() {
  auto it = Locales.find(MAIN_KEY);
  if (it == Locales.end() || !it->second) {
    auto obj = get_locales_obj();
    if (!obj) throw std::runtime_error("No locale data is available for “" + get_language_tag() + "”.");
    it = Locales.insert_or_assign(std::string(MAIN_KEY), std::move(obj)).first;
  }
  return *it->second;
}

std::string Maketext::Utils::numf(const Value& number, std::optional<double> max_decimal_places) {
  return main_locales_obj().get_formatted_decimal(number, max_decimal_places);
}

std::string Maketext::Utils::quant(std::span<const Value> params) {
  auto [number, places] = number_with_places(params.empty() ? Value() : params[0], QUANT_DEFAULT_PLACES);
  auto& locale = main_locales_obj();
  auto forms = params.size() > 1 ? params.subspan(1) : std::span<const Value>();
  std::string shown;
  auto chosen = locale.get_plural_form(number, forms, places, &shown);
  if (chosen.form.find(NUMBER_PLACEHOLDER) != std::string::npos) return with_number(chosen.form, std::move(shown));
  if (chosen.zero && number_value(number) == 0) return chosen.form;
  return shown + " " + chosen.form;
}

std::string Maketext::Utils::numerate(std::span<const Value> params) {
  auto [number, places] = number_with_places(params.empty() ? Value() : params[0], QUANT_DEFAULT_PLACES);
  auto& locale = main_locales_obj();
  auto forms = params.size() > 1 ? params.subspan(1) : std::span<const Value>();
  std::string shown;
  std::string form = locale.get_plural_form(number, forms, places, &shown).form;
  if (form.find(NUMBER_PLACEHOLDER) != std::string::npos) return with_number(form, std::move(shown));
  return form;
}

std::string Maketext::Utils::format_bytes(const Value& bytes_in, const Value& max_decimal_places) {
  const Value bytes = truth(bytes_in) ? bytes_in : Value(0);
  std::optional<double> given = decimal_places(max_decimal_places);
  const double places = given ? std::trunc(std::fabs(*given)) : BYTES_DEFAULT_PLACES;
  // Checks the count (a bad one throws here, before any comparison).
  ::Quorix::CPAN::Locales::Object::check_decimal(bytes);
  const double count = number_value(bytes);
  if (!std::isfinite(count)) throw std::invalid_argument("“" + ::Quorix::text(bytes) + "” is too large a byte count.");
  const std::string separator = output_nbsp();
  // Below 2^64 the rows compare the count's whole part as an integer: a double would round
  // 2^60 - 1 up into the next row.
  const std::optional<std::uint64_t> whole = whole_magnitude(bytes);
  const double absolute = std::fabs(count);

  if (whole ? *whole < 1024 : absolute < 1024) {
    std::string key = ::Quorix::text(bytes);
    key += BYTES_CACHE_SEPARATOR;
    key += separator;
    key += BYTES_CACHE_SEPARATOR;
    key += places_key(places);
    auto it = _format_bytes_cache.find(key);
    if (it == _format_bytes_cache.end() || it->second.empty()) {
      std::string s = bytes_phrase_translated()
                          ? maketext(BYTES_PHRASE, std::vector<Value>{Value::array({bytes, places})})
                          : untranslated_bytes(bytes, places);
      it = _format_bytes_cache.insert_or_assign(std::move(key), std::move(s)).first;
    }
    return it->second;
  }
  int k = 1;
  if (whole) {
    while (k < 6 && *whole >= std::uint64_t{1} << (10 * (k + 1))) ++k;
  } else {
    // Powers of 1024 are powers of two: exact in a double up to 1024^8 = 2^80.
    while (k < 8 && absolute >= std::ldexp(1.0, 10 * (k + 1))) ++k;
  }
  return numf(Value(count / std::ldexp(1.0, 10 * k)), places) + separator + std::string(BYTE_UNITS[k - 1]);
}

bool Maketext::Utils::bytes_phrase_translated() const {
  // A lookup hook may answer for phrases the lexicons lack: the phrase goes to it as before.
  if (_get_key_from_lookup) return true;
  for (const ChainEntry& entry : _lex_refs()) {
    auto found = entry.lexicon->get(BYTES_PHRASE);
    if (!found) continue;
    if (const auto* t = std::get_if<std::string>(&*found)) return !(t->empty() && entry.onesided) && *t != BYTES_PHRASE;
    const auto& compiled = std::get<CompiledPtr>(*found);
    return compiled && compiled->source != BYTES_PHRASE;
  }
  return false;
}

std::string Maketext::Utils::untranslated_bytes(const Value& bytes, double places) {
  // The English forms go with English's plural categories (a language with other categories
  // would pick "byte" for 5 or "bytes" for 1); the number is still the language's.
  static const std::shared_ptr<::Quorix::CPAN::Locales::Object> english =
      ::Quorix::CPAN::Locales::Object::create(DEFAULT_TAG);
  const Value forms[] = {Value(BYTE_FORM_ONE), Value(BYTE_FORM_OTHER)};
  if (!english) return maketext(BYTES_PHRASE, std::vector<Value>{Value::array({bytes, places})});
  const std::string form = english->get_plural_form(bytes, forms, places).form;
  return with_number(form, numf(bytes, places));
}

}  // namespace Quorix::CPAN::Locale
