/*
 * Turns a language tag into a shared locale object and answers requests for date patterns and ICU
 * formatters from it. The tag is normalized and checked once, and later loads of the same tag get
 * the object already made. Patterns come from ICU by skeleton or by name, and formatters are built
 * from pattern text. Each locale keeps its results, failed lookups included, in a cache that the
 * const methods fill on demand, so a const call here can still write. Each of the cache's maps is
 * emptied when it reaches 64 entries.
 */
#include "Quorix/DateTime/Locale.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ures.h>

#include <algorithm>

#include <limits>
#include <vector>
#include <stdexcept>

#include "Quorix/CPAN/Locales.hpp"
#include "Quorix/Text.hpp"

namespace Quorix {
namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

// Kept behind a pointer so that the header needs no full ICU types and const methods can fill it.
// In named and skeletons an empty optional means "asked before, no pattern", which differs from a
// missing key.
struct DateTime::Locale::Cache {
  icu::Locale locale;
  std::unique_ptr<icu::DateTimePatternGenerator> generator;
  std::map<std::string, std::optional<std::string>, std::less<>> named, skeletons;
  std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> formatters;
};

// Looks up the tag as written first, then its normalized id, so that different spellings of one
// language share one object and its cache. A rejected tag throws before anything is stored.
// Accepted ones stay for the life of the process.
std::shared_ptr<const DateTime::Locale> DateTime::Locale::load(std::string_view tag) {
  static std::map<std::string, std::shared_ptr<const Locale>, std::less<>> loaded;
  if (auto known = loaded.find(tag); known != loaded.end()) return known->second;
  auto id = ::Quorix::CPAN::Locales::Object::normalize_tag(tag);
  if (!id || !::Quorix::CPAN::Locales::Object::create(*id))
    throw std::invalid_argument("“" + std::string(tag.substr(0, 64)) + "” is not a language the calendar knows.");
  auto it = loaded.find(*id);
  if (it == loaded.end()) it = loaded.emplace(*id, std::make_shared<const Locale>(*id)).first;
  loaded.emplace(std::string(tag), it->second);  // the tag as given finds it at once next time
  return it->second;
}

DateTime::Locale::Locale(std::string id) : id_(std::move(id)), cache_(std::make_unique<Cache>()) {
  cache_->locale = icu::Locale::createCanonical(id_.c_str());
  UErrorCode status = U_ZERO_ERROR;
  // Some locales default to another calendar, as Thai does to the Buddhist one. The keyword makes
  // the patterns and formatters taken from this locale Gregorian.
  cache_->locale.setKeywordValue("calendar", "gregorian", status);
}

// Defined here because destroying the unique_ptr needs the complete Cache type.
DateTime::Locale::~Locale() = default;

namespace {

// A skeleton names fields only: pattern letters, no literal text.
bool is_skeleton(std::string_view s) {
  // all_of is true for an empty range, hence the separate test. "yMMMd" passes, "d.M.y" fails at
  // the first dot.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return Text::is_alpha(c); });
}

// CLDR's pattern of the locale (or its nearest ancestor) for a skeleton whose patterns depend on
// a count ("MMMMW", "yw": the week number's plural form); the "other" form, the one for any
// number. The pattern generator leaves these out.
std::optional<std::string> counted_format(const icu::Locale& locale, std::string_view skeleton) {
  // The base name leaves out keywords such as the calendar, which are not part of a bundle's name.
  std::string id = locale.getBaseName();
  const std::string key(skeleton);
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    // This call opens exactly the named bundle without falling back to a parent, so the loop walks
    // the ancestors itself.
    UResourceBundle* bundle = ures_openDirect(nullptr, id.empty() ? "root" : id.c_str(), &status);
    std::vector<UResourceBundle*> opened{bundle};
    // After the first missing key status stays failed and the remaining steps are skipped. Each
    // opened level is kept in the list because each has to be closed.
    for (const char* k : {"calendar", "gregorian", "availableFormats", key.c_str(), "other"})
      if (U_SUCCESS(status)) opened.push_back(ures_getByKey(opened.back(), k, nullptr, &status));
    std::optional<std::string> found;
    if (U_SUCCESS(status) && ures_getType(opened.back()) == URES_STRING) {
      int32_t length = 0;
      const UChar* text = ures_getString(opened.back(), &length, &status);
      // The string's memory belongs to the bundle, so it is copied before the bundles are closed.
      if (U_SUCCESS(status)) found = utf8(icu::UnicodeString(text, length));
    }
    for (UResourceBundle* r : opened) ures_close(r);
    if (found || id.empty()) return found;
    // "de_AT" is followed by "de", then by the empty id, which opens root. The round for root ends
    // the loop, found or not.
    const auto cut = id.rfind('_');
    id = cut == std::string::npos ? std::string() : id.substr(0, cut);
  }
}

}  // namespace

