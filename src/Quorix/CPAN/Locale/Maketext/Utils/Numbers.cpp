// Numbers, quantities and byte sizes of Quorix::CPAN::Locale::Maketext::Utils (declared in
// Quorix/CPAN/Locale/Maketext/Utils.hpp).
#include <cmath>
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/CPAN/Locales.hpp"
#include "Quorix/Sprintf.hpp"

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
  const double absolute = std::fabs(count);
  const std::string separator = output_nbsp();

  if (absolute < 1024) {
    std::string key = ::Quorix::text(bytes);
    key += BYTES_CACHE_SEPARATOR;
    key += separator;
    key += BYTES_CACHE_SEPARATOR;
    key += std::to_string(static_cast<long long>(places));
    auto it = _format_bytes_cache.find(key);
    if (it == _format_bytes_cache.end() || it->second.empty()) {
      std::string s = maketext(BYTES_PHRASE, std::vector<Value>{Value::array({bytes, places})});
      it = _format_bytes_cache.insert_or_assign(std::move(key), std::move(s)).first;
    }
    return it->second;
  }
  // Powers of 1024 are powers of two: exact in a double up to 1024^8 = 2^80.
  int k = 1;
  while (k < 8 && absolute >= std::ldexp(1.0, 10 * (k + 1))) ++k;
  return numf(Value(count / std::ldexp(1.0, 10 * k)), places) + separator + std::string(BYTE_UNITS[k - 1]);
}

}  // namespace Quorix::CPAN::Locale
