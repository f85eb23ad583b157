// Quorix::ConfigFiles: fixed paths of configuration and state files that several modules share.
#pragma once

#include <string_view>

namespace Quorix::ConfigFiles {

// One file per named access-control list (Brelmont::ACLS::save_acl_list, list_acls).
inline constexpr std::string_view ACL_LISTS_DIR = "/var/quorix/acllists";

// One line per API token created, updated or revoked through the administration API (mode 0600).
inline constexpr std::string_view ACCOUNTING_LOG_FILE = "/var/quorix/accounting.log";

}  // namespace Quorix::ConfigFiles
