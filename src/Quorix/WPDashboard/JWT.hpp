// Quorix::WPDashboard::JWT: verifies the signed token that the dashboard service hands to this
// server through the administrator's browser, and returns its claims.
//
//   JWT::Claims claims = Quorix::WPDashboard::JWT::validate_and_extract(token_text);
//   ... claims.callback_url, claims.scope, ... (claims.payload: the whole verified payload)
//
// The token is a compact JWS. Its public keys come from the service's key set at JWKS_URL,
// fetched over HTTPS on every call (no cache: a key rotation takes effect at the next request).
// The key is chosen by the token's `kid` and must be a public RSA key (`n` and `e` base64url
// texts, no private members) meant for verifying signatures (no `use` but "sig", no `key_ops`
// without "verify"); RS256 is the only accepted algorithm; `exp` must be
// present and not reached (no leeway); `nbf`, when present, must have been reached. The claims
// `sub`, `callback_url`, `challenge` and `control_panel_challenge` must be present and
// non-empty, checked in that order. The claims the link uses come back typed (Claims); what
// else the dashboard put in the payload is there too, as it was signed.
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
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Value.hpp"

namespace Quorix::WPDashboard::JWT {

inline constexpr std::string_view JWKS_URL = "https://dashboard.example.net/.well-known/jwks.json";
// The one signature algorithm a dashboard token may use.
inline constexpr std::string_view ACCEPTED_ALGORITHM = "RS256";

// The claims that may name the dashboard account, in the order they are tried.
inline constexpr std::string_view ACCOUNT_CLAIMS[] = {"email", "account_email", "user"};

// The claims of a verified token that the link uses. Each text is the text form of its claim
// (a number gives its digits); a text the link must find true (callback_url, challenge,
// server_guid) is empty when its claim is not a true value (0, "0", false), so that the
// acceptance refuses it as it refuses a missing one.
struct Claims {
  std::string callback_url;             // where the new API token is delivered
  std::string challenge;                // the dashboard's own challenge, echoed in the call-back
  std::string server_guid;              // `sub`: the dashboard's identifier of this server
  std::string control_panel_challenge;  // the challenge this server issued with the link
  // The access rights asked for (`scope`): a list of texts, or one text as a list of one. Empty
  // when the claim is absent or of no usable shape (a map, an empty list, an entry that is not
  // a non-empty text), which the acceptance refuses.
  std::vector<std::string> scope;
  std::string account;  // the first account claim (ACCOUNT_CLAIMS) whose text is not empty
  Value payload;        // the whole verified payload, for whatever else a caller needs
};

// Fetches the key set, verifies the token and returns its claims.
Claims validate_and_extract(std::string_view token);

// One GET of JWKS_URL; the decoded key set (a JSON object).
Value _fetch_jwks();

// The verification proper: the token against a given key set at the given time (seconds since
// the epoch). Returns the claims map; throws a plain error text naming what failed.
Value _decode(std::string_view token, const Value& jwks, std::int64_t now);

// The required claims, in the order they are checked; throws for the first absent or empty one.
void _check_required_claims(const Value& claims);

// The typed claims of a verified payload, after _check_required_claims.
Claims _claims_of(const Value& payload);
// The first account claim that is neither a list nor a map and whose text is not empty; "".
std::string _account_from_claims(const Value& claims);

}  // namespace Quorix::WPDashboard::JWT
