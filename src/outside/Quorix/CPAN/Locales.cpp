#include "Quorix/CPAN/Locales.hpp"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

#include "Quorix/CPAN/Locales/DB/CharacterOrientation/Tiny.hpp"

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

}  // namespace

std::optional<std::string> Object::normalize_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return std::nullopt;
  std::string out;
  for (char c : tag) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c + 32);
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if (c == '-' || c == '_') out += '_';
    else return std::nullopt;
  }
  if (out.front() == '_' || out.back() == '_') return std::nullopt;
  return out;
}

std::shared_ptr<const Object> Object::create(std::string_view tag) {
  auto t = normalize_tag(tag);
  if (!t || !known_tags().count(*t)) return nullptr;
  return std::make_shared<const Object>(*t);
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
