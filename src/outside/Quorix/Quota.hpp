// Quorix::Quota (stand-in): an account's disk quota, as the quota system reports it.
//
//   Quorix::Quota::Answer q = Quorix::Quota::query("bob");
//   if (q.status == Quorix::Quota::QUOTA_NOT_ENABLED_STRING) ...   // no quota applies
//   // else q.limit and q.left: texts of MiB as the quota system printed them ("0" limit: none)
//
// The stand-in reads QUOTA_DIR/<account>: one line, the limit and the space left in MiB,
// separated by blanks. A missing file, an account name that is not valid (see
// Quorix/Config/HasQuUserFile.hpp) or an unreadable file answers QUOTA_NOT_ENABLED_STRING.
// The real module asks the file system's quota system and caches its answer. Never throws.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Quota {

inline constexpr std::string_view QUOTA_NOT_ENABLED_STRING = "NOT_ENABLED";
inline constexpr std::string_view QUOTA_OK_STRING = "OK";
inline constexpr std::string_view QUOTA_DIR = "/var/quorix/quota";

struct Answer {
  std::string status;
  std::string limit;  // MiB
  std::string left;   // MiB
};

Answer query(std::string_view account);

}  // namespace Quorix::Quota
