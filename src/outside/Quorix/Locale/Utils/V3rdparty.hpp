// Quorix::Locale::Utils::3rdparty (stand-in; the name is not an identifier, so V3rdparty):
// the languages outside applications (webmail, database tools) are run in.
//
//   get_3rdparty_lang(lh, "roundcube")   // "de_DE" for a German handle
//
// An application's own setting comes from the account data (key "<application>_locale");
// otherwise its name for the handle's language is looked up in a table (language and
// country in the applications' usual "ll_CC" form); nothing when the application or the
// language is not known. Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorix::Locale {
class Handle;
}

namespace Quorix::Locale::Utils::V3rdparty {

std::optional<std::string> get_app_setting(Quorix::Locale::Handle& lh, std::string_view application);
std::optional<std::string> get_3rdparty_lang(Quorix::Locale::Handle& lh, std::string_view application);
std::vector<std::string> get_3rdparty_list(Quorix::Locale::Handle& lh);

}  // namespace Quorix::Locale::Utils::V3rdparty
