// Quorix::Locale::Utils::Paths: the fixed directories and files of the localisation data.
//
//   std::string dir = Quorix::Locale::Utils::Paths::get_locale_database_root();
//
// Built lexicon files are installed with the program; the operator's additions (local lexicon
// sources, the custom bracket-method whitelist, private locales) live under the state directory.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Locale::Utils::Paths {

// Lexicon files (constant databases), one per language: <tag>.cdb, themes/<theme>/<tag>.cdb.
inline constexpr std::string_view LOCALE_DATABASE_ROOT = "/usr/local/quorix/locale";
// Lexicon sources as installed: <tag>.json.
inline constexpr std::string_view LOCALE_YAML_ROOT = "/usr/local/quorix/share/locale";
// Lexicon sources added on this server.
inline constexpr std::string_view LOCALE_YAML_LOCAL_ROOT = "/var/quorix/locale/local";
inline constexpr std::string_view LEGACY_LANG_ROOT = "/usr/local/quorix/lang";
inline constexpr std::string_view LEGACY_LANG_CACHE_ROOT = "/var/quorix/lang.cache";
// Extra bracket methods phrases may call: one name a line.
inline constexpr std::string_view CUSTOM_WHITELIST_PATH = "/var/quorix/locale/whitelist";
inline constexpr std::string_view I_LOCALES_CONFIG_PATH = "/var/quorix/i_locales";

inline std::string get_locale_database_root() { return std::string(LOCALE_DATABASE_ROOT); }
inline std::string get_locale_yaml_root() { return std::string(LOCALE_YAML_ROOT); }
inline std::string get_locale_yaml_local_root() { return std::string(LOCALE_YAML_LOCAL_ROOT); }
inline std::string get_legacy_lang_root() { return std::string(LEGACY_LANG_ROOT); }
inline std::string get_legacy_lang_cache_root() { return std::string(LEGACY_LANG_CACHE_ROOT); }
inline std::string get_custom_whitelist_path() { return std::string(CUSTOM_WHITELIST_PATH); }
inline std::string get_i_locales_config_path() { return std::string(I_LOCALES_CONFIG_PATH); }

}  // namespace Quorix::Locale::Utils::Paths
