// Quorix::WPDashboard::CLI: the link between this server and the dashboard service: accepting a
// connection, and whether and how the server is linked.
//
//   Quorix::Value claims = JWT::validate_and_extract(token);   // verified
//   Challenge::validate_or_die(...); Challenge::clear();        // answered once
//   Quorix::WPDashboard::CLI::accept_connection(claims);        // throws on every failure
//
// accept_connection runs under the link lock (Paths::LOCK_FILE, exclusive, released on every
// exit): it refuses when the link state file already exists, creates a superuser API token
// named TOKEN_NAME with the access rights of the `scope` claim, hands it to the dashboard's
// call-back (Client), records the link in Paths::CONNECTION_FILE, removes the challenge and
// revokes the token of the older name. When the delivery or the saving fails, or the creation
// reports success without a secret, the new token is revoked again before the error is passed
// on; the message then names both failures if the revocation fails too. The secret never
// appears in a message.
//
// Failures are plain error texts (std::runtime_error); the errors of the layers below are
// passed on as they are. connected_via_handshake, is_connected and connection_state take no
// lock.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"
#include "Quorix/WPDashboard/TokenState.hpp"

namespace Quorix::WPDashboard::CLI {

// The name of the token an acceptance creates (the first-party dashboard token name).
inline constexpr auto TOKEN_NAME = TokenState::FIRST_PARTY_TOKEN_NAME;
// The user whose tokens the dashboard link creates and revokes.
inline constexpr auto SUPERUSER = TokenState::SUPERUSER;
// What the dashboard receives as the key: this prefix and the token's secret.
inline constexpr std::string_view API_KEY_PREFIX = "root:";
// The two kinds of connection that connection_state reports when there is no link state file.
inline constexpr std::string_view CONNECTION_TYPE_ORBITAL = "via_orbital";
inline constexpr std::string_view CONNECTION_TYPE_FIRST_PARTY = "firstparty";
// The claims that may name the dashboard account, in the order they are tried.
inline constexpr std::string_view ACCOUNT_CLAIMS[] = {"email", "account_email", "user"};

void accept_connection(const Value& claims);

// True when the link state file exists (any kind of file).
bool connected_via_handshake();
// True when linked through the handshake or through a live dashboard token.
bool is_connected();
// The link state file's object; without the file, {token_name, connection_type} of a live
// dashboard token, else an empty map. Throws when the file exists but holds no JSON object.
Value connection_state();

bool _is_connected();
// The new token's secret.
std::string _create_api_token(const std::string& name, const Value& scope);
void _revoke_api_token(const std::string& name);
[[noreturn]] void _revoke_after_accept_failure(std::exception_ptr error);
void _revoke_superseded_legacy_token();
std::string _account_from_claims(const Value& claims);
Value _load_connection_state();
void _save_connection_state(const Value& state);
void _clear_connection_state();

}  // namespace Quorix::WPDashboard::CLI
