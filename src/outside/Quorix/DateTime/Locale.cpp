#include "Quorix/DateTime/Locale.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <limits>
#include <stdexcept>

#include "Quorix/CPAN/Locales.hpp"

namespace Quorix {
namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

struct DateTime::Locale::Cache {
  icu::Locale locale;
  std::unique_ptr<icu::DateTimePatternGenerator> generator;
  std::map<std::string, std::optional<std::string>, std::less<>> named, skeletons;
  std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> formatters;
};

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
  cache_->locale.setKeywordValue("calendar", "gregorian", status);
}

DateTime::Locale::~Locale() = default;

std::optional<std::string> DateTime::Locale::format_for(std::string_view skeleton) const {
  if (!cache_->generator) {
    UErrorCode status = U_ZERO_ERROR;
    cache_->generator.reset(icu::DateTimePatternGenerator::createInstance(cache_->locale, status));
    if (U_FAILURE(status)) cache_->generator.reset();
  }
  if (!cache_->generator || skeleton.empty()) return std::nullopt;
  if (auto it = cache_->skeletons.find(skeleton); it != cache_->skeletons.end()) return it->second;
  if (cache_->skeletons.size() >= 64) cache_->skeletons.clear();
  const icu::UnicodeString& p = cache_->generator->getPatternForSkeleton(icu::UnicodeString::fromUTF8(skeleton));
  std::optional<std::string> result;
  if (!p.isEmpty()) result = utf8(p);
  cache_->skeletons.emplace(std::string(skeleton), result);
  return result;
}

std::string DateTime::Locale::date_format_long() const { return *pattern("date_format_long"); }

std::optional<std::string> DateTime::Locale::pattern(std::string_view name) const {
  if (auto it = cache_->named.find(name); it != cache_->named.end()) return it->second;
  std::optional<std::string> result;
  static constexpr std::pair<std::string_view, icu::DateFormat::EStyle> styles[] = {
      {"full", icu::DateFormat::kFull},   {"long", icu::DateFormat::kLong},      {"medium", icu::DateFormat::kMedium},
      {"short", icu::DateFormat::kShort}, {"default", icu::DateFormat::kMedium},
  };
  for (std::string_view kind : {"date_format_", "time_format_", "datetime_format_"}) {
    if (name.substr(0, kind.size()) != kind) continue;
    for (const auto& [style_name, style] : styles) {
      if (name.substr(kind.size()) != style_name) continue;
      std::unique_ptr<icu::DateFormat> f(
          kind == "date_format_"   ? icu::DateFormat::createDateInstance(style, cache_->locale)
          : kind == "time_format_" ? icu::DateFormat::createTimeInstance(style, cache_->locale)
                                   : icu::DateFormat::createDateTimeInstance(style, style, cache_->locale));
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
    cal->setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_SUCCESS(status)) f->adoptCalendar(cal.release());
    it = cache_->formatters.emplace(std::string(pattern), std::move(f)).first;
  }
  return *it->second;
}

}  // namespace Quorix
