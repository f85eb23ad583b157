// Quorix::DateTime::Locale (stand-in): the locale component of the calendar library: a
// language's CLDR date patterns and the formatters made from them.
//
//   auto de = Quorix::DateTime::Locale::load("de");   // throws for a tag that is no language
//   de->date_format_long();                           // "d. MMMM y"
//   de->format_for("yMMMd");                          // "d. MMM y"
//   de->format_for("hm");                             // "h:mm a": the best pattern for the fields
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
  // The pattern for a skeleton ("yMMMd": pattern letters only): CLDR's own where it has one
  // (for a count-dependent one its "other" form), else the best pattern that ICU's pattern
  // generator makes for those fields. Nothing for a text that is no skeleton ("d.M.y") and for
  // fields the generator cannot place.
  std::optional<std::string> format_for(std::string_view skeleton) const;
  std::string date_format_long() const;
  // The named patterns: date_format_, time_format_ and datetime_format_ with full, long,
  // medium, short or default (medium). Nothing for any other name.
  std::optional<std::string> pattern(std::string_view name) const;

  explicit Locale(std::string id);
  ~Locale();

  // The formatter of a pattern, made once (the caller sets its zone before each use).
  icu::SimpleDateFormat& formatter(std::string_view pattern) const;
  // How many named patterns, skeletons and formatters are kept: each kind at most 64, whatever
  // the texts callers ask for.
  struct CacheSizes {
    std::size_t named, skeletons, formatters;
  };
  CacheSizes cache_sizes() const noexcept;

 private:
  std::string id_;
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

}  // namespace Quorix
