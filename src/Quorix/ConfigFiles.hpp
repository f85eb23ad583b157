// Quorix::ConfigFiles: fixed paths of configuration and state files that several modules share.
#pragma once

#include <string_view>

namespace Quorix::ConfigFiles {

// One file per named access-control list (Brelmont::ACLS::save_acl_list, list_acls).
inline constexpr std::string_view ACL_LISTS_DIR = "/var/quorix/acllists";

}  // namespace Quorix::ConfigFiles
