// Locale information methods of Quorix::Locale::Handle and the locale API wrappers (declared
// in Quorix/Locale.hpp): names, directions, menus, the user's and the server's locale, script
// lexicons, outside applications' languages and the error mark-up.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Quorix/Config/LoadQuConf.hpp"
#include "Quorix/DataStore.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/JS/Variations.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Locale/Utils.hpp"
#include "Quorix/Locale/Utils/Api1.hpp"
#include "Quorix/Locale/Utils/DateTime.hpp"
#include "Quorix/Locale/Utils/Display.hpp"
#include "Quorix/Locale/Utils/Legacy.hpp"
#include "Quorix/Locale/Utils/Paths.hpp"
#include "Quorix/Locale/Utils/User.hpp"
#include "Quorix/Locale/Utils/User/Modify.hpp"
#include "Quorix/Locale/Utils/V3rdparty.hpp"
#include "Quorix/QUCONF.hpp"
#include "Quorix/QUDATA.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/Time.hpp"
#include "Quorix/Time/ISO.hpp"
#include "Quorix/Timezones.hpp"
#include "Quorix/User.hpp"
#include "Quorix/Validate/Time.hpp"

namespace Quorix::Locale {
namespace {

constexpr std::string_view LTR_DIRECTION = "ltr";
constexpr std::string_view RTL_DIRECTION = "rtl";
// This text is also the key that maketext looks up in the lexicons, so rewording it here means
// that the lexicons no longer match and the phrase is shown as written.
constexpr const char* SET_LOCALE_FAILED = "The system could not save the locale you chose as your own.";

// Script lexicons: "app.js" has "app-<tag>.js" beside it.
constexpr std::string_view SCRIPT_EXTENSION = ".js";
// Takes the place of the plain extension to form a name pattern: "app" plus this gives
// "app-%s.js", which stands for "app-de.js" when the tag is "de".
constexpr std::string_view SCRIPT_LEX_SUFFIX = "-%s.js";
// Its presence in a variant means the variant is already a pattern and must not be given the
// suffix again.
constexpr std::string_view FORMAT_TAG = "%s";

// Error mark-up: red bold on a terminal and in pages.
constexpr std::string_view ANSI_ERROR_BEGIN = "\x1b[1;31m";
// Ends all terminal attributes at once, so bold and red need no separate closing codes.
constexpr std::string_view ANSI_RESET = "\x1b[0m";
constexpr std::string_view HTML_ERROR_BEGIN = "<b style=\"color:#cc0000\">";
constexpr std::string_view HTML_ERROR_END = "</b>";

using Quorix::Text::is_text_true;

// A path that names something above where it starts.
bool has_parent_step(std::string_view path) {
  // Compares whole segments between slashes: "a/../b" yields "a" and then "..", which matches,
  // while "a..b" is one segment and does not. The bound includes path.size() so that the segment
  // after a final slash is looked at too; the last segment sets start to size + 1, which ends the
  // loop.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Made on the first API call that needs it and then held here for the process, so it outlives a
// reset of the handle cache. If get_handle throws, h stays empty and the next call tries again.
HandlePtr& api_handle() {
  static HandlePtr h;
  if (!h) h = get_handle();
  return h;
}

// Wraps a value as an object with a single entry, the result shape shared by the API wrappers
// below.
Value one(std::string_view key, Value value) { return Value{{std::string(key), std::move(value)}}; }

}  // namespace

// ---- Names and lists --------------------------------------------------------------------------

std::optional<std::string> Handle::get_locale_name_or_nothing(std::string_view tag_in, bool in_locale) {
  // Without a usable tag the question is about the handle's own language, so the result is never
  // the name of an empty tag.
  const std::string tag = is_text_true(tag_in) ? std::string(tag_in) : get_language_tag();
  if (tag.starts_with(PRIVATE_TAG_PREFIX)) {
    // Private locales are named by their configuration; the tag never leaves its directory.
    if (!Locale::Utils::is_safe_name(tag)) return std::nullopt;
    LoadModule::load_code_module("Quorix::DataStore");
    // The tag becomes part of a file name here, for instance "i_test" reads "i_test.json" in the
    // private locales' directory, which is why the name check has to come first.
    const Value conf = DataStore::fetch_ref(Locale::Utils::Paths::get_i_locales_config_path() + "/" + tag + ".json");
    if (const Value& name = member(conf, "display_name"); truth(name)) return ::Quorix::text(name);
    return std::nullopt;
  }
  // A name that is present but not true text counts as unknown, so that callers can fall back to
  // the tag.
  if (auto name = get_language_tag_name(tag, in_locale); name && is_text_true(*name)) return name;
  return std::nullopt;
}

std::string Handle::get_locale_name_or_tag(std::string_view tag, bool in_locale) {
  if (auto name = get_locale_name_or_nothing(tag, in_locale)) return *name;
  // Repeats the choice of tag made in the lookup, so the text shown belongs to the same locale
  // that had no name.
  return is_text_true(tag) ? std::string(tag) : get_language_tag();
}

std::vector<Value> Handle::get_locales() {
  LangNames all = lang_names_hashref_list();
  const auto& orientation = known_locales_character_orientation();
  std::vector<Value> out;
  for (const auto& [tag, name] : all.names.items()) {
    auto it = orientation.find(tag);
    // Only the shipped table is asked, not the locales database, so a language missing from the
    // table is listed as "ltr".
    const bool rtl = it != orientation.end() && it->second == RTL;
    out.push_back(Value{{"locale", tag},
                        {"name", name},
                        {"local_name", all.native ? member(*all.native, tag) : Value()},
                        {"direction", rtl ? RTL_DIRECTION : LTR_DIRECTION}});
  }
  return out;
}

Value Handle::get_locale_menu_arrayref(const std::vector<Value>& args) {
  // The static is filled by the first call with that call's handle and arguments, and other
  // handles then get the same menu. If the build throws, nothing is stored and the next call
  // builds it again.
  static const Value menu = Value::array({Locale::Utils::Display::get_locale_menu_hashref(*this, args)});
  return menu;
}

Value Handle::get_non_existent_locale_menu_arrayref(const std::vector<Value>& args) {
  // Kept apart from the menu above, with the same rule: the first successful call decides the
  // content for the process.
  static const Value menu = Value::array({Locale::Utils::Display::get_non_existent_locale_menu_hashref(*this, args)});
  return menu;
}

// ---- The user's and the server's locale -------------------------------------------------------

std::string get_user_locale() {
  // The account data already in memory wins; the lookup in the user module is made only when it
  // holds no true LOCALE.
  if (const Value& locale = member(QUDATA(), "LOCALE"); truth(locale)) return text(locale);
  return Locale::Utils::User::get_user_locale();
}

std::string Handle::get_user_locale_name(std::string_view user) {
  // in_locale is left false, so the name comes in the account's own language and not in that of
  // this handle.
  return get_locale_name_or_tag(Locale::Utils::User::get_user_locale(user));
}

int Handle::set_user_locale(std::string_view tag) {
  // The tag is checked against the installed languages before anything is saved. An empty tag, an
  // unknown one and a failed save all reach the same throw at the end, so callers see one message
  // for the three.
  if (!tag.empty() && lang_names_hashref().contains(std::string(tag))) {
    LoadModule::load_code_module("Quorix::Locale::Utils::Legacy");
    LoadModule::load_code_module("Quorix::Locale::Utils::User::Modify");
    // The older name is derived from the new tag and saved along with it, so the two stored forms
    // describe the same language.
    const std::string legacy = Locale::Utils::Legacy::get_best_guess_of_legacy_from_locale(tag);
    if (Locale::Utils::User::Modify::save_user_locale(tag, legacy, Quorix::user())) return 1;
  }
  throw Exception::create_raw<Exception>(maketext(SET_LOCALE_FAILED));
}

std::optional<std::string> get_locale_for_user_quorix() {
  const Value& conf = QUCONF();
  // A filled configuration in memory settles the answer: when it has neither key the result is
  // nothing, and the loader below is not asked. In this branch a key counts as soon as it exists,
  // whatever its value.
  if (conf.is_object() && !conf.empty()) {
    if (conf.contains("quorix_locale")) return text(conf["quorix_locale"]);
    if (conf.contains("server_locale")) return text(conf["server_locale"]);
    return std::nullopt;
  }
  // Reached when the configuration in memory is empty or not an object. Here a key counts only
  // with a true value, so an empty quorix_locale lets server_locale decide.
  const Value& loaded = Config::LoadQuConf::loadquconf_not_copy();
  if (const Value& v = member(loaded, "quorix_locale"); truth(v)) return text(v);
  if (const Value& v = member(loaded, "server_locale"); truth(v)) return text(v);
  return std::nullopt;
}

// ---- Files and applications -------------------------------------------------------------------

std::optional<std::string> Handle::quorix_get_lex_path(std::string_view path,
                                                       std::optional<std::string_view> variant_in) {
  // Requires a script name with no step upwards, so that the pattern built from it stays below the
  // directory it starts in. "app.css" and "../app.js" both give nothing.
  if (path.empty() || !path.ends_with(SCRIPT_EXTENSION) || has_parent_step(path)) return std::nullopt;
  LoadModule::load_code_module("Quorix::JS::Variations");
  const std::string query = JS::Variations::get_base_file(path, SCRIPT_LEX_SUFFIX);
  std::optional<std::string> variant;
  if (variant_in) {
    // A bad variant refuses the whole request; it is not dropped in favour of the plain path.
    if (has_parent_step(*variant_in)) return std::nullopt;
    variant = std::string(*variant_in);
    // Three characters are the length of ".js": "menu.js" loses them and becomes "menu-%s.js". A
    // variant that already holds the marker, or is too short to cut, is passed on as it is.
    if (variant->find(FORMAT_TAG) == std::string::npos && variant->size() >= 3)
      variant = variant->substr(0, variant->size() - 3) + std::string(SCRIPT_LEX_SUFFIX);
  }
  // The view points into the local variant string, which therefore has to live until this call
  // returns.
  auto asset = get_asset_file(query, variant ? std::optional<std::string_view>(*variant) : std::nullopt);
  // The lookup's answer is accepted only if it is a script with a directory part; a bare file name
  // counts as not found.
  if (asset && is_text_true(*asset) && asset->ends_with(SCRIPT_EXTENSION) && asset->find('/') != std::string::npos)
    return asset;
  return std::nullopt;
}

std::string Handle::quorix_get_3rdparty_lang(std::string_view application) {
  LoadModule::load_code_module("Quorix::Locale::Utils::V3rdparty");
  // The order is the rule: the setting made for the application, then the language mapped for it,
  // then the handle's tag, then the base tag. Each step is taken only if the one before gave no
  // true text, so the result is never empty.
  if (auto v = Locale::Utils::V3rdparty::get_app_setting(*this, application); v && is_text_true(*v)) return *v;
  if (auto v = Locale::Utils::V3rdparty::get_3rdparty_lang(*this, application); v && is_text_true(*v)) return *v;
  if (std::string tag = get_language_tag(); is_text_true(tag)) return tag;
  return std::string(BASE_TAG);
}

std::vector<std::string> Handle::quorix_get_3rdparty_list() {
  LoadModule::load_code_module("Quorix::Locale::Utils::V3rdparty");
  return Locale::Utils::V3rdparty::get_3rdparty_list(*this);
}

// ---- Dates ------------------------------------------------------------------------------------

namespace {

// A zone as TZ may give it: ":Europe/Berlin" or a file of the zone database.
std::string zone_name(std::string zone) {
  // The colon goes first, because the directory is recognised only at the very start:
  // ":/usr/share/zoneinfo/Europe/Berlin" becomes "/usr/share/zoneinfo/Europe/Berlin" and then
  // "Europe/Berlin". A plain zone name passes through unchanged.
  if (!zone.empty() && zone[0] == ':') zone.erase(0, 1);
  constexpr std::string_view ZONEINFO = "/usr/share/zoneinfo/";
  if (zone.starts_with(ZONEINFO)) zone.erase(0, ZONEINFO.size());
  return zone;
}

}  // namespace

std::string Handle::datetime(const Value& time, const Value& format, const Value& zone) {
  LoadModule::load_code_module("Quorix::Locale::Utils::DateTime");
  Value epoch = time;
  Value in_zone = zone;
  if (!time.is_null()) {
    const std::string t = ::Quorix::text(time);
    // The handle base's "epoch:zone" form stays usable here (callers of both pass it).
    const std::size_t colon = t.find(':');
    // The part before the first colon tells the forms apart. "1700000000:Europe/Berlin" gives
    // "1700000000", all epoch characters, so it is split. "2024-01-02T03:04:05Z" gives
    // "2024-01-02T03", whose dashes send it to the ISO branch. A plain "1700000000" has no colon
    // and fits neither branch, so it is passed on untouched.
    const std::string number = t.substr(0, colon);
    if (colon != std::string::npos && !number.empty() && number.find_first_not_of("0123456789.") == std::string::npos) {
      epoch = number;
      // A zone given as an argument wins over the one carried in the time.
      if (!truth(in_zone)) in_zone = t.substr(colon + 1);
    } else if (t.find_first_not_of("0123456789.") != std::string::npos) {
      // Anything else but the characters of an epoch number is an ISO date.
      Validate::Time::iso_or_die(time);
      // Runs only after the check above has accepted the date, since that check is what rejects a
      // bad one with an exception.
      epoch = std::to_string(Time::ISO::iso2unix(t));
    }
  }
  return Locale::Utils::DateTime::datetime(*this, epoch, format, in_zone);
}

std::string Handle::local_datetime(const Value& time, const Value& format) {
  const char* tz = std::getenv("TZ");
  // TZ is read on each call, so a change to it takes effect at once; the server's zone is worked
  // out only when TZ is not set. A zone found here goes in as an argument and so overrides one
  // inside an "epoch:zone" time.
  const std::string zone = zone_name(tz ? std::string(tz) : Timezones::calculate_TZ_env());
  return datetime(time, format, zone);
}

Value Handle::get_lookup_hash_of_multi_epoch_datetime(const std::vector<Value>& epochs, const Value& format,
                                                      const Value& zone) {
  LoadModule::load_code_module("Quorix::Locale::Utils::DateTime");
  // The epochs go straight to the date module, without the "epoch:zone" and ISO handling that
  // datetime does for a single time.
  return Locale::Utils::DateTime::get_lookup_hash_of_multi_epoch_datetime(*this, epochs, format, zone);
}

std::string Handle::current_year() {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", Time::localtime(std::time(nullptr)).year);
  return year;
}

// ---- Error mark-up ----------------------------------------------------------------------------

std::string Handle::output_quorix_error(std::string_view position) {
  // Marks depend on the handle's current output context, so the opening and closing calls must be
  // made in the same context to match. Another context, or a position that is neither "begin" nor
  // "end", gives an empty text.
  if (context_is_ansi()) {
    if (position == ERROR_BEGIN) return std::string(ANSI_ERROR_BEGIN);
    if (position == ERROR_END) return std::string(ANSI_RESET);
    return {};
  }
  if (context_is_html()) {
    if (position == ERROR_BEGIN) return std::string(HTML_ERROR_BEGIN);
    if (position == ERROR_END) return std::string(HTML_ERROR_END);
  }
  return {};
}

const Maketext::Utils::OutputTable& Handle::class_output_methods() {
  // Adds to the base class's table, which is passed as the parent, and is built once on first use.
  static const OutputTable table(
      &Maketext::Utils::class_output_methods(),
      {
          {"quorix_error",
           [](Utils& h, const Value& position, std::span<const Value>) -> std::optional<std::string> {
             // The cast holds only because this table belongs to Handle; the entry must not be run
             // on a handle of another class. A null position becomes an empty text, which gives no
             // mark-up.
             return static_cast<Handle&>(h).output_quorix_error(position.is_null() ? std::string()
                                                                                   : ::Quorix::text(position));
           }},
      });
  return table;
}

// ---- Bracket methods of the handle --------------------------------------------------------------

const Maketext::MethodTable& Handle::class_methods() {
  static const MethodTable table(
      &Maketext::Utils::class_methods(),
      {
          // [get_locale_name,tag]: the name of a locale; without a tag, of the reader's.
          // The dates of this handle: an ISO date is taken too, and a zone may be given.
          {"datetime",
           [](Maketext& h, std::span<const Value> p) {
             // A named null lets both arms of the conditional be references, so the phrase's
             // arguments are handed on without a copy.
             static const Value absent;
             return static_cast<Handle&>(h).datetime(p.empty() ? absent : p[0], p.size() > 1 ? p[1] : absent,
                                                     p.size() > 2 ? p[2] : absent);
           }},
          {"local_datetime",
           [](Maketext& h, std::span<const Value> p) {
             static const Value absent;
             return static_cast<Handle&>(h).local_datetime(p.empty() ? absent : p[0], p.size() > 1 ? p[1] : absent);
           }},
          {"current_year", [](Maketext& h, std::span<const Value>) { return static_cast<Handle&>(h).current_year(); }},
          {"get_locale_name",
           [](Maketext& h, std::span<const Value> p) {
             // A missing or null argument becomes an empty tag, which the name lookup takes as the
             // handle's own language.
             const std::string tag = p.empty() || p[0].is_null() ? std::string() : ::Quorix::text(p[0]);
             const bool in_locale = p.size() > 1 && truth(p[1]);
             return static_cast<Handle&>(h).get_locale_name(tag, in_locale);
           }},
      });
  return table;
}

// ---- API --------------------------------------------------------------------------------------

Value api2_get_user_locale() { return one("locale", get_user_locale()); }

Value api2_get_user_locale_name() { return one("name", api_handle()->get_user_locale_name(Quorix::user())); }

Value api2_get_locale_name(const std::vector<Value>& args) {
  std::string tag;
  if (args.size() > 2) {
    for (std::size_t i = 0; i + 1 < args.size(); i += 2)
      if (text(args[i]) == "locale") tag = text(args[i + 1]);
  } else if (!args.empty()) {
    tag = text(args[0]);
  }
  return one("name", api_handle()->get_locale_name_or_tag(tag));
}

Value api2_get_encoding() { return one("encoding", api_handle()->encoding()); }

Value api2_numf(const Value& named) {
  // The reference stays good because the static pointer in api_handle keeps the handle alive.
  auto& h = *api_handle();
  return one("numf", h.numf(member(named, "number"), h.decimal_places(member(named, "max_decimal_places"))));
}

Value api2_get_html_dir_attr() {
  auto dir = api_handle()->get_html_dir_attr();
  // With no direction to report, the entry is still there but holds null, so the result always has
  // its "dir" key.
  return one("dir", dir ? Value(*dir) : Value());
}

std::optional<Value> api2(std::string_view) {
  // No function is registered for this API version.
  return std::nullopt;
}

const Value& api1() {
  static const Value registration = {
      {"maketext", {{"function", "_api1_maketext"}, {"internal", 1}, {"legacy_function", 2}, {"modify", "inherit"}}}};
  return registration;
}

std::string _api1_maketext(const std::vector<Value>& args) {
  LoadModule::load_code_module("Quorix::Locale::Utils::Api1");
  return Locale::Utils::Api1::_api1_maketext(args);
}

}  // namespace Quorix::Locale
