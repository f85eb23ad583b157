// Brelmont::API::V1::Tokens: the administration API calls on the calling administrator's API
// tokens: create, list, look up, update, revoke.
//
//   Quorix::Value metadata = Quorix::Value::object();
//   Quorix::Value made = Tokens::api_token_create({{"token_name", "backup"}, {"acl-0", "list-accts"}},
//                                                 metadata);
//   if (Quorix::truth(metadata["result"])) ... made["token"] is the secret, shown once ...
//   else ... metadata["reason"] says why, in the reader's language ...
//
// Every call acts on the token store of REMOTE_USER (environment) in the administration service
// and takes the request's argument map (a parameter given several times arrives as name,
// name-0, name-1, ...) and the result metadata map, in which it sets "result" (1 or 0) and
// "reason". Arguments: token_name (revocation: also token_name-N), new_name, expires_at (Unix
// time; 0 is never), acl / acl-N (the rights the token grants: each must be in the catalogue or
// an enabled dynamic right, offered on this server type, and held by the caller unless the
// caller holds "all"), whitelist_ip / whitelist_ip-N (client addresses or CIDR networks; the
// word WHITELIST_CLEAR_WORD clears the list), token (the secret, details lookup only).
//
// The superuser may not create tokens under the dashboard link's first-party names, nor rename
// tokens to or from any dashboard token name (Quorix/WPDashboard/TokenState.hpp); such requests
// are refused and logged, not thrown. create_token_unguarded skips that guard: the dashboard
// link creates its own token through it.
//
// Failures are reported in the metadata, never thrown, except the details lookup's missing or
// empty "token" argument. A token that was saved is reported as created (or revoked) even when
// a later step fails (the accounting log, the information line, the notification): such a
// failure is logged as a warning. The secret is in the creation's reply only: never in a file,
// a log line or a notification.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quorix/Value.hpp"

namespace Brelmont::API::V1::Tokens {

using Quorix::Value;

// Parameter names and words of the calls.
inline constexpr std::string_view WHITELIST_ARGUMENT = "whitelist_ip";
inline constexpr std::string_view WHITELIST_CLEAR_WORD = "any";
// The key of the listing's result map.
inline constexpr std::string_view LIST_RESULT_KEY = "tokens";
// Words of the accounting log, one per action.
inline constexpr std::string_view ACTION_CREATE = "CREATEAPITOKEN";
inline constexpr std::string_view ACTION_UPDATE = "UPDATEAPITOKEN";
inline constexpr std::string_view ACTION_REVOKE = "REVOKEAPITOKEN";
// The notification queued after every creation.
inline constexpr std::string_view NOTIFICATION_CLASS = "Tokens::NewAPIKey";

// Call name to the server role it needs (null: none). Read by the dispatcher.
const Value& NEEDS_ROLE();

// Creates a token unless the name is reserved for the caller; the record plus "token".
Value api_token_create(const Value& args, Value& metadata);
// Creates a token; the record plus the secret under "token", or an empty map on failure.
Value create_token_unguarded(const Value& args, Value& metadata);
// The token's public details; null when no live token has this secret. A missing or empty
// "token" argument throws.
Value api_token_get_details(const Value& args, Value& metadata);
// {tokens: name to details, whose acls is the effective right map}.
Value api_token_list(const Value& args, Value& metadata);
// The changed record, or an empty map.
Value api_token_update(const Value& args, Value& metadata);
// Always an empty map; the outcome is in the metadata.
Value api_token_revoke(const Value& args, Value& metadata);

// Internals, for the tests.
std::pair<std::string, Value> _build_create_or_update_args(const Value& args);
std::vector<std::string> _parse_and_validate_acls(const Value& args);
Value _thirdparty_acls();
bool _is_reserved_for_creation(std::string_view name);
bool _is_blocked_rename(std::string_view name, std::string_view new_name);
Value _refuse_reserved_name(Value& metadata, std::string_view name);
Value _refuse_reserved_rename(Value& metadata, std::string_view name, std::string_view new_name);
int _update_accounting_log(std::string_view action, std::string_view token_name);
int _send_api_token_notification(const Value& record, std::string_view user);

}  // namespace Brelmont::API::V1::Tokens
