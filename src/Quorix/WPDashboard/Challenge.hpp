// Quorix::WPDashboard::Challenge: the one-time challenge of a connect link, and the addresses of
// the dashboard link.
//
//   std::string link = Challenge::generate_connect_url({});   // stores a new challenge
//   ... the administrator opens the link; the dashboard sends the browser back with a token ...
//   Challenge::validate_or_die(claims.control_panel_challenge);   // throws unless it matches
//   Challenge::clear_if_matches(claims.control_panel_challenge);  // used once only
//
// The record {challenge, expires} lives in Paths::CHALLENGE_FILE (mode 0600 in the 0700
// directory Paths::DIR) and is valid for EXPIRY_SECONDS; a challenge checked in its expiry
// second is still valid. There is at most one pending challenge: a new one replaces it.
// Writing holds the record's lock; reading and clearing take none. The record is read only when
// it is a regular file (StateFile: no link followed, never blocking), and its `expires` must be
// a finite number.
//
// validate_or_die throws a plain error text for each reason (empty, none pending, no finite
// expiry, expired, different, unreadable record); generation and clear pass on what the file layers throw (a
// missing file is no error for clear).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::WPDashboard::Challenge {

inline constexpr std::int64_t EXPIRY_SECONDS = 300;
inline constexpr int API_PORT = 2443;
inline constexpr std::string_view DASHBOARD_URL = "https://dashboard.example.net";
inline constexpr std::string_view CONNECT_PATH = "/wp-admin/connect-server";
inline constexpr std::string_view REDIRECT_PATH = "/go/server";
inline constexpr std::string_view SERVERS_LIST_PATH = "/my/servers";
inline constexpr std::string_view ACCEPT_CGI_PATH = "/cgi/wp_dashboard/accept.cgi";
inline constexpr std::string_view PRODUCT = "quorix";

// Options: "hostname" (default: this server's host name; an empty text counts as given) and
// "base_url" (default DASHBOARD_URL; trailing slashes are removed).
std::string generate_connect_url(const Value& options = Value::object());
std::string get_server_details_url(const Value& server_guid, const Value& options = Value::object());
std::string get_servers_list_url(const Value& options = Value::object());
std::string get_accept_url(const Value& options = Value::object());

void validate_or_die(std::string_view challenge);
void clear();
// Removes the record only while it still holds this challenge (compared and removed under the
// record's lock, which generation holds while it writes): a challenge stored since is kept.
// True when it was removed; a missing record, another challenge or a record that cannot be read
// is left as it is. A failure to lock or to remove the record throws as clear does.
bool clear_if_matches(std::string_view challenge);

// The new challenge, stored; the stored record (an empty map when there is no file). The
// clock is a parameter so that expiry can be tested.
std::string _generate_and_save(std::int64_t now);
Value _load();
void _validate_or_die(std::string_view challenge, std::int64_t now);

}  // namespace Quorix::WPDashboard::Challenge
