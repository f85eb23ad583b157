// Date methods of Quorix::CPAN::Locale::Maketext::Utils (declared in
// Quorix/CPAN/Locale/Maketext/Utils.hpp).
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/DateTime/Locale.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locale {
namespace {

// \A (\d+ (?: [.] \d+ )? ) (?: [:] (.*) )? \z
bool epoch_text(std::string_view s, double* epoch, std::string* zone) {
  std::size_t i = 0;
  while (i < s.size() && Quorix::Text::is_digit(s[i])) ++i;
  // At least one leading digit is required, so "Europe/Berlin" fails here and resolve_date goes on
  // to take it as a zone name. On failure neither output is written.
  if (i == 0) return false;
  if (i < s.size() && s[i] == '.') {
    std::size_t d = ++i;
    while (i < s.size() && Quorix::Text::is_digit(s[i])) ++i;
    // A point needs digits after it: "17.5" passes, "17." does not.
    if (i == d) return false;
  }
  if (i < s.size() && s[i] != ':') return false;
  *epoch = std::strtod(std::string(s.substr(0, i)).c_str(), nullptr);
  *zone = i < s.size() ? std::string(s.substr(i + 1)) : std::string();
  return true;
}

// The characters of an epoch number.
bool only_epoch_characters(std::string_view s) { return s.find_first_not_of("0123456789.") == std::string_view::npos; }

}  // namespace

::Quorix::DateTime Maketext::Utils::resolve_date(const DateArgument& date, bool copy) {
  (void)copy;  // a DateTime is a value: the caller's object is never the one changed
  if (const auto* object = std::get_if<::Quorix::DateTime>(&date)) return *object;
  const Value& v = std::get<Value>(date);
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return ::Quorix::DateTime::now();
  if (v.is_object()) return ::Quorix::DateTime::from_fields(v);
  // Going through text lets a numeric value such as 1711846800 take the same path as the string
  // "1711846800".
  const std::string s = ::Quorix::text(v);
  double epoch = 0;
  std::string zone;
  // "1711846800:Europe/Berlin" yields the number and the zone; "1711846800" and "1711846800:" both
  // leave the zone empty and so get DEFAULT_DATE_ZONE.
  if (epoch_text(s, &epoch, &zone))
    return ::Quorix::DateTime::from_epoch(epoch, truth(Value(zone)) ? zone : std::string(DEFAULT_DATE_ZONE));
  return ::Quorix::DateTime::now(s);
}

std::string Maketext::Utils::datetime(const DateArgument& date, const DateFormat& format_in) {
  ::Quorix::DateTime moment = resolve_date(date, true);
  try {
    LoadModule::load_code_module("Quorix::DateTime::Locale");
  } catch (const std::exception& e) {
    throw std::runtime_error("Cannot load the date locale data: " + Exception::get_string_no_id(e));
  }
  // Must precede the format function and format_cldr below, since both work on this moment and its
  // locale.
  moment.locale = ::Quorix::DateTime::Locale::load(language_tag().value_or(std::string(DEFAULT_TAG)));
  const ::Quorix::DateTime::Locale& locale = *moment.locale;

  std::optional<std::string> format;
  if (const auto* s = std::get_if<std::string>(&format_in)) format = *s;
  if (const auto* f = std::get_if<DateFormatFunction>(&format_in)) format = (*f)(moment);
  // A pattern name is replaced by its pattern first; text that names none stays as given for the
  // steps below.
  if (format)
    if (auto named = locale.pattern(*format)) format = named;
  if (!format) format = std::string();

  std::string pattern;
  // Order matters: a skeleton the locale knows wins, then the text itself serves as a CLDR
  // pattern. Only an empty format, including a format function that returned nothing, reaches the
  // long date.
  if (auto p = locale.format_for(*format); p && truth(Value(*p))) pattern = *p;
  else if (truth(Value(*format))) pattern = *format;
  else pattern = locale.date_format_long();
  return moment.format_cldr(pattern);
}

std::string Maketext::Utils::current_year() { return datetime(Value(), std::string(CURRENT_YEAR_FORMAT)); }

std::string Maketext::Utils::is_future(const DateArgument& date, const Value& future_text, const Value& past_text) {
  double epoch = 0;
  const auto* v = std::get_if<Value>(&date);
  // Text of digits and points alone is compared directly; a zone suffix, a field map or a DateTime
  // needs resolve_date.
  if (!v || v->is_object() || !only_epoch_characters(::Quorix::text(*v))) {
    epoch = resolve_date(date, false).epoch();
  } else {
    const std::string s = ::Quorix::text(*v);
    // Empty text counts as epoch 0 and selects the past text, whereas resolve_date would read it
    // as now.
    epoch = s.empty() ? 0 : std::strtod(s.c_str(), nullptr);
  }
  // The clock is in whole seconds and the comparison is strict: at 100, a date of 100 is past and
  // 100.5 is future.
  const bool future = epoch > static_cast<double>(std::time(nullptr));
  return ::Quorix::text(future ? future_text : past_text);
}

}  // namespace Quorix::CPAN::Locale
