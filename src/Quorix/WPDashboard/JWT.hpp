// Quorix::WPDashboard::JWT: verifies the signed token that the dashboard service hands to this
// server through the administrator's browser, and returns its claims.
//
//   Quorix::Value claims = Quorix::WPDashboard::JWT::validate_and_extract(token_text);
//
// The token is a compact JWS. Its public keys come from the service's key set at JWKS_URL,
// fetched over HTTPS on every call (no cache: a key rotation takes effect at the next request).
// The key is chosen by the token's `kid` and must be a public RSA key (`n` and `e` base64url
// texts, no private members) meant for verifying signatures (no `use` but "sig", no `key_ops`
// without "verify"); RS256 is the only accepted algorithm; `exp` must be
// present and not reached (no leeway); `nbf`, when present, must have been reached. The claims
// `sub`, `callback_url`, `challenge` and `control_panel_challenge` must be present and
// non-empty, checked in that order.
//
// The fetch, redirects included, may take KEY_SET_TOTAL_SECONDS in all and its answer
// MAX_ANSWER_BYTES (both in Client.hpp); a redirect is followed only to an address of the dashboard's own
// (the same rule as for the call-back address).
//
// Every failure throws a plain error text (std::runtime_error): for the token, the key-set
// answer, the claims, and the network failure when the key set cannot be fetched at all (the
// address masked). Texts from the token or the service are shown with their control characters
// escaped. Nothing is logged here; the caller logs.
#pragma once

#include <cstdint>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::WPDashboard::JWT {

inline constexpr std::string_view JWKS_URL = "https://dashboard.example.net/.well-known/jwks.json";
// The one signature algorithm a dashboard token may use.
inline constexpr std::string_view ACCEPTED_ALGORITHM = "RS256";

// Fetches the key set, verifies the token and returns its claims map.
Value validate_and_extract(std::string_view token);

// One GET of JWKS_URL; the decoded key set (a JSON object).
Value _fetch_jwks();

// The verification proper: the token against a given key set at the given time (seconds since
// the epoch). Returns the claims map; throws a plain error text naming what failed.
Value _decode(std::string_view token, const Value& jwks, std::int64_t now);

// The required claims, in the order they are checked; throws for the first absent or empty one.
void _check_required_claims(const Value& claims);

}  // namespace Quorix::WPDashboard::JWT
