// Quorix::Locale: the program's locale handle. Every text a person sees is a phrase in bracket
// notation formatted by the handle of the current request:
//
//   auto lh = Quorix::Locale::lh();                        // the process's handle, made once
//   std::string s = lh->maketext("The “[_1]” parameter is invalid.", {name});
//   auto de = Quorix::Locale::get_handle({"de"});          // shared per tag list
//
// The language is the first of: the tags asked for, the request's "session_locale" cookie, the
// account's LOCALE, the account's LANG, and the server's locale (QUORIX_SERVER_LOCALE, then the
// configuration's server_locale, then SERVER_LOCALE_FILE). Tags the installation does not
// offer are dropped; the three default tags ("en", "en_us", "i_default") are one language and
// one handle; nothing left means "en". A handle is made once per tag list and kept for the
// process (each reuse raises its _singleton_reused); the first one made also becomes the
// exception tree's phrase formatter.
//
// Lexicons are the constant-database files of Quorix::Locale::Utils; a phrase missing from
// them is shown as written (and, when the account's LOCALE_LOG_MISSING is true, logged once
// per handle). Phrases may call only the bracket methods of DEFAULT_WHITELIST and of the
// operator's whitelist file (one name a line).
//
// The handle class is Quorix::Locale::Handle, class name "Quorix::Locale"; each language is a
// class "Quorix::Locale::<tag>" derived from it, defined when its lexicon file is installed.
//
// Failures: missing or damaged lexicon files and unreadable server-locale or whitelist files
// are logged, never thrown. These files are read only when they are regular files: a link is
// not followed, a FIFO or device not waited on. A handle set-up re-entered from within itself warns (and stops
// exception texts from asking for a handle when that happens while one is being created);
// re-entered deeper, it throws std::runtime_error. init throws when DEFAULT_OUTPUT_CONTEXT names
// a context the handle cannot be set to.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Locale {

using Maketext = CPAN::Locale::Maketext;

inline constexpr std::string_view CLASS = "Quorix::Locale";
// The default tags: the base tag and two aliases that stand for the same language.
inline constexpr std::string_view BASE_TAG = "en";
inline constexpr std::string_view US_TAG = "en_us";
inline constexpr std::string_view I_DEFAULT_TAG = "i_default";
inline constexpr std::array<std::string_view, 3> DEFAULT_TAGS = {BASE_TAG, US_TAG, I_DEFAULT_TAG};
// Tags with this prefix are the product's own private locales, never legacy names.
inline constexpr std::string_view PRIVATE_TAG_PREFIX = "i_";
// The server's locale when nothing else names one: the file's bytes, used unchanged.
inline constexpr std::string_view SERVER_LOCALE_FILE = "/var/quorix/server_locale";
inline constexpr std::size_t SERVER_LOCALE_MAX_READ = 8192;
// The handle-cache signature: tags joined by the separator; no tags at all.
inline constexpr std::string_view SIGNATURE_SEPARATOR = ",";
inline constexpr std::string_view NO_TAGS_SIGNATURE = "_no_arg";
// The administration interface's names, and the account whose data is not an account's.
inline constexpr std::array<std::string_view, 3> ACCOUNT_DATA_APPS = {"brelmontd", "brelmont", "bmt"};
inline constexpr std::string_view SUPERUSER = "root";

// The bracket methods every phrase may call.
inline constexpr std::array<std::string_view, 20> DEFAULT_WHITELIST = {
    "quant",    "numf",           "numerate",     "sprintf",         "output",
    "asis",     "comment",        "boolean",      "is_defined",      "is_future",
    "join",     "list_and",       "list_or",      "list_and_quoted", "list_or_quoted",
    "datetime", "local_datetime", "current_year", "format_bytes",    "get_locale_name",
};

// Writing directions.
inline constexpr int LTR = 1;
inline constexpr int RTL = 2;
// Tag -> direction of the languages the product ships.
const std::map<std::string, int, std::less<>>& known_locales_character_orientation();

namespace Context {
// The output context every new handle starts in; unset in this program.
std::optional<std::string>& DEFAULT_OUTPUT_CONTEXT();
}  // namespace Context

