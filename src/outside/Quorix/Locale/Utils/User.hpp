// Quorix::Locale::Utils::User (stand-in): the locale keys of the account data map QUDATA.
//
//   Quorix::Locale::Utils::User::init_qudata_keys();   // LOCALE filled when it is not true
//   std::string tag = Quorix::Locale::Utils::User::get_user_locale("bob");
//
// The saved locale of an account lives in its account data (key LOCALE); an older account
// data file may only name its language (LANG), which is then mapped to a tag. Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Quorix::Locale::Utils::User {

void init_qudata_keys();
// The saved locale of the account (default: Quorix::user): its account data's LOCALE, else its
// LANG as a tag, else the server's locale, else "en".
std::string get_user_locale(std::optional<std::string_view> user = std::nullopt);

}  // namespace Quorix::Locale::Utils::User
