// Quorix::DateTime::Locale (stand-in): the locale component of the calendar library: a
// language's CLDR date patterns and the formatters made from them.
//
//   auto de = Quorix::DateTime::Locale::load("de");   // throws for a tag that is no language
//   de->date_format_long();                           // "d. MMMM y"
//   de->format_for("yMMMd");                          // "d. MMM y" (nothing for unknown skeletons)
//   de->pattern("time_format_short");                 // "HH:mm"; nothing for other names
//
// Tags are language tags ("pt_br", "pt-BR"); the calendar is always the Gregorian one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/DateTime.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace Quorix {

class DateTime::Locale {
 public:
  static std::shared_ptr<const Locale> load(std::string_view tag);

  const std::string& id() const noexcept { return id_; }
  // The pattern of CLDR's available formats for a skeleton ("yMMMd"), or nothing.
  std::optional<std::string> format_for(std::string_view skeleton) const;
  std::string date_format_long() const;
  // The named patterns: date_format_, time_format_ and datetime_format_ with full, long,
  // medium, short or default (medium). Nothing for any other name.
  std::optional<std::string> pattern(std::string_view name) const;

  explicit Locale(std::string id);
  ~Locale();

  // The formatter of a pattern, made once (the caller sets its zone before each use).
  icu::SimpleDateFormat& formatter(std::string_view pattern) const;

 private:
  std::string id_;
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

}  // namespace Quorix
