// Quorix::WPDashboard::Paths: where the dashboard link keeps its files.
//
// Every file of the link lives in DIR, which is made with mode 0700 before any of them is
// written; the files themselves are written with mode 0600:
//   CHALLENGE_FILE   the pending one-time challenge of a connect link
//   CONNECTION_FILE  the link state, written once a connection is accepted
//   LOCK_FILE        serialises acceptance and disconnection
//   SERVER_UUID_FILE reserved for the server's identifier; this program does not use it
#pragma once

namespace Quorix::WPDashboard::Paths {

inline constexpr const char* DIR = "/var/quorix/wp_dashboard";
inline constexpr const char* CHALLENGE_FILE = "/var/quorix/wp_dashboard/challenge.json";
inline constexpr const char* CONNECTION_FILE = "/var/quorix/wp_dashboard/connection.json";
inline constexpr const char* LOCK_FILE = "/var/quorix/wp_dashboard/connection.lock";
inline constexpr const char* SERVER_UUID_FILE = "/var/quorix/wp_dashboard/server_uuid";

}  // namespace Quorix::WPDashboard::Paths
