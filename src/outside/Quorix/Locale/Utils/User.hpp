// Quorix::Locale::Utils::User (stand-in): the locale keys of the account data map QUDATA.
//
//   Quorix::Locale::Utils::User::init_qudata_keys();   // LOCALE filled when it is not true
//
// The saved locale of an account lives in its account data (key LOCALE); an older account
// data file may only name its language (LANG), which is then mapped to a tag. Never throws.
#pragma once

namespace Quorix::Locale::Utils::User {

void init_qudata_keys();

}  // namespace Quorix::Locale::Utils::User
