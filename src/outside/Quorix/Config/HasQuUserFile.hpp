// Quorix::Config::HasQuUserFile (stand-in): whether an account's data file can be read. Account
// data files live below QUUSER_DIR, one per account, named by the account; the account
// management that writes them is outside this program.
//
//   if (Quorix::Config::HasQuUserFile::has_readable_quuser_file(user)) ...
//
// A name that is not a valid account name never reaches the file system (no "/", no leading
// "." or "-", at most 32 characters of letters, digits, "_", "-" and "."). Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Quorix::Config::HasQuUserFile {

inline constexpr std::string_view QUUSER_DIR = "/var/quorix/users";

bool is_valid_account_name(std::string_view user) noexcept;
// The account's data file, or nothing for an invalid name.
std::optional<std::string> quuser_file_path(std::string_view user);
bool has_readable_quuser_file(std::string_view user);

}  // namespace Quorix::Config::HasQuUserFile
