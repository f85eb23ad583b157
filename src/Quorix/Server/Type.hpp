// Quorix::Server::Type: what edition of the product this server runs. A ZONEDESK server serves
// only the domain name system, and offers only the access rights marked for it.
//
//   if (Quorix::Server::Type::is_zonedesk()) ...
//   Quorix::Server::Type::ZONEDESK_MODE() = 1;   // fixes the answer (tests, tools)
//
// The answer is not cached: every call tests the marker file again. A marker that cannot be
// tested for a reason other than its absence throws a plain error text.
#pragma once

#include <optional>
#include <string_view>

namespace Quorix::Server::Type {

// The marker file whose existence makes this a ZONEDESK server.
inline constexpr std::string_view ZONEDESK_MARKER_FILE = "/var/quorix/zonedesk";

// When set, the answer of is_zonedesk.
std::optional<int>& ZONEDESK_MODE();

std::string_view _get_zonedesk_file_path();
int is_zonedesk();
// This is never the WordPress hosting edition.
inline constexpr int is_fernhill() { return 0; }

}  // namespace Quorix::Server::Type