std::optional<std::string> DateTime::Locale::format_for(std::string_view skeleton) const {
  // Built on first use. A failure is not remembered, so the next call tries again.
  if (!cache_->generator) {
    UErrorCode status = U_ZERO_ERROR;
    cache_->generator.reset(icu::DateTimePatternGenerator::createInstance(cache_->locale, status));
    if (U_FAILURE(status)) cache_->generator.reset();
  }
  if (!cache_->generator || !is_skeleton(skeleton)) return std::nullopt;
  if (auto it = cache_->skeletons.find(skeleton); it != cache_->skeletons.end()) return it->second;
  // The 65th distinct skeleton empties the map and is then stored alone. Results are returned by
  // value, so clearing does not disturb earlier callers.
  if (cache_->skeletons.size() >= 64) cache_->skeletons.clear();
  // CLDR's own pattern where it has one for the skeleton, else the generator's best pattern
  // for its fields (the locale's hour cycle, order and separators, the widths asked for).
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(skeleton);
  std::optional<std::string> result;
  if (const icu::UnicodeString& p = cache_->generator->getPatternForSkeleton(s); !p.isEmpty()) result = utf8(p);
  // Must come before the best pattern, which would otherwise compose an answer from the fields and
  // hide CLDR's counted form.
  if (!result) result = counted_format(cache_->locale, skeleton);
  if (!result) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString best = cache_->generator->getBestPattern(s, status);
    if (U_SUCCESS(status) && !best.isEmpty()) result = utf8(best);
  }
  cache_->skeletons.emplace(std::string(skeleton), result);
  return result;
}

std::string DateTime::Locale::date_format_long() const { return *pattern("date_format_long"); }

// Splits the name into a kind and a style: "time_format_short" is "time_format_" plus "short". An
// unknown name matches neither table and its empty result is cached too.
std::optional<std::string> DateTime::Locale::pattern(std::string_view name) const {
  if (auto it = cache_->named.find(name); it != cache_->named.end()) return it->second;
  // Names come from phrases and callers (any format is asked for by name first): keep a
  // bounded number, as the formatters and skeletons are.
  if (cache_->named.size() >= 64) cache_->named.clear();
  std::optional<std::string> result;
  static constexpr std::pair<std::string_view, icu::DateFormat::EStyle> styles[] = {
      {"full", icu::DateFormat::kFull},   {"long", icu::DateFormat::kLong},      {"medium", icu::DateFormat::kMedium},
      {"short", icu::DateFormat::kShort}, {"default", icu::DateFormat::kMedium},
  };
  for (std::string_view kind : {"date_format_", "time_format_", "datetime_format_"}) {
    // No name fits two kinds: "datetime_format_" differs from "date_format_" at the fifth
    // character.
    if (name.substr(0, kind.size()) != kind) continue;
    for (const auto& [style_name, style] : styles) {
      if (name.substr(kind.size()) != style_name) continue;
      std::unique_ptr<icu::DateFormat> f(
          kind == "date_format_"   ? icu::DateFormat::createDateInstance(style, cache_->locale)
          : kind == "time_format_" ? icu::DateFormat::createTimeInstance(style, cache_->locale)
                                   : icu::DateFormat::createDateTimeInstance(style, style, cache_->locale));
      // Only a SimpleDateFormat can give its pattern. Another type, or a null result from ICU,
      // leaves the result empty.
      if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(f.get())) {
        icu::UnicodeString p;
        simple->toPattern(p);
        result = utf8(p);
      }
    }
  }
  cache_->named.emplace(std::string(name), result);
  return result;
}

DateTime::Locale::CacheSizes DateTime::Locale::cache_sizes() const noexcept {
  return {cache_->named.size(), cache_->skeletons.size(), cache_->formatters.size()};
}

// The reference points into the cache. A later call with a new pattern may clear the map and
// destroy the formatter, so use it at once and do not store it. A bad pattern throws before
// anything is cached.
icu::SimpleDateFormat& DateTime::Locale::formatter(std::string_view pattern) const {
  auto it = cache_->formatters.find(pattern);
  if (it == cache_->formatters.end()) {
    // Patterns come from phrases and callers: keep a bounded number of formatters.
    if (cache_->formatters.size() >= 64) cache_->formatters.clear();
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), cache_->locale, status);
    if (U_FAILURE(status))
      throw std::invalid_argument("“" + std::string(pattern.substr(0, 64)) + "” is not a date pattern.");
    auto cal = std::make_unique<icu::GregorianCalendar>(cache_->locale, status);
    // ICU's calendar switches from Julian to Gregorian dates in 1582 by default. Moving the switch
    // to the lowest double makes earlier years Gregorian too, in line with the proleptic
    // arithmetic of DateTime.
    cal->setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_SUCCESS(status)) f->adoptCalendar(cal.release());
    it = cache_->formatters.emplace(std::string(pattern), std::move(f)).first;
  }
  return *it->second;
}

}  // namespace Quorix
