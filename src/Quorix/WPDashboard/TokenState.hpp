// Quorix::WPDashboard::TokenState: the names of the superuser's API tokens through which a
// dashboard is connected to this server, and which of them is live now.
//
//   if (auto name = Quorix::WPDashboard::TokenState::connected_token_name(); !name.empty()) ...
//   for (auto n : Quorix::WPDashboard::TokenState::dashboard_token_names()) ... revoke n ...
//
// An acceptance creates FIRST_PARTY_TOKEN_NAME; a token of the former name
// LEGACY_FIRST_PARTY_TOKEN_NAME is revoked after every acceptance; a live ORBITAL_TOKEN_NAME
// token (the maker's platform product) counts as a connection too. All belong to SUPERUSER in
// the administration service's token store. The token API keeps the first-party names for the
// dashboard link (the superuser cannot create or rename tokens to them).
//
// connected_token_name never throws: a store that cannot be read is logged as one warning and
// answered as "no live token" (the empty text). _live_dashboard_token_name throws what the
// store throws.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Quorix::WPDashboard::TokenState {

inline constexpr std::string_view FIRST_PARTY_TOKEN_NAME = "wp_dashboard_link";
inline constexpr std::string_view LEGACY_FIRST_PARTY_TOKEN_NAME = "wp_dashboard";
inline constexpr std::string_view ORBITAL_TOKEN_NAME = "orbital_api";
// The user who owns the dashboard tokens.
inline constexpr std::string_view SUPERUSER = "root";

// FIRST_PARTY_TOKEN_NAME, LEGACY_FIRST_PARTY_TOKEN_NAME, ORBITAL_TOKEN_NAME, in this order.
constexpr std::array<std::string_view, 3> dashboard_token_names() {
  return {FIRST_PARTY_TOKEN_NAME, LEGACY_FIRST_PARTY_TOKEN_NAME, ORBITAL_TOKEN_NAME};
}
// FIRST_PARTY_TOKEN_NAME, LEGACY_FIRST_PARTY_TOKEN_NAME, in this order.
constexpr std::array<std::string_view, 2> first_party_token_names() {
  return {FIRST_PARTY_TOKEN_NAME, LEGACY_FIRST_PARTY_TOKEN_NAME};
}

// The first live dashboard token's name (expiry unset, 0, or not before now), else "".
std::string connected_token_name();
std::string _live_dashboard_token_name();

}  // namespace Quorix::WPDashboard::TokenState
