// Quorix::Config::LoadQuUserFile::CurrentUser (stand-in): the data map of the logged-in account
// (LOCALE, LANG, RS, LOCALE_LOG_MISSING, ...), read from its account data file (a JSON map,
// see Quorix/Config/HasQuUserFile.hpp).
//
//   Quorix::Value data = Quorix::Config::LoadQuUserFile::CurrentUser::load(user);
//
// An invalid name, a missing, unreadable or malformed file, or a file that is no map gives an
// empty map (the last two with a warning). Never throws.
#pragma once

#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Config::LoadQuUserFile::CurrentUser {

Value load(std::string_view user);

}  // namespace Quorix::Config::LoadQuUserFile::CurrentUser
