#include "Quorix/WPDashboard/TokenState.hpp"

#include <exception>

#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"

namespace Quorix::WPDashboard::TokenState {

namespace {
// 135 characters, followed by the store's error text.
constexpr std::string_view LOOKUP_FAILED =
    "The system could not read the superuser’s API tokens to find a live dashboard connection "
    "token and treats the server as not connected: ";
}  // namespace

std::string _live_dashboard_token_name() {
  using Store = Security::Authn::APITokens;
  Store::brelmont store(Value{{"user", std::string(SUPERUSER)}});
  const std::int64_t now = Store::clock()();
  for (std::string_view name : dashboard_token_names()) {
    auto token = store.get_token_details_by_name(name);
    if (!token) continue;
    const std::int64_t expires = token->get_expires_at();
    if (expires && expires < now) continue;
    return std::string(name);
  }
  return {};
}

std::string connected_token_name() {
  try {
    return _live_dashboard_token_name();
  } catch (const std::exception& e) {
    std::string why = Exception::get_string_no_id(e);
    if (!why.empty() && why.back() == '\n') why.pop_back();
    Debug::log_warn_no_backtrace(std::string(LOOKUP_FAILED) + why);
    return {};
  }
}

}  // namespace Quorix::WPDashboard::TokenState
