// Language classes, tags and names of Quorix::CPAN::Locale::Maketext::Utils (declared in
// Quorix/CPAN/Locale/Maketext/Utils.hpp).
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/CPAN/Locales.hpp"
#include "Quorix/CPAN/Locales/DB/CharacterOrientation/Tiny.hpp"
#include "Quorix/CPAN/Locales/DB/LocaleDisplayPattern/Tiny.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::CPAN::Locale {
namespace {

using LocaleObject = ::Quorix::CPAN::Locales::Object;

// The slot in Locales, beside those keyed by tag, that holds the object lang_names uses for all
// its lookups.
constexpr std::string_view MAIN_KEY = "_main_";
constexpr std::string_view LTR_ATTR = "ltr";
constexpr std::string_view RTL_ATTR = "rtl";

// A single character that Text::is_word refuses rejects the whole name, and so does an empty
// string.
bool is_tag_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!Text::is_word(c)) return false;
  return true;
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined is simply not a directory.
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The tags of a directory's language files; nothing (no throw) when it cannot be read.
std::vector<std::string> scan_quietly(const std::string& dir, std::string_view suffix) {
  try {
    return Maketext::Utils::list_language_files(dir, suffix);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Gives the tags in the order readdir returns the entries, which is not sorted. A directory that
// cannot be opened throws; callers that prefer an empty list go through scan_quietly.
std::vector<std::string> Maketext::Utils::list_language_files(const std::string& dir, std::string_view suffix) {
  DIR* d = nullptr;
  {
    KeepErrno keep;
    d = ::opendir(dir.c_str());
    // No handle is open at this point, so the throw leaves nothing to close.
    if (!d) throw std::runtime_error("Cannot open dir “" + dir + "”: " + std::strerror(errno));
  }
  std::vector<std::string> out;
  KeepErrno keep;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // The size test comes first because the subtraction is unsigned and would wrap for a short
    // name. It also drops a file named exactly like the suffix: with ".pm", "de.pm" gives "de"
    // while ".pm" alone is skipped.
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    std::string_view tag = name.substr(0, name.size() - suffix.size());
    // The tag is copied into a string because the view points into the directory entry, which the
    // next readdir may overwrite.
    if (is_tag_name(tag)) out.emplace_back(tag);
  }
  ::closedir(d);
  return out;
}

// Tries a row of candidates until one yields an object: the tag, its first two characters,
// fallback_locale, that locale's first two characters, and last DEFAULT_TAG. For "pt_br" the
// second attempt is "pt". The result is null only when DEFAULT_TAG fails too.
std::shared_ptr<LocaleObject> Maketext::Utils::get_locales_obj(std::string_view tag_in) {
  const std::string tag = Text::is_text_true(tag_in) ? std::string(tag_in) : get_language_tag();
  if (auto it = Locales.find(tag); it != Locales.end() && it->second) return it->second;
  LoadModule::load_code_module("Quorix::CPAN::Locales");
  std::shared_ptr<LocaleObject> obj = LocaleObject::create(tag);
  // The length test avoids asking again for a tag that is already just two characters long.
  if (!obj && tag.size() > 2) obj = LocaleObject::create(tag.substr(0, 2));
  if (!obj && fallback_locale && Text::is_text_true(*fallback_locale)) {
    obj = LocaleObject::create(*fallback_locale);
    if (!obj && fallback_locale->size() > 2) obj = LocaleObject::create(fallback_locale->substr(0, 2));
  }
  if (!obj) obj = LocaleObject::create(DEFAULT_TAG);
  // Stored under the tag that was asked for, not the one that succeeded, so "pt_br" answered
  // through "pt" is found directly next time. A null result is not stored, and the next call tries
  // the whole row again.
  if (obj) Locales.insert_or_assign(tag, obj);
  return obj;
}

// own_tongue decides whose data is asked: true takes the object of the handle's own language,
// false the object of the tag being named. The native name is used only when that object has
// native_data and the tag is the handle's own.
std::optional<std::string> Maketext::Utils::get_language_tag_name(std::string_view tag_in, bool own_tongue) {
  const std::string own = get_language_tag();
  const std::string tag = Text::is_text_true(tag_in) ? std::string(tag_in) : own;
  auto obj = own_tongue ? get_locales_obj() : get_locales_obj(tag);
  if (!obj) return std::nullopt;
  if (obj->native_data && tag == own) return obj->get_native_language_from_code(tag);
  return obj->get_language_from_code(tag);
}

// With is_tag set, value is a tag whose orientation is looked up; otherwise it is the orientation
// name itself, and an empty one means a lookup without a tag. An orientation that is neither
// LTR_NAME nor RTL_NAME gives no attribute.
std::optional<std::string> Maketext::Utils::get_html_dir_attr(std::string_view value, bool is_tag) {
  std::string orientation;
  if (is_tag) orientation = get_language_tag_character_orientation(value);
  else orientation = Text::is_text_true(value) ? std::string(value) : get_language_tag_character_orientation();
  if (orientation == LTR_NAME) return std::string(LTR_ATTR);
  if (orientation == RTL_NAME) return std::string(RTL_ATTR);
  return std::nullopt;
}

namespace {
// Here fallback_locale ranks above the handle's own tag, whereas get_locales_obj tries the own tag
// first. So with no tag given, the display pattern and the orientation are those of
// fallback_locale when it is set.
std::string preferred_tag(Maketext::Utils& h, std::string_view tag) {
  if (Text::is_text_true(tag)) return std::string(tag);
  if (h.fallback_locale && Text::is_text_true(*h.fallback_locale)) return *h.fallback_locale;
  return h.get_language_tag();
}
}  // namespace

std::string Maketext::Utils::get_locale_display_pattern(std::string_view tag) {
  LoadModule::load_code_module("Quorix::CPAN::Locales::DB::LocaleDisplayPattern::Tiny");
  return ::Quorix::CPAN::Locales::DB::LocaleDisplayPattern::Tiny::get_locale_display_pattern(preferred_tag(*this, tag));
}

std::string Maketext::Utils::get_language_tag_character_orientation(std::string_view tag) {
  LoadModule::load_code_module("Quorix::CPAN::Locales::DB::CharacterOrientation::Tiny");
  return ::Quorix::CPAN::Locales::DB::CharacterOrientation::Tiny::get_orientation(preferred_tag(*this, tag));
}

namespace {
// Does the work for the lang_names_* methods. Given tags are used as they are; with none given,
// the tags come from the language files found on disk. want_list adds the native names and
// directions to the plain names.
Maketext::Utils::LangNames lang_names(Maketext::Utils& h, const std::vector<std::string>& given, bool want_list) {
  std::vector<std::string> tags = given;
  if (tags.empty()) {
    std::vector<std::string> dirs;
    // A search path that is set replaces the language directory entirely, even when its list is
    // empty.
    if (h._lang_pm_search_paths) dirs = *h._lang_pm_search_paths;
    else if (auto d = h.language_directory()) dirs.push_back(*d);
    for (const auto& dir : dirs)
      if (is_directory(dir))
        for (auto& t : scan_quietly(dir, h.language_file_suffix())) tags.push_back(std::move(t));
  }
  LoadModule::load_code_module("Quorix::CPAN::Locales");
  std::shared_ptr<LocaleObject> main;
  // The main object is kept after the first call, so later calls name the tags with the same one
  // as long as this slot stays filled.
  if (auto it = h.Locales.find(MAIN_KEY); it != h.Locales.end() && it->second) {
    main = it->second;
  } else {
    main = h.get_locales_obj();
    if (main) h.Locales.insert_or_assign(std::string(MAIN_KEY), main);
  }
  Maketext::Utils::LangNames out;
  // native and directions stay absent in the plain form or when the Locales version is too low;
  // the loop below tests each before filling it.
  if (want_list && LocaleObject::VERSION > 0.06) out.native = Value::object();
  if (want_list && LocaleObject::VERSION > 0.09) out.directions = Value::object();
  if (!main) return out;
  // DEFAULT_TAG is named even if the caller or the directories did not list it. A tag that occurs
  // twice just writes the same key again.
  std::vector<std::string> all{std::string(Maketext::Utils::DEFAULT_TAG)};
  all.insert(all.end(), tags.begin(), tags.end());
  for (const auto& tag : all) {
    // A tag the locale data has no name for is shown as the tag itself.
    if (out.native) (*out.native)[tag] = main->get_native_language_from_code(tag, true).value_or(tag);
    if (Maketext::Utils::native_only) {
      // The native names exist only in the list form; without them the name stays absent.
      out.names[tag] = out.native ? (*out.native)[tag] : Value();
    } else {
      out.names[tag] = main->get_language_from_code(tag, true).value_or(tag);
    }
    if (out.directions) (*out.directions)[tag] = main->get_character_orientation_from_code_fast(tag);
  }
  return out;
}
}  // namespace

Value Maketext::Utils::lang_names_hashref(const std::vector<std::string>& tags) {
  return lang_names(*this, tags, false).names;
}

Maketext::Utils::LangNames Maketext::Utils::lang_names_hashref_list(const std::vector<std::string>& tags) {
  return lang_names(*this, tags, true);
}

// native_only is a static member that lang_names reads, not a property of this handle. The local
// Off object clears it on a normal return and on an exception alike, so later calls get ordinary
// names again.
Maketext::Utils::LangNames Maketext::Utils::lang_names_hashref_native_only(const std::vector<std::string>& tags) {
  native_only = true;
  struct Off {
    ~Off() { Maketext::Utils::native_only = false; }
  } off;
  return lang_names(*this, tags, true);
}

Value Maketext::Utils::loadable_lang_names_hashref(const std::vector<std::string>& tags) {
  Value names = lang_names_hashref(tags);
  // The keys are collected first and erased afterwards, because erasing inside the loop would
  // invalidate the iterator.
  std::vector<std::string> drop;
  for (auto it = names.begin(); it != names.end(); ++it)
    if (!langtag_is_loadable(it.key())) drop.push_back(it.key());
  for (const auto& t : drop) names.erase(t);
  return names;
}

// Asks the base class for a handle for the normalized tag and returns it only if it really speaks
// that language. An invalid tag, a missing handle function or an exception while loading gives
// null.
HandlePtr Maketext::Utils::langtag_is_loadable(std::string_view tag) {
  auto wanted = Maketext::language_tag(tag);
  if (!wanted) return nullptr;
  const std::string base = get_base_class();
  ClassGetHandle gh = class_get_handle(base);
  if (!gh) return nullptr;
  HandlePtr h;
  try {
    h = gh(base, {*wanted});
  } catch (const std::exception&) {
    return nullptr;
  }
  // The request may be answered with a handle for another language; comparing the tags keeps such
  // a substitute from passing as loadable.
  if (!h || h->language_tag() != wanted) return nullptr;
  return h;
}

std::optional<std::string> Maketext::Utils::get_base_class_dir() {
  if (!_base_clase_dir) {
    // The slot is filled before the search, so finding no directory is remembered as well and the
    // search is not repeated.
    _base_clase_dir.emplace();
    if (auto dir = language_directory(); dir && is_directory(*dir)) *_base_clase_dir = *dir;
  }
  return *_base_clase_dir;
}

// Unlike the scan in lang_names, this one lets the exception through when the directory cannot be
// read.
std::vector<std::string> Maketext::Utils::list_available_locales() {
  auto dir = get_base_class_dir();
  if (!dir) return {};
  return list_language_files(*dir, language_file_suffix());
}

}  // namespace Quorix::CPAN::Locale