class Handle : public Maketext::Utils {
 public:
  explicit Handle(LanguageClass& cls) : Utils(cls) {}

  // Encoding and missing-phrase handler (Utils), output context, missing-phrase log, whitelist.
  void init() override;

  const MethodTable& bracket_methods() const override { return class_methods(); }
  static const MethodTable& class_methods();

  // maketext of the phrase; the list form takes (phrase, arguments...).
  using Utils::makevar;
  std::string makevar(const std::vector<Value>& phrase_and_args);

  // The orientation from the shipped table, else from the locales database.
  std::string get_language_tag_character_orientation(std::string_view tag = {}) override;
  bool is_rtl() { return get_language_tag_character_orientation() == RTL_NAME; }
  // Languages are the lexicon files of the installation.
  std::optional<std::string> language_directory() const override;

  // 1 when the tag (default: the handle's) is one of the default tags.
  bool tag_is_default_locale(std::optional<std::string_view> tag = std::nullopt) const;
  // The lexicon path of the base class (core) or of the handle's language class; "" for none.
  std::string get_cdb_file_path(bool core) const;
  // Binds the base and language lexicons to their files; the language binding, or nullptr.
  const Maketext::LexiconStore* quorix_attach_lexicon();
  void quorix_detach_lexicon();
  // Detach, then attach (after the files were rebuilt); compiled phrases are dropped too.
  const Maketext::LexiconStore* quorix_reinit_lexicon();

  // ---- Locale information (Locale/Information.cpp) ------------------------------------------

  // The locale's name (default: the handle's tag) in that language itself, or with in_locale
  // in the handle's; a private locale ("i_...") by its configured display name. Nothing when
  // no name is known.
  std::optional<std::string> get_locale_name_or_nothing(std::string_view tag = {}, bool in_locale = false);
  // The name, else the tag given, else the handle's tag.
  std::string get_locale_name_or_tag(std::string_view tag = {}, bool in_locale = false);
  std::string get_locale_name(std::string_view tag = {}, bool in_locale = false) {
    return get_locale_name_or_tag(tag, in_locale);
  }
  // One map per language: locale, name, local_name, direction ("ltr" or "rtl").
  std::vector<Value> get_locales();
  // The locale menus of the account interface, made once per process (later arguments are
  // not looked at).
  Value get_locale_menu_arrayref(const std::vector<Value>& args = {});
  Value get_non_existent_locale_menu_arrayref(const std::vector<Value>& args = {});
  // The name of an account's saved locale.
  std::string get_user_locale_name(std::string_view user);
  // Saves the tag as the current account's locale (Quorix::user). Returns 1; throws a
  // Quorix::Exception (localised) for a tag that is not installed or a failed save.
  int set_user_locale(std::string_view tag);
  // The locale's script lexicon for a script file ("app.js": "app-%s.js" of the handle's
  // language or its fallbacks); nothing when there is none or the path leaves its directory.
  std::optional<std::string> quorix_get_lex_path(std::string_view path, std::optional<std::string_view> variant = {});
  // The language name an outside application uses for this locale.
  std::string quorix_get_3rdparty_lang(std::string_view application);
  std::vector<std::string> quorix_get_3rdparty_list();
  // Dates. The time is epoch seconds, the handle base's "epoch:zone", or an ISO 8601 date
  // (checked: a bad date throws Exception::InvalidParameter), absent for now; the format is the handle base's (a
  // skeleton, a pattern name or a CLDR pattern; absent: the long date); the zone a zone name (absent: UTC; an unknown
  // one throws std::invalid_argument).
  std::string datetime(const Value& time = Value(), const Value& format = Value(), const Value& zone = Value());
  // The same in the process's zone: TZ, else the server's (Quorix::Timezones).
  std::string local_datetime(const Value& time = Value(), const Value& format = Value());
  // Each epoch's text, by the epoch's text form.
  Value get_lookup_hash_of_multi_epoch_datetime(const std::vector<Value>& epochs, const Value& format = Value(),
                                                const Value& zone = Value());
  Value get_lookup_hash_of_mutli_epoch_datetime(const std::vector<Value>& epochs, const Value& format = Value(),
                                                const Value& zone = Value()) {
    return get_lookup_hash_of_multi_epoch_datetime(epochs, format, zone);
  }
  // The current year in the process's local time, four digits.
  std::string current_year();

