// Quorix::Locale::Utils::User::Modify (stand-in): saving an account's locale in its account
// data file (see Quorix/Config/HasQuUserFile.hpp).
//
//   if (!save_user_locale("de", "german", "bob")) ... not saved (the reason is logged) ...
//
// The file is changed as a locked transaction and replaced atomically (Quorix::Transaction::
// File::JSON, mode 0600 for a new file): LOCALE becomes the tag and LANG the old language
// name, other keys stay. The process's account data (QUDATA) follows when the account is
// the current one. An invalid account name, a damaged file or a failed write gives false.
#pragma once

#include <string_view>

namespace Quorix::Locale::Utils::User::Modify {

bool save_user_locale(std::string_view tag, std::string_view legacy_name, std::string_view user);

}  // namespace Quorix::Locale::Utils::User::Modify
