// Quorix::PwCache (stand-in): names and home directories from the password database, and the
// process values Quorix::user and Quorix::homedir, which a program sets once it knows whose
// request it serves (both unset until then).
//
//   Quorix::user() = "bob";                               // this request's account
//   std::string home = Quorix::PwCache::gethomedir(geteuid());
//
// The real module keeps a cache file of the password database; the stand-in asks the database
// (NSS) each time. An unknown user gives an empty text. Never throws.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace Quorix {

std::optional<std::string>& user();
std::optional<std::string>& homedir();

namespace PwCache {

std::string getusername(uid_t uid);
std::string gethomedir(uid_t uid);

}  // namespace PwCache
}  // namespace Quorix