  // The opening ("begin") or closing ("end") mark-up of an error text for the context.
  std::string output_quorix_error(std::string_view position);
  static constexpr std::string_view ERROR_BEGIN = "begin";
  static constexpr std::string_view ERROR_END = "end";

  const OutputTable& output_methods() const override { return class_output_methods(); }
  static const OutputTable& class_output_methods();
};

using HandlePtr = std::shared_ptr<Handle>;

// The process's handle (get_handle with no tags), made on first call.
HandlePtr lh();
// A handle shared per class and resolved tags; the class is CLASS or one derived from it.
HandlePtr get_handle(const std::vector<std::string>& tags = {});
HandlePtr get_handle(std::string_view class_name, const std::vector<std::string>& tags);
// A new handle with the same tag resolution, never cached.
HandlePtr get_non_singleton_handle(const std::vector<std::string>& tags = {});
HandlePtr get_non_singleton_handle(std::string_view class_name, const std::vector<std::string>& tags);

// One-time process set-up (account locale keys, cookies, typographic characters); runs once
// before the first handle. Returns 1.
int preinit();
// The typographic characters by name, as preinit copied them.
const std::map<std::string, std::string>& Grapheme();

// Tag choice before resolution: the first source that names a language (see above).
std::vector<std::string> _setup_for_real_get_handle(std::string_view class_name, const std::vector<std::string>& tags);
// Old language names and spellings in their current form, unless every tag is already current.
std::vector<std::string> _map_any_old_style_to_new_style(const std::vector<std::string>& tags);
// Aliases of the base language for the default tags among (BASE_TAG, tags...). Returns 0.
int _make_alias_if_needed(const std::vector<std::string>& tags);
// Language classes base::name that share the class's lexicon and encoding (base true: below the
// class itself, else below its base class). Names that are not tags are skipped.
void make_alias(std::string_view class_name, const std::vector<std::string>& names, bool base);
// The tags resolution keeps: valid ones, aliases as the base tag, else {BASE_TAG}.
std::vector<std::string> _resolve_tags(std::string_view class_name, const std::vector<std::string>& tags);

// 1 when the tag is a default tag or an installed language.
bool quorix_is_valid_locale(std::string_view tag);
bool is_default_tag(std::string_view tag) noexcept;

// Detaches every cached handle's lexicons and forgets the cache. Returns 1.
int _reset_singleton_stash();

// The server's locale, or nothing (see above).
std::optional<std::string> get_server_locale();
// Forgets the server-locale file contents read before.
void _clear_cache();
// At most SERVER_LOCALE_MAX_READ bytes of a file, or nothing when it cannot be opened; warns
// (except for a missing file), never throws, keeps errno.
std::optional<std::string> _slurp_small_file_if_exists_no_exception(const std::string& path);

// Depth of handle set-ups in progress (the recursion guard).
int IN_REAL_GET_HANDLE();

// ---- Locale information (Locale/Information.cpp) ----------------------------------------------

// The account's saved locale: the account data's LOCALE, else what the account data file says.
std::string get_user_locale();
// The locale the product uses on this server: the configuration's quorix_locale, else its
// server_locale; nothing when neither is set.
std::optional<std::string> get_locale_for_user_quorix();

// The API wrappers: one entry each, through the handle made for the API on first use.
Value api2_get_user_locale();                                // {locale}
Value api2_get_user_locale_name();                           // {name}
Value api2_get_locale_name(const std::vector<Value>& args);  // {name}; args: tag, or locale => tag
Value api2_get_encoding();                                   // {encoding}
Value api2_numf(const Value& named);                         // {numf}; named: number, max_decimal_places
Value api2_get_html_dir_attr();                              // {dir}
// The registration of an API function, or nothing (none is registered).
std::optional<Value> api2(std::string_view function);
// The legacy API's registration: maketext.
const Value& api1();
std::string _api1_maketext(const std::vector<Value>& args);

}  // namespace Quorix::Locale
