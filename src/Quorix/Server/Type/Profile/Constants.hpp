// Quorix::Server::Type::Profile::Constants: the names of the server profiles.
#pragma once

#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Server::Type::Profile::Constants {

inline constexpr std::string_view STANDARD = "STANDARD";
inline constexpr std::string_view MAILNODE = "MAILNODE";
inline constexpr std::string_view DNSNODE = "DNSNODE";
inline constexpr std::string_view DATABASENODE = "DATABASENODE";
// The product name of the DNS-only edition.
inline constexpr std::string_view ZONEDESK = "ZONEDESK";

// Profile to the workloads that a node of that profile serves for its parent.
inline const Value& PROFILE_CHILD_WORKLOADS() {
  static const Value workloads = {{std::string(MAILNODE), {"Mail"}}};
  return workloads;
}

}  // namespace Quorix::Server::Type::Profile::Constants
